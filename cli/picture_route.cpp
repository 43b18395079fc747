#include "cli/picture_route.h"

#include <cstdio>

#include "cli/header_check.h"
#include "engine/row_run.h"
#include "textio/process_setup.h"

namespace tessary::cli {

InputHead LookAtInput(const Arguments& arguments) {
    InputHead head;
    if (arguments.input == "-") {
        head.bytes = PeekStandardInput(kHeadLimit, head.complete);
    } else if (KindOfPath(arguments.input) == PathKind::RegularFile) {
        head.bytes = ReadHead(arguments.input, kHeadLimit, head.complete);
    }
    return head;
}

bool TakesClassicRun(picture::Format input, const Arguments& arguments) {
    using picture::Format;
    if (input != Format::Unknown && input != Format::PlainPpm) return false;
    return OutputFormatOf(arguments) == picture::OutputFormat::Ppm && !arguments.linear &&
           arguments.grey != picture::DecodeOptions::Grey::Luma && arguments.levels == 2 && !arguments.invert &&
           !arguments.threshold && !arguments.diffusion && !arguments.palette;
}

std::string InputName(const Arguments& arguments) { return arguments.input == "-" ? "standard input" : arguments.input; }

std::string WarningLine(const Arguments& arguments, std::string_view text) {
    return "tessary-cli: warning: " + InputName(arguments) + ": " + std::string(text) + "\n";
}

std::string StrictReason(const Arguments& arguments, bool warned) {
    if (!warned) {
        return InputName(arguments) + ": this is no picture in a format tessary-cli reads (netpbm, PAM, PNG, JPEG), "
                                      "and --strict refuses the classic run over it";
    }
    return InputName(arguments) + ": the run stops on the warning above (--strict)";
}

namespace {

// The picture's reader, and what its decoding noticed told once its rows are
// in: the warnings, and --strict's refusal before the output is created.
class WarningReader : public RowDecoder {
public:
    WarningReader(const Arguments& arguments, const picture::DecodeOptions& options, MessageSink tell)
        : arguments_(arguments), reader_(options, notes_), tell_(tell) {}
    PictureShape Start(TextFile& input) override {
        PictureShape shape = reader_.Start(input);
        if (arguments_.dpi) shape.densityX = shape.densityY = picture::PerMetreFromPerInch(*arguments_.dpi);
        return shape;
    }
    void Rows(GreyRowSink& sink) override {
        reader_.Rows(sink);
        bool warned = false;
        if (notes_.colourIgnored) {
            tell_(WarningLine(arguments_, "the picture is in colour, but only the first (red) sample of each pixel counts; give "
                                         "--gray=luma to dither its luma"));
            warned = true;
        }
        if (notes_.morePictures) {
            tell_(WarningLine(arguments_, "the file holds more than one picture; only the first is dithered"));
            warned = true;
        }
        if (warned && arguments_.strict) throw StrictFailure(StrictReason(arguments_));
    }

private:
    const Arguments& arguments_;
    picture::DecodeNotes notes_;
    picture::PictureReader reader_;
    MessageSink tell_;
};

}  // namespace

void RunPictureTransformation(const Arguments& arguments, picture::Format input, LogSink& log,
                              const ProgressHook& progress, MessageSink tell, RunFile* failedFile) {
    picture::DecodeOptions options;
    // One P3 picture gives one pattern in every format: its first samples, as
    // the classic run reads them.
    options.grey = arguments.grey.value_or(input == picture::Format::PlainPpm ? picture::DecodeOptions::Grey::First
                                                                               : picture::DecodeOptions::Grey::Luma);
    options.blackBackground = arguments.blackBackground;
    options.linear = arguments.linear;
    options.precise = true;
    options.invert = arguments.invert;
    RowRunSettings settings;
    settings.levels = arguments.levels;
    std::vector<std::uint8_t> levels =
        arguments.levels == 2 ? std::vector<std::uint8_t>{} : picture::LevelValues(arguments.levels, arguments.linear);
    std::vector<std::uint8_t> colours;
    if (arguments.palette) {
        const std::vector<PaletteColour>& given = arguments.palette->colours;
        std::vector<std::uint8_t> greys;
        for (const PaletteColour& colour : given) greys.push_back(colour.r);
        const int count = static_cast<int>(given.size());
        if (arguments.palette->Grey() && greys == picture::LevelValues(count, arguments.linear)) {
            // Evenly spaced greys are --levels, exactly.
            settings.levels = count;
            levels = count == 2 ? std::vector<std::uint8_t>{} : greys;
        } else {
            for (const PaletteColour& colour : given) colours.insert(colours.end(), {colour.r, colour.g, colour.b});
            settings.paletteLight = picture::PaletteLight(colours);
            options.colour = true;
            if (arguments.palette->Grey()) levels = greys;
        }
    }
    WarningReader reader(arguments, options, tell);
    picture::PictureWriter writer(OutputFormatOf(arguments), arguments.plain, levels, colours);
    const auto path = [](const std::string& argument) {
        return argument == "-" ? std::string_view() : std::string_view(argument);
    };
    settings.threshold = arguments.threshold;
    settings.diffusion = arguments.diffusion;
    settings.serpentine = arguments.serpentine;
    settings.matrixText = arguments.matrixText;
    RunRowTransformation(path(arguments.input), path(arguments.output), path(arguments.matrix), reader, writer, log,
                         progress, failedFile, settings);
}

}  // namespace tessary::cli

#include "cli/picture_checks.h"

namespace tessary::cli {

std::optional<std::string> CheckPictureRun(const Arguments& arguments, const InputHead& head, picture::Format input,
                                           bool classic) {
    const picture::OutputFormat format = OutputFormatOf(arguments);
    if (!picture::CanWrite(format)) {
        return (arguments.output == "-" ? std::string("standard output") : arguments.output) + ": " +
               picture::CannotWriteReason(format);
    }
    if (input != picture::Format::Unknown && !picture::CanRead(input)) {
        return InputName(arguments) + ": " + picture::CannotReadReason(input);
    }
    if (classic) return std::nullopt;
    if (input == picture::Format::Unknown) {
        if (!head.bytes) {
            return InputName(arguments) +
                   ": only a regular file or - can be looked at to find its format; give it as - (standard input)";
        }
        return InputName(arguments) +
               ": this is no picture in a format tessary-cli reads (netpbm, PAM, PNG, JPEG); only a plain PPM OUTPUT "
               "takes it as it is";
    }
    return std::nullopt;
}

}  // namespace tessary::cli
