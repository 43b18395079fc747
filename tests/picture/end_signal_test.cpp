// A signal that would end a picture run while its output is written waits
// until the output is whole and closed, then ends the process as it would
// have: a run ended meanwhile leaves the old file or the whole new one.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <ostream>
#include <string>

#include "picture/picture_run.h"
#include "tests/support/files.h"
#include "tests/support/system_call_override.h"
#include "textio/process_setup.h"

namespace tessary::picture {
namespace {

#ifndef _WIN32

using testing::ReadBytes;
using testing::WriteBytes;

class SilentLog : public LogSink {
public:
    void Append(Bytes) override {}
};

// Counted in the child, which the write below sends its signal to.
int writesLeft = 0;
int signalToSend = 0;

// The output's writes, the signal sent to the whole process before the third:
// the run is then part way through the output (its first bytes written).
ssize_t SignallingWrite(int fd, const void* bytes, size_t count) {
    if (--writesLeft == 0) ::kill(::getpid(), signalToSend);
    return ::write(fd, bytes, count);
}

enum class Before { Old, None };
enum class Front { Default, Ignores, Catches };

struct Case {
    const char* output;
    int signal;
    Before before;
    bool logged;
    Front front;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.output << " " << sigabbrev_np(c.signal) << (c.before == Before::Old ? " over an old file" : " new file")
         << (c.logged ? " logged" : " quiet");
}

class EndSignalTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        matrix = dir.Path("matrix.txt");
        WriteBytes(matrix, "Two by two\n2 2\n1 3\n4 2\n");
        input = dir.Path("noise.pgm");
        // 8 KB of levels or so, in many writes of the text buffer's 128 bytes.
        std::string pgm = "P5\n300 200\n255\n";
        std::uint32_t noise = 12345;
        for (int i = 0; i < 300 * 200; ++i) {
            noise = noise * 1103515245u + 12345u;
            pgm += static_cast<char>(noise >> 24);
        }
        WriteBytes(input, pgm);
    }

    void Run(const std::string& output, LogSink& log) {
        PictureRun run;
        run.input = input;
        run.output = output;
        run.matrix = matrix;
        run.inputFormat = Format::Netpbm;
        run.outputFormat = OutputFormatForName(output);
        RunPictureTransformation(run, log, {});
    }

    testing::ScratchDir dir;
    std::string matrix, input;
};

TEST_P(EndSignalTest, ASignalWhileTheOutputIsWrittenLeavesTheWholeNewOneThenEndsTheRunAsItWould) {
    const Case& c = GetParam();
    const std::string reference = dir.Path(std::string("reference.") + c.output);
    testing::LineLog referenceLog;
    Run(reference, referenceLog);
    const std::string whole = ReadBytes(reference);
    ASSERT_GT(whole.size(), 1000u);

    const std::string output = dir.Path(std::string("out.") + c.output);
    if (c.before == Before::Old) WriteBytes(output, "the picture before");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (c.front == Front::Ignores) ::signal(c.signal, SIG_IGN);
        if (c.front == Front::Catches) CatchEndSignals();
        writesLeft = 3;
        signalToSend = c.signal;
        int status = 0;
        {
            const testing::SystemCallOverride write(detail::systemCalls.write, SignallingWrite);
            testing::LineLog lines;
            SilentLog silent;
            try {
                Run(output, c.logged ? static_cast<LogSink&>(lines) : silent);
            } catch (...) {
                status = 2;
            }
        }
        if (writesLeft > 0) status = 3;  // never signalled: the case shows nothing
        // A front end that catches the signal is told it, the run done.
        if (c.front == Front::Catches && TakeEndSignal() != c.signal) status = 4;
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.front == Front::Default) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const std::string written = ReadBytes(output);
    EXPECT_EQ(written.size(), whole.size());
    EXPECT_TRUE(written == whole);
}

const Case kCases[] = {
    {"png", SIGTERM, Before::Old, true, Front::Default},
    {"png", SIGTERM, Before::Old, false, Front::Default},
    {"png", SIGINT, Before::None, false, Front::Default},
    {"pbm", SIGTERM, Before::None, true, Front::Default},
    {"pbm", SIGINT, Before::Old, false, Front::Default},
    {"pgm", SIGHUP, Before::Old, true, Front::Default},
    {"png", SIGQUIT, Before::Old, false, Front::Default},
    // Left as it was: a signal ignored, and one the window catches to end
    // itself its own way.
    {"png", SIGTERM, Before::Old, true, Front::Ignores},
    {"pbm", SIGINT, Before::Old, false, Front::Catches},
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    const char* const front[] = {"", "Ignored", "Caught"};
    return std::string(c.output) + "_" + sigabbrev_np(c.signal) + (c.before == Before::Old ? "_OverAnOldFile" : "_NewFile") +
           (c.logged ? "_Logged" : "_Quiet") + front[static_cast<int>(c.front)];
}

INSTANTIATE_TEST_SUITE_P(Cases, EndSignalTest, ::testing::ValuesIn(kCases), CaseName);

#endif

}  // namespace
}  // namespace tessary::picture
