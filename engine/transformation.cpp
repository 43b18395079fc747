#include "engine/transformation.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "engine/checked_io.h"
#include "engine/threshold_matrix.h"
#include "textio/conversions.h"
#include "textio/memory_block.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

constexpr std::string_view kCommentLead = "# TESSARY !!! - ";
constexpr std::string_view kWhitePixel = "255 255 255 ";
constexpr std::string_view kBlackPixel = "0 0 0 ";
constexpr int kPixelsPerLine = 6;

std::string_view PixelText(std::int32_t value) { return value == 255 ? kWhitePixel : kBlackPixel; }

// Reports one stage to the progress hook, each percent once; costs one compare a
// step when there is no hook.
class StageProgress {
public:
    StageProgress(const ProgressHook& hook, RunStage stage, std::int64_t total)
        : hook_(hook), stage_(stage), total_(total) {
        if (!hook_ || total_ <= 0) {
            next_ = std::numeric_limits<std::int64_t>::max();
            return;
        }
        Report(0);
    }
    // `done` steps of the total are finished.
    void Update(std::int64_t done) {
        if (done >= next_) Report(done);
    }
    // The first count that reports again.
    std::int64_t Next() const { return next_; }

private:
    void Report(std::int64_t done) {
        const int percent = static_cast<int>(done * 100 / total_);
        hook_(stage_, percent);
        // The first count that reaches the next percent; none after 100.
        next_ = percent >= 100 ? std::numeric_limits<std::int64_t>::max() : ((percent + 1) * total_ + 99) / 100;
    }

    const ProgressHook& hook_;
    RunStage stage_;
    std::int64_t total_;
    std::int64_t next_ = 0;
};

void Dither(const std::int32_t* origin, std::int32_t* now, std::int32_t width, std::int32_t height,
            const ThresholdMatrix& matrix, StageProgress& progress) {
    // The matrix row and column are stepped along with the picture's instead of
    // being divided out at every pixel; the checks keep the remainder's errors.
    // Rows count from 0, so that none steps past the last of 2147483647.
    std::int32_t matrixRow = 0;
    for (std::int32_t row = 0; row < height; ++row) {
        if (matrix.height <= 0) throw EDivByZero();
        if (row > 0 && ++matrixRow == matrix.height) matrixRow = 0;
        if (width <= 0) continue;
        if (matrix.width <= 0) throw EDivByZero();
        const std::int32_t* thresholds = matrix.entries.As<std::int32_t>() + static_cast<std::int64_t>(matrixRow) * matrix.width;
        std::int32_t matrixColumn = 0;
        for (std::int32_t x = 0; x < width; ++x) {
            *now++ = *origin++ > thresholds[matrixColumn] ? 255 : 0;
            if (++matrixColumn == matrix.width) matrixColumn = 0;
        }
        progress.Update((static_cast<std::int64_t>(row) + 1) * width);
    }
}

// The first sample of each of `count` pixels; the other two are read and dropped.
// Plain pixels are read many at once, up to the next progress report; the pixel
// they stop before is read token by token, which raises what it meets.
void ReadFirstSamples(TextFile& input, std::int32_t* samples, std::int64_t count, StageProgress& progress) {
    std::int64_t i = 0;
    while (i < count) {
        progress.Update(i);
        i += input.ReadTriples(samples + i, std::min(count, progress.Next()) - i);
        if (i == count) break;
        progress.Update(i);
        samples[i] = checked::ReadNumber(input);
        checked::ReadNumber(input);
        checked::ReadNumber(input);
        ++i;
    }
    progress.Update(count);
}

// The text of every full pixel line with its CR LF, by its pattern of six white
// (1) and black (0) pixels, first pixel in the highest bit; each entry padded to
// a fixed size, so that a line is one copy of known length.
class PixelLineTable {
public:
    static constexpr std::size_t kEntrySize = 80;
    static_assert(kPixelsPerLine * kWhitePixel.size() + 2 <= kEntrySize);

