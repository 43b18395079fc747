// The file services on Windows: the system's own calls, its share modes for the
// sharing rule and its error codes as they are, which are the codes the text
// layer reports. Paths are UTF-8 up to here and UTF-16 beyond.
#include "textio/detail/os_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "textio/command_line.h"
#include "textio/process_setup.h"
#include "textio/scratch_file.h"
#include "textio/detail/read_chunk.h"
#include "textio/detail/system_calls.h"
#include "textio/end_signal_hold.h"
#include "textio/text_file.h"

namespace tessary::detail {
namespace {

std::atomic<bool> standardStreams{false};

constexpr DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

HANDLE HandleOf(const OsFile& file) { return static_cast<HANDLE>(file.Handle()); }

// The system's code as it is: it is the code the text layer reports.
int CodeFromLastError() {
    const int code = static_cast<int>(GetLastError());
    NoteSystemError(code, code);
    return code;
}

// Bytes that are no UTF-8, or a NUL, make no name the system could be asked for.
bool ToWide(const std::string& utf8, std::wstring& wide) {
    if (utf8.empty() || utf8.find('\0') != std::string::npos) return false;
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return true;
}

Bytes ToUtf8(const wchar_t* wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return {};
    Bytes utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();  // the terminating NUL
    return utf8;
}

// From here on the handle is released on every way out.
std::unique_ptr<OsFile> Adopt(HANDLE handle) { return std::make_unique<OsFile>(handle, FileKind::Disk, false); }

// Disk file, pipe or character device; false for a kind the system cannot tell.
bool KindOf(HANDLE handle, FileKind& kind) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            kind = FileKind::Disk;
            return true;
        case FILE_TYPE_PIPE:
            kind = FileKind::Pipe;
            return true;
        case FILE_TYPE_CHAR:
            kind = FileKind::CharDevice;
            return true;
        default:
            return false;
    }
}

