// The file layer against a system that misbehaves, through its system-call
// table: reads and writes that move a few bytes at a time or are interrupted, a
// read or write that fails, a write of nothing, a close that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/files.h"
#include "tests/support/pending_io.h"
#include "tests/support/system_call_override.h"
#include "textio/detail/system_calls.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;
using testing::SystemCallOverride;
using testing::WriteBytes;

// What the replaced calls do, set by each test.
struct Misbehaviour {
    std::size_t piece = 0;  // the most bytes one read or write moves
    int error = 0;          // the system's error number for a call that fails
    int calls = 0;
};
Misbehaviour misbehaviour;

// Stand-ins for the system's calls. A piece call fails with the error (when one
// is set) on every other call and moves at most a piece on the others. A
// failing call fails on the first call only, so that a layer that tried again
// would succeed instead of waiting for ever: a write then writes nothing when no
// error is set, a close releases the file and then reports the error.
#ifdef _WIN32
BOOL PieceRead(HANDLE handle, void* buffer, DWORD size, DWORD* got, OVERLAPPED* overlapped) {
    ++misbehaviour.calls;
    return ReadFile(handle, buffer, std::min(size, static_cast<DWORD>(misbehaviour.piece)), got, overlapped);
}
BOOL PieceWrite(HANDLE handle, const void* bytes, DWORD count, DWORD* written, OVERLAPPED* overlapped) {
    ++misbehaviour.calls;
    return WriteFile(handle, bytes, std::min(count, static_cast<DWORD>(misbehaviour.piece)), written, overlapped);
}
BOOL FailingRead(HANDLE handle, void* buffer, DWORD size, DWORD* got, OVERLAPPED* overlapped) {
    if (misbehaviour.calls++ > 0) return ReadFile(handle, buffer, size, got, overlapped);
    *got = 0;
    SetLastError(static_cast<DWORD>(misbehaviour.error));
    return FALSE;
}
BOOL FailingWrite(HANDLE handle, const void* bytes, DWORD count, DWORD* written, OVERLAPPED* overlapped) {
    if (misbehaviour.calls++ > 0) return WriteFile(handle, bytes, count, written, overlapped);
    *written = 0;
    if (misbehaviour.error == 0) return TRUE;
    SetLastError(static_cast<DWORD>(misbehaviour.error));
    return FALSE;
}
BOOL FailingClose(HANDLE handle) {
    if (misbehaviour.calls++ > 0) return CloseHandle(handle);
    CloseHandle(handle);
    SetLastError(static_cast<DWORD>(misbehaviour.error));
    return FALSE;
}
BOOL ReadFailingAt(HANDLE handle, void* buffer, DWORD size, DWORD* got, OVERLAPPED* overlapped);
#else
ssize_t ReadFailingAt(int fd, void* buffer, size_t size);
ssize_t PieceRead(int fd, void* buffer, size_t size) {
    if (misbehaviour.calls++ % 2 == 0 && misbehaviour.error != 0) {
        errno = misbehaviour.error;
        return -1;
    }
    return ::read(fd, buffer, std::min(size, misbehaviour.piece));
}
ssize_t PieceWrite(int fd, const void* bytes, size_t count) {
    if (misbehaviour.calls++ % 2 == 0 && misbehaviour.error != 0) {
        errno = misbehaviour.error;
        return -1;
    }
    return ::write(fd, bytes, std::min(count, misbehaviour.piece));
}
ssize_t FailingRead(int fd, void* buffer, size_t size) {
    if (misbehaviour.calls++ > 0) return ::read(fd, buffer, size);
    errno = misbehaviour.error;
    return -1;
}
ssize_t FailingWrite(int fd, const void* bytes, size_t count) {
    if (misbehaviour.calls++ > 0) return ::write(fd, bytes, count);
    if (misbehaviour.error == 0) return 0;
    errno = misbehaviour.error;
    return -1;
}
int FailingClose(int fd) {
    if (misbehaviour.calls++ > 0) return ::close(fd);
    ::close(fd);  // Linux releases the descriptor whatever close reports
    errno = misbehaviour.error;
    return -1;
}
#endif

