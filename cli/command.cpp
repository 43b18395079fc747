// tessary-cli's whole command: its checks, messages and run.
#include "cli/command.h"

#include <cerrno>
#include <new>
#include <memory>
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
#include "textio/file_head.h"
#include "textio/process_setup.h"
#include "textio/program_guard.h"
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

void TellNow(std::string_view text) noexcept {
    if (errorsShown) tessary::WriteToStandardStream(StandardStream::Error, text);
}

// Where the log's lines go, and the system's error number of the first that
// could not be written (0 for none): after it no later line lands behind the
// gap. Shared by the log and the lines held back for it, which may be written
// after the run and its log have gone.
class LogStream {
public:
    explicit LogStream(StandardStream stream) : stream_(stream) {}
    void Write(std::string_view line) noexcept {
        if (failure_ != 0) return;
        Bytes ended;
        try {
            ended.reserve(line.size() + 1);
            ended.append(line).push_back('\n');
        } catch (const std::bad_alloc&) {
            failure_ = ENOMEM;
            return;
        }
        failure_ = tessary::WriteToStandardStream(stream_, ended);
    }
    int Failure() const noexcept { return failure_; }

private:
    StandardStream stream_;
    int failure_ = 0;
};

// The look for another picture behind the first is made on the run's own
// reading: once the run has read the samples, the next token tells, and the file
// is read only once. Until then what is said waits, so that the warning goes out
// before all of it, in the place it had when the file was read through before
// the run; a run that stops before its samples are read (or a stop before the
// run) leaves the look to a read of the file of its own. Not with --strict,
// which stops before OUTPUT is created, nor with a progress line, which would
// come first. What waits holds all it needs: it may go out after the run.
class LookWithTheRun {
public:
    void Start(const std::string& path, std::int32_t copying, std::string warningLine) {
        path_ = path;
        copying_ = copying;
        warningLine_ = std::move(warningLine);
        pending_ = true;
    }
    // For the classic run: the look at its input behind the samples.
    tessary::SamplesReadHook Hook() {
        if (!pending_) return {};
        return [this](tessary::TextFile& input) {
            Answer(tessary::picture::MorePicturesBehindTheSamples(input, copying_));
        };
    }
    // Holds `text`, for standard error (no log) or as `log`'s next line, while
    // the look is not settled; false when it is, and the text is for the caller to write.
    bool Holds(const std::shared_ptr<LogStream>& log, std::string_view text) noexcept {
        if (!pending_) return false;
        try {
            waiting_.push_back({log, Bytes(text)});
            return true;
        } catch (const std::bad_alloc&) {
            Settle();  // no room to wait: the look now, then this
            return false;
        }
    }
    // Looks through the file, if the run did not, and says what waited.
    void Settle() noexcept {
        if (!pending_) return;
        bool more = false;
        try {
            more = tessary::picture::PlainFileHoldsMorePictures(path_, copying_);
        } catch (...) {
            // Only a warning is lost; the run finds out for itself.
        }
        Answer(more);
    }

private:
    struct Waiting {
        std::shared_ptr<LogStream> log;  // none for standard error
        Bytes text;
    };
    void Answer(bool more) noexcept {
        pending_ = false;
        if (more) TellNow(warningLine_);
        for (const Waiting& waiting : waiting_) {
            if (waiting.log) {
                waiting.log->Write(waiting.text);
            } else {
                TellNow(waiting.text);
            }
        }
        waiting_.clear();
    }

    bool pending_ = false;
    std::string path_;
    std::int32_t copying_ = 0;
    std::string warningLine_;
    std::vector<Waiting> waiting_;
};
LookWithTheRun lookWithTheRun;

// Every message goes out here, in its place among the log lines.
void Tell(std::string_view text) noexcept {
    if (!lookWithTheRun.Holds(nullptr, text)) TellNow(text);
}

// What escapes the run goes out behind all that waited.
void SettleAndTell(std::string_view text) noexcept {
    lookWithTheRun.Settle();
    TellNow(text);
}

