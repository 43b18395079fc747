// The process-wide parts of the file services: the write-out size, the identity
// registry behind the sharing rule, standard streams found closed, waiting for a
// non-blocking stream, and the file-size signal.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/os_file.h"
#include "textio/process_setup.h"
#include "textio/text_file.h"

namespace tessary::detail {
namespace {

std::atomic<std::size_t> writeOutSize{kTextBufferSize};
// Bit n set: descriptor n was closed at start and holds the null device now.
std::atomic<unsigned> absentStreams{0};

struct SystemError {
    int error = 0;
    int code = 0;
};
thread_local SystemError lastSystemError;

struct Claim {
    std::uint64_t id;
    dev_t device;
    ino_t inode;
    bool writing;
    bool standardStream;
};

std::mutex claimsMutex;
std::vector<Claim> claims;
std::uint64_t lastClaimId = 0;

int DescriptorOf(StandardStream stream) {
    switch (stream) {
        case StandardStream::Input: return STDIN_FILENO;
        case StandardStream::Output: return STDOUT_FILENO;
        case StandardStream::Error: return STDERR_FILENO;
    }
    return -1;
}

}  // namespace

int TakeSystemError(int code) noexcept {
    const SystemError last = std::exchange(lastSystemError, {});
    return last.code == code ? last.error : 0;
}

void NoteSystemError(int systemError, int code) noexcept { lastSystemError = {systemError, code}; }

std::size_t WriteOutSize() noexcept { return writeOutSize.load(std::memory_order_relaxed); }

int ClaimIdentity(int handle, bool writing, bool standardStream, std::uint64_t& claim) {
    claim = 0;
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) return 0;
    const std::lock_guard lock(claimsMutex);
    for (const Claim& other : claims) {
        if (other.device == info.st_dev && other.inode == info.st_ino &&
            (writing || other.writing || standardStream || other.standardStream)) {
            return io_code::kSharingViolation;
        }
    }
    claim = ++lastClaimId;
    claims.push_back({claim, info.st_dev, info.st_ino, writing, standardStream});
    return 0;
}

void ReleaseClaim(std::uint64_t claim) noexcept {
    if (claim == 0) return;
    const std::lock_guard lock(claimsMutex);
    std::erase_if(claims, [claim](const Claim& entry) { return entry.id == claim; });
}

void WaitUntilReady(int handle, bool forWriting) noexcept {
    pollfd request{handle, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    // Whatever poll answers, the caller's next attempt tells what the stream does.
    while (::poll(&request, 1, -1) < 0 && errno == EINTR) {
    }
}

bool StandardStreamPresent(int handle) noexcept {
    return handle < 0 || handle > 2 || (absentStreams.load(std::memory_order_relaxed) & (1u << handle)) == 0;
}

}  // namespace tessary::detail

namespace tessary {

void SetWriteOutSize(std::size_t bytes) noexcept {
    detail::writeOutSize.store(std::max(bytes, kTextBufferSize), std::memory_order_relaxed);
}

void SecureStandardStreams() noexcept {
    unsigned absent = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as the lower ones are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
        absent |= 1u << fd;
    }
    detail::absentStreams.fetch_or(absent, std::memory_order_relaxed);
}

bool StandardStreamPresent(StandardStream stream) noexcept {
    return detail::StandardStreamPresent(detail::DescriptorOf(stream));
}

bool StandardStreamIsTerminal(StandardStream stream) noexcept {
    const int fd = detail::DescriptorOf(stream);
    return detail::StandardStreamPresent(fd) && ::isatty(fd) == 1;
}

PathKind KindOfPath(const std::string& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
    return S_ISREG(info.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

void IgnoreFileSizeSignal() noexcept {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

StandardStreamHold::StandardStreamHold(StandardStream stream) noexcept {
    const int fd = detail::DescriptorOf(stream);
    if (!detail::StandardStreamPresent(fd)) return;
    try {
        detail::ClaimIdentity(fd, true, true, claim_);
    } catch (...) {
        claim_ = 0;  // without room to note it, the stream is simply not held
    }
}

StandardStreamHold::~StandardStreamHold() { detail::ReleaseClaim(claim_); }

}  // namespace tessary
