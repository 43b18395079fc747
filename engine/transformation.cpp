#include "engine/transformation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/checked_io.h"
#include "engine/grey_run.h"
#include "engine/diffusion.h"
#include "engine/pattern.h"
#include "engine/row_run.h"
#include "engine/threshold_matrix.h"
#include "engine/tiling.h"
#include "textio/conversions.h"
#include "textio/memory_block.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

using detail::StageProgress;

constexpr std::string_view kCommentLead = "# TESSARY !!! - ";
constexpr std::string_view kWhitePixel = "255 255 255 ";
constexpr std::string_view kBlackPixel = "0 0 0 ";
constexpr int kPixelsPerLine = 6;

template <class Level>
std::string_view PixelText(Level value) { return value == 255 ? kWhitePixel : kBlackPixel; }

// The first samples of the picture, stored as they are read: one byte each while
// every sample so far lies in 0 to 255, as nearly every picture's do, so that
// reading touches a quarter of the grid; widened in place to 32-bit samples at the
// first one that does not. Either way the grid keeps the samples' values.
class FirstSamples {
public:
    explicit FirstSamples(const MemoryBlock& grid) : narrow_(grid.As<std::uint8_t>()), wide_(grid.As<std::int32_t>()) {}

    // Up to `count` more pixels read at once (TextFile::ReadTriples, ReadByteTriples); how many.
    std::int64_t ReadMany(TextFile& input, std::int64_t count) {
        const std::int64_t read = IsNarrow() ? input.ReadByteTriples(narrow_ + stored_, count)
                                             : input.ReadTriples(wide_ + stored_, count);
        stored_ += read;
        return read;
    }
    void Append(std::int32_t value) {
        if (IsNarrow() && (value & ~0xFF) != 0) Widen();
        if (IsNarrow()) {
            narrow_[stored_++] = static_cast<std::uint8_t>(value);
        } else {
            wide_[stored_++] = value;
        }
    }
    bool IsNarrow() const { return narrow_ != nullptr; }
    const std::uint8_t* Narrow() const { return narrow_; }
    const std::int32_t* Wide() const { return wide_; }

private:
    // From the last sample down, so that each byte is read before a wider sample covers it.
    void Widen() {
        for (std::int64_t i = stored_ - 1; i >= 0; --i) wide_[i] = narrow_[i];
        narrow_ = nullptr;
    }

    std::uint8_t* narrow_;
    std::int32_t* wide_;
    std::int64_t stored_ = 0;
};

// The first sample of each of `count` pixels; the other two are read and dropped.
// Plain pixels are read many at once, up to the next progress report; the pixel
// they stop before is read token by token, which raises what it meets.
void ReadFirstSamples(TextFile& input, FirstSamples& samples, std::int64_t count, StageProgress& progress) {
    std::int64_t i = 0;
    while (i < count) {
        progress.Update(i);
        i += samples.ReadMany(input, std::min(count, progress.Next()) - i);
        if (i == count) break;
        progress.Update(i);
        const std::int32_t first = checked::ReadNumber(input);
        checked::ReadNumber(input);
        checked::ReadNumber(input);
        samples.Append(first);
        ++i;
    }
    progress.Update(count);
}

// The text of every full pixel line with its CR LF, by its pattern of six white
// (1) and black (0) pixels, first pixel in the lowest bit; each entry padded to
// a fixed size, so that a line is one copy of known length.
class PixelLineTable {
public:
    static constexpr std::size_t kEntrySize = 80;
    static_assert(kPixelsPerLine * kWhitePixel.size() + 2 <= kEntrySize);

    PixelLineTable() {
        for (unsigned pattern = 0; pattern < kPatterns; ++pattern) {
            std::size_t length = 0;
            for (int p = 0; p < kPixelsPerLine; ++p) {
                const std::string_view text = (pattern >> p & 1) ? kWhitePixel : kBlackPixel;
                std::memcpy(text_[pattern] + length, text.data(), text.size());
                length += text.size();
            }
            std::memcpy(text_[pattern] + length, "\r\n", 2);
            length_[pattern] = static_cast<unsigned char>(length + 2);
        }
    }
    // Copies the line of `pattern` to `target` (with room for kEntrySize bytes); its length.
    std::size_t Put(unsigned pattern, char* target) const {
        std::memcpy(target, text_[pattern], kEntrySize);
        return length_[pattern];
    }

private:
    static constexpr unsigned kPatterns = 1u << kPixelsPerLine;
    char text_[kPatterns][kEntrySize] = {};
    unsigned char length_[kPatterns];
};