// Fails the read numbered readToFail (from 0), whichever thread makes it, and
// only that one.
std::atomic<int> readCalls{0};
int readToFail = -1;
#ifdef _WIN32
BOOL ReadFailingAt(HANDLE handle, void* buffer, DWORD size, DWORD* got, OVERLAPPED* overlapped) {
    if (readCalls++ != readToFail) return ReadFile(handle, buffer, size, got, overlapped);
    *got = 0;
    SetLastError(static_cast<DWORD>(misbehaviour.error));
    return FALSE;
}
#else
ssize_t ReadFailingAt(int fd, void* buffer, size_t size) {
    if (readCalls++ != readToFail) return ::read(fd, buffer, size);
    errno = misbehaviour.error;
    return -1;
}
#endif

// A failure as each system reports it: its own error number, and the code the
// text layer records for it.
struct Failure {
    int systemError;
    int code;
};
#ifdef _WIN32
constexpr Failure kReadFault = {ERROR_READ_FAULT, ERROR_READ_FAULT};
constexpr Failure kWriteFault = {ERROR_WRITE_FAULT, ERROR_WRITE_FAULT};
constexpr Failure kNoRoom = {ERROR_DISK_FULL, io_code::kDiskFull};
#else
constexpr Failure kReadFault = {EIO, 1117};
constexpr Failure kWriteFault = {EIO, 1117};
constexpr Failure kNoRoom = {ENOSPC, io_code::kDiskFull};
#endif

// Numbers and lines that cross the edges of every piece and of the text buffer.
std::string NumberLines() {
    std::string text;
    for (int i = 0; i < 60; ++i) text += std::to_string(i * 37) + " " + std::to_string(i) + "\r\n";
    return text + "last line";
}

// How the replaced reads and writes move the bytes.
constexpr struct {
    const char* what;
    std::size_t piece;
    int error;
} kPieceCases[] = {
    {"a byte a call", 1, 0},
    {"seven bytes a call", 7, 0},
#ifndef _WIN32
    // Windows has no interrupted calls.
    {"interrupted before every call", 7, EINTR},
    {"not ready before every call", 7, EAGAIN},
#endif
};

class SystemCallSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        DiscardPendingIo();
        misbehaviour = {};
    }
    void TearDown() override { EXPECT_EQ(PendingIoCode(), 0) << "a test left a code pending"; }

    // The pending error as CheckIo raises it, with the file it names.
    static void ExpectPending(const Failure& failure, const std::string& path, bool writing) {
        try {
            CheckIo();
            ADD_FAILURE() << "nothing pending, expected code " << failure.code;
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Code(), failure.code);
            EXPECT_EQ(error.Source().systemError, failure.systemError);
            EXPECT_EQ(error.Source().fileName, path);
            EXPECT_EQ(error.Source().writing, writing);
        }
    }

    ScratchDir dir;
};

TEST_F(SystemCallSeamTest, ReadsInPiecesAndInterruptedReadsLoseNothing) {
    const std::string path = dir.Path("in.txt");
    const std::string text = NumberLines();
    WriteBytes(path, text);
    for (const auto& c : kPieceCases) {
        SCOPED_TRACE(c.what);
        misbehaviour = {c.piece, c.error};
        const SystemCallOverride read(detail::systemCalls.read, PieceRead);
        TextFile file;
        file.Bind(path);
        file.OpenRead();
        for (int i = 0; i < 60; ++i) {
            ASSERT_EQ(file.ReadInteger(), i * 37);
            ASSERT_EQ(file.ReadInteger(), i);
            file.SkipLine();
        }
        EXPECT_EQ(file.ReadLine(), "last line");
        EXPECT_EQ(PendingIoCode(), 0);
        EXPECT_GT(static_cast<std::size_t>(misbehaviour.calls), text.size() / c.piece);
        file.CloseText();
    }
}

// Nothing is read and the end is not reached: the next read asks the system again.
TEST_F(SystemCallSeamTest, AFailedReadIsRecordedAndTheNextReadAsksAgain) {
    const std::string path = dir.Path("in.txt");
    WriteBytes(path, "first\r\nsecond");
    misbehaviour.error = kReadFault.systemError;
    const SystemCallOverride read(detail::systemCalls.read, FailingRead);
    TextFile file;
    file.Bind(path);
    file.OpenRead();
    EXPECT_EQ(file.ReadLine(), "");
    ExpectPending(kReadFault, path, false);
    EXPECT_EQ(file.ReadLine(), "first");
    file.SkipLine();
    EXPECT_EQ(file.ReadLine(), "second");
    file.CloseText();
    EXPECT_EQ(PendingIoCode(), 0);
}

