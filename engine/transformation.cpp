#include "engine/transformation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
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
#include "textio/end_signal_hold.h"
#include "textio/memory_block.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

using detail::StageProgress;

constexpr std::string_view kCommentLead = "# TESSARY !!! - ";
constexpr std::string_view kWhitePixel = "255 255 255 ";
constexpr std::string_view kBlackPixel = "0 0 0 ";
constexpr int kPixelsPerLine = 6;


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

// The levels of a picture's pixels, a bit each (1 white), the first pixel in the
// lowest bit of the first byte, appended in the pixels' order.
class LevelBits {
public:
    explicit LevelBits(std::uint8_t* bytes) : next_(bytes) {}
    // The low `count` bits of `bits` (at most 32).
    void Append(std::uint32_t bits, int count) {
        pending_ |= std::uint64_t{bits} << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            const auto word = static_cast<std::uint32_t>(pending_);
            std::memcpy(next_, &word, sizeof word);
            next_ += sizeof word;
            pending_ >>= 32;
            filled_ -= 32;
        }
    }
    // Stores what is pending.
    void Finish() {
        for (; filled_ > 0; filled_ -= std::min(filled_, 8)) {
            *next_++ = static_cast<std::uint8_t>(pending_);
            pending_ >>= 8;
        }
    }

private:
    std::uint8_t* next_;
    std::uint64_t pending_ = 0;
    int filled_ = 0;
};

// The classic run's samples as they come, a piece of a row at a time: the first
// sample of each pixel, one byte each while every sample so far lies in 0 to 255,
// as nearly every picture's do, 32 bits from the first that does not. Each piece
// is dithered against the scaled matrix, tiled over the picture from its top left
// corner, as soon as it is in: a sample over its threshold is white. So the run
// holds a bit a pixel, not the samples. Without a matrix (one that failed, or has
// no size) the samples are only read.
class DitheredPieces {
public:
    static constexpr std::int32_t kPiece = 4096;

    DitheredPieces(const ThresholdMatrix* matrix, std::int32_t width, std::uint8_t* bits)
        : matrix_(matrix), width_(width), bits_(bits) {
        if (matrix_ != nullptr) StartRow();
    }

    // Pixels that still fit in the piece, up to the row's end.
    std::int64_t Room() const { return std::min<std::int64_t>(kPiece, width_ - column_) - filled_; }
    // Up to `count` more pixels (at most Room) read at once (TextFile::ReadTriples,
    // ReadByteTriples); how many.
    std::int64_t ReadMany(TextFile& input, std::int64_t count) {
        const std::int64_t read = wide_ ? input.ReadTriples(wideSamples_ + filled_, count)
                                        : input.ReadByteTriples(narrowSamples_ + filled_, count);
        filled_ += static_cast<std::int32_t>(read);
        return read;
    }
    void Append(std::int32_t value) {
        if (!wide_ && (value & ~0xFF) != 0) Widen();
        if (wide_) {
            wideSamples_[filled_++] = value;
        } else {
            narrowSamples_[filled_++] = static_cast<std::uint8_t>(value);
        }
    }
    // Dithers the piece once it is full.
    void DitherWhenFull() {
        if (Room() > 0) return;
        if (matrix_ != nullptr) {
            DitherPiece();
            PutLevels();
        }
        column_ += filled_;
        filled_ = 0;
        if (column_ == width_) {
            column_ = 0;
            if (matrix_ != nullptr) {
                if (++matrixRow_ == matrix_->height) matrixRow_ = 0;
                StartRow();
            }
        }
    }
    void Finish() { bits_.Finish(); }

private:
    void StartRow() {
        thresholds_ = matrix_->entries.As<std::int32_t>() + static_cast<std::int64_t>(matrixRow_) * matrix_->width;
        byteRun_ = byteRuns_.Set(thresholds_, matrix_->width, width_);
    }
    // The piece's levels, 255 or 0, a byte each in narrowSamples_.
    void DitherPiece() {
        if (!wide_ && byteRun_) {
            // A vector at a time, in place, along the repeated run of thresholds.
            std::int32_t done = 0;
            std::int32_t at = static_cast<std::int32_t>(column_ % byteRuns_.length);
            while (done < filled_) {
                const std::int32_t count = std::min(filled_ - done, byteRuns_.length - at);
                byteRuns_.Apply(narrowSamples_ + done, count, at);
                done += count;
                at = 0;
            }
            return;
        }
        std::int32_t matrixColumn = static_cast<std::int32_t>(column_ % matrix_->width);
        for (std::int32_t i = 0; i < filled_; ++i) {
            const std::int32_t sample = wide_ ? wideSamples_[i] : narrowSamples_[i];
            narrowSamples_[i] = sample > thresholds_[matrixColumn] ? 255 : 0;
            if (++matrixColumn == matrix_->width) matrixColumn = 0;
        }
    }
    void PutLevels() {
        std::int32_t i = 0;
        for (; i + 32 <= filled_; i += 32) {
            std::uint32_t bits = 0;
            for (int part = 0; part < 4; ++part) bits |= WhiteBitsOfEight(narrowSamples_ + i + 8 * part) << (8 * part);
            bits_.Append(bits, 32);
        }
        for (; i < filled_; i += 8) {
            const int count = std::min(8, filled_ - i);
            bits_.Append(WhiteBitsOfEight(narrowSamples_ + i) & ((1u << count) - 1), count);
        }
    }
    // At the first sample that does not fit a byte, for the rest of the run.
    void Widen() {
        for (std::int32_t i = 0; i < filled_; ++i) wideSamples_[i] = narrowSamples_[i];
        wide_ = true;
    }

