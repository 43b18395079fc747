#include "engine/threshold_matrix.h"

#include "engine/checked_io.h"
#include "textio/conversions.h"

namespace tessary {
namespace {

constexpr std::int64_t kMaxGridEntries = std::numeric_limits<std::int32_t>::max() / 4;

// Sets each entry in turn, row by row, with `set`, and logs every row: one blank
// and the entry's text for each entry. Rows without entries get an empty line
// each, and a loop of their own, since a matrix may have 2147483647 of them. The
// loops count from 0, so that none steps past its last count.
template <class SetEntry>
void SetEntriesRowByRow(ThresholdMatrix& matrix, LogSink& log, SetEntry set) {
    if (matrix.width <= 0) {
        for (std::int32_t r = 0; r < matrix.height; ++r) log.Append(Bytes());
        return;
    }
    std::int32_t* entry = matrix.entries.As<std::int32_t>();
    for (std::int32_t r = 0; r < matrix.height; ++r) {
        Bytes rowText;
        for (std::int32_t c = 0; c < matrix.width; ++c, ++entry) {
            set(*entry);
            rowText.push_back(' ');
            rowText += NumberToText(*entry);
        }
        log.Append(std::move(rowText));
    }
}

}  // namespace

std::int64_t GridEntryCount(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    if (count > kMaxGridEntries) RaiseOutOfMemory();
    return count;
}

Bytes ReadMatrixTitle(TextFile& matrixFile, LogSink& log) {
    Bytes title = checked::TakeLine(matrixFile);
    log.Append(title);
    return title;
}

ThresholdMatrix ReadThresholdMatrix(TextFile& matrixFile, LogSink& log) {
    ThresholdMatrix matrix;
    matrix.width = checked::ReadNumber(matrixFile);
    matrix.height = checked::ReadNumber(matrixFile);
    log.Append(NumberToText(matrix.width) + " " + NumberToText(matrix.height));
    checked::SkipRestOfLine(matrixFile);
    matrix.entries = MemoryBlock::Request(GridEntryCount(matrix.width, matrix.height) * 4);
    SetEntriesRowByRow(matrix, log, [&](std::int32_t& entry) { entry = checked::ReadNumber(matrixFile); });
    return matrix;
}

std::int32_t ScaleEntry(std::int32_t entry, std::int32_t divisor) {
    // Each step rounds to extended precision, which is what makes 273 over 17
    // come out as 4094 and not 4095.
    const long double quotient = DivideExtended(static_cast<long double>(entry), static_cast<long double>(divisor));
    const long double product = quotient * 255.0L;
    return TruncateToInteger(product);
}

void ScaleThresholdMatrix(ThresholdMatrix& matrix, LogSink& log) {
    log.Append("Multiply matrix:");
    const std::int32_t divisor = WrappingAdd(WrappingMul(matrix.width, matrix.height), 1);
    SetEntriesRowByRow(matrix, log, [divisor](std::int32_t& entry) { entry = ScaleEntry(entry, divisor); });
}

}  // namespace tessary
