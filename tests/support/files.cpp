/*
 * Builds the conditions the file and I/O tests need and takes them down again. ScratchDir makes a
 * folder under the system's temporary directory and deletes it with its contents at the end, while
 * free functions write, read and protect files by UTF-8 path through FsPath. The other classes
 * change something outside themselves, such as standard output, a process limit or a named pipe,
 * and undo it when destroyed, so their lifetime must enclose the code under test.
 */
#include "tests/support/files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

#include "textio/text_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessary::testing {

std::filesystem::path FsPath(const std::string& utf8) {
#ifdef _WIN32
    // A path made from plain char would be read in the active code page on Windows; char8_t says
    // that the bytes are UTF-8.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return utf8;  // bytes as they are
#endif
}

std::string Utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

ScratchDir::ScratchDir() {
    std::random_device seed;
    // Two draws fill the 64-bit seed, so test programs started together are unlikely to try the
    // same names.
    std::mt19937_64 names(static_cast<std::uint64_t>(seed()) << 32 | seed());
    const auto temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        root_ = temp / ("tessary-test-" + std::to_string(names() % 1000000000));
        // False means that the folder was there already, perhaps from another run: then the next
        // number is tried. Other failures throw at once.
        if (std::filesystem::create_directory(root_)) return;
    }
    throw std::runtime_error("no scratch folder could be made");
}

ScratchDir::~ScratchDir() {
    // A destructor must not throw for a file that cannot be removed, so errors are collected here
    // and dropped.
    std::error_code ignored;
    // Make read-only fixtures removable again.
    for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(root_, ignored);
}

std::string ThreeHundredBytePath(const ScratchDir& dir) {
    // With a root of 30 bytes, the separator and 69 letters make a folder path of 100 bytes; one
    // more separator and 199 letters make 300. The root may have at most 99 bytes, as the
    // subtraction is unsigned.
    const std::string folder = dir.Path(std::string(99 - dir.Root().string().size(), 'd'));
    std::filesystem::create_directories(folder);
    return folder + "/" + std::string(199, 'b');
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Binary, so that Windows does not turn LF into CR LF and the file holds exactly the given
    // bytes.
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeReadOnly(const std::string& path) {
    using std::filesystem::perms;
    // Removes just the write bits and leaves the others, so the file can still be read.
    // ScratchDir's destructor gives the owner's rights back before deleting.
    std::filesystem::permissions(FsPath(path), perms::owner_write | perms::group_write | perms::others_write,
                                 std::filesystem::perm_options::remove);
}

int OpenDescriptorCount() {
    int count = 0;
#ifdef _WIN32
    // Handle values are small multiples of 4 in a small process; asking each one
    // also counts under Wine, whose GetProcessHandleCount answers 0. Only files
    // count: the runtime makes handles for its locks the first time it needs
    // them, and keeps them.
    for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
        const auto handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        // The first call fails for a value that is no open handle; the second sorts out events,
        // threads and other handles that are not files. Pipes and consoles still count.
        if (GetHandleInformation(handle, &flags) && GetFileType(handle) != FILE_TYPE_UNKNOWN) ++count;
    }
#else
    // The iterator's own descriptor is open during the walk and is counted too. Compare two
    // results of this function rather than one result with a fixed number.
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
#endif
    return count;
}

#ifdef _WIN32
FailingOutput::FailingOutput() : code_(232) {
    HANDLE reader = nullptr, writer = nullptr;
    if (!CreatePipe(&reader, &writer, nullptr, 0)) throw std::runtime_error("no pipe");
    // With the reading end gone before anything is written, each write to the other end fails.
    CloseHandle(reader);
    writer_ = writer;
    savedOutput_ = GetStdHandle(STD_OUTPUT_HANDLE);
    // Must come before the standard streams are switched on, so that output goes to the pipe from
    // the start.
    SetStdHandle(STD_OUTPUT_HANDLE, writer);
    UseStandardStreams(true);
}

FailingOutput::~FailingOutput() {
    UseStandardStreams(false);
    // The old handle goes back before the pipe is closed, so standard output does not name a
    // closed handle in between.
    SetStdHandle(STD_OUTPUT_HANDLE, savedOutput_);
    CloseHandle(writer_);
}
#else
FailingOutput::FailingOutput() : path_("/dev/full"), code_(112) {}
FailingOutput::~FailingOutput() = default;
#endif

