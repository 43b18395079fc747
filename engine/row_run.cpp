/*
 * Turns rows of greys into rows of packed pixels as they arrive, by comparing each grey with the
 * threshold that a repeating matrix puts on its pixel. The constructor of the dither precomputes
 * byte thresholds where it can; each row then goes down a fast path, a pixel-by-pixel path or a
 * several-level path, and all three write into the picture and report through the same progress
 * step. That step also tells the encoder's work ahead how many leading rows are final. The picture
 * hands out zeroed memory block by block on first write, and can give blocks back once their rows
 * are read. Two helpers prepare thresholds beforehand: one scales a matrix for 16-bit greys, the
 * other parses a single threshold from text.
 */
#include "engine/row_run.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#include "engine/checked_io.h"
#include "engine/tiling.h"

namespace tessary {
namespace {

// Rows are taken in blocks of about this many bytes (one row at least).
constexpr std::int64_t kBlockBytes = 4 << 20;

// Eight bytes, each 0 or 1, the first at the lowest address, as one byte with the
// first in its high bit: each lands in its own bit of the top byte, no carries.
inline std::uint8_t PackEight(const std::uint8_t* ones) {
    // The constant has bits 63, 54, 45 and so on down to 0, so the byte at offset i, worth 2^(8i),
    // is moved to bit 63 - i. A big-endian load is swapped first, to keep the first pixel in the
    // lowest lane.
    std::uint64_t lanes;
    std::memcpy(&lanes, ones, sizeof lanes);
    if constexpr (std::endian::native == std::endian::big) lanes = __builtin_bswap64(lanes);
    return static_cast<std::uint8_t>((lanes * 0x8040201008040201u) >> 56);
}

}  // namespace

void GreyRowSink::ColourRow(std::int32_t, const std::uint16_t*, std::int32_t, std::int32_t, std::int32_t) {
    throw Exception("colours where greys were asked for");
}

// Depths are limited to divisors of 8, so a pixel never straddles two bytes and SetLevel touches
// just one: 3 levels take 2 bits, 5 take 4 and 17 take 8.
int BitsForLevels(int levels) noexcept { return levels <= 2 ? 1 : levels <= 4 ? 2 : levels <= 16 ? 4 : 8; }

// Must stay the counterpart of the calloc that both Row methods take memory with.
void PackedPicture::FreeBlock::operator()(std::uint8_t* block) const noexcept { std::free(block); }

PackedPicture::PackedPicture(std::int32_t width, std::int32_t height, int bitsPerPixel)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), bits_(bitsPerPixel) {
    // One empty side empties both, so the row size is 0, the table stays empty and the division
    // below is skipped.
    if (width_ == 0 || height_ == 0) width_ = height_ = 0;
    rowBytes_ = (std::int64_t{width_} * bits_ + 7) / 8;
    if (rowBytes_ > 0) {
        // For 10000 pixels at 1 bit a row is 1250 bytes, so a block holds 4194304 / 1250 = 3355
        // rows; a height of 8000 then needs 3 blocks. A row longer than the block size still gets
        // a block of its own.
        rowsPerBlock_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(kBlockBytes / rowBytes_, 1, height_));
        // The top of the table is made whole now, so that it never moves: 8 bytes
        // for every kTableChunk blocks, 1 MiB for the most rows a header can claim.
        const std::int64_t blocks = (std::int64_t{height_} + rowsPerBlock_ - 1) / rowsPerBlock_;
        try {
            table_.resize(static_cast<std::size_t>((blocks + kTableChunk - 1) / kTableChunk));
        } catch (const std::bad_alloc&) {
            RaiseOutOfMemory();
        }
    }
}

// Null means that the index is past the table or its chunk was never taken. A non-null result may
// still point to an empty block, so a reader has to test both.
PackedPicture::Block* PackedPicture::BlockAt(std::size_t index) const noexcept {
    const std::size_t chunk = index / kTableChunk;
    if (chunk >= table_.size() || !table_[chunk]) return nullptr;
    return &table_[chunk][index % kTableChunk];
}