// Others may read the file while it is open, nobody may write it: the share
// mode is the sharing rule, among this process's openings and everyone else's.
// The handle, or null with the system's code.
HANDLE OpenByName(const std::string& name, DWORD access, DWORD disposition, int& code) {
    std::wstring path;
    if (!ToWide(name, path)) {
        code = io_code::kInvalidName;
        return nullptr;
    }
    const HANDLE handle =
        systemCalls.open(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    code = CodeFromLastError();
    return nullptr;
}

// A handle the system can use: not null, not the invalid value, not closed.
bool Usable(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// A pipe set not to wait (PIPE_NOWAIT), whose reads and writes return at once.
bool IsNonBlockingPipe(const OsFile& file) {
    DWORD state = 0;
    return file.Kind() == FileKind::Pipe &&
           GetNamedPipeHandleStateW(HandleOf(file), &state, nullptr, nullptr, nullptr, nullptr, 0) &&
           (state & PIPE_NOWAIT) != 0;
}

// The system refuses to write a read-only file even for an administrator;
// asked here too, for systems that let one through (Wine run as root).
bool IsReadOnlyFile(const std::string& name) {
    std::wstring path;
    if (!ToWide(name, path)) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Through functions of the table's types: the system's own are imported from
// its libraries, whose addresses are known only once the program is loaded.
constinit SystemCalls systemCalls = {
    [](const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
       DWORD attributes, HANDLE templateFile) {
        return CreateFileW(path, access, share, security, disposition, attributes, templateFile);
    },
    [](HANDLE handle, void* buffer, DWORD size, DWORD* got, OVERLAPPED* overlapped) {
        return ReadFile(handle, buffer, size, got, overlapped);
    },
    [](HANDLE handle, const void* bytes, DWORD count, DWORD* written, OVERLAPPED* overlapped) {
        return WriteFile(handle, bytes, count, written, overlapped);
    },
    [](HANDLE handle) { return CloseHandle(handle); },
};

bool StandardStreamsEnabled() noexcept { return standardStreams.load(std::memory_order_relaxed); }

OpenResult OpenForReading(const std::string& name) {
    int code = 0;
    const HANDLE handle = OpenByName(name, GENERIC_READ, OPEN_EXISTING, code);
    if (handle == nullptr) return {nullptr, code};
    auto file = Adopt(handle);
    // The kind of what was opened decides: only a disk file is read ahead, and a
    // kind the system cannot tell reads as a device, as it goes.
    FileKind kind = FileKind::Disk;
    file->SetKind(KindOf(handle, kind) ? kind : FileKind::CharDevice);
    // A standard stream of the process may be this very file.
    std::uint64_t claim = 0;
    if (const int refused = ClaimIdentity(handle, false, false, claim)) return {nullptr, refused};
    file->HoldClaim(claim);
    return {std::move(file), 0};
}

OpenResult OpenForWriting(const std::string& name) {
    if (IsReadOnlyFile(name)) return {nullptr, io_code::kAccessDenied};
    int code = 0;
    // Not emptied on opening: a standard stream of the process may be this very
    // file, and a refused opening leaves an existing file as it was.
    const HANDLE handle = OpenByName(name, GENERIC_WRITE, OPEN_ALWAYS, code);
    if (handle == nullptr) return {nullptr, code};
    auto file = Adopt(handle);
    FileKind kind = FileKind::Disk;
    if (!KindOf(handle, kind)) return {nullptr, io_code::kNotOpenForOutput};
    file->SetKind(kind);
    std::uint64_t claim = 0;
    if (const int refused = ClaimIdentity(handle, true, false, claim)) return {nullptr, refused};
    file->HoldClaim(claim);
    if (kind == FileKind::Disk && !SetEndOfFile(handle)) return {nullptr, CodeFromLastError()};
    return {std::move(file), 0};
}

OpenResult OpenStandardInput() {
    HANDLE handle = nullptr;
    const bool present = StandardStreamsEnabled() && StandardStreamPresent(0) && StandardHandle(0, handle);
    if (!present) return {std::make_unique<OsFile>(), 0};
    FileKind kind = FileKind::Disk;
    KindOf(handle, kind);  // a kind the system cannot tell reads as a disk file
    auto file = std::make_unique<OsFile>(handle, kind, true);
    std::uint64_t claim = 0;
    if (const int code = ClaimIdentity(handle, false, true, claim)) return {nullptr, code};
    file->HoldClaim(claim);
    return {std::move(file), 0};
}

OpenResult OpenStandardOutput() {
    HANDLE handle = nullptr;
    FileKind kind{};
    if (!StandardStreamsEnabled() || !StandardStreamPresent(1) || !StandardHandle(1, handle) || !KindOf(handle, kind)) {
        return {nullptr, io_code::kNotOpenForOutput};
    }
    auto file = std::make_unique<OsFile>(handle, kind, true);
    std::uint64_t claim = 0;
    if (const int code = ClaimIdentity(handle, true, true, claim)) return {nullptr, code};
    file->HoldClaim(claim);
    return {std::move(file), 0};
}

long ReadSome(OsFile& file, unsigned char* target, std::size_t maxBytes, int& code) {
    return file.Read(target, maxBytes, code, [&file](unsigned char* chunk, std::size_t size, int& failure) {
        for (;;) {
            DWORD got = 0;
            if (systemCalls.read(HandleOf(file), chunk, static_cast<DWORD>(size), &got, nullptr)) return static_cast<long>(got);
            const DWORD error = GetLastError();
            // A pipe whose writer has gone has ended.
            if (error == ERROR_BROKEN_PIPE) return 0L;
            // A pipe that does not wait has nothing to read yet: waited for.
            if (error == ERROR_NO_DATA && IsNonBlockingPipe(file)) {
                WaitUntilReady(file.Handle(), false);
                continue;
            }
            SetLastError(error);
            failure = CodeFromLastError();
            return -1L;
        }
    });
}

bool WriteNow(OsFile& file, const unsigned char* bytes, std::size_t count, int& code) {
    while (count > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, DWORD{1} << 30));
        DWORD written = 0;
        if (!systemCalls.write(HandleOf(file), bytes, piece, &written, nullptr)) {
            code = CodeFromLastError();
            return false;
        }
        if (written == 0) {
            // A pipe that does not wait has no room yet: waited for.
            if (IsNonBlockingPipe(file)) {
                WaitUntilReady(file.Handle(), true);
                continue;
            }
            code = io_code::kDiskFull;
            NoteSystemError(ERROR_DISK_FULL, code);
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

int OsFile::CloseOwnedHandle() noexcept {
    if (handle_ == nullptr || standardStream_) return 0;
    const HANDLE handle = std::exchange(handle_, nullptr);
    return systemCalls.close(handle) ? 0 : CodeFromLastError();
}

bool IdentityOf(NativeHandle handle, FileIdentity& identity) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) return false;
    identity = {info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
    return true;
}

int ClosedStreamError() noexcept { return ERROR_INVALID_HANDLE; }

bool StandardHandle(int stream, NativeHandle& handle) noexcept {
    if (stream < 0 || stream > 2) return false;
    handle = GetStdHandle(kStandardHandles[stream]);
    return Usable(handle);
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity) noexcept {
    std::wstring wide;
    try {
        if (!ToWide(path, wide)) return false;
    } catch (...) {
        return false;
    }
    // Asked through a handle that reads nothing, which no share mode refuses.
    const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentityOf(handle, identity);
    CloseHandle(handle);
    return known;
}

bool StandardStreamToWrite(int stream, NativeHandle& handle, FileKind& kind) noexcept {
    if (!StandardHandle(stream, handle)) return false;
    // A kind it cannot tell is written all the same; the write tells what it does.
    KindOf(handle, kind);
    return true;
}

// Windows offers no wait for a pipe to become ready: a short pause before the
// caller's next attempt, which tells what the pipe does.
void WaitUntilReady(NativeHandle, bool) noexcept { Sleep(1); }

}  // namespace tessary::detail

namespace tessary {

void UseStandardStreams(bool enabled) noexcept {
    detail::standardStreams.store(enabled, std::memory_order_relaxed);
    if (!enabled) return;
    // The C runtime's streams would turn LF into CR LF; they carry bytes
    // unchanged, as on POSIX. A program without a console has no descriptors.
    for (std::FILE* stream : {stdin, stdout, stderr}) {
        if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
    }
}

std::vector<Bytes> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Without the UTF-16 command line, the code page's bytes are what there is.
    if (wide == nullptr) return std::vector<Bytes>(argv, argv + argc);
    std::vector<Bytes> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(detail::ToUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

Bytes SystemErrorReason(int systemError) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(systemError), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    Bytes reason = length > 0 ? detail::ToUtf8(text) : Bytes();
    if (text != nullptr) LocalFree(text);
    // The system's texts end in a period and a line end.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? "system error " + std::to_string(systemError) : reason;
}

void SecureStandardStreams() noexcept {
    for (int stream = 0; stream <= 2; ++stream) {
        detail::NativeHandle handle{};
        if (detail::StandardHandle(stream, handle)) continue;
        // The null device takes the handle's place, so that a file opened later
        // that is given the old handle's value is not taken for the stream.
        const HANDLE null = CreateFileW(L"NUL", stream == 0 ? GENERIC_READ : GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (null != INVALID_HANDLE_VALUE) SetStdHandle(detail::kStandardHandles[stream], null);
        detail::NoteAbsentStream(stream);
    }
}

bool StandardStreamIsTerminal(StandardStream stream) noexcept {
    const int index = static_cast<int>(stream);
    detail::NativeHandle handle{};
    DWORD mode = 0;
    return detail::StandardStreamPresent(index) && detail::StandardHandle(index, handle) &&
           GetConsoleMode(handle, &mode);
}

Bytes ProgramFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return {};
    path.resize(separator);
    return detail::ToUtf8(path.c_str());
}

PathKind KindOfPath(const std::string& path) noexcept {
    std::wstring wide;
    try {
        if (!detail::ToWide(path, wide)) return PathKind::Missing;
    } catch (...) {
        return PathKind::Missing;
    }
    // Asked through a handle that reads nothing, so that a device answers too.
    const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return PathKind::Missing;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(handle);
    return regular ? PathKind::RegularFile : PathKind::Other;
}

// Windows has neither signal: a write past a quota or into a pipe without reader
// fails on its own.
void IgnoreWriteSignals() noexcept {}

// A window program gets no console signals, and a logout ends it through its
// window: nothing to catch.
int CatchEndSignals() noexcept { return -1; }

int TakeEndSignal() noexcept { return 0; }

namespace {

// The console's handlers run on a thread of their own, which the system starts
// for each event: the one here keeps Ctrl+C, Ctrl+Break and the console's
// closing from the system's handler, which ends the process, until no hold is
// left. Registered at the first hold and kept: with no hold it passes at once.
SRWLOCK holdLock = SRWLOCK_INIT;
CONDITION_VARIABLE holdEnded = CONDITION_VARIABLE_INIT;
int holdDepth = 0;          // under holdLock
bool holdHandler = false;   // under holdLock: registered
bool holdNoted = false;     // under holdLock: an event came while held

BOOL WINAPI WaitForTheHold(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    AcquireSRWLockExclusive(&holdLock);
    if (holdDepth > 0) holdNoted = true;
    while (holdDepth > 0) SleepConditionVariableSRW(&holdEnded, &holdLock, INFINITE, 0);
    ReleaseSRWLockExclusive(&holdLock);
    // On to the next handler: the system's ends the process.
    return FALSE;
}

}  // namespace

EndSignalHold::EndSignalHold() noexcept {
    AcquireSRWLockExclusive(&holdLock);
    if (holdDepth++ == 0) {
        holdNoted = false;
        if (!holdHandler) holdHandler = SetConsoleCtrlHandler(WaitForTheHold, TRUE) != 0;
    }
    ReleaseSRWLockExclusive(&holdLock);
}

EndSignalHold::~EndSignalHold() {
    AcquireSRWLockExclusive(&holdLock);
    const bool last = --holdDepth == 0;
    const bool noted = last && holdNoted;
    ReleaseSRWLockExclusive(&holdLock);
    if (!last) return;
    WakeAllConditionVariable(&holdEnded);
    // Ended here as the system's handler ends it, so that the run goes no
    // further while that handler's thread comes to it.
    if (noted) ExitProcess(STATUS_CONTROL_C_EXIT);
}

ScratchFile::ScratchFile() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) Fail(true);
    folder_ = detail::ToUtf8(folder);
    if (!folder_.empty() && (folder_.back() == '\\' || folder_.back() == '/')) folder_.pop_back();
    wchar_t name[MAX_PATH + 1];
    if (GetTempFileNameW(folder, L"tsy", 0, name) == 0) Fail(true);
    // Deleted when its handle closes, however the process ends.
    const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        DeleteFileW(name);
        SetLastError(error);
        Fail(true);
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
}

ScratchFile::~ScratchFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void ScratchFile::Fail(bool writing) const {
    const int code = detail::CodeFromLastError();
    throw EInOutError(code, IoErrorSource{folder_, writing, code});
}

namespace {

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

constexpr std::size_t kMostAtOnce = 1u << 30;

}  // namespace

void ScratchFile::Write(std::uint64_t offset, const void* bytes, std::size_t count) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        OVERLAPPED at = At(offset);
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), from, static_cast<DWORD>(std::min(count, kMostAtOnce)), &done, &at)) {
            Fail(true);
        }
        if (done == 0) {
            SetLastError(ERROR_DISK_FULL);
            Fail(true);
        }
        from += done;
        offset += done;
        count -= done;
    }
}