// A large file is read ahead on another thread: a read that fails there is met
// where the reading gets to it, with its code, its system's number and its file,
// and the next read asks again from the same place, as when read in turn.
TEST_F(SystemCallSeamTest, AFailedReadAheadIsMetWhereTheReadingGetsToItAndAskedAgain) {
    constexpr std::size_t kChunk = 65536;
    constexpr int kFailingRead = 24;  // well past the first megabyte
    const std::string path = dir.Path("large.txt");
    std::string text;
    for (int i = 0; text.size() < 40 * kChunk; ++i) text += std::to_string(i) + " numbered line\r\n";
    WriteBytes(path, text);
    misbehaviour.error = kReadFault.systemError;
    readCalls = 0;
    readToFail = kFailingRead;
    const SystemCallOverride read(detail::systemCalls.read, ReadFailingAt);
    TextFile file;
    file.Bind(path);
    file.OpenRead();
    std::string reread;
    std::size_t failedAt = 0;
    int failures = 0;
    while (reread.size() < text.size()) {
        reread += file.ReadLine();
        if (PendingIoCode() != 0) {
            ++failures;
            failedAt = reread.size();
            ExpectPending(kReadFault, path, false);
            continue;  // the line goes on
        }
        reread += "\r\n";
        file.SkipLine();
    }
    file.CloseText();
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(failedAt, kFailingRead * kChunk);
    EXPECT_TRUE(reread == text) << "from byte " << std::mismatch(reread.begin(), reread.end(), text.begin()).first - reread.begin();
}

TEST_F(SystemCallSeamTest, WritesInPiecesAndInterruptedWritesLoseNothing) {
    const std::string path = dir.Path("out.txt");
    const std::string text = NumberLines();
    for (const auto& c : kPieceCases) {
        SCOPED_TRACE(c.what);
        misbehaviour = {c.piece, c.error};
        {
            const SystemCallOverride write(detail::systemCalls.write, PieceWrite);
            TextFile file;
            file.Bind(path);
            file.OpenWrite();
            file.WriteText(text);
            file.WriteLineEnd();
            file.CloseText();
            EXPECT_EQ(PendingIoCode(), 0);
            EXPECT_GT(static_cast<std::size_t>(misbehaviour.calls), text.size() / c.piece);
        }
        EXPECT_EQ(ReadBytes(path), text + "\r\n");
    }
}

// The block of the failed write is lost, once: it is neither tried again nor
// written later, and what follows is written as usual.
TEST_F(SystemCallSeamTest, AFailedWriteOrAWriteOfNothingIsRecordedAndLosesItsBlock) {
    const struct {
        const char* what;
        int error;  // 0: the write succeeds without writing anything
        Failure failure;
    } cases[] = {
        {"writes nothing", 0, kNoRoom},
        {"fails", kWriteFault.systemError, kWriteFault},
        {"fails for want of room", kNoRoom.systemError, kNoRoom},
    };
    const std::string path = dir.Path("out.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        misbehaviour = {0, c.error};
        {
            const SystemCallOverride write(detail::systemCalls.write, FailingWrite);
            TextFile file;
            file.Bind(path);
            file.OpenWrite();
            file.WriteText(std::string(kTextBufferSize, 'a'));
            EXPECT_EQ(misbehaviour.calls, 1);
            ExpectPending(c.failure, path, true);
            file.WriteText("kept");
            file.CloseText();
            EXPECT_EQ(file.GetState(), TextFile::State::Closed);
        }
        EXPECT_EQ(ReadBytes(path), "kept");
    }
}

// The file is released either way; the close is never tried again.
TEST_F(SystemCallSeamTest, AFailingCloseIsRecordedAndTheFileIsClosed) {
    const struct {
        const char* what;
        int error;
        Failure failure;  // code 0: none is recorded
    } cases[] = {
        {"a device error", kWriteFault.systemError, kWriteFault},
        {"no room for what the system held back", kNoRoom.systemError, kNoRoom},
#ifndef _WIN32
        // Linux has released the descriptor when close is interrupted.
        {"interrupted", EINTR, {0, 0}},
#endif
    };
    const std::string path = dir.Path("file.txt");
    for (const auto& c : cases) {
        for (const bool writing : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (writing ? ", writing" : ", reading"));
            WriteBytes(path, "old");
            misbehaviour = {0, c.error};
            {
                const SystemCallOverride close(detail::systemCalls.close, FailingClose);
                TextFile file;
                file.Bind(path);
                if (writing) {
                    file.OpenWrite();
                    file.WriteText("new");
                } else {
                    file.OpenRead();
                    EXPECT_EQ(file.ReadLine(), "old");
                }
                ASSERT_EQ(PendingIoCode(), 0);
                file.CloseText();
                EXPECT_EQ(file.GetState(), TextFile::State::Closed);
                EXPECT_EQ(misbehaviour.calls, 1);
                if (c.failure.code != 0) ExpectPending(c.failure, path, writing);
                EXPECT_EQ(PendingIoCode(), 0);
            }
            EXPECT_EQ(ReadBytes(path), writing ? "new" : "old");
        }
    }
}