// Expects y from 0 to the height less 1; nothing here checks it. The pointer stays good until the
// block is released.
std::uint8_t* PackedPicture::Row(std::int32_t y) {
    const auto index = static_cast<std::size_t>(y / rowsPerBlock_);
    std::unique_ptr<Block[]>& chunk = table_[index / kTableChunk];
    if (!chunk) {
        // The nothrow form gives null on failure, so that running out of memory is raised here in
        // the same way as for the blocks. The parentheses start every block pointer empty.
        chunk.reset(new (std::nothrow) Block[kTableChunk]());
        if (!chunk) RaiseOutOfMemory();
    }
    Block& block = chunk[index % kTableChunk];
    if (!block) {
        // The last block is cut to the rows that remain. The product is formed in 64 bits, since
        // the block's first row number is computed before it is subtracted.
        const std::int64_t rows = std::min<std::int64_t>(rowsPerBlock_, height_ - std::int64_t{y / rowsPerBlock_} * rowsPerBlock_);
        block.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(rows * rowBytes_), 1)));
        if (!block) RaiseOutOfMemory();
    }
    return block.get() + static_cast<std::int64_t>(y % rowsPerBlock_) * rowBytes_;
}

void PackedPicture::ReleaseRowsBefore(std::int32_t y) noexcept {
    if (rowBytes_ == 0) return;
    // A block goes only when its last row lies before y: with 100 rows a block, y = 250 frees
    // blocks 0 and 1 and keeps block 2. The chunks themselves stay, so the table does not move; a
    // freed row would read as black from then on.
    for (std::size_t b = 0; static_cast<std::int64_t>(b + 1) * rowsPerBlock_ <= y; ++b) {
        if (b / kTableChunk >= table_.size()) break;
        if (Block* block = BlockAt(b)) block->reset();
    }
}

const std::uint8_t* PackedPicture::Row(std::int32_t y) const noexcept {
    const Block* block = BlockAt(static_cast<std::size_t>(y / rowsPerBlock_));
    if (block == nullptr || !*block) {
        // Only a decoder that left rows out gets here; black costs a row, once.
        if (!blackRow_) blackRow_.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(rowBytes_), 1)));
        return blackRow_.get();
    }
    return block->get() + static_cast<std::int64_t>(y % rowsPerBlock_) * rowBytes_;
}

// Each matrix row's thresholds as byte greys meet them, repeated to a run that is
// a whole number of matrix rows and of 64 pixels, so that 64 greys at a time are
// compared and packed into 8 bytes: a grey at least `least` is white where
// `passes` (no byte passes 255 or more, every byte passes a threshold below 0).
struct ThresholdDither::Progress {
    Progress(const ProgressHook& hook, std::int64_t total) : stage(hook, RunStage::Dithering, total) {}
    detail::StageProgress stage;
    std::int64_t done = 0;
    // 0 means that no byte tables were built, which sends 8-bit two-level rows through Scattered.
    std::int32_t runLength = 0;
    std::vector<std::uint8_t> least;
    std::vector<std::uint8_t> passes;
    std::vector<std::uint8_t> ones;
};

namespace {

constexpr std::int64_t kRunBudget = 4 << 20;  // bytes of byte thresholds for all matrix rows

}  // namespace

ThresholdDither::ThresholdDither(const ThresholdMatrix& scaled, const ThresholdMatrix& wide, PackedPicture& picture,
                                 const ProgressHook& progress, RowsAhead* ahead, int levels)
    : scaled_(scaled), wide_(wide), picture_(picture),
      progress_(std::make_unique<Progress>(progress, picture.PixelCount())), ahead_(ahead), levels_(levels) {
    if (levels_ != 2 || scaled.width <= 0 || scaled.height <= 0 || picture.Width() == 0) return;
    // A matrix 12 wide gives runs of 192 pixels: 16 matrix widths and 24 output bytes. Both tables
    // count against the budget, hence the factor 2; a matrix that exceeds it is still dithered,
    // without tables.
    const std::int64_t run = std::lcm(std::int64_t{scaled.width}, std::int64_t{64});
    if (run * scaled.height * 2 > kRunBudget) return;
    const auto length = static_cast<std::size_t>(run);
    progress_->runLength = static_cast<std::int32_t>(run);
    progress_->least.resize(length * static_cast<std::size_t>(scaled.height));
    progress_->passes.resize(progress_->least.size());
    progress_->ones.resize(length);
    const std::int32_t* threshold = scaled.entries.As<std::int32_t>();
    for (std::int32_t r = 0; r < scaled.height; ++r, threshold += scaled.width) {
        std::uint8_t* least = progress_->least.data() + length * static_cast<std::size_t>(r);
        std::uint8_t* passes = progress_->passes.data() + length * static_cast<std::size_t>(r);
        for (std::size_t i = 0; i < length; ++i) {
            const std::int64_t t = threshold[i % static_cast<std::size_t>(scaled.width)];
            // A threshold of 127 becomes least 128 with passes 1, so grey > 127 turns into grey >=
            // 128. At 255 the least value would be 256, which no byte holds, so passes 0 keeps
            // even a grey of 255 black.
            least[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(t + 1, 0, 255));
            passes[i] = t < 255 ? 1 : 0;
        }
    }
}

