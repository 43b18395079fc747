#include "cli/picture_route.h"

#include <cstdio>

#include "cli/header_check.h"
#include "picture/picture_run.h"
#include "textio/process_setup.h"

namespace tessary::cli {

InputHead LookAtInput(const Arguments& arguments) {
    InputHead head;
    if (arguments.input == "-") {
        head.bytes = PeekStandardInput(kHeadLimit, head.complete, &head.failure);
    } else if (const PathKind kind = KindOfPath(arguments.input);
               kind == PathKind::RegularFile || (kind == PathKind::Missing && !arguments.input.empty())) {
        // A file that is not there is tried all the same: its failure is the
        // system's own reason, as the classic run gives it.
        head.bytes = ReadHead(arguments.input, kHeadLimit, head.complete, &head.failure);
    } else if (kind == PathKind::Other) {
        // A pipe or a device is read once: its first bytes are held for the run,
        // which reads them first. The classic run reads it as it always has, its
        // header not looked at.
        head.bytes = PeekNamedInput(arguments.input, kHeadLimit, head.complete, &head.failure);
        if (head.bytes && TakesClassicRun(picture::Recognise(*head.bytes), arguments)) head = InputHead{};
    }
    return head;
}

bool TakesClassicRun(picture::Format input, const Arguments& arguments) {
    return picture::TakesPlainRun(input, OutputFormatOf(arguments)) && !arguments.linear &&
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

void RunPictureTransformation(const Arguments& arguments, picture::Format input, LogSink& log,
                              const ProgressHook& progress, MessageSink tell, RunFile* failedFile) {
    const auto path = [](const std::string& argument) {
        return argument == "-" ? std::string_view() : std::string_view(argument);
    };
    picture::PictureRun run;
    run.input = path(arguments.input);
    run.output = path(arguments.output);
    run.matrix = path(arguments.matrix);
    run.inputFormat = input;
    run.outputFormat = OutputFormatOf(arguments);
    run.plain = arguments.plain;
    run.grey = arguments.grey;
    run.blackBackground = arguments.blackBackground;
    run.linear = arguments.linear;
    run.invert = arguments.invert;
    run.levels = arguments.levels;
    if (arguments.palette) run.palette = &*arguments.palette;
    run.dpi = arguments.dpi;
    run.threshold = arguments.threshold;
    run.diffusion = arguments.diffusion;
    run.serpentine = arguments.serpentine;
    run.matrixText = &arguments.matrixText;
    // What the decoding noticed is told, and --strict refuses before the output is created.
    run.noticed = [&arguments, tell](const picture::DecodeNotes& notes) {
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
    };
    picture::RunPictureTransformation(run, log, progress, failedFile);
}

}  // namespace tessary::cli