// Reads made on another thread than the test's: the read-ahead's.
std::atomic<int> readsElsewhere{0};
std::thread::id testThread;
#ifdef _WIN32
BOOL CountingRead(HANDLE handle, void* buffer, DWORD size, DWORD* got, OVERLAPPED* overlapped) {
    if (std::this_thread::get_id() != testThread) ++readsElsewhere;
    return ReadFile(handle, buffer, size, got, overlapped);
}
#else
ssize_t CountingRead(int fd, void* buffer, size_t size) {
    if (std::this_thread::get_id() != testThread) ++readsElsewhere;
    return ::read(fd, buffer, size);
}
// Fails the first opening as a signal does, then opens.
int OpenAfterASignal(const char* path, int flags, mode_t mode) {
    if (misbehaviour.calls++ == 0) {
        errno = EINTR;
        return -1;
    }
    return ::open(path, flags, mode);
}
#endif

// Reads a file of `size` bytes by name through the text layer, in the blocks a
// decoder asks for; how many of its reads the read-ahead made.
int ReadsAheadOf(const std::string& path, std::size_t size) {
    readsElsewhere = 0;
    testThread = std::this_thread::get_id();
    const SystemCallOverride read(detail::systemCalls.read, CountingRead);
    TextFile file;
    file.Bind(path);
    file.OpenRead();
    std::string block(4096, '\0');
    for (std::size_t done = 0; done < size;) {
        const std::size_t got = file.ReadBlock(reinterpret_cast<unsigned char*>(block.data()), block.size());
        EXPECT_GT(got, 0u);
        if (got == 0) break;
        done += got;
    }
    file.CloseText();
    EXPECT_EQ(PendingIoCode(), 0);
    return readsElsewhere;
}

// Only a regular file is read ahead: what was opened is asked its kind, whatever
// its name. A pipe read ahead would wait for its writer to close before the file
// could be let go, and a device's bytes are read when they are wanted.
TEST_F(SystemCallSeamTest, OnlyARegularFileIsReadAheadWhateverItsName) {
    constexpr std::size_t kSize = 3 << 20;  // well past the chunks read before the read-ahead starts
    const std::string path = dir.Path("large.bin");
    WriteBytes(path, std::string(kSize, 'x'));
    EXPECT_GT(ReadsAheadOf(path, kSize), 0) << "a regular file";
#ifndef _WIN32
    EXPECT_EQ(ReadsAheadOf("/dev/zero", kSize), 0) << "a character device";
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer closes when it has written all: a read-ahead that waited would
    // still end, and be counted.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const std::string bytes(kSize, 'y');
        for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
            const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
        }
        if (fd >= 0) ::close(fd);
    });
    EXPECT_EQ(ReadsAheadOf(fifo, kSize), 0) << "a named pipe";
    writer.join();
#endif
}

#ifndef _WIN32
// Windows has no interrupted calls.
TEST_F(SystemCallSeamTest, AnOpeningInterruptedByASignalIsAskedAgain) {
    const std::string path = dir.Path("file.txt");
    WriteBytes(path, "old");
    const SystemCallOverride open(detail::systemCalls.open, OpenAfterASignal);
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "writing" : "reading");
        misbehaviour = {};
        TextFile file;
        file.Bind(path);
        if (writing) {
            file.OpenWrite();
            file.WriteText("new");
        } else {
            file.OpenRead();
            EXPECT_EQ(file.ReadLine(), "old");
        }
        EXPECT_EQ(PendingIoCode(), 0);
        EXPECT_EQ(misbehaviour.calls, 2);
        file.CloseText();
    }
    EXPECT_EQ(ReadBytes(path), "new");
}
#endif

}  // namespace
}  // namespace tessary