    const ThresholdMatrix* matrix_;
    std::int64_t width_;
    LevelBits bits_;
    std::int64_t column_ = 0;  // where the piece starts in its row
    std::int32_t filled_ = 0;
    std::int32_t matrixRow_ = 0;
    const std::int32_t* thresholds_ = nullptr;
    detail::ByteThresholds byteRuns_;
    bool byteRun_ = false;
    bool wide_ = false;
    // Eight bytes behind the last, for whole words of levels.
    std::uint8_t narrowSamples_[kPiece + 8] = {};
    std::int32_t wideSamples_[kPiece] = {};
};

// The first sample of each of `count` pixels; the other two are read and dropped.
// Plain pixels are read many at once, up to the next progress report; the pixel
// they stop before is read token by token, which raises what it meets.
void ReadDitheredSamples(TextFile& input, DitheredPieces& pieces, std::int64_t count, StageProgress& progress) {
    std::int64_t i = 0;
    while (i < count) {
        progress.Update(i);
        const std::int64_t end = std::min({count, progress.Next(), i + pieces.Room()});
        i += pieces.ReadMany(input, end - i);
        if (i < end) {
            progress.Update(i);
            const std::int32_t first = checked::ReadNumber(input);
            checked::ReadNumber(input);
            checked::ReadNumber(input);
            pieces.Append(first);
            ++i;
        }
        pieces.DitherWhenFull();
    }
    pieces.Finish();
    progress.Update(count);
}

// The comment line a written picture carries, written in its parts, so that a
// long title is not copied; a part that fails ends the text, as a failed write
// of the whole line would.
void WriteComment(TextFile& output, std::string_view matrixTitle) {
    for (const std::string_view part : {kCommentLead, matrixTitle, std::string_view(" ")}) {
        if (PendingIoCode() == 0) output.WriteText(part);
    }
    output.WriteLineEnd();
    CheckIo();
}

// Keeps the lines logged, for later.
class KeptLines : public LogSink {
public:
    void Append(Bytes line) override { lines.push_back(std::move(line)); }
    std::vector<Bytes> lines;
};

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

