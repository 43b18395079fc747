// A run over a picture that a front end decodes row by row: the same matrix, the
// same scaling, the same tiling and the same log as the plain PPM run. Each row
// of greys is dithered as it arrives into a packed result of one bit a pixel, and
// the output is created only once the last row is in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/log_sink.h"
#include "engine/threshold_matrix.h"
#include "engine/transformation.h"
#include "textio/text_file.h"

namespace tessary {

// Each pixel's level in 1, 2, 4 or 8 bits, the first pixel of a row in the high
// bits, rows padded with 0 bits to whole bytes: a PNG's rows of that depth. With
// two levels, 1 is white: a 1-bit grey PNG's rows, a raw PBM's inverted. Kept in
// blocks of rows that are taken (cleared) as rows are first written, and the
// table of blocks grows only as far as the last row written, so that its memory
// follows the rows decoded, not a header's claim.
class PackedPicture {
public:
    PackedPicture() = default;
    // Width and height of 0 or less hold no pixels.
    PackedPicture(std::int32_t width, std::int32_t height, int bitsPerPixel = 1);

    std::int32_t Width() const noexcept { return width_; }
    std::int32_t Height() const noexcept { return height_; }
    int BitsPerPixel() const noexcept { return bits_; }
    // The level of pixel x in a row.
    static unsigned Level(const std::uint8_t* row, std::int32_t x, int bits) noexcept {
        const std::int64_t bit = std::int64_t{x} * bits;
        return static_cast<unsigned>(row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
    }
    // Sets the level of pixel x in a row, leaving its neighbours' bits.
    static void SetLevel(std::uint8_t* row, std::int32_t x, int bits, unsigned level) noexcept {
        const std::int64_t bit = std::int64_t{x} * bits;
        const int shift = 8 - bits - static_cast<int>(bit & 7);
        std::uint8_t& byte = row[bit >> 3];
        byte = static_cast<std::uint8_t>((byte & ~(((1u << bits) - 1) << shift)) | level << shift);
    }
    std::int64_t RowBytes() const noexcept { return rowBytes_; }
    std::int64_t PixelCount() const noexcept { return std::int64_t{width_} * height_; }
    // The row to write into, its block taken on first use; EOutOfMemory when
    // it cannot be had.
    std::uint8_t* Row(std::int32_t y);
    // A row written before; one never written reads as black.
    const std::uint8_t* Row(std::int32_t y) const noexcept;
    void Release() noexcept { table_.clear(); }
    // Gives back the blocks that hold only rows before `y`, which are read no more.
    void ReleaseRowsBefore(std::int32_t y) noexcept;

    // Pixels a metre across and down, as the source or the user gave them; 0 for unknown.
    std::uint32_t densityX = 0;
    std::uint32_t densityY = 0;

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    int bits_ = 1;
    std::int64_t rowBytes_ = 0;
    std::int32_t rowsPerBlock_ = 1;
    // Blocks come from calloc, whose large blocks are fresh pages that cost
    // nothing until a row is written into them.
    struct FreeBlock {
        void operator()(std::uint8_t* block) const noexcept;
    };
    using Block = std::unique_ptr<std::uint8_t[], FreeBlock>;
    // The blocks in chunks of kTableChunk, a chunk taken with its first block: the
    // table costs what the rows written need, not what a header claims, and a
    // chunk never moves, so a thread reading finished rows (the PNG compressor)
    // never meets a table that the writing thread is growing.
    static constexpr std::size_t kTableChunk = 16384;
    Block* BlockAt(std::size_t index) const noexcept;
    std::vector<std::unique_ptr<Block[]>> table_;
    mutable Block blackRow_;  // what an unwritten row reads as
};

// What a decoder knows of a picture from its header.
struct PictureShape {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Greys come as 0 to 65535 (a source of more than 8 bits, or light decoded
    // to 16 bits) rather than 0 to 255.
    bool wide = false;
    // Pixels a metre across and down, where the file says; 0 for unknown.
    std::uint32_t densityX = 0;
    std::uint32_t densityY = 0;
};

// Where a decoder puts its greys: pixels (first + i × step, y) for i < count,
// in any order of rows (an interlaced picture comes in passes).
class GreyRowSink {
public:
    virtual ~GreyRowSink() = default;
    virtual void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first = 0,
                     std::int32_t step = 1) = 0;
    virtual void Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first = 0,
                     std::int32_t step = 1) = 0;
    // Colours in linear light, 16 bits a channel, red, green and blue for each
    // pixel given; for a sink that dithers to a palette. Others take greys only.
    virtual void ColourRow(std::int32_t y, const std::uint16_t* rgb, std::int32_t count, std::int32_t first = 0,
                           std::int32_t step = 1);
};

// A picture read in two steps: its header, then its rows into a sink.
class RowDecoder {
public:
    virtual ~RowDecoder() = default;
    // Raises for a header that cannot be read.
    virtual PictureShape Start(TextFile& input) = 0;
    // Every pixel once, each row's greys of the width Start gave (8-bit rows, or
    // 16-bit ones where the shape is wide); raises for pixels that cannot be read.
    virtual void Rows(GreyRowSink& sink) = 0;
};

// An encoder's work on the first rows while the rest are decoded, before the
// output exists (compressing them, say). Told on the decoding's thread; its own
// work may go on elsewhere, and stops when it is destroyed.
class RowsAhead {
public:
    virtual ~RowsAhead() = default;
    // Rows 0 to count - 1 are finished and change no more.
    virtual void Finished(std::int32_t count) = 0;
    // Every row is in: the work is taken to its end before the output is created,
    // so that its failure, or the end of the process while it goes on, leaves
    // the output as it was. Raises what the work raised.
    virtual void Complete() {}
};

// Writes the two-level picture to the created output, checking each write.
class PackedEncoder {
public:
    virtual ~PackedEncoder() = default;
    // The work ahead for this picture, if any; it outlives no row of it.
    virtual std::unique_ptr<RowsAhead> Ahead(PackedPicture&) { return nullptr; }
    // `ahead` is what Ahead gave for this picture.
    virtual void Write(TextFile& output, const PackedPicture& picture, std::string_view matrixTitle,
                       RowsAhead* ahead) = 0;
};

// The scaled matrix tiled over the picture from its top left corner: each grey
// over the threshold on it is white. 8-bit greys meet the plain run's thresholds
// t × 255 / (n + 1); 16-bit greys the same rule's t × 65535 / (n + 1). With N
// levels, evenly spaced from 0 to the top grey G, a grey g lies between two of
// them, and is the upper one where its place between them passes the threshold:
// the level is the count of k from 1 to N - 1 with g × (N - 1) > (k - 1) × G + T,
// in whole numbers; with two levels, g > T.
class ThresholdDither : public GreyRowSink {
public:
    // `scaled` as ScaleThresholdMatrix leaves it; `wide` from ScaleWideThresholds
    // (none for 8-bit greys only). `ahead` (if any) is told of each row finished
    // in order. The picture's bits a pixel hold `levels`, 2 to 256.
    ThresholdDither(const ThresholdMatrix& scaled, const ThresholdMatrix& wide, PackedPicture& picture,
                    const ProgressHook& progress, RowsAhead* ahead = nullptr, int levels = 2);
    ~ThresholdDither() override;
    void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override;
    void Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override;

private:
    template <class Grey>
    void Scattered(std::int32_t y, const Grey* greys, std::int32_t count, std::int32_t first, std::int32_t step,
                   const ThresholdMatrix& matrix);
    template <class Grey>
    void Levels(std::int32_t y, const Grey* greys, std::int32_t count, std::int32_t first, std::int32_t step,
                const ThresholdMatrix& matrix);
    void Done(std::int32_t y, std::int32_t count, bool wholeRow);

