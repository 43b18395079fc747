#include "textio/process_setup.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>

#include "tests/support/files.h"
#include "tests/support/pending_io.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;

class ProcessSetupTest : public ::testing::Test {
protected:
    void SetUp() override { DiscardPendingIo(); }
    void TearDown() override {
        SetWriteOutSize(kTextBufferSize);
        EXPECT_EQ(PendingIoCode(), 0);
    }
    // The error CheckIo raises now; a default one (code 0) when it raises none.
    static EInOutError Raised() {
        try {
            CheckIo();
        } catch (const EInOutError& error) {
            return error;
        }
        ADD_FAILURE() << "no error raised";
        return EInOutError(0);
    }
    // A file opened for writing.
    static void OpenForWriting(TextFile& file, const std::string& path) {
        file.Bind(path);
        file.OpenWrite();
        ASSERT_EQ(PendingIoCode(), 0);
    }

    ScratchDir dir;
};

TEST_F(ProcessSetupTest, LargerWriteOutsGatherWholeBuffers) {
    SetWriteOutSize(1024);
    const std::string path = dir.Path("out.txt");
    TextFile file;
    OpenForWriting(file, path);
    file.WriteText(std::string(1100, 'a'));
    file.WriteLineEnd();
    EXPECT_EQ(ReadBytes(path), "");
    file.WriteText(std::string(50, 'b'));  // the ninth buffer fills: 1024 bytes go out
    EXPECT_EQ(ReadBytes(path), std::string(1024, 'a'));
    file.CloseText();
    EXPECT_EQ(ReadBytes(path), std::string(1100, 'a') + "\r\n" + std::string(50, 'b'));

    // A write-out size that is no whole number of buffers gathers as many as fit:
    // a long text's buffers, handed over together, go out in the same writes.
    SetWriteOutSize(1000);
    TextFile odd;
    OpenForWriting(odd, path);
    odd.WriteText(std::string(2000, 'a'));  // 15 whole buffers and 80 bytes: 7 a write
    EXPECT_EQ(ReadBytes(path), std::string(2 * 7 * kTextBufferSize, 'a'));
    odd.CloseText();
    EXPECT_EQ(ReadBytes(path), std::string(2000, 'a'));

    // A file let go of without closing still writes out what it gathered.
    {
        TextFile dropped;
        OpenForWriting(dropped, path);
        dropped.WriteText(std::string(300, 'c'));
    }
    EXPECT_EQ(ReadBytes(path), std::string(300, 'c'));
}

