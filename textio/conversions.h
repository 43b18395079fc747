// Whole numbers from and to text, and 32-bit arithmetic that wraps around like
// the machine's.
#pragma once

#include <cstdint>
#include <string_view>

#include "textio/errors.h"

namespace tessary {

// Text of an edit field to a number: leading blanks (byte 32), then a decimal or
// "$" hexadecimal number, nothing after it. Raises EConvertError.
std::int32_t TextToInteger(std::string_view text);

// Reads one number token as the file reader takes it (no blanks); false when the
// token is not accepted.
bool ParseIntegerToken(std::string_view token, std::int32_t& value) noexcept;

// The six blanks of the C locale's isspace (space, tab, LF, VT, FF, CR), for
// text read by other rules than the text file's tokens (netpbm headers, lists);
// false for -1, the end of the bytes.
constexpr bool IsSpace(int byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f';
}

// Plain decimal text of a whole number.
Bytes NumberToText(std::int32_t value);

inline std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t WrappingMul(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

}  // namespace tessary
