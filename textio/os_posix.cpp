// The file services on POSIX, every system call the text layer makes there:
// opening with the sharing rule as an advisory lock, reading, writing, closing,
// identities, standard streams found closed, waiting for a non-blocking stream,
// the write signals, the end signals and their holding, and the system's
// reasons, with errno mapped to the codes the text layer reports.
#include "textio/detail/os_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/command_line.h"
#include "textio/detail/read_chunk.h"
#include "textio/detail/system_calls.h"
#include "textio/end_signal_hold.h"
#include "textio/process_setup.h"
#include "textio/scratch_file.h"
#include "textio/text_file.h"

namespace tessary::detail {
namespace {

// Codes of conditions the error table does not list, taken from the nearest
// Windows condition; anything else gets kOtherFailure.
constexpr int kInvalidParameter = 87;
constexpr int kBrokenPipe = 109;
constexpr int kDeviceIoError = 1117;
constexpr int kOtherFailure = 31;

std::atomic<bool> standardStreams{false};

std::string FolderOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// A deleted folder (the working folder, say) can still be asked about, but it
// has no links left and nothing can be created in it.
bool ParentFolderExists(const std::string& name) {
    struct stat info {};
    return ::stat(FolderOf(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_nlink > 0;
}

int CodeForErrno(int error, const std::string& name) {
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
            return io_code::kNameTooLong;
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

int CodeFromErrno(int error, const std::string& name) {
    const int code = CodeForErrno(error, name);
    NoteSystemError(error, code);
    return code;
}

bool HasNul(const std::string& name) { return name.find('\0') != std::string::npos; }

// Whether `folder` is this process's list of open descriptors (/proc/PID/fd, or
// that of one of its threads), where /dev/stdin, /dev/fd and /proc/self/fd lead.
bool IsDescriptorFolder(const std::string& folder) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
    if (!real) return false;
    const std::string_view path = real.get();
    const std::string process = "/proc/" + std::to_string(::getpid()) + "/";
    return path.starts_with(process) && path.ends_with("/fd") &&
           (path.size() == process.size() + 2 || path.substr(process.size()).starts_with("task/"));
}

// Whether the name reaches a standard stream that was closed at start, through
// the names the system gives the streams or a link to one: the null device in
// its place is no file of the run.
bool NamesAbsentStream(const std::string& name) {
    if (StandardStreamPresent(0) && StandardStreamPresent(1) && StandardStreamPresent(2)) return false;
    std::string path = name;
    // Links are followed one at a time, as the system would, but not the
    // descriptor's own link, which leads to the null device.
    for (int links = 0; links < 40; ++links) {
        const std::string folder = FolderOf(path);
        const std::string last = path.substr(path.find_last_of('/') + 1);
        if (last.size() == 1 && last[0] >= '0' && last[0] <= '2' && !StandardStreamPresent(last[0] - '0') &&
            IsDescriptorFolder(folder)) {
            return true;
        }
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
        const std::string link(target, static_cast<std::size_t>(length));
        path = link.starts_with('/') ? link : folder + "/" + link;
    }
    return false;
}

// Refuses an absent stream as its empty name is refused: no input (code 6), no
// output (code 105), its descriptor closed.
int AbsentStreamCode(int code) {
    NoteSystemError(EBADF, code);
    return code;
}

// From here on the descriptor is released on every way out.
std::unique_ptr<OsFile> Adopt(int fd, FileKind kind) { return std::make_unique<OsFile>(fd, kind, false); }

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

// open is variadic: called through a function of fixed arguments.
constinit SystemCalls systemCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::read,
    ::write,
    ::close,
};

bool StandardStreamsEnabled() noexcept { return standardStreams.load(std::memory_order_relaxed); }

OpenResult OpenForReading(const std::string& name) {
    if (HasNul(name)) return {nullptr, io_code::kInvalidName};
    if (NamesAbsentStream(name)) return {nullptr, AbsentStreamCode(io_code::kInvalidHandle)};
    int fd;
    // An opening interrupted by a signal is asked again, as reads and writes are.
    while ((fd = systemCalls.open(name.c_str(), O_RDONLY | O_CLOEXEC, 0)) < 0 && errno == EINTR) {
    }
    if (fd < 0) return {nullptr, CodeFromErrno(errno, name)};
    auto file = Adopt(fd, FileKind::Disk);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {nullptr, CodeFromErrno(errno, name)};
    // A folder opens for reading here, but it is no file to read.
    if (S_ISDIR(info.st_mode)) return {nullptr, io_code::kAccessDenied};
    // The kind of what was opened, not of the name: only a regular file is read
    // ahead, since a pipe, a device or a terminal behind any name may wait for
    // bytes that are not there yet. A block device reads as a character device.
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        file->SetKind(FileKind::Pipe);
    } else if (!S_ISREG(info.st_mode)) {
        file->SetKind(FileKind::CharDevice);
    }
    // Others may read the file while it is open, nobody may write it.
    if (S_ISREG(info.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        return {nullptr, CodeFromErrno(errno, name)};
    }
    // A standard stream of the process may be this very file.
    std::uint64_t claim = 0;
    if (const int code = ClaimIdentity(fd, false, false, claim)) return {nullptr, code};
    file->HoldClaim(claim);
    return {std::move(file), 0};
}

OpenResult OpenForWriting(const std::string& name) {
    if (HasNul(name)) return {nullptr, io_code::kInvalidName};
    if (NamesAbsentStream(name)) return {nullptr, AbsentStreamCode(io_code::kNotOpenForOutput)};
    struct stat existing {};
    // A file without any write permission is read-only, for every user.
    if (::stat(name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return {nullptr, io_code::kAccessDenied};
    }
    // Not truncated on opening: the lock must be held before the file is emptied,
    // so that a refused opening leaves an existing file as it was.
    int fd;
    while ((fd = systemCalls.open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666)) < 0 && errno == EINTR) {
    }
    if (fd < 0) return {nullptr, CodeFromErrno(errno, name)};
    auto file = Adopt(fd, FileKind::Disk);
    FileKind kind = FileKind::Disk;
    if (!KindOf(fd, kind)) return {nullptr, io_code::kNotOpenForOutput};
    file->SetKind(kind);
    const bool disk = kind == FileKind::Disk;
    if (disk && ::flock(fd, LOCK_EX | LOCK_NB) != 0) return {nullptr, CodeFromErrno(errno, name)};
    // A standard stream of the process may be this very file.
    std::uint64_t claim = 0;
    if (const int code = ClaimIdentity(fd, true, false, claim)) return {nullptr, code};
    file->HoldClaim(claim);
    if (disk && ::ftruncate(fd, 0) != 0) return {nullptr, CodeFromErrno(errno, name)};
    return {std::move(file), 0};
}

OpenResult OpenStandardInput() {
    std::uint64_t claim = 0;
    const bool present = StandardStreamsEnabled() && StandardStreamPresent(STDIN_FILENO);
    if (present) {
        if (const int code = ClaimIdentity(STDIN_FILENO, false, true, claim)) return {nullptr, code};
    }
    auto file = present ? std::make_unique<OsFile>(STDIN_FILENO, FileKind::Disk, true) : std::make_unique<OsFile>();
    file->HoldClaim(claim);
    return {std::move(file), 0};
}

OpenResult OpenStandardOutput() {
    FileKind kind{};
    if (!StandardStreamsEnabled() || !StandardStreamPresent(STDOUT_FILENO) || !KindOf(STDOUT_FILENO, kind)) {
        return {nullptr, io_code::kNotOpenForOutput};
    }
    auto file = std::make_unique<OsFile>(STDOUT_FILENO, kind, true);
    std::uint64_t claim = 0;
    if (const int code = ClaimIdentity(STDOUT_FILENO, true, true, claim)) return {nullptr, code};
    file->HoldClaim(claim);
    return {std::move(file), 0};
}

long ReadSome(OsFile& file, unsigned char* target, std::size_t maxBytes, int& code) {
    return file.Read(target, maxBytes, code, [&file](unsigned char* chunk, std::size_t size, int& failure) {
        ssize_t got;
        for (;;) {
            got = systemCalls.read(file.Handle(), chunk, size);
            if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
            // A non-blocking stream with nothing to read yet is waited for.
            if (errno != EINTR) WaitUntilReady(file.Handle(), false);
        }
        if (got >= 0) return static_cast<long>(got);
        // A broken pipe on a standard stream counts as its end.
        if (errno == EPIPE) return 0L;
        failure = CodeFromErrno(errno, {});
        return -1L;
    });
}

bool WriteNow(OsFile& file, const unsigned char* bytes, std::size_t count, int& code) {
    while (count > 0) {
        const ssize_t written = systemCalls.write(file.Handle(), bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                WaitUntilReady(file.Handle(), true);
                continue;
            }
            code = CodeFromErrno(errno, {});
            return false;
        }
        if (written == 0) {
            code = io_code::kDiskFull;
            NoteSystemError(ENOSPC, code);
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool StandardStreamToWrite(int stream, NativeHandle& handle, FileKind& kind) noexcept {
    if (stream < 0 || stream > 2) return false;
    // A kind it cannot tell is written all the same; the write tells what it does.
    KindOf(stream, kind);
    handle = stream;
    return true;
}

int OsFile::CloseOwnedHandle() noexcept {
    if (handle_ < 0 || standardStream_) return 0;
    const int fd = std::exchange(handle_, -1);
    // Never retried on EINTR: Linux releases the descriptor even when close
    // reports EINTR, and a second close could close a descriptor that another
    // thread has just been given.
    if (systemCalls.close(fd) != 0 && errno != EINTR) return CodeFromErrno(errno, {});
    return 0;
}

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

int ClosedStreamError() noexcept { return EBADF; }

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

namespace {

// The write end of the pipe that the end signals' handler writes to.
std::atomic<int> endSignalWriter{-1};

// Async-signal-safe: one write of the signal's number, errno left as it was.
extern "C" void NoteEndSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(endSignalWriter.load(std::memory_order_relaxed), &number, 1);
    errno = saved;
}

int OpenEndSignalPipe() noexcept {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    for (const int fd : ends) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    endSignalWriter.store(ends[1], std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = NoteEndSignal;
    ::sigemptyset(&action.sa_mask);
    // A run's reads and writes on other threads go on as if nothing came.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction before {};
        ::sigaction(signal, &action, &before);
        // Ignored at start (nohup, a background job): so it stays.
        if (before.sa_handler == SIG_IGN) ::sigaction(signal, &before, nullptr);
    }
    return ends[0];
}

}  // namespace

}  // namespace tessary::detail

namespace tessary {

int CatchEndSignals() noexcept {
    static const int reader = detail::OpenEndSignalPipe();
    return reader;
}

int TakeEndSignal() noexcept {
    const int reader = CatchEndSignals();
    unsigned char number = 0;
    if (reader < 0) return 0;
    ssize_t got = 0;
    while ((got = ::read(reader, &number, 1)) < 0 && errno == EINTR) {
    }
    return got == 1 ? number : 0;
}

namespace {

// The signals whose default action ends the process and that a user or the
// system sends to end it.
constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A process-directed signal goes to any thread that does not block it, and the
// run has threads of its own (reading ahead, compressing, the palette helper)
// that a thread's mask cannot reach once they are started: so the signals are
// caught by one handler for the whole process, which notes them, and not
// blocked.
std::mutex holdMutex;
int holdDepth = 0;                       // under holdMutex
struct sigaction holdBefore[std::size(kHeldSignals)];  // under holdMutex
bool holdCaught[std::size(kHeldSignals)];              // under holdMutex: ours in place of the default
std::atomic<unsigned> heldSignals{0};    // a bit for each signal noted
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Async-signal-safe: a lock-free atomic operation only.
extern "C" void NoteHeldSignal(int signal) {
    heldSignals.fetch_or(1u << static_cast<unsigned>(signal), std::memory_order_relaxed);
}

}  // namespace

EndSignalHold::EndSignalHold() noexcept {
    const std::lock_guard lock(holdMutex);
    if (holdDepth++ > 0) return;
    heldSignals.store(0, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = NoteHeldSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : kHeldSignals) ::sigaddset(&action.sa_mask, signal);
    // Reads and writes go on as if nothing came.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i) {
        holdCaught[i] = ::sigaction(kHeldSignals[i], &action, &holdBefore[i]) == 0;
        if (!holdCaught[i]) continue;
        const bool byDefault = holdBefore[i].sa_handler == SIG_DFL && (holdBefore[i].sa_flags & SA_SIGINFO) == 0;
        if (byDefault) continue;
        // Ignored, or a front end's own: left as it was. One that came in the
        // instant between is noted, and given to it when the hold ends.
        ::sigaction(kHeldSignals[i], &holdBefore[i], nullptr);
        holdCaught[i] = false;
    }
}

EndSignalHold::~EndSignalHold() {
    const std::lock_guard lock(holdMutex);
    if (--holdDepth > 0) return;
    for (std::size_t i = 0; i < std::size(kHeldSignals); ++i) {
        if (holdCaught[i]) ::sigaction(kHeldSignals[i], &holdBefore[i], nullptr);
    }
    const unsigned noted = heldSignals.exchange(0, std::memory_order_relaxed);
    if (noted == 0) return;
    // Raised again, now with the process's own action: by default that ends the
    // process by the signal. Raised on this thread, which then goes no further,
    // unless this thread blocks it: then sent to the process, for a thread that
    // takes it.
    sigset_t blocked;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    for (const int signal : kHeldSignals) {
        if ((noted & 1u << static_cast<unsigned>(signal)) == 0) continue;
        if (::sigismember(&blocked, signal) == 1) {
            ::kill(::getpid(), signal);
        } else {
            ::raise(signal);
        }
    }
}

void UseStandardStreams(bool enabled) noexcept {
    detail::standardStreams.store(enabled, std::memory_order_relaxed);
}

std::vector<Bytes> CommandLineArguments(int argc, char** argv) { return std::vector<Bytes>(argv, argv + argc); }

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

Bytes ProgramFolder() {
    // Linux names the program's file here; other systems leave the folder unknown.
    char path[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return {};
    const std::string_view file(path, static_cast<std::size_t>(length));
    const std::size_t slash = file.rfind('/');
    return slash == std::string_view::npos || slash == 0 ? Bytes() : Bytes(file.substr(0, slash));
}

PathKind KindOfPath(const std::string& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
    return S_ISREG(info.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

void IgnoreWriteSignals() noexcept {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

ScratchFile::ScratchFile() {
    const char* folder = std::getenv("TMPDIR");
    folder_ = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    // A file that never has a name: nothing is left behind, whatever ends the process.
    do {
        fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
#endif
    if (fd < 0) {
        // Named only until it is removed, an instant later.
        std::string name = folder_ + "/tessary-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) Fail(true);
    handle_ = fd;
}

ScratchFile::~ScratchFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void ScratchFile::Fail(bool writing) const {
    const int error = errno;
    throw EInOutError(detail::CodeFromErrno(error, folder_ + "/"), IoErrorSource{folder_, writing, error});
}

void ScratchFile::Write(std::uint64_t offset, const void* bytes, std::size_t count) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t done = ::pwrite(static_cast<int>(handle_), from, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = ENOSPC;
            Fail(true);
        }
        from += done;
        offset += static_cast<std::uint64_t>(done);
        count -= static_cast<std::size_t>(done);
    }
}

void ScratchFile::Read(std::uint64_t offset, void* bytes, std::size_t count) {
    auto* to = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t done = ::pread(static_cast<int>(handle_), to, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            Fail(false);
        }
        to += done;
        offset += static_cast<std::uint64_t>(done);
        count -= static_cast<std::size_t>(done);
    }
}

// Per-user settings are files here: the front end chooses their folder.
UserSettingsAside::UserSettingsAside() noexcept = default;
UserSettingsAside::~UserSettingsAside() = default;

}  // namespace tessary
