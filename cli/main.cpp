// tessary-cli: the transformation run from scripts.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/arguments.h"
#include "cli/header_check.h"
#include "cli/progress.h"
#include "engine/transformation.h"
#include "matrixgen/matrix_check.h"
#include "textio/command_line.h"
#include "textio/conversions.h"
#include "textio/process_setup.h"
#include "textio/text_file.h"

namespace {

using tessary::Bytes;
using namespace tessary::cli;

constexpr std::size_t kHeadLimit = 64 * 1024;
// Larger matrix files (over 700 x 700 or so) are not looked at before the run.
constexpr std::size_t kMatrixLimit = 4 * 1024 * 1024;
constexpr const char* kStandardInput = "standard input";
constexpr const char* kStandardOutput = "standard output";
constexpr const char* kStandardError = "standard error";

void Print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Writes each log line as it comes, so a failed run still shows how far it got.
class StreamLog : public tessary::LogSink {
public:
    StreamLog(std::FILE* stream, ProgressLine& progress) : stream_(stream), progress_(progress) {}
    void Append(Bytes line) override {
        progress_.Erase();
        line.push_back('\n');
        if ((std::fwrite(line.data(), 1, line.size(), stream_) != line.size() || std::fflush(stream_) != 0) &&
            failure_ == 0) {
            failure_ = errno;
        }
    }
    // The C library's error number (errno) of the first line that could not be
    // written; 0 for none.
    int Failure() const noexcept { return failure_; }

private:
    std::FILE* stream_;
    ProgressLine& progress_;
    int failure_ = 0;
};

class NoLog : public tessary::LogSink {
public:
    void Append(Bytes) override {}
};

int UsageFailure(std::string_view reason) {
    Print(stderr, "tessary-cli: " + std::string(reason) + (reason.ends_with('.') ? "\n" : ".\n"));
    std::fputs(kUsage, stderr);
    std::fputs("Try 'tessary-cli --help'.\n", stderr);
    return 2;
}

int RunFailure(std::string_view text) {
    Print(stderr, "tessary-cli: " + Bytes(text) + "\n");
    return 1;
}

// "-" names a standard stream, which the text layer takes as the empty name.
std::string_view StreamOrPath(std::string_view argument) { return argument == "-" ? std::string_view() : argument; }

std::string FileName(const tessary::IoErrorSource& source) {
    if (!source.fileName.empty()) return source.fileName;
    return source.writing ? kStandardOutput : kStandardInput;
}

// The error with the file it concerns and the system's own reason.
std::string ErrorText(const tessary::Exception& error, const Arguments& arguments) {
    const std::string message = tessary::MessageWithPeriod(error.Message());
    if (const auto* io = dynamic_cast<const tessary::EInOutError*>(&error)) {
        std::string text = FileName(io->Source()) + ": " + message;
        if (io->Code() == tessary::io_code::kSharingViolation) {
            text += " (the file is open in another run, or is the input)";
        } else if (io->Source().systemError != 0) {
            text += " (" + tessary::SystemErrorReason(io->Source().systemError) + ")";
        }
        return text;
    }
    // Only the matrix divides and scales.
    if (dynamic_cast<const tessary::EDivByZero*>(&error) || dynamic_cast<const tessary::EInvalidOp*>(&error)) {
        return (arguments.matrix == "-" ? std::string(kStandardInput) : arguments.matrix) + ": " + message;
    }
    return message;
}

}  // namespace