#ifndef _WIN32
// A pseudo-terminal to read the line back from is POSIX only; on Windows a
// console cannot be read back by the process that writes to it.
TEST_F(ProcessSetupTest, ATerminalIsStillWrittenAtEveryLineEnd) {
    SetWriteOutSize(64 * 1024);
    std::string terminal;
    const int master = testing::OpenPseudoTerminal(terminal);
    ASSERT_GE(master, 0);
    TextFile file;
    OpenForWriting(file, terminal);
    file.WriteText("one line");
    file.WriteLineEnd();
    pollfd ready{master, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the line did not reach the terminal";
    char shown[64] = {};
    EXPECT_GT(::read(master, shown, sizeof shown - 1), 0);
    EXPECT_EQ(std::string(shown).substr(0, 8), "one line");
    file.CloseText();
    ::close(master);
}

// Lines written together reach a terminal as they end, as line by line.
TEST_F(ProcessSetupTest, LinesWrittenTogetherReachATerminalAtTheirEnds) {
    std::string terminal;
    const int master = testing::OpenPseudoTerminal(terminal);
    ASSERT_GE(master, 0);
    TextFile file;
    OpenForWriting(file, terminal);
    file.WriteLines("one\r\ntwo\r\n");
    std::string shown;
    while (shown.find("two") == std::string::npos) {
        pollfd ready{master, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the lines did not reach the terminal: " << shown;
        char bytes[64] = {};
        ASSERT_GT(::read(master, bytes, sizeof bytes - 1), 0);
        shown += bytes;
    }
    EXPECT_EQ(shown.substr(0, 3), "one");
    file.CloseText();
    ::close(master);
}

// With a file-size limit, which Windows does not have; its counterpart follows.
TEST_F(ProcessSetupTest, AFailedGatheredWriteOutKeepsTheFileOpenAtClosing) {
    IgnoreWriteSignals();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    SetWriteOutSize(4096);
    const std::string path = dir.Path("limited.txt");
    TextFile file;
    OpenForWriting(file, path);
    file.WriteText(std::string(2000, 'x'));
    const rlimit limit{1000, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    file.CloseText();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(file.GetState(), TextFile::State::Writing);
    const EInOutError error = Raised();
    EXPECT_EQ(error.Code(), io_code::kDiskFull);
    EXPECT_EQ(error.Source().fileName, path);
    EXPECT_TRUE(error.Source().writing);
    EXPECT_EQ(error.Source().systemError, EFBIG);
    file.CloseText();  // the gathered bytes were lost with the failed write
    EXPECT_EQ(file.GetState(), TextFile::State::Closed);
    EXPECT_EQ(ReadBytes(path).size(), 1000u);
}
#else
// Windows has no file-size limit: a pipe without reader refuses the write-out.
TEST_F(ProcessSetupTest, AFailedGatheredWriteOutKeepsTheFileOpenAtClosing) {
    SetWriteOutSize(4096);
    const testing::FailingOutput failing;
    TextFile file;
    OpenForWriting(file, failing.Path());
    file.WriteText(std::string(2000, 'x'));
    EXPECT_EQ(PendingIoCode(), 0);  // all of it gathered, nothing written yet
    file.CloseText();
    EXPECT_EQ(file.GetState(), TextFile::State::Writing);
    const EInOutError error = Raised();
    EXPECT_EQ(error.Code(), failing.Code());
    EXPECT_EQ(error.Source().fileName, "");
    EXPECT_TRUE(error.Source().writing);
    EXPECT_EQ(error.Source().systemError, failing.Code());
    file.CloseText();  // the gathered bytes were lost with the failed write
    EXPECT_EQ(file.GetState(), TextFile::State::Closed);
}
#endif

TEST_F(ProcessSetupTest, AnErrorNamesItsFileAndKeepsItsMessage) {
    const std::string path = dir.Path("missing.txt");
    TextFile file;
    file.Bind(path);
    file.OpenRead();
    const EInOutError missing = Raised();
    EXPECT_EQ(missing.Message(), "File not found");
    EXPECT_EQ(missing.Source().fileName, path);
    EXPECT_FALSE(missing.Source().writing);
#ifdef _WIN32
    EXPECT_EQ(missing.Source().systemError, ERROR_FILE_NOT_FOUND);
#else
    EXPECT_EQ(missing.Source().systemError, ENOENT);
#endif
    // A code of the layer's own has no system reason.
    file.ReadLine();
    const EInOutError notOpen = Raised();
    EXPECT_EQ(notOpen.Code(), io_code::kNotOpenForInput);
    EXPECT_EQ(notOpen.Source().systemError, 0);
}

TEST_F(ProcessSetupTest, PathsAreTold) {
    const std::string file = dir.Path("file.txt");
    testing::WriteBytes(file, "x");
    EXPECT_EQ(KindOfPath(file), PathKind::RegularFile);
    EXPECT_EQ(KindOfPath(dir.Path("missing.txt")), PathKind::Missing);
    EXPECT_EQ(KindOfPath(testing::Utf8(dir.Root())), PathKind::Other);
    EXPECT_EQ(KindOfPath(testing::kNullDevice), PathKind::Other);
    // Names are UTF-8, as the text layer has them.
    const std::string named = dir.Path("caf\xc3\xa9.txt");
    testing::WriteBytes(named, "x");
    EXPECT_EQ(KindOfPath(named), PathKind::RegularFile);
}

// The system's own words, without the period its texts may end in: the front
// end puts them in parentheses.
TEST_F(ProcessSetupTest, TheSystemsReasonIsItsOwnWords) {
#ifdef _WIN32
    for (const int error : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_NO_DATA}) {
        SCOPED_TRACE(error);
        const Bytes reason = SystemErrorReason(error);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.find_first_of("\r\n"), Bytes::npos) << reason;
        EXPECT_FALSE(reason.ends_with('.')) << reason;
        EXPECT_NE(reason, "system error " + std::to_string(error));
    }
    EXPECT_NE(SystemErrorReason(ERROR_FILE_NOT_FOUND), SystemErrorReason(ERROR_PATH_NOT_FOUND));
#else
    EXPECT_EQ(SystemErrorReason(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorReason(ENOSPC), "No space left on device");
    // As every front end words a failure with its reason.
    EXPECT_EQ(WithSystemReason("out.pgm: Disk full.", ENOSPC), "out.pgm: Disk full. (No space left on device)");
#endif
}

}  // namespace
}  // namespace tessary
