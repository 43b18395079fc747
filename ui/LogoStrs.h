// The window's string table.
#pragma once

namespace LogoStrs {

inline constexpr int kOverwriteQuestion = 2;  // "%s": the full path

// The entry with that number; the empty text for an unknown one.
const char* Entry(int id);

}  // namespace LogoStrs