int main(int argc, char** argv) {
    // No file of the run may take the number of a closed standard stream.
    tessary::SecureStandardStreams();
    tessary::IgnoreFileSizeSignal();
    // Also makes the C streams carry bytes unchanged on every system.
    tessary::UseStandardStreams(true);
#ifdef SIGPIPE
    // A closed reader of standard output is then an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    Arguments arguments;
    try {
        const std::vector<tessary::Bytes> all = tessary::CommandLineArguments(argc, argv);
        arguments = ParseArguments(std::vector<std::string>(all.begin() + 1, all.end()));
    } catch (const UsageError& error) {
        return UsageFailure(error.what());
    }
    if (arguments.action == Arguments::Action::Help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp.c_str(), stdout);
        return 0;
    }
    if (arguments.action == Arguments::Action::Version) {
        std::puts("tessary-cli " TESSARY_VERSION);
        return 0;
    }
    if ((arguments.input == "-" || arguments.matrix == "-") && !tessary::StandardStreamPresent(tessary::StandardStream::Input)) {
        return RunFailure(std::string(kStandardInput) + " is closed; name the file instead of -");
    }
    if (arguments.output == "-" && !tessary::StandardStreamPresent(tessary::StandardStream::Output)) {
        return RunFailure(std::string(kStandardOutput) + " is closed; name the file instead of -");
    }

    // The header of a named picture file, looked at before the run.
    std::optional<std::int64_t> pixels;
    std::string commentLines = arguments.commentLines.value_or("0");
    const tessary::PathKind inputKind =
        arguments.input == "-" ? tessary::PathKind::Other : tessary::KindOfPath(arguments.input);
    if (inputKind == tessary::PathKind::RegularFile) {
        bool complete = false;
        if (const auto head = ReadHead(arguments.input, kHeadLimit, complete)) {
            const auto count = arguments.commentLines ? std::optional(tessary::TextToInteger(*arguments.commentLines))
                                                      : std::nullopt;
            const HeaderFindings findings = CheckHeader(*head, complete, count);
            for (const std::string& warning : findings.warnings) {
                Print(stderr, "tessary-cli: warning: " + arguments.input + ": " + warning + "\n");
            }
            if (!arguments.commentLines) commentLines = std::to_string(findings.commentLines);
            pixels = findings.pixels;
        }
    } else if (!arguments.commentLines && inputKind == tessary::PathKind::Other) {
        return UsageFailure("COMMENT_LINES auto needs INPUT to be a regular file");
    }

    // A named matrix file, looked at before the run: most of its mistakes let the run go ahead.
    std::vector<std::string> matrixFindings;
    bool matrixComplete = false;
    if (arguments.matrix != "-" && tessary::KindOfPath(arguments.matrix) == tessary::PathKind::RegularFile) {
        if (const auto bytes = ReadHead(arguments.matrix, kMatrixLimit, matrixComplete); bytes && matrixComplete) {
            matrixFindings = tessary::matrixgen::CheckMatrixFile(*bytes).findings;
        }
    }
    for (const std::string& finding : matrixFindings) {
        Print(stderr, "tessary-cli: warning: " + arguments.matrix + ": " + finding + "\n");
    }

    tessary::SetWriteOutSize(arguments.writeBlock);
    using tessary::StandardStream;
    const StandardStream logStreamName = arguments.output == "-" ? StandardStream::Error : StandardStream::Output;
    std::FILE* const logStream = arguments.output == "-" ? stderr : stdout;
    // A log stream that was closed swallows the log, as the null device in its
    // place would (on Windows the C runtime cannot write to that one).
    const bool logged = !arguments.quiet && tessary::StandardStreamPresent(logStreamName);
    // The log's stream counts as a file of the run: no file of the run may be it.
    std::optional<tessary::StandardStreamHold> logHold;
    if (logged) logHold.emplace(logStreamName);
    // Not over a picture that goes to the same terminal.
    const bool showProgress = !arguments.quiet && tessary::StandardStreamIsTerminal(StandardStream::Error) &&
                              !(arguments.output == "-" && tessary::StandardStreamIsTerminal(StandardStream::Output));
    ProgressLine progress(showProgress, pixels);
    StreamLog streamLog(logStream, progress);
    NoLog noLog;
    try {
        tessary::RunTransformation(StreamOrPath(arguments.input), StreamOrPath(arguments.output),
                                   StreamOrPath(arguments.matrix), commentLines,
                                   logged ? static_cast<tessary::LogSink&>(streamLog) : noLog, {},
                                   progress.Hook());
    } catch (const tessary::Exception& error) {
        progress.Erase();
        return RunFailure(ErrorText(error, arguments));
    }
    progress.Erase();
    if (const int failure = streamLog.Failure()) {
        return RunFailure(std::string(arguments.output == "-" ? kStandardError : kStandardOutput) +
                          ": the log could not be written (" + std::generic_category().message(failure) + ")");
    }
    return 0;
}
