#include "cli/picture_route.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/header_check.h"
#include "engine/grey_run.h"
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
           arguments.grey != picture::DecodeOptions::Grey::Luma;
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

void RunPictureTransformation(const Arguments& arguments, picture::Format input, LogSink& log,
                              const ProgressHook& progress, MessageSink tell, RunFile* failedFile) {
    picture::DecodeOptions options;
    // One P3 picture gives one pattern in every format: its first samples, as
    // the classic run reads them.
    options.grey = arguments.grey.value_or(input == picture::Format::PlainPpm ? picture::DecodeOptions::Grey::First
                                                                               : picture::DecodeOptions::Grey::Luma);
    options.blackBackground = arguments.blackBackground;
    options.linear = arguments.linear;
    const picture::OutputFormat format = OutputFormatOf(arguments);
    std::int64_t sizeHint = 0;
    if (arguments.input != "-") {
        std::error_code error;
        const auto size = std::filesystem::file_size(std::filesystem::path(std::u8string(arguments.input.begin(), arguments.input.end())), error);
        if (!error) sizeHint = static_cast<std::int64_t>(size);
    }
    const auto decode = [&](TextFile& file) {
        picture::DecodeNotes notes;
        GreyGrid grid = picture::ReadPicture(file, options, notes, sizeHint);
        bool warned = false;
        if (notes.colourIgnored) {
            tell(WarningLine(arguments, "the picture is in colour, but only the first (red) sample of each pixel counts; give "
                            "--gray=luma to dither its luma"));
            warned = true;
        }
        if (notes.morePictures) {
            tell(WarningLine(arguments, "the file holds more than one picture; only the first is dithered"));
            warned = true;
        }
        if (warned && arguments.strict) throw StrictFailure(StrictReason(arguments));
        return grid;
    };
    const auto encode = [&](TextFile& file, const GreyGrid& picture, std::string_view title) {
        picture::Encode(file, picture, title, format, arguments.plain);
    };
    const auto path = [](const std::string& argument) {
        return argument == "-" ? std::string_view() : std::string_view(argument);
    };
    RunGreyTransformation(path(arguments.input), path(arguments.output), path(arguments.matrix), decode, encode, log,
                          progress, failedFile);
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
