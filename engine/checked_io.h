// The engine's text-file steps, each operation paired with the check that raises
// its failure, so that no check can be left out. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textio/text_file.h"

namespace tessary::checked {

inline void OpenToRead(TextFile& file) {
    file.OpenRead();
    CheckIo();
}

inline void OpenToWrite(TextFile& file) {
    file.OpenWrite();
    CheckIo();
}

// The next line, and the file moved past its line end.
inline Bytes TakeLine(TextFile& file) {
    Bytes line = file.ReadLine();
    file.SkipLine();
    CheckIo();
    return line;
}

// Whatever stands behind the last token of the current line, thrown away: read
// in pieces, so that a long line costs no memory.
inline void SkipRestOfLine(TextFile& file) {
    constexpr std::size_t kPiece = 4096;
    while (file.ReadLine(kPiece).size() == kPiece) {
    }
    file.SkipLine();
    CheckIo();
}

inline std::int32_t ReadNumber(TextFile& file) {
    const std::int32_t value = file.ReadInteger();
    CheckIo();
    return value;
}

inline void WriteLine(TextFile& file, std::string_view text) {
    file.WriteText(text);
    file.WriteLineEnd();
    CheckIo();
}

// Whole lines ending in CR LF, as WriteLine of each would write them.
inline void WriteLines(TextFile& file, std::string_view lines) {
    file.WriteLines(lines);
    CheckIo();
}

// Text with no line end behind it.
inline void WriteFlushed(TextFile& file, std::string_view text) {
    file.WriteText(text);
    file.FlushText();
    CheckIo();
}

// One line of `from` written to `to` unchanged.
inline void CopyLine(TextFile& from, TextFile& to) {
    const Bytes line = TakeLine(from);
    WriteLine(to, line);
}

inline void Close(TextFile& file) {
    file.CloseText();
    CheckIo();
}

}  // namespace tessary::checked