void ScratchFile::Read(std::uint64_t offset, void* bytes, std::size_t count) {
    auto* to = static_cast<unsigned char*>(bytes);
    while (count > 0) {
        OVERLAPPED at = At(offset);
        DWORD done = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), to, static_cast<DWORD>(std::min(count, kMostAtOnce)), &done, &at)) {
            Fail(false);
        }
        if (done == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            Fail(false);
        }
        to += done;
        offset += done;
        count -= done;
    }
}

namespace {

std::mutex asideMutex;
int asideHolders = 0;
HKEY asideKey = nullptr;
wchar_t asideName[64];

}  // namespace

UserSettingsAside::UserSettingsAside() noexcept {
    const std::lock_guard lock(asideMutex);
    if (asideHolders++ > 0) return;
    static unsigned long made = 0;
    std::swprintf(asideName, std::size(asideName), L"Software\\Tessary-%lu-%lu", GetCurrentProcessId(), ++made);
    if (RegCreateKeyExW(HKEY_CURRENT_USER, asideName, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &asideKey, nullptr) != ERROR_SUCCESS) {
        asideKey = nullptr;
        return;
    }
    if (RegOverridePredefKey(HKEY_CURRENT_USER, asideKey) != ERROR_SUCCESS) {
        RegCloseKey(asideKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, asideName);
        asideKey = nullptr;
    }
}

UserSettingsAside::~UserSettingsAside() {
    const std::lock_guard lock(asideMutex);
    if (--asideHolders > 0 || asideKey == nullptr) return;
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(asideKey);
    asideKey = nullptr;
    // Whatever a caller made below it is volatile too, and goes with it.
    RegDeleteTreeW(HKEY_CURRENT_USER, asideName);
}

}  // namespace tessary
