// The whole picture run on any bytes, as the front ends run it: the reader of
// the format the bytes show, the tone stage, the run's packed result and the
// writer of the output's format, with options chosen from the input. Headers
// may claim up to the formats' limits; memory must follow the rows decoded.
// A run that completes has written a picture of the input's size that reads
// back, holding only the levels asked for; one that fails raises one of the
// run's errors and leaves the output as it was. Heights may claim up to
// 2147483647 rows; widths are held to 2^27 pixels, since a row buffer of a
// claimed width, which costs nothing until written, costs AddressSanitizer an
// eighth of its size at once (the hostile-picture tests claim the widest rows).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/row_run.h"
#include "picture/picture.h"
#include "picture/picture_run.h"
#include "tests/fuzz/fuzz_files.h"
#include "textio/text_file.h"

namespace {

using namespace tessary;

class NullLog : public LogSink {
public:
    void Append(Bytes) override {}
};

constexpr const char* kMatrices[] = {
    "Two by two\n2 2\n1 3\n4 2\n",
    "Bayer 4\n4 4\n1 9 3 11\n13 5 15 7\n4 12 2 10\n16 8 14 6\n",
    "One\n1 1\n1\n",
    "Wide\n3 1\n3 1 2\n",
};

constexpr picture::OutputFormat kFormats[] = {picture::OutputFormat::Ppm, picture::OutputFormat::Pgm,
                                              picture::OutputFormat::Pbm, picture::OutputFormat::Png,
                                              picture::OutputFormat::Pam};
constexpr int kLevels[] = {2, 2, 3, 4, 5, 16, 17, 256};

// The input's size as its reader gives it; none when the header is refused.
bool ShapeOf(const std::string& path, PictureShape& shape) {
    TextFile file;
    file.Bind(path);
    file.OpenRead();
    CheckIo();
    picture::DecodeNotes notes;
    picture::PictureReader reader({}, notes);
    try {
        shape = reader.Start(file);
    } catch (const Exception&) {
        file.CloseText();
        return false;
    }
    file.CloseText();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t choice = data[0], more = data[1];
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const picture::Format format = picture::Recognise(bytes);
    if (format == picture::Format::Unknown || !picture::CanRead(format)) return 0;

    picture::PictureRun run;
    run.outputFormat = kFormats[choice % 5];
    if (!picture::CanWrite(run.outputFormat)) return 0;
    // The classic run is another target's.
    if (picture::TakesPlainRun(format, run.outputFormat) && (choice & 0x20) == 0) run.outputFormat = picture::OutputFormat::Pbm;
    run.levels = kLevels[(choice >> 3) & 7];
    if (!picture::HoldsLevels(run.outputFormat, run.levels)) run.levels = 2;
    run.inputFormat = format;
    run.plain = (more & 1) != 0;
    if (more & 2) run.grey = (more & 4) ? picture::DecodeOptions::Grey::First : picture::DecodeOptions::Grey::Luma;
    run.linear = (more & 8) != 0;
    run.invert = (more & 16) != 0;
    run.blackBackground = (more & 32) != 0;
    const std::string matrixText = kMatrices[(more >> 6) & 3];
    if ((choice & 0xC0) == 0x40) {
        run.threshold = ThresholdAt("40%");
    } else if ((choice & 0xC0) == 0x80) {
        DiffusionKernel floyd;
        floyd.name = "Floyd-Steinberg";
        floyd.width = 3;
        floyd.height = 2;
        floyd.origin = 1;
        floyd.weights = {0, 0, 7, 3, 5, 1};
        floyd.divisor = 16;
        run.diffusion = floyd;
        run.serpentine = (more & 1) == 0;
    }

    const std::string input = fuzz::ScratchFile("picture"), output = fuzz::ScratchFile("dithered"),
                      matrix = fuzz::ScratchFile("matrix.txt");
    fuzz::WriteFile(input, bytes);
    PictureShape claimed;
    if (ShapeOf(input, claimed) && claimed.width > (1 << 27)) return 0;
    fuzz::WriteFile(matrix, matrixText);
    fuzz::WriteFile(output, "old");
    run.input = input;
    run.output = output;
    run.matrix = matrix;
    NullLog log;
    RunFile failed = RunFile::None;
    try {
        picture::RunPictureTransformation(run, log, {}, &failed);
    } catch (const Exception&) {
        fuzz::Require(fuzz::ReadFile(output) == "old", "a failed run changed its output");
        return 0;
    }
    PictureShape shape;
    fuzz::Require(ShapeOf(input, shape), "a run completed over a header its reader refuses");
    const std::string written = fuzz::ReadFile(output);
    picture::DecodeNotes notes;
    GreyGrid back;
    try {
        back = picture::Decode(written, {}, notes);
    } catch (const Exception&) {
        fuzz::Require(false, "the written picture does not read back");
    }
    fuzz::Require(back.width == shape.width && back.height == shape.height, "the written picture has another size");
    // Two levels with no palette are black and white alone.
    if (run.levels == 2) {
        for (std::int64_t i = 0; i < back.PixelCount(); ++i) {
            fuzz::Require(back.Samples()[i] == 0 || back.Samples()[i] == 255, "two levels hold a grey between them");
        }
    }
    return 0;
}