// Writes each log line as it comes, so a failed run still shows how far it got.
class StreamLog : public tessary::LogSink {
public:
    StreamLog(std::shared_ptr<LogStream> stream, ProgressLine& progress) : stream_(std::move(stream)), progress_(progress) {}
    void Append(Bytes line) override {
        if (lookWithTheRun.Holds(stream_, line)) return;
        progress_.Erase();
        stream_->Write(line);
    }

private:
    std::shared_ptr<LogStream> stream_;
    ProgressLine& progress_;
};

class NoLog : public tessary::LogSink {
public:
    void Append(Bytes) override {}
};

int UsageFailure(std::string_view reason) {
    Tell(tessary::UsageFailureText("tessary-cli", reason, kUsage));
    return 2;
}

int RunFailure(std::string_view text) {
    Tell("tessary-cli: " + Bytes(text) + "\n");
    return 1;
}

// Help and version fail as any output does when they cannot be written.
int Answer(std::string_view text, std::string_view what) {
    if (const int failure = tessary::WriteAskedForToStandardStream(StandardStream::Output, text)) {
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

// The file's name, the error and the reason, the system's own where it gave one.
std::string IoErrorText(const std::string& name, const tessary::EInOutError& io) {
    std::string text = name + ": " + tessary::MessageWithPeriod(io.Message());
    if (io.Code() == tessary::io_code::kSharingViolation) {
        text += " (the file is open in another run, or is the input)";
    } else if (io.Code() == tessary::io_code::kNameTooLong) {
        text += " (file name too long: at most " + std::to_string(tessary::kMaxNameLength) + " bytes)";
    } else if (io.Code() == tessary::io_code::kPathNotFound) {
        text += " (its folder does not exist, or was deleted)";
    } else if (io.Source().systemError != 0) {
        text = tessary::WithSystemReason(text, io.Source().systemError);
    }
    return text;
}

// The error with the file it concerns and the reason.
std::string ErrorText(const tessary::Exception& error, const Arguments& arguments, tessary::RunFile failedFile) {
    const std::string message = tessary::MessageWithPeriod(error.Message());
    if (const auto* io = dynamic_cast<const tessary::EInOutError*>(&error)) return IoErrorText(FileName(*io, arguments), *io);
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
    for (const std::string* path : {&arguments.input, &arguments.output, &arguments.matrix, &arguments.kernelFile,
                                    &arguments.paletteFile}) {
        if (*path != "-" && !path->empty() && tessary::StandardStreamIsFile(StandardStream::Error, *path)) return true;
    }
    if ((arguments.input == "-" || arguments.matrix == "-") &&
        tessary::StandardStreamsAreOneFile(StandardStream::Error, StandardStream::Input)) {
        return true;
    }
    return arguments.output == "-" && tessary::StandardStreamsAreOneFile(StandardStream::Error, StandardStream::Output);
}

// Reads a kernel or palette file of at most 64 KiB whole and hands its text to
// `take`; the exit status of the failure, if any: wrong usage where there is no
// such file, a failed run where it cannot be read or taken.
template <class Take>
std::optional<int> ReadSmallFile(const std::string& path, const char* what,
                                 std::string (*unknown)(std::string_view, std::string_view), Take take) {
    const tessary::PathKind kind = tessary::KindOfPath(path);
    if (kind == tessary::PathKind::Other) return UsageFailure(unknown(path, {}));
    try {
        bool complete = false;
        std::optional<tessary::EInOutError> failure;
        const auto text = tessary::ReadHead(path, kKernelLimit, complete, &failure);
        // No file by that name: the name is wrong, and the system says why none was found.
        if (kind == tessary::PathKind::Missing && failure) {
            const int systemError = failure->Source().systemError;
            return UsageFailure(unknown(path, systemError != 0 ? tessary::SystemErrorReason(systemError)
                                                               : tessary::MessageWithPeriod(failure->Message())));
        }
        // Read as the run reads its files: what refuses them refuses this one.
        if (failure) return RunFailure(IoErrorText(path, *failure));
        if (!text || !complete) return RunFailure(path + ": a " + what + " file is at most 64 KiB");
        take(*text);
    } catch (const tessary::Exception& error) {
        return RunFailure(path + ": " + tessary::MessageWithPeriod(error.Message()));
    } catch (const std::bad_alloc&) {
        return RunFailure(path + ": " + tessary::MessageWithPeriod(tessary::EOutOfMemory().Message()));
    }
    return std::nullopt;
}

// The exit status of a run that stops before its files are opened; none when it goes ahead.
using Stop = std::optional<int>;

// The command line, help and version; a bundled matrix's name stands for its
// file, and blue:128 for the matrix it makes, unless a file of that name is here.
Stop TakeCommandLine(int argc, char** argv, Arguments& arguments) {
    try {
        const std::vector<tessary::Bytes> all = tessary::CommandLineArguments(argc, argv);
        arguments = ParseArguments(std::vector<std::string>(all.begin() + 1, all.end()));
    } catch (const UsageError& error) {
        return UsageFailure(error.what());
    }
    if (arguments.action == Arguments::Action::Help) return Answer(kUsage + HelpText(), "the help");
    if (arguments.action == Arguments::Action::Version) return Answer("tessary-cli " TESSARY_VERSION "\n", "the version");
    if (!arguments.matrix.empty()) {
        try {
            tessary::matrixgen::RunMatrix matrix = tessary::matrixgen::MatrixToRun(arguments.matrix);
            arguments.matrix = matrix.path;
            arguments.matrixText = std::move(matrix.text);
        } catch (const tessary::matrixgen::EMatrixRequest& error) {
            return UsageFailure(error.Message());
        }
    }
    return std::nullopt;
}

// A standard stream given as - must be there.
Stop CheckStandardStreams(const Arguments& arguments) {
    if ((arguments.input == "-" || arguments.matrix == "-") && !tessary::StandardStreamPresent(StandardStream::Input)) {
        return RunFailure(std::string(kStandardInput) + " is closed; name the file instead of -");
    }
    if (arguments.output == "-" && !tessary::StandardStreamPresent(StandardStream::Output)) {
        return RunFailure(std::string(kStandardOutput) + " is closed; name the file instead of -");
    }
    return std::nullopt;
}

// A kernel or palette file is read whole before the run, as wrong usage if there is none.
Stop ReadKernelAndPalette(Arguments& arguments) {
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
    return std::nullopt;
}

// A kernel or palette file, read before the run, is claimed as a file the run
// reads until it ends: OUTPUT, the log or standard error on it is refused with
// code 32 before anything is written.
Stop ClaimReadFile(const std::string& path, tessary::TextFile& claimed) {
    if (path.empty()) return std::nullopt;
    try {
        claimed.Bind(path);
        claimed.OpenRead();
        tessary::CheckIo();
    } catch (const tessary::EInOutError& error) {
        return RunFailure(IoErrorText(path, error));
    }
    return std::nullopt;
}

// A named picture file is claimed first, as the run claims it: one that
// another run is still writing refuses this run before it is looked at.
Stop ClaimInput(const Arguments& arguments, tessary::TextFile& claimed) {
    if (arguments.input == "-" || tessary::KindOfPath(arguments.input) != tessary::PathKind::RegularFile) return std::nullopt;
    try {
        claimed.Bind(arguments.input);
        claimed.OpenRead();
        tessary::CheckIo();
    } catch (const tessary::Exception& error) {
        return RunFailure(ErrorText(error, arguments, tessary::RunFile::Input));
    }
    return std::nullopt;
}

// A progress line on standard error while the run goes, when that is a
// terminal, but not over a picture that goes to the same terminal.
bool ShowsProgress(const Arguments& arguments) {
    return !arguments.quiet && tessary::StandardStreamIsTerminal(StandardStream::Error) &&
           !(arguments.output == "-" && tessary::StandardStreamIsTerminal(StandardStream::Output));
}

// Which run the picture takes, and what the look at it found.
struct Route {
    InputHead head;
    tessary::picture::Format inputFormat = tessary::picture::Format::Unknown;
    bool classic = true;
    HeaderFindings findings;
    // What the classic run copies, and the pixels the progress counts.
    std::string commentLines;
    std::optional<std::int64_t> pixels;
};

// The picture's first bytes decide which run it takes; a plain PPM picture's
// header is looked at before the classic run.
Stop ChooseRoute(const Arguments& arguments, Route& route) {
    try {
        route.head = LookAtInput(arguments);
        if (route.head.bytes) route.inputFormat = tessary::picture::Recognise(*route.head.bytes);
        route.classic = TakesClassicRun(route.inputFormat, arguments);
        if (route.classic && route.head.bytes) {
            const auto count = arguments.commentLines ? std::optional(tessary::TextToInteger(*arguments.commentLines))
                                                      : std::nullopt;
            route.findings = CheckHeader(*route.head.bytes, route.head.complete, count,
                                         arguments.input == "-" ? nullptr : &arguments.input,
                                         !arguments.strict && !ShowsProgress(arguments));
        }
    } catch (const std::bad_alloc&) {
        return RunFailure(InputName(arguments) + ": " + tessary::MessageWithPeriod(tessary::EOutOfMemory().Message()));
    }
    // A picture that could not be read to find its format fails as the classic run fails on it.
    if (!route.classic && route.head.failure) {
        return RunFailure(ErrorText(*route.head.failure, arguments, tessary::RunFile::Input));
    }
    if (const auto failure = CheckPictureRun(arguments, route.head, route.inputFormat, route.classic)) {
        return RunFailure(*failure);
    }
    return std::nullopt;
}

// The warnings of arguments the run leaves unused and of the plain PPM header,
// --strict on them, and the comment lines auto finds.
Stop TellPictureFindings(const Arguments& arguments, Route& route) {
    route.commentLines = arguments.commentLines.value_or("1");
    for (const UnusedArgument& unused : UnusedArguments(arguments, route.classic)) {
        Tell("tessary-cli: warning: " + unused.file + ": " + unused.warning + "\n");
        if (arguments.strict) return RunFailure(unused.file + ": the run stops on the warning above (--strict)");
    }
    const HeaderFindings& findings = route.findings;
    if (route.classic && route.head.bytes) {
        for (const std::string& warning : findings.warnings) Tell(WarningLine(arguments, warning));
        if (findings.fileLookCopying) {
            lookWithTheRun.Start(arguments.input, *findings.fileLookCopying,
                             WarningLine(arguments, kMorePicturesWarning));
        }
        if (arguments.strict && (!findings.warnings.empty() || route.inputFormat == tessary::picture::Format::Unknown)) {
            return RunFailure(StrictReason(arguments, !findings.warnings.empty()));
        }
        if (!arguments.commentLines) {
            if (!findings.commentsCounted) {
                return UsageFailure("COMMENT_LINES auto: the picture's first lines run past the first " +
                                    std::to_string(kHeadLimit / 1024) + " KiB; give the number of comment lines");
            }
            route.commentLines = std::to_string(findings.commentLines);
        }
        route.pixels = findings.pixels;
    } else if (route.classic && !arguments.commentLines && arguments.commentLinesGiven) {
        return UsageFailure("COMMENT_LINES auto needs INPUT to be a regular file or -");
    }
    return std::nullopt;
}

// A named matrix file, looked at before the run: most of its mistakes let the run go ahead.
// Any size of it, as it goes, in bounded memory.
std::vector<std::string> LookAtMatrix(const Arguments& arguments) {
    if (arguments.matrix.empty() || arguments.matrix == "-" ||
        tessary::KindOfPath(arguments.matrix) != tessary::PathKind::RegularFile) {
        return {};
    }
    try {
        // Opened and read as the run, and tessary-matrix --check, read it: a
        // file the run cannot open or read to its end gives no findings.
        return tessary::matrixgen::CheckMatrixFileNamed(arguments.matrix).findings;
    } catch (const tessary::Exception&) {
        // Only a warning is lost; the run finds out for itself.
    } catch (const std::bad_alloc&) {
    }
    return {};
}

// The warnings of an OUTPUT named for a format that is not written and of the
// matrix, and --strict on them.
Stop TellOutputAndMatrixFindings(const Arguments& arguments, const std::vector<std::string>& matrixFindings) {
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
    return std::nullopt;
}

// The run itself, with its log and progress; the exit status.
int RunTheRoute(const Arguments& arguments, const Route& route, bool logged, StandardStream logStreamName) {
    tessary::SetWriteOutSize(arguments.writeBlock);
    ProgressLine progress(ShowsProgress(arguments), route.pixels);
    const auto logStream = std::make_shared<LogStream>(logStreamName);
    StreamLog streamLog(logStream, progress);
    NoLog noLog;
    tessary::RunFile failedFile = tessary::RunFile::None;
    try {
        tessary::LogSink& log = logged ? static_cast<tessary::LogSink&>(streamLog) : noLog;
        if (route.classic) {
            tessary::RunTransformation(StreamOrPath(arguments.input), StreamOrPath(arguments.output),
                                       StreamOrPath(arguments.matrix), route.commentLines, log, {}, progress.Hook(),
                                       &failedFile, arguments.matrixText ? &*arguments.matrixText : nullptr,
                                       lookWithTheRun.Hook());
        } else {
            RunPictureTransformation(arguments, route.inputFormat, log, progress.Hook(), Tell, &failedFile);
        }
    } catch (const tessary::Exception& error) {
        progress.Erase();
        return RunFailure(ErrorText(error, arguments, failedFile));
    }
    lookWithTheRun.Settle();  // while the log it may still write is there
    progress.Erase();
    if (const int failure = logStream->Failure()) {
        return RunFailure(tessary::WithSystemReason(std::string(arguments.output == "-" ? kStandardError : kStandardOutput) +
                          ": the log could not be written", failure));
    }
    return 0;
}

// Each check in its turn; the first that stops the run gives its exit status.
int Run(int argc, char** argv) {
    // Each run starts afresh (a test may make several in one process).
    errorsShown = true;
    Arguments arguments;
    if (const Stop stop = TakeCommandLine(argc, argv, arguments)) return *stop;
    if (const Stop stop = CheckStandardStreams(arguments)) return *stop;
    // Before the kernel and palette are read: where standard error holds one of
    // them, even the failure to read it must not be written into it.
    errorsShown = !ErrorIsAFileOfTheRun(arguments);
    if (const Stop stop = ReadKernelAndPalette(arguments)) return *stop;

    const StandardStream logStreamName = arguments.output == "-" ? StandardStream::Error : StandardStream::Output;
    // A log stream that was closed swallows the log, as the null device in its
    // place would.
    const bool logged = !arguments.quiet && tessary::StandardStreamPresent(logStreamName);
    // Standard error and the log's stream count as files of the run: no file of
    // the run may be one of them, and no message or log line lands in one.
    const tessary::StandardStreamHold errorHold(StandardStream::Error);
    std::optional<tessary::StandardStreamHold> logHold;
    if (logged && logStreamName == StandardStream::Output) logHold.emplace(StandardStream::Output);

    tessary::TextFile claimedKernel, claimedPalette;
    if (const Stop stop = ClaimReadFile(arguments.kernelFile, claimedKernel)) return *stop;
    if (const Stop stop = ClaimReadFile(arguments.paletteFile, claimedPalette)) return *stop;
    tessary::TextFile claimedInput;
    // Whatever way the run ends, what waited for the look goes out, while the
    // streams and the input are still held.
    const struct SettleAtEnd {
        ~SettleAtEnd() { lookWithTheRun.Settle(); }
    } settleAtEnd;
    if (const Stop stop = ClaimInput(arguments, claimedInput)) return *stop;
    Route route;
    if (const Stop stop = ChooseRoute(arguments, route)) return *stop;
    if (const Stop stop = TellPictureFindings(arguments, route)) return *stop;
    if (const Stop stop = TellOutputAndMatrixFindings(arguments, LookAtMatrix(arguments))) return *stop;
    return RunTheRoute(arguments, route, logged, logStreamName);
}

}  // namespace

namespace tessary::cli {

int RunCommand(int argc, char** argv) { return Run(argc, argv); }

void TellUnhandled(std::string_view text) noexcept { SettleAndTell(text); }

}  // namespace tessary::cli