    struct Progress;
    const ThresholdMatrix& scaled_;
    const ThresholdMatrix& wide_;
    PackedPicture& picture_;
    std::unique_ptr<Progress> progress_;
    RowsAhead* ahead_;
    int levels_;
    std::int32_t rowsInOrder_ = 0;
};

// The entries of an unscaled matrix as thresholds for 16-bit greys: t × 65535 /
// (n + 1) by the plain run's rule, held to -1 to 65535 (all or none pass).
ThresholdMatrix ScaleWideThresholds(const ThresholdMatrix& unscaled);

// The two-level picture as the plain PPM run writes its own: P3, the comment
// line, the size line, 255, six pixels a line, CR LF line ends. Checks each write.
void WritePlainPicture(TextFile& output, const PackedPicture& picture, std::string_view matrixTitle);

// The comment line a written picture carries: "# TESSARY !!! - ", the title, " ".
Bytes TessaryComment(std::string_view matrixTitle);

// Opens the input and reads its header, opens the matrix, logs, reads and scales
// the matrix, decodes and dithers every row, and only then creates the output and
// encodes into it: a failure before that leaves the output as it was. The input
// and the matrix stay open until the output is created, so the sharing rule holds
// as in the plain PPM run. Raises the text layer's errors, and whatever the
// decoder raises; `failedFile` as for RunTransformation (the input while it is
// decoded). With a threshold in the settings no matrix file is opened, and the
// log says "Threshold: " and its text where the matrix would be.
// The weights a pixel's error is passed on by, to the pixels right of it on its
// row and to those below it, each weight over the divisor.
struct DiffusionKernel {
    Bytes name;
    std::int32_t width = 0;   // columns of `weights`
    std::int32_t height = 0;  // rows: the pixel's own, then those below
    std::int32_t origin = 0;  // the column of the pixel itself in the first row
    std::vector<std::int32_t> weights;  // row by row; the first row's up to the origin are 0
    std::int32_t divisor = 1;
};

// What a run makes of its greys besides the plain two-level dithering by a matrix
// file.
struct RowRunSettings {
    int levels = 2;  // 2 to 256
    // One threshold for every pixel instead of a matrix file (a 1 × 1 matrix at
    // that grey): for 8-bit greys and for 16-bit ones, and as the log shows it.
    struct Threshold {
        std::int32_t narrow = 127;
        std::int32_t wide = 32767;
        Bytes text;
    };