// Bit i set for each of the eight levels at `levels` that is 255, the first in
// the lowest bit: a byte is 255 where its complement is zero, which the
// carry-free test below finds in all eight at once; the multiplication gathers
// the eight flags into the top byte.
unsigned WhiteBitsOfEight(const std::uint8_t* levels) {
    static_assert(std::endian::native == std::endian::little, "the first level must be the lowest byte");
    std::uint64_t complement;
    std::memcpy(&complement, levels, sizeof complement);
    complement = ~complement;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
    const std::uint64_t zeroBytes = ~(((complement & kLow7) + kLow7) | complement) & ~kLow7;
    return static_cast<unsigned>((zeroBytes >> 7) * 0x0102040810204080 >> 56);
}

template <class Level>
void WritePixelLines(TextFile& output, const Level* pixels, std::int64_t count, StageProgress& progress) {
    static const PixelLineTable table;
    // Lines are made a batch at a time and written together, as line after line
    // would be; a batch ends before the line that reports progress again.
    constexpr std::int64_t kBatchLines = 64;
    char batch[kBatchLines * PixelLineTable::kEntrySize];
    const std::int64_t fullLines = count / kPixelsPerLine;
    std::int64_t line = 0;
    while (line < fullLines) {
        progress.Update(line * kPixelsPerLine);
        const std::int64_t next = progress.Next();
        const std::int64_t reportLine = next / kPixelsPerLine + (next % kPixelsPerLine != 0);
        const std::int64_t stop = std::min({fullLines, line + kBatchLines, std::max(reportLine, line + 1)});
        std::size_t length = 0;
        if constexpr (std::is_same_v<Level, std::uint8_t>) {
            // Eight lines' patterns from six words of levels.
            for (; line + 8 <= stop; line += 8) {
                std::uint64_t whites = 0;
                for (int word = 0; word < 6; ++word) {
                    whites |= std::uint64_t{WhiteBitsOfEight(pixels + 8 * word)} << (8 * word);
                }
                pixels += 8 * kPixelsPerLine;
                for (int l = 0; l < 8; ++l) length += table.Put(whites >> (kPixelsPerLine * l) & 63, batch + length);
            }
        }
        for (; line < stop; ++line) {
            unsigned pattern = 0;
            for (int p = 0; p < kPixelsPerLine; ++p) pattern |= static_cast<unsigned>(*pixels++ == 255) << p;
            length += table.Put(pattern, batch + length);
        }
        checked::WriteLines(output, std::string_view(batch, length));
    }
    for (std::int64_t j = 0; j < count % kPixelsPerLine; ++j) checked::WriteFlushed(output, PixelText(*pixels++));
    progress.Update(count);
}

void LogOpening(LogSink& log, std::string_view inputPath, std::string_view outputPath, std::string_view matrixPath) {
    log.Append("Now transformation:");
    log.Append(Bytes("Origin picture: ").append(inputPath));
    log.Append(Bytes("Now picture: ").append(outputPath));
    log.Append(Bytes("Matrix file: ").append(matrixPath));
}

void LogSuccess(LogSink& log) {
    log.Append("Transformation successful !");
    log.Append(" ");
}

