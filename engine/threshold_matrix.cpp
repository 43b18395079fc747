#include "engine/threshold_matrix.h"

#include "textio/conversions.h"

namespace tessary {
namespace {

constexpr std::int64_t kMaxGridEntries = std::numeric_limits<std::int32_t>::max() / 4;

void AppendRow(Bytes& rowText, std::int32_t value) {
    rowText.push_back(' ');
    rowText += NumberToText(value);
}

}  // namespace

std::int64_t GridEntryCount(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    if (count > kMaxGridEntries) RaiseOutOfMemory();
    return count;
}

Bytes ReadMatrixTitle(TextFile& matrixFile, LogSink& log) {
    Bytes title = matrixFile.ReadLine();
    matrixFile.SkipLine();
    CheckIo();
    log.Append(title);
    return title;
}

ThresholdMatrix ReadThresholdMatrix(TextFile& matrixFile, LogSink& log) {
    ThresholdMatrix matrix;
    matrix.width = matrixFile.ReadInteger();
    CheckIo();
    matrix.height = matrixFile.ReadInteger();
    CheckIo();
    log.Append(NumberToText(matrix.width) + " " + NumberToText(matrix.height));
    matrixFile.ReadLine();
    matrixFile.SkipLine();
    CheckIo();
    matrix.entries = MemoryBlock::Request(GridEntryCount(matrix.width, matrix.height) * 4);
    for (std::int32_t r = 1; r <= matrix.height; ++r) {
        Bytes rowText;
        // Without entries no token is read, but each row still gets its (empty) line.
        for (std::int32_t c = 1; c <= matrix.width; ++c) {
            const std::int32_t entry = matrixFile.ReadInteger();
            CheckIo();
            matrix.At(r, c) = entry;
            AppendRow(rowText, entry);
        }
        log.Append(std::move(rowText));
    }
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
    for (std::int32_t r = 1; r <= matrix.height; ++r) {
        Bytes rowText;
        for (std::int32_t c = 1; c <= matrix.width; ++c) {
            std::int32_t& entry = matrix.At(r, c);
            entry = ScaleEntry(entry, divisor);
            AppendRow(rowText, entry);
        }
        log.Append(std::move(rowText));
    }
}

}  // namespace tessary
