// The process-wide parts of the file services on POSIX: identities, standard
// streams found closed, waiting for a non-blocking stream, the file-size signal
// and the system's reasons.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/os_file.h"
#include "textio/process_setup.h"
#include "textio/text_file.h"

namespace tessary::detail {

bool IdentityOf(NativeHandle handle, FileIdentity& identity) noexcept {
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity) noexcept {
    struct stat info {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) return false;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

bool StandardHandle(int stream, NativeHandle& handle) noexcept {
    handle = stream;
    return true;
}

void WaitUntilReady(NativeHandle handle, bool forWriting) noexcept {
    pollfd request{handle, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    // Whatever poll answers, the caller's next attempt tells what the stream does.
    while (::poll(&request, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace tessary::detail

namespace tessary {

Bytes SystemErrorReason(int systemError) { return std::generic_category().message(systemError); }

void SecureStandardStreams() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as the lower ones are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
        detail::NoteAbsentStream(fd);
    }
}

bool StandardStreamIsTerminal(StandardStream stream) noexcept {
    const int fd = static_cast<int>(stream);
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

}  // namespace tessary
