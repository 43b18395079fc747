// tessary-cli sent SIGTERM or SIGINT while it writes a picture's OUTPUT: the
// whole picture is written and closed first, and the process then ends by the
// signal, with the log on and with -q. OUTPUT is a FIFO here, read only after
// the signal is sent, so that the program is certainly part way through it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace tessary {
namespace {

#ifndef _WIN32

using testing::ReadBytes;
using testing::WriteBytes;

struct Case {
    int signal;
    bool quiet;
};

void PrintTo(const Case& c, std::ostream* out) { *out << sigabbrev_np(c.signal) << (c.quiet ? " with -q" : " logged"); }

class EndSignalCliTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        WriteBytes(dir.Path("matrix.txt"), "Two by two\n2 2\n1 3\n4 2\n");
        // 600 KB of output, many times what a pipe holds: the program waits in
        // the middle of it for the reader.
        std::string pgm = "P5\n1000 600\n255\n";
        std::uint32_t noise = 12345;
        for (int i = 0; i < 1000 * 600; ++i) {
            noise = noise * 1103515245u + 12345u;
            pgm += static_cast<char>(noise >> 24);
        }
        WriteBytes(dir.Path("noise.pgm"), pgm);
    }

    // Runs tessary-cli in the scratch folder, its standard error into a file;
    // its exit status as waitpid gives it.
    pid_t Start(const std::vector<std::string>& arguments) {
        const std::vector<std::string> command = testing::ProgramCommand(TESSARY_CLI, arguments);
        const std::string errPath = dir.Path("stderr");
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(::open("/dev/null", O_WRONLY), 1);
            ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            if (::chdir(dir.Root().c_str()) != 0) ::_exit(126);
            std::vector<char*> argv;
            for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return child;
    }

    testing::ScratchDir dir;
};

TEST_P(EndSignalCliTest, ASignalWhileOutputIsWrittenEndsTheProgramByItOnceOutputIsWhole) {
    const Case& c = GetParam();
    std::vector<std::string> options;
    if (c.quiet) options.push_back("-q");
    std::vector<std::string> reference = options;
    reference.insert(reference.end(), {"noise.pgm", "reference.pgm", "matrix.txt"});
    const pid_t plain = Start(reference);
    int status = 0;
    ASSERT_EQ(::waitpid(plain, &status, 0), plain);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadBytes(dir.Path("stderr"));
    const std::string whole = ReadBytes(dir.Path("reference.pgm"));

    const std::string fifo = dir.Path("out.pgm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"noise.pgm", "out.pgm", "matrix.txt"});
    const pid_t child = Start(arguments);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Its first bytes show the program writing OUTPUT; a bound, not a measure,
    // in case it never comes to it.
    pollfd ready{reader, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 30000);
    if (polled != 1) ::kill(child, SIGKILL);
    ASSERT_EQ(polled, 1) << ReadBytes(dir.Path("stderr"));
    ASSERT_EQ(::kill(child, c.signal), 0);
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string written;
    char buffer[65536];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            ASSERT_EQ(errno, EINTR);
            continue;
        }
        written.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(reader);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(written.size(), whole.size());
    EXPECT_TRUE(written == whole);
    // Ended before it could say the run went well.
    const std::string err = ReadBytes(dir.Path("stderr"));
    EXPECT_EQ(err.find("successful"), std::string::npos) << err;
    if (c.quiet) {
        EXPECT_EQ(err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndSignalCliTest,
                         ::testing::Values(Case{SIGTERM, false}, Case{SIGTERM, true}, Case{SIGINT, false},
                                           Case{SIGINT, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(sigabbrev_np(info.param.signal)) + (info.param.quiet ? "_Quiet" : "_Logged");
                         });

#endif

}  // namespace
}  // namespace tessary