void Run(std::string_view inputPath, std::string_view outputPath, std::string_view matrixPath,
         std::string_view commentCountText, LogSink& log, const BeepHook& beep, const ProgressHook& progress,
         RunFile& at, const Bytes* matrixText, const SamplesReadHook& samplesRead) {
    // Declared first so that a failed run releases them last, after the files.
    MemoryBlock originPicture;
    MemoryBlock nowPicture;
    // Leaving early closes what is open, writing out what the output had buffered.
    TextFile inputFile;
    TextFile outputFile;
    TextFile matrixFile;

    inputFile.Bind(inputPath);
    outputFile.Bind(outputPath);
    checked::OpenToRead(inputFile);
    // The matrix file is open before the output is created: a matrix file chosen
    // as the output is refused instead of emptied, and a missing one leaves the
    // output untouched.
    if (matrixText != nullptr) {
        matrixFile.BindBytes(matrixPath, *matrixText);
    } else {
        matrixFile.Bind(matrixPath);
    }
    checked::OpenToRead(matrixFile);
    checked::OpenToWrite(outputFile);

    LogOpening(log, inputPath, outputPath, matrixPath);
    at = RunFile::Matrix;
    const Bytes matrixTitle = ReadMatrixTitle(matrixFile, log);

    at = RunFile::Input;
    const std::int32_t headerLineCount = WrappingAdd(TextToInteger(commentCountText), 1);
    for (std::int32_t i = 0; i < headerLineCount; ++i) checked::CopyLine(inputFile, outputFile);
    checked::WriteLine(outputFile, TessaryComment(matrixTitle));

    const std::int32_t width = checked::ReadNumber(inputFile);
    const std::int32_t height = checked::ReadNumber(inputFile);
    checked::WriteLine(outputFile, NumberToText(width) + " " + NumberToText(height) + " ");
    checked::SkipRestOfLine(inputFile);
    checked::CopyLine(inputFile, outputFile);  // the maxval line

    // A picture with a size of 0 or less in either direction has no pixels.
    const std::int64_t pixelCount = GridEntryCount(width, height);
    originPicture = MemoryBlock::Request(pixelCount * 4);
    FirstSamples samples(originPicture);
    StageProgress reading(progress, RunStage::ReadingPicture, pixelCount);
    ReadFirstSamples(inputFile, samples, pixelCount, reading);
    if (samplesRead) samplesRead(inputFile);

    at = RunFile::Matrix;
    ThresholdMatrix matrix = ReadThresholdMatrix(matrixFile, log);
    ScaleThresholdMatrix(matrix, log);
    at = RunFile::Input;  // the second grid has the picture's size too
    // Requested as ever, so that a picture too large for the memory at hand fails
    // here as it always has; but the levels are written over the samples, a byte
    // each, since each sample is read before its place is written: the second
    // grid's pages are never touched and cost nothing.
    nowPicture = MemoryBlock::Request(pixelCount * 4);
    std::uint8_t* const levels = originPicture.As<std::uint8_t>();
    StageProgress dithering(progress, RunStage::Dithering, pixelCount);
    const std::int32_t tiledWidth = pixelCount > 0 ? width : 0;
    if (samples.IsNarrow()) {
        detail::TileThresholds(samples.Narrow(), levels, tiledWidth, height, matrix, dithering);
    } else {
        detail::TileThresholds(samples.Wide(), levels, tiledWidth, height, matrix, dithering);
    }
    matrix.entries.Release();

    at = RunFile::Output;
    StageProgress writing(progress, RunStage::WritingPicture, pixelCount);
    WritePixelLines(outputFile, levels, pixelCount, writing);

    checked::Close(inputFile);
    checked::Close(outputFile);
    checked::Close(matrixFile);
    nowPicture.Release();
    originPicture.Release();

    LogSuccess(log);
    if (beep) beep();
}

// A 1 × 1 matrix of that threshold, as scaling would leave it.
ThresholdMatrix OneThreshold(std::int32_t threshold) {
    ThresholdMatrix matrix;
    matrix.width = matrix.height = 1;
    matrix.entries = MemoryBlock::Request(4);
    *matrix.entries.As<std::int32_t>() = threshold;
    return matrix;
}

// The steps both row runs share, up to the last row dithered into `picture`: the
// input opened and its header read, the matrix (or the threshold or kernel)
// logged, read and scaled, every row decoded and dithered. The input and the
// matrix stay open in `inputFile` and `matrixFile`; `ahead` is what the encoder
// (if any) gave for the picture. The matrix title.
Bytes DitherRows(std::string_view inputPath, std::string_view outputPath, std::string_view matrixPath,
                 RowDecoder& decoder, PackedEncoder* encoder, LogSink& log, const ProgressHook& progress, RunFile& at,
                 const RowRunSettings& settings, TextFile& inputFile, TextFile& matrixFile, PackedPicture& picture,
                 std::unique_ptr<RowsAhead>& ahead) {
    ThresholdMatrix wide;
    inputFile.Bind(inputPath);
    checked::OpenToRead(inputFile);
    at = RunFile::Input;
    const PictureShape shape = decoder.Start(inputFile);
    at = RunFile::None;
    Bytes matrixTitle;
    ThresholdMatrix matrix;
    if (settings.threshold || settings.diffusion) {
        log.Append("Now transformation:");
        log.Append(Bytes("Origin picture: ").append(inputPath));
        log.Append(Bytes("Now picture: ").append(outputPath));
        if (settings.diffusion) {
            matrixTitle = settings.diffusion->name;
            log.Append(Bytes("Error diffusion: ").append(matrixTitle).append(settings.serpentine ? ", serpentine" : ""));
        } else {
            log.Append(Bytes("Threshold: ").append(settings.threshold->text));
            matrixTitle = Bytes("threshold ").append(settings.threshold->text);
            matrix = OneThreshold(settings.threshold->narrow);
            wide = OneThreshold(settings.threshold->wide);
        }
    } else {
        if (settings.matrixText) {
            matrixFile.BindBytes(matrixPath, *settings.matrixText);
        } else {
            matrixFile.Bind(matrixPath);
        }
        checked::OpenToRead(matrixFile);
        LogOpening(log, inputPath, outputPath, matrixPath);
        at = RunFile::Matrix;
        matrixTitle = ReadMatrixTitle(matrixFile, log);
        matrix = ReadThresholdMatrix(matrixFile, log);
        if (shape.wide || !settings.paletteLight.empty()) wide = ScaleWideThresholds(matrix);
        ScaleThresholdMatrix(matrix, log);
    }

    at = RunFile::Input;
    const int levels = settings.paletteLight.empty() ? settings.levels : static_cast<int>(settings.paletteLight.size() / 3);
    picture = PackedPicture(shape.width, shape.height, BitsForLevels(levels));
    picture.densityX = shape.densityX;
    picture.densityY = shape.densityY;
    if (encoder != nullptr) ahead = encoder->Ahead(picture);
    if (settings.diffusion) {
        DiffusionDither diffusion(*settings.diffusion, picture, levels, settings.serpentine, progress, ahead.get(),
                                  settings.paletteLight);
        decoder.Rows(diffusion);
        diffusion.Finish();
    } else if (!settings.paletteLight.empty()) {
        PatternDither pattern(settings.paletteLight, wide, picture, progress, ahead.get());
        decoder.Rows(pattern);
    } else {
        ThresholdDither dither(matrix, wide, picture, progress, ahead.get(), settings.levels);
        decoder.Rows(dither);
    }
    return matrixTitle;
}