// Levels a byte each, 255 white, read in order six at a time (a line) or 48.
template <class Level>
class ByteLevels {
public:
    explicit ByteLevels(const Level* levels) : next_(levels) {}
    // The next eight lines' patterns, six bits each.
    std::uint64_t EightLines() {
        std::uint64_t whites = 0;
        if constexpr (std::is_same_v<Level, std::uint8_t>) {
            for (int word = 0; word < 6; ++word) whites |= std::uint64_t{WhiteBitsOfEight(next_ + 8 * word)} << (8 * word);
            next_ += 8 * kPixelsPerLine;
        } else {
            for (int line = 0; line < 8; ++line) whites |= std::uint64_t{Line()} << (kPixelsPerLine * line);
        }
        return whites;
    }
    unsigned Line() {
        unsigned pattern = 0;
        for (int p = 0; p < kPixelsPerLine; ++p) pattern |= static_cast<unsigned>(*next_++ == 255) << p;
        return pattern;
    }
    bool White() { return *next_++ == 255; }

private:
    const Level* next_;
};

// Levels a bit each (LevelBits), read the same way. A line's bits may be loaded
// with the bytes behind them: the run's grid has room far beyond its bits.
class BitLevels {
public:
    explicit BitLevels(const std::uint8_t* bits) : bits_(bits) {}
    std::uint64_t EightLines() {
        std::uint64_t word;
        std::memcpy(&word, bits_ + (at_ >> 3), sizeof word);
        const std::uint64_t whites = word >> (at_ & 7) & ((std::uint64_t{1} << (8 * kPixelsPerLine)) - 1);
        at_ += 8 * kPixelsPerLine;
        return whites;
    }
    unsigned Line() {
        const unsigned pair = bits_[at_ >> 3] | unsigned{bits_[(at_ >> 3) + 1]} << 8;
        const unsigned pattern = pair >> (at_ & 7) & ((1u << kPixelsPerLine) - 1);
        at_ += kPixelsPerLine;
        return pattern;
    }
    bool White() {
        const bool white = (bits_[at_ >> 3] >> (at_ & 7) & 1) != 0;
        ++at_;
        return white;
    }

private:
    const std::uint8_t* bits_;
    std::int64_t at_ = 0;
};

