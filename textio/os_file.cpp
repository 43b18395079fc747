/*
 * Opens, reads, writes and closes files through POSIX calls and turns errno into the codes the
 * text layer reports. An opening yields a heap OsFile, which ReadSome or WriteAll then uses and
 * CloseFile must end, since it frees the object as well as the descriptor. The sharing rule is a
 * flock taken without waiting: shared for a reader, exclusive for a writer, and it binds only
 * programs that also use flock. Standard streams are handed out only after UseStandardStreams has
 * enabled them, and their descriptors stay open.
 */
#include "textio/os_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/command_line.h"
#include "textio/read_chunk.h"
#include "textio/text_file.h"

namespace tessary::detail {
namespace {

// Codes of conditions the error table does not list, taken from the nearest
// Windows condition; anything else gets kOtherFailure.
constexpr int kInvalidParameter = 87;
constexpr int kBrokenPipe = 109;
constexpr int kNameTooLong = 206;
constexpr int kDeviceIoError = 1117;
constexpr int kOtherFailure = 31;

// Off until UseStandardStreams turns it on. Relaxed order is enough, as the flag publishes no
// other data.
std::atomic<bool> standardStreams{false};

// Tells a missing file from a missing folder: "out/a.txt" checks "out", "/a.txt" checks "/", and
// "a.txt" has no folder to check.
bool ParentFolderExists(const std::string& name) {
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return true;  // the working folder
    const std::string parent = slash == 0 ? "/" : name.substr(0, slash);
    struct stat info {};
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The error comes in by value because the stat in ParentFolderExists may overwrite errno. The name
// matters only for ENOENT; calls on an open descriptor pass an empty one.
int CodeFromErrno(int error, const std::string& name) {
    switch (error) {
        case ENOENT:
            return ParentFolderExists(name) ? io_code::kFileNotFound : io_code::kPathNotFound;
        case ENOTDIR:
            return io_code::kPathNotFound;
        case EMFILE:
        case ENFILE:
            return io_code::kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return io_code::kAccessDenied;
        case EWOULDBLOCK:
        case ETXTBSY:
            return io_code::kSharingViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return io_code::kDiskFull;
        case ENAMETOOLONG:
            return kNameTooLong;
        case EINVAL:
            return kInvalidParameter;
        case EPIPE:
            return kBrokenPipe;
        case EIO:
            return kDeviceIoError;
        case EBADF:
            return io_code::kInvalidHandle;
        default:
            return kOtherFailure;
    }
}

// The system reads a name only up to its first NUL, so "a\0b" would open "a" instead of being
// refused.
bool HasNul(const std::string& name) { return name.find('\0') != std::string::npos; }

OsFile* Adopt(int fd, FileKind kind) {
    auto* file = new OsFile;
    file->fd = fd;
    file->kind = kind;
    return file;
}

// The code is worked out by the caller before this runs, so the close cannot disturb the errno it
// came from.
OpenResult Failure(int fd, int code) {
    if (fd >= 0) ::close(fd);
    return {nullptr, code};
}

// Disk file, pipe or character device; false for any other kind.
bool KindOf(int fd, FileKind& kind) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    if (S_ISREG(info.st_mode)) {
        kind = FileKind::Disk;
    } else if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        kind = FileKind::Pipe;
    } else if (S_ISCHR(info.st_mode)) {
        kind = FileKind::CharDevice;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool StandardStreamsEnabled() noexcept { return standardStreams.load(std::memory_order_relaxed); }

OpenResult OpenForReading(const std::string& name) {
    if (HasNul(name)) return {nullptr, io_code::kInvalidName};
    // Close-on-exec keeps a started program from inheriting the descriptor, and with it the lock,
    // which lasts while any copy is open.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {nullptr, CodeFromErrno(errno, name)};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return Failure(fd, CodeFromErrno(errno, name));
    // A folder opens for reading here, but it is no file to read.
    if (S_ISDIR(info.st_mode)) return Failure(fd, io_code::kAccessDenied);
    // Others may read the file while it is open, nobody may write it.
    if (S_ISREG(info.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        // A conflicting lock gives EWOULDBLOCK at once, reported as kSharingViolation.
        return Failure(fd, CodeFromErrno(errno, name));
    }
    return {Adopt(fd, FileKind::Disk), 0};
}

OpenResult OpenForWriting(const std::string& name) {
    if (HasNul(name)) return {nullptr, io_code::kInvalidName};
    struct stat existing {};
    // A file without any write permission is read-only, for every user.
    if (::stat(name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return {nullptr, io_code::kAccessDenied};
    }
    // Not truncated on opening: the lock must be held before the file is emptied,
    // so that a refused opening leaves an existing file as it was.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return {nullptr, CodeFromErrno(errno, name)};
    FileKind kind{};
    if (!KindOf(fd, kind)) return Failure(fd, io_code::kNotOpenForOutput);
    // Pipes and devices are neither locked nor emptied.
    if (kind == FileKind::Disk) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return Failure(fd, CodeFromErrno(errno, name));
        if (::ftruncate(fd, 0) != 0) return Failure(fd, CodeFromErrno(errno, name));
    }
    return {Adopt(fd, kind), 0};
}

// Reports code 0 even without a stream: missingStream then marks the absence and fd stays -1.
OpenResult OpenStandardInput() {
    auto* file = new OsFile;
    if (StandardStreamsEnabled()) {
        file->fd = STDIN_FILENO;
        file->standardStream = true;
    } else {
        file->missingStream = true;
    }
    return {file, 0};
}

OpenResult OpenStandardOutput() {
    FileKind kind{};
    if (!StandardStreamsEnabled() || !KindOf(STDOUT_FILENO, kind)) {
        return {nullptr, io_code::kNotOpenForOutput};
    }
    OsFile* file = Adopt(STDOUT_FILENO, kind);
    // Keeps CloseFile from closing the process's own output.
    file->standardStream = true;
    return {file, 0};
}

// The lambda is one system read: a byte count, 0 at the end, or -1 with failure set. A read
// interrupted by a signal is repeated.
long ReadSome(OsFile& file, unsigned char* target, std::size_t maxBytes, int& code) {
    return ReadThroughChunk(file, target, maxBytes, code, [&file](unsigned char* chunk, std::size_t size, int& failure) {
        ssize_t got;
        do {
            got = ::read(file.fd, chunk, size);
        } while (got < 0 && errno == EINTR);
        if (got >= 0) return static_cast<long>(got);
        // A broken pipe on a standard stream counts as its end.
        if (errno == EPIPE) return 0L;
        failure = CodeFromErrno(errno, {});
        return -1L;
    });
}

// A write may take only part: if 4 of 10 bytes go out, the loop goes on with the 6 that follow.
bool WriteAll(OsFile& file, const unsigned char* bytes, std::size_t count, int& code) {
    while (count > 0) {
        const ssize_t written = ::write(file.fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            code = CodeFromErrno(errno, {});
            return false;
        }
        // Without this stop, a write that takes nothing would repeat forever.
        if (written == 0) {
            code = io_code::kDiskFull;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

int CloseFile(OsFile* file) noexcept {
    int code = 0;
    // EINTR is no failure here, and close is not repeated: Linux has already released the
    // descriptor, whose number another thread may have been given.
    if (!file->standardStream && !file->missingStream && ::close(file->fd) != 0 && errno != EINTR) {
        code = CodeFromErrno(errno, {});
    }
    // Freed even when closing failed, so the pointer is dead whatever code comes back.
    delete file;
    return code;
}

}  // namespace tessary::detail

namespace tessary {
// The openings of standard streams read this flag when called, so set it before them.
void UseStandardStreams(bool enabled) noexcept {
    detail::standardStreams.store(enabled, std::memory_order_relaxed);
}

// The bytes are copied as the system passed them, program name included.
std::vector<Bytes> CommandLineArguments(int argc, char** argv) { return std::vector<Bytes>(argv, argv + argc); }
}  // namespace tessary