// Runs `job(at)`, a shortage of memory raised as the text layer's own error
// (a line too long to hold, say: reported like any other shortage); whatever
// escapes leaves the file the job was at in `failedFile`.
template <class Job>
void AtFile(RunFile* failedFile, Job job) {
    RunFile at = RunFile::None;
    try {
        try {
            job(at);
        } catch (const std::bad_alloc&) {
            RaiseOutOfMemory();
        }
    } catch (...) {
        if (failedFile != nullptr) *failedFile = at;
        throw;
    }
}

void RunRows(std::string_view inputPath, std::string_view outputPath, std::string_view matrixPath,
             RowDecoder& decoder, PackedEncoder& encoder, LogSink& log, const ProgressHook& progress, RunFile& at,
             const RowRunSettings& settings) {
    // Declared first so that a failed run releases it last, after the files.
    PackedPicture picture;
    TextFile inputFile;
    TextFile outputFile;
    TextFile matrixFile;
    // Stopped before the picture goes, whatever happens.
    std::unique_ptr<RowsAhead> ahead;
    const Bytes matrixTitle = DitherRows(inputPath, outputPath, matrixPath, decoder, &encoder, log, progress, at,
                                         settings, inputFile, matrixFile, picture, ahead);

    outputFile.Bind(outputPath);
    at = RunFile::None;
    checked::OpenToWrite(outputFile);
    at = RunFile::Output;
    encoder.Write(outputFile, picture, matrixTitle, ahead.get());
    checked::Close(inputFile);
    checked::Close(outputFile);
    if (!settings.threshold && !settings.diffusion) checked::Close(matrixFile);
    picture.Release();
    LogSuccess(log);
}

}  // namespace

GreyGrid GreyGrid::Request(std::int32_t width, std::int32_t height) {
    GreyGrid grid;
    // The limit of the plain PPM run's grids, so that a picture too large for one
    // run is too large for the other.
    const std::int64_t count = GridEntryCount(width, height);
    grid.width = width;
    grid.height = height;
    grid.samples = MemoryBlock::Request(count);
    return grid;
}

Bytes TessaryComment(std::string_view matrixTitle) { return Bytes(kCommentLead).append(matrixTitle).append(" "); }

void WritePlainPicture(TextFile& output, const PackedPicture& picture, std::string_view matrixTitle) {
    checked::WriteLine(output, "P3");
    checked::WriteLine(output, TessaryComment(matrixTitle));
    checked::WriteLine(output, NumberToText(picture.Width()) + " " + NumberToText(picture.Height()) + " ");
    checked::WriteLine(output, "255");
    const ProgressHook none;
    StageProgress writing(none, RunStage::WritingPicture, 0);
    // Lines of six pixels run on across rows: the levels are unpacked into a
    // buffer and written a whole number of lines at a time, the rest at the end.
    constexpr std::size_t kBatch = 6 * 4096;
    std::vector<std::uint8_t> levels;
    levels.reserve(kBatch + static_cast<std::size_t>(picture.Width()));
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) levels.push_back(row[x >> 3] << (x & 7) & 0x80 ? 255 : 0);
        if (levels.size() >= kBatch) {
            const std::size_t whole = levels.size() - levels.size() % kPixelsPerLine;
            WritePixelLines(output, levels.data(), static_cast<std::int64_t>(whole), writing);
            levels.erase(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(whole));
        }
    }
    WritePixelLines(output, levels.data(), static_cast<std::int64_t>(levels.size()), writing);
}

