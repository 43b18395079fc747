#include "engine/threshold_matrix.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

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

// Scaling t / d × 255 in steps that each round to the 64-bit significand of the
// extended format, to nearest with ties to even, then cutting toward zero. Done
// in integers, so that every processor and compiler gets the same thresholds: a
// plain double turns 273 / 17 × 255 into 4095 where the extended steps give 4094.
// Each step forms its exact value and rounds it once, which is the correctly
// rounded result that the floating-point unit must deliver for a division and
// a multiplication; the values stay between 2^-31 and 2^40, so no step meets an
// overflow or a denormal.

// significand × 2^exponent, the significand in [2^63, 2^64) once rounded.
struct Extended {
    std::uint64_t significand;
    int exponent;
};

// high:low (a 128-bit whole number with high >= 2) × 2^exponent, rounded to a
// 64-bit significand; `belowLow` tells whether a nonzero rest lies below low.
Extended RoundToExtended(std::uint64_t high, std::uint64_t low, bool belowLow, int exponent) {
    const int leadingZeros = std::countl_zero(high);
    int dropped = 64 - leadingZeros;  // 2 to 64 low bits do not fit
    std::uint64_t significand = leadingZeros == 0 ? high : high << leadingZeros | low >> dropped;
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    const std::uint64_t rest = low & ((half << 1) - 1);  // all of low when 64 bits drop
    // Which way an exact tie goes (rest == half, nothing below) cannot change a
    // threshold while the divisor is at most 2^29, as every divisor here is:
    // t / d then lies too far from the point where the cut toward zero changes
    // for one unit in the 64th bit to cross it. Ties go to even as the unit's do,
    // though no test can tell.
    const bool up = rest > half || (rest == half && (belowLow || (significand & 1) != 0));
    if (up && ++significand == 0) {
        significand = std::uint64_t{1} << 63;
        ++dropped;
    }
    return {significand, exponent + dropped};
}

// a / b for 1 <= a, b <= 2^31: long division in 32-bit digits gives the whole
// part and 96 bits of fraction, at least 66 significant bits in all since
// a / b >= 2^-31, and the remainder tells whether the quotient goes on.
Extended Quotient(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t whole = a / b;
    std::uint64_t remainder = a % b;
    std::uint64_t digits[3];
    for (std::uint64_t& digit : digits) {
        remainder <<= 32;  // below 2^63, as remainder < b <= 2^31
        digit = remainder / b;
        remainder %= b;
    }
    return RoundToExtended(whole << 32 | digits[0], digits[1] << 32 | digits[2], remainder != 0, -96);
}

// value × (2^bits − 1), exactly (64 + bits bits at most) as significand × 2^bits
// − significand, then rounded: 255 for 8 bits, 65535 for 16.
Extended TimesMaxSample(Extended value, int bits = 8) {
    const std::uint64_t m = value.significand;
    const std::uint64_t low = m << bits;
    const std::uint64_t high = (m >> (64 - bits)) - (low < m ? 1 : 0);
    return RoundToExtended(high, low - m, false, value.exponent);
}

// The value cut toward zero; anything of 2^63 or more comes out as the largest number.
std::uint64_t WholePart(Extended value) {
    if (value.exponent >= 0) return std::numeric_limits<std::uint64_t>::max();
    if (value.exponent <= -64) return 0;
    return value.significand >> -value.exponent;
}

std::uint64_t Magnitude(std::int32_t value) {
    return static_cast<std::uint64_t>(value < 0 ? -static_cast<std::int64_t>(value) : value);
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

std::size_t HeldTitleLength(std::string_view title) noexcept {
    if (title.size() <= kHeldTitleBytes) return title.size();
    // Back to the start of the character the cut falls in, if it falls in one.
    std::size_t cut = kHeldTitleBytes;
    while (cut > kHeldTitleBytes - 3 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    return (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80 ? kHeldTitleBytes : cut;
}

Bytes ReadHeldMatrixTitle(TextFile& matrixFile, LogSink& log) {
    // One byte past the bound tells whether the title is cut, and where.
    Bytes title = matrixFile.ReadLine(kHeldTitleBytes + 1);
    if (title.size() > kHeldTitleBytes) {
        constexpr std::size_t kPiece = 4096;
        std::size_t length = title.size();
        for (std::size_t piece = kPiece; piece == kPiece && length <= kLongestTitleLine; length += piece) {
            piece = matrixFile.ReadLine(kPiece).size();
        }
        if (length > kLongestTitleLine) {
            CheckIo();
            throw Exception("the title line (the first) runs past " + std::to_string(kLongestTitleLine / 1024) +
                            " KiB; only a plain PPM picture written as plain PPM copies a title that long");
        }
        title.resize(HeldTitleLength(title));
    }
    matrixFile.SkipLine();
    CheckIo();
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
    // No caller divides by 0: the engine's divisor is width × height + 1, at
    // least 2 whenever there are entries, and the matrix check's is count + 1.
    // Kept so that the function stands on its own as the unit's division would.
    if (divisor == 0) {
        if (entry == 0) throw EInvalidOp();  // 0 / 0
        throw EZeroDivide();
    }
    // Rounding to nearest and cutting toward zero are both symmetric about 0, so
    // the magnitudes are scaled and the sign put back at the end. A 32-bit
    // quotient never overflows, and nothing on the way gets small enough to be
    // denormal.
    if (entry == 0) return 0;
    const bool negative = (entry < 0) != (divisor < 0);
    const Extended product = TimesMaxSample(Quotient(Magnitude(entry), Magnitude(divisor)));
    const std::uint64_t whole = WholePart(product);
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (whole > limit) throw EInvalidOp();
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole));
}

std::int32_t ScaleEntryHeld(std::int32_t entry, std::int32_t divisor, std::int32_t maxSample) {
    if (entry == 0 || divisor == 0) return 0;
    const bool negative = (entry < 0) != (divisor < 0);
    const int bits = maxSample == 65535 ? 16 : 8;
    const std::uint64_t whole = WholePart(TimesMaxSample(Quotient(Magnitude(entry), Magnitude(divisor)), bits));
    if (negative) return whole == 0 ? 0 : -1;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(whole, static_cast<std::uint64_t>(maxSample)));
}

void ScaleThresholdMatrix(ThresholdMatrix& matrix, LogSink& log) {
    log.Append("Multiply matrix:");
    const std::int32_t divisor = WrappingAdd(WrappingMul(matrix.width, matrix.height), 1);
    SetEntriesRowByRow(matrix, log, [divisor](std::int32_t& entry) { entry = ScaleEntry(entry, divisor); });
}

}  // namespace tessary