    PixelLineTable() {
        for (unsigned pattern = 0; pattern < kPatterns; ++pattern) {
            std::size_t length = 0;
            for (int p = kPixelsPerLine - 1; p >= 0; --p) {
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

void WritePixelLines(TextFile& output, const std::int32_t* pixels, std::int64_t count, StageProgress& progress) {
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
        for (; line < stop; ++line) {
            unsigned pattern = 0;
            for (int p = 0; p < kPixelsPerLine; ++p) pattern = pattern << 1 | (*pixels++ == 255);
            length += table.Put(pattern, batch + length);
        }
        checked::WriteLines(output, std::string_view(batch, length));
    }
    for (std::int64_t j = 0; j < count % kPixelsPerLine; ++j) checked::WriteFlushed(output, PixelText(*pixels++));
    progress.Update(count);
}

void Run(std::string_view inputPath, std::string_view outputPath, std::string_view matrixPath,
         std::string_view commentCountText, LogSink& log, const BeepHook& beep, const ProgressHook& progress,
         RunFile& at) {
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
    matrixFile.Bind(matrixPath);
    checked::OpenToRead(matrixFile);
    checked::OpenToWrite(outputFile);

    log.Append("Now transformation:");
    log.Append(Bytes("Origin picture: ").append(inputPath));
    log.Append(Bytes("Now picture: ").append(outputPath));
    log.Append(Bytes("Matrix file: ").append(matrixPath));
    at = RunFile::Matrix;
    const Bytes matrixTitle = ReadMatrixTitle(matrixFile, log);

    at = RunFile::Input;
    const std::int32_t headerLineCount = WrappingAdd(TextToInteger(commentCountText), 1);
    for (std::int32_t i = 0; i < headerLineCount; ++i) checked::CopyLine(inputFile, outputFile);
    checked::WriteLine(outputFile, Bytes(kCommentLead).append(matrixTitle).append(" "));

    const std::int32_t width = checked::ReadNumber(inputFile);
    const std::int32_t height = checked::ReadNumber(inputFile);
    checked::WriteLine(outputFile, NumberToText(width) + " " + NumberToText(height) + " ");
    checked::SkipRestOfLine(inputFile);
    checked::CopyLine(inputFile, outputFile);  // the maxval line

    // A picture with a size of 0 or less in either direction has no pixels.
    const std::int64_t pixelCount = GridEntryCount(width, height);
    originPicture = MemoryBlock::Request(pixelCount * 4);
    StageProgress reading(progress, RunStage::ReadingPicture, pixelCount);
    ReadFirstSamples(inputFile, originPicture.As<std::int32_t>(), pixelCount, reading);

    at = RunFile::Matrix;
    ThresholdMatrix matrix = ReadThresholdMatrix(matrixFile, log);
    ScaleThresholdMatrix(matrix, log);
    at = RunFile::Input;  // the second grid has the picture's size too
    nowPicture = MemoryBlock::Request(pixelCount * 4);
    StageProgress dithering(progress, RunStage::Dithering, pixelCount);
    Dither(originPicture.As<std::int32_t>(), nowPicture.As<std::int32_t>(), pixelCount > 0 ? width : 0, height,
           matrix, dithering);
    originPicture.Release();
    matrix.entries.Release();

    at = RunFile::Output;
    StageProgress writing(progress, RunStage::WritingPicture, pixelCount);
    WritePixelLines(outputFile, nowPicture.As<std::int32_t>(), pixelCount, writing);

    checked::Close(inputFile);
    checked::Close(outputFile);
    checked::Close(matrixFile);
    nowPicture.Release();

    log.Append("Transformation successful !");
    log.Append(" ");
    if (beep) beep();
}

}  // namespace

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
                       const ProgressHook& progress, RunFile* failedFile) {
    RunFile at = RunFile::None;
    try {
        try {
            Run(inputPath, outputPath, matrixPath, commentCountText, log, beep, progress, at);
        } catch (const std::bad_alloc&) {
            // A line too long to hold, say: reported like any other shortage.
            RaiseOutOfMemory();
        }
    } catch (...) {
        if (failedFile != nullptr) *failedFile = at;
        throw;
    }
}

}  // namespace tessary
