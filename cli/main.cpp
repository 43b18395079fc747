// tessary-cli: the transformation run from scripts.
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/header_check.h"
#include "cli/picture_checks.h"
#include "cli/picture_route.h"
#include "cli/progress.h"
#include "engine/diffusion.h"
#include "engine/transformation.h"
#include "matrixgen/matrix_check.h"
#include "matrixgen/matrix_kinds.h"
#include "textio/command_line.h"
#include "textio/conversions.h"
#include "textio/process_setup.h"
#include "textio/text_file.h"
#include "tessary_version.h"

namespace {

using tessary::Bytes;
using tessary::StandardStream;
using namespace tessary::cli;

constexpr std::size_t kKernelLimit = 64 * 1024;
constexpr const char* kStandardInput = "standard input";
constexpr const char* kStandardOutput = "standard output";
constexpr const char* kStandardError = "standard error";

// False when standard error is a file of the run: then nothing at all is
// written to it, neither warnings nor the error that refuses the run.
bool errorsShown = true;

// Every message goes out here, through the same waiting write as the log.
void Tell(std::string_view text) noexcept {
    if (errorsShown) tessary::WriteToStandardStream(StandardStream::Error, text);
}

// Writes each log line as it comes, so a failed run still shows how far it got.
class StreamLog : public tessary::LogSink {
public:
    StreamLog(StandardStream stream, ProgressLine& progress) : stream_(stream), progress_(progress) {}
    void Append(Bytes line) override {
        // After a failed line no later one lands behind the gap.
        if (failure_ != 0) return;
        progress_.Erase();
        line.push_back('\n');
        failure_ = tessary::WriteToStandardStream(stream_, line);
    }
    // The system's error number of the line that could not be written; 0 for none.
    int Failure() const noexcept { return failure_; }

private:
    StandardStream stream_;
    ProgressLine& progress_;
    int failure_ = 0;
};

class NoLog : public tessary::LogSink {
public:
    void Append(Bytes) override {}
};

int UsageFailure(std::string_view reason) {
    Tell("tessary-cli: " + std::string(reason) + (reason.ends_with('.') ? "\n" : ".\n") + kUsage +
         "Try 'tessary-cli --help'.\n");
    return 2;
}

int RunFailure(std::string_view text) {
    Tell("tessary-cli: " + Bytes(text) + "\n");
    return 1;
}

// Help and version fail as any output does when they cannot be written.
int Answer(std::string_view text, std::string_view what) {
    if (const int failure = tessary::WriteToStandardStream(StandardStream::Output, text)) {
        return RunFailure(tessary::WithSystemReason(std::string(kStandardOutput) + ": " + std::string(what) + " could not be written", failure));
    }
    return 0;
}

// "-" names a standard stream, which the text layer takes as the empty name.
std::string_view StreamOrPath(std::string_view argument) { return argument == "-" ? std::string_view() : argument; }

std::string ShownName(const std::string& argument, const char* stream) { return argument == "-" ? stream : argument; }

std::string FileName(const tessary::EInOutError& error, const Arguments& arguments) {
    const tessary::IoErrorSource& source = error.Source();
    if (source.fileName.empty()) return source.writing ? kStandardOutput : kStandardInput;
    // A path too long to open is bound as its first bytes only: shown as given.
    if (error.Code() == tessary::io_code::kNameTooLong) {
        for (const std::string* path : {&arguments.input, &arguments.matrix, &arguments.output}) {
            if ((path == &arguments.output) == source.writing && path->size() > source.fileName.size() &&
                path->starts_with(source.fileName)) {
                return *path;
            }
        }
    }
    return source.fileName;
}

std::string FileName(tessary::RunFile file, const Arguments& arguments) {
    switch (file) {
        case tessary::RunFile::Input: return ShownName(arguments.input, kStandardInput);
        case tessary::RunFile::Matrix: return ShownName(arguments.matrix, kStandardInput);
        case tessary::RunFile::Output: return ShownName(arguments.output, kStandardOutput);
        case tessary::RunFile::None: break;
    }
    return {};
}

// The error with the file it concerns and the reason, the system's own where it
// gave one.
std::string ErrorText(const tessary::Exception& error, const Arguments& arguments, tessary::RunFile failedFile) {
    const std::string message = tessary::MessageWithPeriod(error.Message());
    if (const auto* io = dynamic_cast<const tessary::EInOutError*>(&error)) {
        std::string text = FileName(*io, arguments) + ": " + message;
        if (io->Code() == tessary::io_code::kSharingViolation) {
            text += " (the file is open in another run, or is the input)";
        } else if (io->Code() == tessary::io_code::kNameTooLong) {
            text += " (file name too long: at most " + std::to_string(tessary::kMaxNameLength) + " bytes)";
        } else if (io->Code() == tessary::io_code::kPathNotFound) {
            text += " (its folder does not exist, or was deleted)";
        } else if (io->Source().systemError != 0) {
            text = tessary::WithSystemReason(text, io->Source().systemError);
        }
        return text;
    }
    // It names its file itself.
    if (dynamic_cast<const StrictFailure*>(&error)) return message;
    if (dynamic_cast<const tessary::picture::EPictureError*>(&error)) {
        return InputName(arguments) + ": " + message;
    }
    // Only the matrix divides and scales.
    if (dynamic_cast<const tessary::EDivByZero*>(&error) || dynamic_cast<const tessary::EInvalidOp*>(&error)) {
        failedFile = tessary::RunFile::Matrix;
    }
    // A size or a line of one file that could not be held names that file.
    const std::string name = FileName(failedFile, arguments);
    return name.empty() ? message : name + ": " + message;
}

// Whether standard error is the same file as one the run reads or writes.
bool ErrorIsAFileOfTheRun(const Arguments& arguments) {
    for (const std::string* path : {&arguments.input, &arguments.output, &arguments.matrix}) {
        if (*path != "-" && !path->empty() && tessary::StandardStreamIsFile(StandardStream::Error, *path)) return true;
    }
    if ((arguments.input == "-" || arguments.matrix == "-") &&
        tessary::StandardStreamsAreOneFile(StandardStream::Error, StandardStream::Input)) {
        return true;
    }
    return arguments.output == "-" && tessary::StandardStreamsAreOneFile(StandardStream::Error, StandardStream::Output);
}

int Run(int argc, char** argv);

// Reads a kernel or palette file of at most 64 KiB whole and hands its text to
// `take`; the exit status of the failure, if any: wrong usage where there is no
// such file, a failed run where it cannot be read or taken.
template <class Take>
std::optional<int> ReadSmallFile(const std::string& path, const char* what, std::string (*unknown)(std::string_view),
                                 Take take) {
    if (tessary::KindOfPath(path) != tessary::PathKind::RegularFile) return UsageFailure(unknown(path));
    try {
        bool complete = false;
        const auto text = ReadHead(path, kKernelLimit, complete);
        if (!text || !complete) return RunFailure(path + ": a " + what + " file is at most 64 KiB");
        take(*text);
    } catch (const tessary::Exception& error) {
        return RunFailure(path + ": " + tessary::MessageWithPeriod(error.Message()));
    } catch (const std::bad_alloc&) {
        return RunFailure(path + ": " + tessary::MessageWithPeriod(tessary::EOutOfMemory().Message()));
    }
    return std::nullopt;
}

// Writes the error in pieces, which takes no memory of its own.
void TellUnhandled(std::string_view message) noexcept {
    Tell("tessary-cli: ");
    Tell(message);
    if (tessary::NeedsPeriod(message)) Tell(".");
    Tell("\n");
}

// Nothing ends in an uncaught exception: whatever escapes is a message and exit 1.
int Guarded(int argc, char** argv) noexcept {
    try {
        try {
            return Run(argc, argv);
        } catch (const std::bad_alloc&) {
            // The text layer's own error, made at start-up.
            tessary::RaiseOutOfMemory();
        }
    } catch (const tessary::Exception& error) {
        TellUnhandled(error.Message());
    } catch (const std::exception& error) {
        TellUnhandled(error.what());
    } catch (...) {
        TellUnhandled("unknown failure");
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // No file of the run may take the number of a closed standard stream.
    tessary::SecureStandardStreams();
    tessary::IgnoreWriteSignals();
    // Also makes the C streams carry bytes unchanged on every system.
    tessary::UseStandardStreams(true);
    return Guarded(argc, argv);
}

namespace {

int Run(int argc, char** argv) {
    Arguments arguments;
    try {
        const std::vector<tessary::Bytes> all = tessary::CommandLineArguments(argc, argv);
        arguments = ParseArguments(std::vector<std::string>(all.begin() + 1, all.end()));
    } catch (const UsageError& error) {
        return UsageFailure(error.what());
    }
    if (arguments.action == Arguments::Action::Help) return Answer(kUsage + HelpText(), "the help");
    if (arguments.action == Arguments::Action::Version) return Answer("tessary-cli " TESSARY_VERSION "\n", "the version");
    // A bundled matrix's name stands for its file, and blue:128 for the matrix it
    // makes, unless a file of that name is here.
    if (!arguments.matrix.empty()) {
        try {
            tessary::matrixgen::RunMatrix matrix = tessary::matrixgen::MatrixToRun(arguments.matrix);
            arguments.matrix = matrix.path;
            arguments.matrixText = std::move(matrix.text);
        } catch (const tessary::matrixgen::EMatrixRequest& error) {
            return UsageFailure(error.Message());
        }
    }
    if ((arguments.input == "-" || arguments.matrix == "-") && !tessary::StandardStreamPresent(StandardStream::Input)) {
        return RunFailure(std::string(kStandardInput) + " is closed; name the file instead of -");
    }
    if (arguments.output == "-" && !tessary::StandardStreamPresent(StandardStream::Output)) {
        return RunFailure(std::string(kStandardOutput) + " is closed; name the file instead of -");
    }

    // A kernel or palette file is read whole before the run, as wrong usage if there is none.
    if (!arguments.kernelFile.empty()) {
        if (const auto failure = ReadSmallFile(arguments.kernelFile, "kernel", UnknownKernel,
                                               [&](const std::string& text) { arguments.diffusion = tessary::ParseKernel(text); })) {
            return *failure;
        }
    }
    if (!arguments.paletteFile.empty()) {
        if (const auto failure = ReadSmallFile(arguments.paletteFile, "palette", UnknownPalette,
                                               [&](const std::string& text) { arguments.palette = tessary::ParseGimpPalette(text); })) {
            return *failure;
        }
        if (const auto misfit = PaletteMisfit(arguments)) return UsageFailure(*misfit);
    }

    errorsShown = !ErrorIsAFileOfTheRun(arguments);
    const StandardStream logStreamName = arguments.output == "-" ? StandardStream::Error : StandardStream::Output;
    // A log stream that was closed swallows the log, as the null device in its
    // place would.
    const bool logged = !arguments.quiet && tessary::StandardStreamPresent(logStreamName);
    // Standard error and the log's stream count as files of the run: no file of
    // the run may be one of them, and no message or log line lands in one.
    const tessary::StandardStreamHold errorHold(StandardStream::Error);
    std::optional<tessary::StandardStreamHold> logHold;
    if (logged && logStreamName == StandardStream::Output) logHold.emplace(StandardStream::Output);

    // A named picture file is claimed first, as the run claims it: one that
    // another run is still writing refuses this run before it is looked at.
    tessary::TextFile claimedInput;
    if (arguments.input != "-" && tessary::KindOfPath(arguments.input) == tessary::PathKind::RegularFile) {
        try {
            claimedInput.Bind(arguments.input);
            claimedInput.OpenRead();
            tessary::CheckIo();
        } catch (const tessary::Exception& error) {
            return RunFailure(ErrorText(error, arguments, tessary::RunFile::Input));
        }
    }
    // The picture's first bytes decide which run it takes; a plain PPM picture's
    // header is looked at before the classic run.
    std::optional<std::int64_t> pixels;
    std::string commentLines = arguments.commentLines.value_or("1");
    InputHead head;
    tessary::picture::Format inputFormat = tessary::picture::Format::Unknown;
    bool classic = true;
    HeaderFindings findings;
    try {
        head = LookAtInput(arguments);
        if (head.bytes) inputFormat = tessary::picture::Recognise(*head.bytes);
        classic = TakesClassicRun(inputFormat, arguments);
        if (classic && head.bytes) {
            const auto count = arguments.commentLines ? std::optional(tessary::TextToInteger(*arguments.commentLines))
                                                      : std::nullopt;
            findings = CheckHeader(*head.bytes, head.complete, count, arguments.input == "-" ? nullptr : &arguments.input);
        }
    } catch (const std::bad_alloc&) {
        return RunFailure(InputName(arguments) + ": " + tessary::MessageWithPeriod(tessary::EOutOfMemory().Message()));
    }
    // A picture that could not be read to find its format fails as the classic run fails on it.
    if (!classic && head.failure) return RunFailure(ErrorText(*head.failure, arguments, tessary::RunFile::Input));
    if (const auto failure = CheckPictureRun(arguments, head, inputFormat, classic)) return RunFailure(*failure);
    for (const UnusedArgument& unused : UnusedArguments(arguments, classic)) {
        Tell("tessary-cli: warning: " + unused.file + ": " + unused.warning + "\n");
        if (arguments.strict) return RunFailure(unused.file + ": the run stops on the warning above (--strict)");
    }
    if (classic && head.bytes) {
        for (const std::string& warning : findings.warnings) Tell(WarningLine(arguments, warning));
        if (arguments.strict && (!findings.warnings.empty() || inputFormat == tessary::picture::Format::Unknown)) {
            return RunFailure(StrictReason(arguments, !findings.warnings.empty()));
        }
        if (!arguments.commentLines) {
            if (!findings.commentsCounted) {
                return UsageFailure("COMMENT_LINES auto: the picture's first lines run past the first " +
                                    std::to_string(kHeadLimit / 1024) + " KiB; give the number of comment lines");
            }
            commentLines = std::to_string(findings.commentLines);
        }
        pixels = findings.pixels;
    } else if (classic && !arguments.commentLines && arguments.commentLinesGiven) {
        return UsageFailure("COMMENT_LINES auto needs INPUT to be a regular file or -");
    }

    // A named matrix file, looked at before the run: most of its mistakes let the run go ahead.
    // Any size of it, as it goes, in bounded memory.
    std::vector<std::string> matrixFindings;
    if (!arguments.matrix.empty() && arguments.matrix != "-" &&
        tessary::KindOfPath(arguments.matrix) == tessary::PathKind::RegularFile) {
        try {
            // Read past the sharing rule, as the picture's head is: a look only,
            // which the run's own opening judges after it. The path is UTF-8 on
            // every system; this way Windows gets it as UTF-16.
            std::ifstream file(std::filesystem::path(std::u8string(arguments.matrix.begin(), arguments.matrix.end())),
                               std::ios::binary);
            const tessary::matrixgen::MatrixBytes read = [&file](char* target, std::size_t count) -> std::size_t {
                if (!file) return 0;
                file.read(target, static_cast<std::streamsize>(count));
                return static_cast<std::size_t>(file.gcount());
            };
            if (file) {
                const tessary::matrixgen::MatrixFindings found = tessary::matrixgen::CheckMatrixFile(read);
                // A file that could not be read to its end gives no findings.
                if (!file.bad()) matrixFindings = found.findings;
            }
        } catch (const tessary::Exception&) {
            // Only a warning is lost; the run finds out for itself.
        } catch (const std::bad_alloc&) {
        }
    }
    // An OUTPUT named for a format that is not written gets plain PPM text.
    if (const auto named = UnwrittenFormatNamed(arguments)) {
        Tell("tessary-cli: warning: " + arguments.output + ": tessary-cli cannot write " + *named +
             ": this name gets a plain PPM picture; name OUTPUT .png, .pbm, .pgm or .ppm, or give --format\n");
        if (arguments.strict) return RunFailure(arguments.output + ": the run stops on the warning above (--strict)");
    }
    for (const std::string& finding : matrixFindings) {
        Tell("tessary-cli: warning: " + arguments.matrix + ": " + finding + "\n");
    }
    if (arguments.strict && !matrixFindings.empty()) {
        return RunFailure(arguments.matrix + ": the run stops on the warning above (--strict)");
    }

    tessary::SetWriteOutSize(arguments.writeBlock);
    // Not over a picture that goes to the same terminal.
    const bool showProgress = !arguments.quiet && tessary::StandardStreamIsTerminal(StandardStream::Error) &&
                              !(arguments.output == "-" && tessary::StandardStreamIsTerminal(StandardStream::Output));
    ProgressLine progress(showProgress, pixels);
    StreamLog streamLog(logStreamName, progress);
    NoLog noLog;
    tessary::RunFile failedFile = tessary::RunFile::None;
    try {
        tessary::LogSink& log = logged ? static_cast<tessary::LogSink&>(streamLog) : noLog;
        if (classic) {
            tessary::RunTransformation(StreamOrPath(arguments.input), StreamOrPath(arguments.output),
                                       StreamOrPath(arguments.matrix), commentLines, log, {}, progress.Hook(),
                                       &failedFile, arguments.matrixText ? &*arguments.matrixText : nullptr);
        } else {
            RunPictureTransformation(arguments, inputFormat, log, progress.Hook(), Tell, &failedFile);
        }
    } catch (const tessary::Exception& error) {
        progress.Erase();
        return RunFailure(ErrorText(error, arguments, failedFile));
    }
    progress.Erase();
    if (const int failure = streamLog.Failure()) {
        return RunFailure(tessary::WithSystemReason(std::string(arguments.output == "-" ? kStandardError : kStandardOutput) +
                          ": the log could not be written", failure));
    }
    return 0;
}

}  // namespace
