// The threshold matrix: its file format, reading, and scaling to sample thresholds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/log_sink.h"
#include "textio/memory_block.h"
#include "textio/text_file.h"

namespace tessary {

struct ThresholdMatrix {
    std::int32_t width = 0;
    std::int32_t height = 0;
    MemoryBlock entries;  // width × height row-major, none when there are no entries
};

// Entries of a width × height grid: 0 when either is 0 or less. Raises
// EOutOfMemory when a grid of 4 bytes an entry does not fit in 32-bit arithmetic.
std::int64_t GridEntryCount(std::int32_t width, std::int32_t height);

// The first line of the matrix file, logged as read: all of it, which the plain
// PPM run copies into its output.
Bytes ReadMatrixTitle(TextFile& matrixFile, LogSink& log);

// The most of a title the other runs hold, log and write: their comment line,
// "# TESSARY !!! - ", the title and a blank, then stays within the 255 bytes
// that netpbm's PAM reader takes of a header line.
inline constexpr std::size_t kHeldTitleBytes = 238;
// The longest title line those runs read through; a longer one (a device that
// never ends its line, say) is refused.
inline constexpr std::size_t kLongestTitleLine = 64 * 1024;

// How much of a title those runs keep: kHeldTitleBytes at most, less the bytes
// of a UTF-8 character cut there.
std::size_t HeldTitleLength(std::string_view title) noexcept;

// The first line of the matrix file as those runs take it: cut to
// HeldTitleLength, logged as cut, the rest of the line read and dropped.
// Raises Exception for a line of over kLongestTitleLine bytes.
Bytes ReadHeldMatrixTitle(TextFile& matrixFile, LogSink& log);
// The size and the entries, logged: the size line, then one line a row.
ThresholdMatrix ReadThresholdMatrix(TextFile& matrixFile, LogSink& log);
// Entries t become t / (width × height + 1) × 255 in extended precision, cut toward zero.
void ScaleThresholdMatrix(ThresholdMatrix& matrix, LogSink& log);
// entry / divisor × 255, each step rounded to a 64-bit significand (to nearest,
// ties to even), cut toward zero; the same on every processor. EZeroDivide for a
// zero divisor (EInvalidOp for 0 / 0), EInvalidOp when the result does not fit
// in 32 bits.
std::int32_t ScaleEntry(std::int32_t entry, std::int32_t divisor);
// entry / divisor × maxSample by the same steps, held to -1 to maxSample: what
// samples of 0 to maxSample compare alike with. 0 for a zero divisor. maxSample is
// 255 or 65535.
std::int32_t ScaleEntryHeld(std::int32_t entry, std::int32_t divisor, std::int32_t maxSample);

}  // namespace tessary
