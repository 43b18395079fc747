// tessary-cli: the transformation run from scripts.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transformation.h"
#include "textio/command_line.h"
#include "textio/text_file.h"

namespace {

constexpr const char* kUsage = "usage: tessary-cli INPUT OUTPUT MATRIX [COMMENT_LINES]\n";
constexpr const char* kHelp =
    "Dithers a plain PPM picture (P3) with a threshold matrix into a two-level plain PPM picture.\n"
    "\n"
    "  INPUT          the picture to read, or - for standard input\n"
    "  OUTPUT         the picture to write, or - for standard output\n"
    "  MATRIX         the threshold matrix file\n"
    "  COMMENT_LINES  how many comment lines follow the picture's first line (default 1)\n"
    "\n"
    "The run's log goes to standard output, or to standard error when OUTPUT is -.\n"
    "Exit status: 0 on success, 1 when the run fails, 2 for wrong usage.\n";

// Writes each log line as it comes, so a failed run still shows how far it got.
class StreamLog : public tessary::LogSink {
public:
    explicit StreamLog(std::FILE* stream) : stream_(stream) {}
    void Append(tessary::Bytes line) override {
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stream_);
        std::fflush(stream_);
    }

private:
    std::FILE* stream_;
};

// "-" names a standard stream, which the text layer takes as the empty name.
std::string_view StreamOrPath(std::string_view argument) { return argument == "-" ? std::string_view() : argument; }

}  // namespace

int main(int argc, char** argv) {
    // Also makes the C streams carry bytes unchanged on every system.
    tessary::UseStandardStreams(true);
    const std::vector<tessary::Bytes> arguments = tessary::CommandLineArguments(argc, argv);
    if (arguments.size() == 2 && arguments[1] == "--help") {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (arguments.size() == 2 && arguments[1] == "--version") {
        std::puts("tessary-cli " TESSARY_VERSION);
        return 0;
    }
    if (arguments.size() < 4 || arguments.size() > 5) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (int i = 1; i < 4; ++i) {
        if (arguments[i].empty()) {
            std::fputs("tessary-cli: an empty path names no file\n", stderr);
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    const std::string_view output = arguments[2];
#ifdef SIGPIPE
    // A closed reader of standard output is then an ordinary write error.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    StreamLog log(output == "-" ? stderr : stdout);
    try {
        tessary::RunTransformation(StreamOrPath(arguments[1]), StreamOrPath(output), arguments[3],
                                   arguments.size() == 5 ? arguments[4] : "1", log);
    } catch (const tessary::Exception& error) {
        const tessary::Bytes text = "tessary-cli: " + tessary::MessageWithPeriod(error.Message()) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    }
    return 0;
}