// Defined here because Progress is complete only in this file, and the unique_ptr needs the
// complete type to delete it.
ThresholdDither::~ThresholdDither() = default;

// Progress counts pixels, so partial rows of an interlaced picture add up correctly. A row that
// arrives ahead of its turn is not counted in rowsInOrder_, and later rows then wait behind it:
// the number told to the encoder may lag but never runs ahead.
void ThresholdDither::Done(std::int32_t y, std::int32_t count, bool wholeRow) {
    progress_->done += count;
    progress_->stage.Update(progress_->done);
    // Rows that come in order, whole, are finished as they come; an interlaced
    // picture's only with its last pass, which the encoder waits for.
    if (ahead_ != nullptr && wholeRow && y == rowsInOrder_) ahead_->Finished(++rowsInOrder_);
}

template <class Grey>
void ThresholdDither::Scattered(std::int32_t y, const Grey* greys, std::int32_t count, std::int32_t first,
                                std::int32_t step, const ThresholdMatrix& matrix) {
    if (count <= 0) return;
    // An empty matrix has to be refused before the remainders below divide by its sides.
    if (matrix.height <= 0 || matrix.width <= 0) throw EDivByZero();
    std::uint8_t* row = picture_.Row(y);
    const std::int32_t* thresholds =
        matrix.entries.As<std::int32_t>() + static_cast<std::int64_t>(y % matrix.height) * matrix.width;
    std::int32_t x = first;
    std::int32_t column = x % matrix.width;
    // With the step reduced first, column plus columnStep stays below twice the width, so one
    // subtraction wraps it and no division is needed per pixel. This relies on first and step not
    // being negative.
    const std::int32_t columnStep = step % matrix.width;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        if (static_cast<std::int32_t>(greys[i]) > thresholds[column]) {
            row[x >> 3] |= mask;
        } else {
            // Black is written as well as white, so the result does not depend on what the bit
            // held before.
            row[x >> 3] &= static_cast<std::uint8_t>(~mask);
        }
        x += step;
        column += columnStep;
        if (column >= matrix.width) column -= matrix.width;
    }
    Done(y, count, first == 0 && step == 1 && count == picture_.Width());
}

template <class Grey>
void ThresholdDither::Levels(std::int32_t y, const Grey* greys, std::int32_t count, std::int32_t first,
                             std::int32_t step, const ThresholdMatrix& matrix) {
    // The top grey, known when the program is built, so that dividing by it is cheap.
    constexpr std::int64_t top = sizeof(Grey) == 1 ? 255 : 65535;
    if (count <= 0) return;
    if (matrix.height <= 0 || matrix.width <= 0) throw EDivByZero();
    std::uint8_t* row = picture_.Row(y);
    const int bits = picture_.BitsPerPixel();
    const std::int64_t steps = levels_ - 1;
    const std::int32_t* thresholds =
        matrix.entries.As<std::int32_t>() + static_cast<std::int64_t>(y % matrix.height) * matrix.width;
    std::int32_t x = first;
    std::int32_t column = x % matrix.width;
    const std::int32_t columnStep = step % matrix.width;
    for (std::int32_t i = 0; i < count; ++i) {
        // The count of k with g (N - 1) > (k - 1) G + T: v > 0 passes ceil(v / G) of them.
        const std::int64_t v = std::int64_t{greys[i]} * steps - thresholds[column];
        const auto level = static_cast<unsigned>(v <= 0 ? 0 : std::min(steps, (v + top - 1) / top));
        PackedPicture::SetLevel(row, x, bits, level);
        x += step;
        column += columnStep;
        if (column >= matrix.width) column -= matrix.width;
    }
    Done(y, count, first == 0 && step == 1 && count == picture_.Width());
}