void RunRowTransformation(std::string_view inputPath, std::string_view outputPath, std::string_view matrixPath,
                          RowDecoder& decoder, PackedEncoder& encoder, LogSink& log, const ProgressHook& progress,
                          RunFile* failedFile, const RowRunSettings& settings) {
    AtFile(failedFile, [&](RunFile& at) {
        RunRows(inputPath, outputPath, matrixPath, decoder, encoder, log, progress, at, settings);
    });
}

void DitherRowsInMemory(std::string_view inputPath, std::string_view matrixPath, RowDecoder& decoder,
                        PackedPicture& picture, LogSink& log, const ProgressHook& progress, RunFile* failedFile,
                        const RowRunSettings& settings) {
    AtFile(failedFile, [&](RunFile& at) {
        TextFile inputFile;
        TextFile matrixFile;
        std::unique_ptr<RowsAhead> ahead;
        DitherRows(inputPath, {}, matrixPath, decoder, nullptr, log, progress, at, settings, inputFile, matrixFile,
                   picture, ahead);
        checked::Close(inputFile);
        if (!settings.threshold && !settings.diffusion) checked::Close(matrixFile);
    });
}

PictureShape PlainRunDecoder::Start(TextFile& input) {
    input_ = &input;
    // The next line that is no '#' line, taken with its line end.
    const auto nextLine = [&input] {
        for (;;) {
            Bytes line = checked::TakeLine(input);
            const std::size_t first = line.find_first_not_of(" \t");
            if (first == Bytes::npos || line[first] != '#') return line;
        }
    };
    checked::TakeLine(input);  // P3
    // Width and height read as the plain run reads them, the rest of their line dropped.
    TextBytes size(nextLine(), true);
    const std::optional<std::int32_t> width = size.ReadInteger();
    const std::optional<std::int32_t> height = size.ReadInteger();
    if (!width || !height) throw EInOutError(io_code::kInvalidNumericInput, {input.Name(), false, 0});
    width_ = *width;
    height_ = *height;
    nextLine();  // the maxval line
    // The plain run's grid limit, so that a picture too large for it is too large here.
    if (GridEntryCount(width_, height_) == 0) throw Exception("the picture has no pixels");
    PictureShape shape;
    shape.width = width_;
    shape.height = height_;
    return shape;
}

void PlainRunDecoder::Rows(GreyRowSink& sink) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width_));
    for (std::int32_t y = 0; y < height_; ++y) {
        // Many pixels at once where their first samples fit a byte; the pixel that
        // stops that, token by token, as the plain run reads it.
        std::int32_t x = 0;
        while (x < width_) {
            x += static_cast<std::int32_t>(input_->ReadByteTriples(row.data() + x, width_ - x));
            if (x == width_) break;
            const std::int32_t first = checked::ReadNumber(*input_);
            checked::ReadNumber(*input_);
            checked::ReadNumber(*input_);
            row[static_cast<std::size_t>(x++)] = static_cast<std::uint8_t>(std::clamp(first, 0, 255));
        }
        sink.Row(y, row.data(), width_, 0, 1);
    }
}

Bytes ProgressText(RunStage stage, int percent) {
    const char* name = "";
    switch (stage) {
        case RunStage::ReadingPicture: name = "Reading the picture"; break;
        case RunStage::Dithering: name = "Dithering"; break;
        case RunStage::WritingPicture: name = "Writing the picture"; break;
    }
    return Bytes(name) + ": " + std::to_string(percent) + "%";
}

void RunTransformation(std::string_view inputPath, std::string_view outputPath, std::string_view matrixPath,
                       std::string_view commentCountText, LogSink& log, const BeepHook& beep,
                       const ProgressHook& progress, RunFile* failedFile, const Bytes* matrixText,
                       const SamplesReadHook& samplesRead) {
    AtFile(failedFile, [&](RunFile& at) {
        Run(inputPath, outputPath, matrixPath, commentCountText, log, beep, progress, at, matrixText, samplesRead);
    });
}

}  // namespace tessary