template <class Levels>
void WritePixelLines(TextFile& output, Levels levels, std::int64_t count, StageProgress& progress) {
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
        for (; line + 8 <= stop; line += 8) {
            const std::uint64_t whites = levels.EightLines();
            for (int l = 0; l < 8; ++l) length += table.Put(whites >> (kPixelsPerLine * l) & 63, batch + length);
        }
        for (; line < stop; ++line) length += table.Put(levels.Line(), batch + length);
        checked::WriteLines(output, std::string_view(batch, length));
    }
    for (std::int64_t j = 0; j < count % kPixelsPerLine; ++j) {
        checked::WriteFlushed(output, levels.White() ? kWhitePixel : kBlackPixel);
    }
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
    // Held whole, once, until the comment line is written: the log's line is its own.
    Bytes matrixTitle = ReadMatrixTitle(matrixFile, log);

    at = RunFile::Input;
    const std::int32_t headerLineCount = WrappingAdd(TextToInteger(commentCountText), 1);
    for (std::int32_t i = 0; i < headerLineCount; ++i) checked::CopyLine(inputFile, outputFile);
    WriteComment(outputFile, matrixTitle);
    Bytes().swap(matrixTitle);

    const std::int32_t width = checked::ReadNumber(inputFile);
    const std::int32_t height = checked::ReadNumber(inputFile);
    checked::WriteLine(outputFile, NumberToText(width) + " " + NumberToText(height) + " ");
    checked::SkipRestOfLine(inputFile);
    checked::CopyLine(inputFile, outputFile);  // the maxval line

    // A picture with a size of 0 or less in either direction has no pixels.
    const std::int64_t pixelCount = GridEntryCount(width, height);
    originPicture = MemoryBlock::Request(pixelCount * 4);
    // The matrix is read before the samples, so that they are dithered as they
    // come and the run holds a bit a pixel: what its reading logs waits, and goes
    // out behind the samples, where a failure of it is raised too, as ever.
    KeptLines matrixLines;
    ThresholdMatrix matrix;
    std::exception_ptr matrixFailure;
    try {
        matrix = ReadThresholdMatrix(matrixFile, matrixLines);
        ScaleThresholdMatrix(matrix, matrixLines);
    } catch (...) {
        matrixFailure = std::current_exception();
    }
    const bool tiled = !matrixFailure && matrix.width > 0 && matrix.height > 0 && pixelCount > 0;
    // The levels' bits take the start of the grid asked for the samples.
    std::uint8_t* const levels = originPicture.As<std::uint8_t>();
    DitheredPieces pieces(tiled ? &matrix : nullptr, width, levels);
    StageProgress reading(progress, RunStage::ReadingPicture, pixelCount);
    ReadDitheredSamples(inputFile, pieces, pixelCount, reading);
    if (samplesRead) samplesRead(inputFile);

    at = RunFile::Matrix;
    for (Bytes& line : matrixLines.lines) log.Append(std::move(line));
    if (matrixFailure) std::rethrow_exception(matrixFailure);
    at = RunFile::Input;  // the second grid has the picture's size too
    // Requested as ever, so that a picture too large for the memory at hand fails
    // here as it always has; its pages are never touched and cost nothing.
    nowPicture = MemoryBlock::Request(pixelCount * 4);
    StageProgress dithering(progress, RunStage::Dithering, pixelCount);
    // Where tiling a matrix without rows, or one without columns over a row with
    // pixels, divides by zero.
    if ((height > 0 && matrix.height <= 0) || (pixelCount > 0 && matrix.width <= 0)) throw EDivByZero();
    dithering.Update(pixelCount);
    matrix.entries.Release();

    at = RunFile::Output;
    StageProgress writing(progress, RunStage::WritingPicture, pixelCount);
    WritePixelLines(outputFile, BitLevels(levels), pixelCount, writing);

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
            matrixTitle = settings.diffusion->name.substr(0, HeldTitleLength(settings.diffusion->name));
            log.Append(Bytes("Error diffusion: ").append(settings.diffusion->name).append(settings.serpentine ? ", serpentine" : ""));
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
        matrixTitle = ReadHeldMatrixTitle(matrixFile, log);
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
    // Declared before the output, so that a failed write releases it after the
    // output is closed.
    std::optional<EndSignalHold> writing;
    TextFile outputFile;
    TextFile matrixFile;
    // Stopped before the picture goes, whatever happens.
    std::unique_ptr<RowsAhead> ahead;
    const Bytes matrixTitle = DitherRows(inputPath, outputPath, matrixPath, decoder, &encoder, log, progress, at,
                                         settings, inputFile, matrixFile, picture, ahead);

    // What the encoder does ahead (compressing, say) concerns the output, which
    // it finishes before the output is touched.
    at = RunFile::Output;
    if (ahead) ahead->Complete();
    outputFile.Bind(outputPath);
    at = RunFile::None;
    // Opening a named output empties it, and the picture is written all at
    // once: a signal meant to end the run then waits until the output is whole
    // and closed, so that it leaves the old file or the whole new one. Held in
    // place, not written aside and renamed, so that the output stays the very
    // file it names (its links, kind and permissions as they were). Standard
    // output is not held: what reads it sees the bytes go by either way.
    if (!outputPath.empty()) writing.emplace();
    checked::OpenToWrite(outputFile);
    at = RunFile::Output;
    encoder.Write(outputFile, picture, matrixTitle, ahead.get());
    checked::Close(inputFile);
    checked::Close(outputFile);
    writing.reset();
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
    WriteComment(output, matrixTitle);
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
            WritePixelLines(output, ByteLevels(levels.data()), static_cast<std::int64_t>(whole), writing);
            levels.erase(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(whole));
        }
    }
    WritePixelLines(output, ByteLevels(levels.data()), static_cast<std::int64_t>(levels.size()), writing);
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