void ThresholdDither::Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
                          std::int32_t step) {
    if (levels_ != 2) {
        Levels(y, greys, count, first, step, scaled_);
        return;
    }
    Progress& p = *progress_;
    // The byte tables start at column 0 and cover consecutive pixels, so only whole rows can use
    // them.
    if (first != 0 || step != 1 || count != picture_.Width() || p.runLength == 0) {
        Scattered(y, greys, count, first, step, scaled_);
        return;
    }
    std::uint8_t* row = picture_.Row(y);
    const auto length = static_cast<std::size_t>(p.runLength);
    const std::size_t offset = length * static_cast<std::size_t>(y % scaled_.height);
    const std::uint8_t* least = p.least.data() + offset;
    const std::uint8_t* passes = p.passes.data() + offset;
    std::int32_t x = 0;
    while (x < count) {
        // Each run starts at a multiple of runLength, which is both matrix column 0 and a byte
        // boundary; that lets the tables be read from their start and makes x / 8 exact.
        const std::int32_t part = std::min<std::int32_t>(p.runLength, count - x);
        using Lanes = std::uint8_t __attribute__((vector_size(16)));
        std::int32_t i = 0;
        for (; i + 16 <= part; i += 16) {
            Lanes grey, low, pass;
            std::memcpy(&grey, greys + x + i, sizeof grey);
            std::memcpy(&low, least + i, sizeof low);
            std::memcpy(&pass, passes + i, sizeof pass);
            // The vector comparison gives 255 or 0 in each lane; the AND with pass reduces that to
            // the 1 or 0 that PackEight requires.
            const Lanes one = reinterpret_cast<Lanes>(grey >= low) & pass;
            std::memcpy(p.ones.data() + i, &one, sizeof one);
        }
        for (; i < part; ++i) p.ones[static_cast<std::size_t>(i)] = greys[x + i] >= least[i] ? passes[i] : 0;
        // Whole bytes; the last one's padding bits stay 0.
        std::uint8_t* out = row + x / 8;
        std::int32_t j = 0;
        for (; j + 8 <= part; j += 8) *out++ = PackEight(p.ones.data() + j);
        // Just the last run can end inside a byte. With 13 pixels, the final 5 fill the high bits
        // and three 0 bits are shifted in below them.
        if (j < part) {
            std::uint8_t last = 0;
            for (std::int32_t k = 0; k < 8; ++k) last = static_cast<std::uint8_t>(last << 1 | (j + k < part ? p.ones[static_cast<std::size_t>(j + k)] : 0));
            *out = last;
        }
        x += part;
    }
    Done(y, count, true);
}

// The precomputed tables hold byte thresholds, so 16-bit greys are compared one at a time with the
// wide matrix.
void ThresholdDither::Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
                          std::int32_t step) {
    if (levels_ != 2) {
        Levels(y, greys, count, first, step, wide_);
        return;
    }
    Scattered(y, greys, count, first, step, wide_);
}

// Takes the matrix before ScaleThresholdMatrix, which overwrites entries in place. For a 2 × 3
// matrix the divisor is 7, and an entry of 3 becomes 3 / 7 × 65535 = 28086, where the byte scale
// gives 109.
ThresholdMatrix ScaleWideThresholds(const ThresholdMatrix& unscaled) {
    ThresholdMatrix wide;
    wide.width = unscaled.width;
    wide.height = unscaled.height;
    const std::int64_t count = GridEntryCount(unscaled.width, unscaled.height);
    wide.entries = MemoryBlock::Request(count * 4);
    const std::int32_t divisor = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(unscaled.width) * static_cast<std::uint32_t>(unscaled.height) + 1u);
    const std::int32_t* from = unscaled.entries.As<std::int32_t>();
    std::int32_t* to = wide.entries.As<std::int32_t>();
    for (std::int64_t i = 0; i < count; ++i) to[i] = ScaleEntryHeld(from[i], divisor, 65535);
    return wide;
}

std::optional<RowRunSettings::Threshold> ThresholdAt(std::string_view text) {
    const bool share = text.ends_with('%');
    const std::string_view number = share ? text.substr(0, text.size() - 1) : text;
    const std::size_t point = number.find('.');
    // The length limit keeps the numerator below 10^12, so multiplying it by 65535 still fits in
    // 64 bits. A decimal point is accepted only in a percentage.
    if (number.empty() || number.size() > 12 || (!share && point != std::string_view::npos)) return std::nullopt;
    std::uint64_t numerator = 0;
    std::uint64_t denominator = share ? 100 : 255;
    for (std::size_t i = 0; i < number.size(); ++i) {
        // Skips the first point only; a second one fails the digit test.
        if (i == point) continue;
        if (number[i] < '0' || number[i] > '9') return std::nullopt;
        numerator = numerator * 10 + static_cast<std::uint64_t>(number[i] - '0');
        // Each digit after the point scales the denominator instead of using floating point: 37.5%
        // becomes 375 / 1000, giving 95 for bytes and 24575 for 16 bits.
        if (point != std::string_view::npos && i > point) denominator *= 10;
    }
    // Refuses a point with no digit before or after it, and a value above 255 or 100%.
    if (point == 0 || point + 1 == number.size() || numerator > denominator) return std::nullopt;
    RowRunSettings::Threshold threshold;
    threshold.narrow = static_cast<std::int32_t>(numerator * 255 / denominator);
    threshold.wide = static_cast<std::int32_t>(numerator * 65535 / denominator);
    threshold.text = Bytes(text);
    return threshold;
}

}  // namespace tessary