#ifndef _WIN32
// The caller owns the returned descriptor and must close it. On failure terminalPath is left as it
// was.
int OpenPseudoTerminal(std::string& terminalPath) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return -1;
    // The terminal side cannot be opened until access is granted and the lock is taken off.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return -1;
    }
    terminalPath = ::ptsname(master);
    return master;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The signal is ignored before the limit is lowered: by default SIGXFSZ ends the process.
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0 || ::sigaction(SIGXFSZ, &ignore, &savedAction_) != 0) {
        throw std::runtime_error("cannot limit the file size");
    }
    rlimit limit = saved_;
    // Lowers the soft limit alone. The hard one stays, so Lift can raise the soft one again
    // without privileges.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    // A constructor that throws gets no destructor call, so the signal's old action is restored
    // here.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
        throw std::runtime_error("cannot limit the file size");
    }
}

void FileSizeLimit::Lift() {
    // The destructor calls this again after an early Lift; the second call must not overwrite
    // limits set since.
    if (lifted_) return;
    lifted_ = true;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &savedAction_, nullptr);
}
#endif

#ifdef _WIN32
StalledPipe::StalledPipe(std::string first) : first_(std::move(first)) {
    static int count = 0;
    path_ = "\\\\.\\pipe\\tessary-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
    // Manual reset: once set it stays set, so the server thread sees it in whichever of its two
    // waits comes next.
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Set once the first instance of the pipe is there: a reader that opened it
    // sooner would find no such file, and the run would fail instead of stalling.
    const HANDLE listening = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::wstring wide(path_.begin(), path_.end());
    server_ = std::thread([this, wide, listening] {
        const HANDLE connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The constructor closes the event once it is set: it is set only once.
        bool announced = false;
        // Each round offers one instance of the pipe and serves one client, then offers the next.
        for (;;) {
            const HANDLE pipe = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                                 PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
                                                 nullptr);
            // Announced even when the pipe could not be made, or the constructor would wait
            // forever.
            if (!std::exchange(announced, true)) SetEvent(listening);
            if (pipe == INVALID_HANDLE_VALUE) break;
            OVERLAPPED overlapped{};
            overlapped.hEvent = connected;
            ResetEvent(connected);
            // A client may connect between the creation of the pipe and this call; that is
            // reported as an error but counts as connected.
            bool ready = ConnectNamedPipe(pipe, &overlapped) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
            if (!ready && GetLastError() == ERROR_IO_PENDING) {
                const HANDLE events[] = {connected, stop_};
                // If both events are set, the lower index is returned, so a client that has just
                // connected is still served.
                if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
                    DWORD unused = 0;
                    ready = GetOverlappedResult(pipe, &overlapped, &unused, FALSE) != 0;
                } else {
                    CancelIo(pipe);
                    DWORD unused = 0;
                    // Waits for the cancelled operation to end, because the system may write to
                    // the local structure until then.
                    GetOverlappedResult(pipe, &overlapped, &unused, TRUE);
                }
            }
            if (!ready) {
                CloseHandle(pipe);
                if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) break;
                continue;
            }
            // Small enough for the pipe's buffer: the write does not wait for a read.
            OVERLAPPED writing{};
            writing.hEvent = connected;
            ResetEvent(connected);
            DWORD written = 0;
            if (WriteFile(pipe, first_.data(), static_cast<DWORD>(first_.size()), nullptr, &writing) == 0 &&
                GetLastError() == ERROR_IO_PENDING) {
                GetOverlappedResult(pipe, &writing, &written, TRUE);
            }
            readers_.push_back(pipe);
        }
        CloseHandle(connected);
    });
    WaitForSingleObject(listening, INFINITE);
    CloseHandle(listening);
}

void StalledPipe::Finish(const std::string& rest) {
    if (stop_ == nullptr) return;
    SetEvent(stop_);
    // After the join no other thread touches readers_, which is why it needs no lock.
    server_.join();
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (void* reader : readers_) {
        OVERLAPPED writing{};
        writing.hEvent = done;
        ResetEvent(done);
        DWORD written = 0;
        // Empty text skips the write, and the reader just meets the end. Text larger than the
        // buffer waits until the reader takes it.
        if (!rest.empty() && WriteFile(reader, rest.data(), static_cast<DWORD>(rest.size()), nullptr, &writing) == 0 &&
            GetLastError() == ERROR_IO_PENDING) {
            GetOverlappedResult(reader, &writing, &written, TRUE);
        }
        // Closed, not disconnected: what the reader has not read yet stays for it.
        CloseHandle(reader);
    }
    readers_.clear();
    CloseHandle(done);
    CloseHandle(stop_);
    stop_ = nullptr;
}
#endif

}  // namespace tessary::testing