    std::optional<Threshold> threshold;
    // Error diffusion by this kernel instead of a matrix; serpentine by default.
    std::optional<DiffusionKernel> diffusion;
    bool serpentine = true;
    // Ordered dithering to a palette instead of levels of grey: its colours in
    // linear light, 16 bits a channel, red, green and blue in turn. The decoder
    // then gives colours.
    std::vector<std::uint16_t> paletteLight;
    // The matrix file's content, made on the fly, read as the file would be.
    std::optional<Bytes> matrixText;
};

// A grey 0 to 255, or a share of white such as 40% or 37.5%, white being what
// lies above it; worked out as a fraction, so that 8-bit and 16-bit greys agree.
// None when the text is neither.
std::optional<RowRunSettings::Threshold> ThresholdAt(std::string_view text);

// Bits a pixel that hold the levels: 1, 2, 4 or 8.
int BitsForLevels(int levels) noexcept;

void RunRowTransformation(std::string_view inputPath, std::string_view outputPath, std::string_view matrixPath,
                          RowDecoder& decoder, PackedEncoder& encoder, LogSink& log,
                          const ProgressHook& progress = {}, RunFile* failedFile = nullptr,
                          const RowRunSettings& settings = {});

// The dithering of RunRowTransformation, by the same steps, into `picture`: no
// output is created or named, and the input and the matrix are closed at the
// end. For a preview of what a run will make. Raises as RunRowTransformation.
void DitherRowsInMemory(std::string_view inputPath, std::string_view matrixPath, RowDecoder& decoder,
                        PackedPicture& picture, LogSink& log, const ProgressHook& progress = {},
                        RunFile* failedFile = nullptr, const RowRunSettings& settings = {});

// A plain P3 picture read as the plain PPM run reads it, a row at a time: the
// first line, '#' lines, the size line (width and height, the rest of the line
// dropped), more '#' lines and the maxval line, never interpreted; then the first
// sample of each pixel by the text layer's number reading, those below 0 as 0,
// above 255 as 255, and those missing at the end as 0. Raises the text layer's
// errors (a sample that is no number: code 106), EOutOfMemory for a size the
// plain run's grids do not hold, and an Exception for a size of 0 or less,
// which has no pixels to show.
class PlainRunDecoder : public RowDecoder {
public:
    PictureShape Start(TextFile& input) override;
    void Rows(GreyRowSink& sink) override;

private:
    TextFile* input_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

}  // namespace tessary
