// The file services on Windows: the system's own calls, its share modes for the
// sharing rule and its error codes as they are, which are the codes the text
// layer reports. Paths are UTF-8 up to here and UTF-16 beyond.
#include "textio/os_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "textio/command_line.h"
#include "textio/read_chunk.h"
#include "textio/text_file.h"

namespace tessary::detail {
namespace {

std::atomic<bool> standardStreams{false};

HANDLE HandleOf(const OsFile& file) { return static_cast<HANDLE>(file.handle); }

int LastError() { return static_cast<int>(GetLastError()); }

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

OsFile* Adopt(HANDLE handle, FileKind kind) {
    auto* file = new OsFile;
    file->handle = handle;
    file->kind = kind;
    return file;
}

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
        CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    code = LastError();
    return nullptr;
}

HANDLE StandardHandle(DWORD which) {
    if (!StandardStreamsEnabled()) return nullptr;
    const HANDLE handle = GetStdHandle(which);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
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

bool StandardStreamsEnabled() noexcept { return standardStreams.load(std::memory_order_relaxed); }

OpenResult OpenForReading(const std::string& name) {
    int code = 0;
    const HANDLE handle = OpenByName(name, GENERIC_READ, OPEN_EXISTING, code);
    if (handle == nullptr) return {nullptr, code};
    return {Adopt(handle, FileKind::Disk), 0};
}

OpenResult OpenForWriting(const std::string& name) {
    if (IsReadOnlyFile(name)) return {nullptr, io_code::kAccessDenied};
    int code = 0;
    // CREATE_ALWAYS empties an existing file only once the opening is granted,
    // so a refused opening leaves it as it was.
    const HANDLE handle = OpenByName(name, GENERIC_WRITE, CREATE_ALWAYS, code);
    if (handle == nullptr) return {nullptr, code};
    FileKind kind{};
    if (!KindOf(handle, kind)) {
        CloseHandle(handle);
        return {nullptr, io_code::kNotOpenForOutput};
    }
    return {Adopt(handle, kind), 0};
}

OpenResult OpenStandardInput() {
    auto* file = new OsFile;
    if (const HANDLE handle = StandardHandle(STD_INPUT_HANDLE)) {
        file->handle = handle;
        file->standardStream = true;
    } else {
        file->missingStream = true;
    }
    return {file, 0};
}

OpenResult OpenStandardOutput() {
    const HANDLE handle = StandardHandle(STD_OUTPUT_HANDLE);
    FileKind kind{};
    if (handle == nullptr || !KindOf(handle, kind)) return {nullptr, io_code::kNotOpenForOutput};
    OsFile* file = Adopt(handle, kind);
    file->standardStream = true;
    return {file, 0};
}

long ReadSome(OsFile& file, unsigned char* target, std::size_t maxBytes, int& code) {
    return ReadThroughChunk(file, target, maxBytes, code, [&file](unsigned char* chunk, std::size_t size, int& failure) {
        DWORD got = 0;
        if (ReadFile(HandleOf(file), chunk, static_cast<DWORD>(size), &got, nullptr)) return static_cast<long>(got);
        // A pipe whose writer has gone has ended.
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0L;
        failure = LastError();
        return -1L;
    });
}

bool WriteAll(OsFile& file, const unsigned char* bytes, std::size_t count, int& code) {
    while (count > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, DWORD{1} << 30));
        DWORD written = 0;
        if (!WriteFile(HandleOf(file), bytes, piece, &written, nullptr)) {
            code = LastError();
            return false;
        }
        if (written == 0) {
            code = io_code::kDiskFull;
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

int CloseFile(OsFile* file) noexcept {
    int code = 0;
    if (!file->standardStream && !file->missingStream && !CloseHandle(HandleOf(*file))) code = LastError();
    delete file;
    return code;
}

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

}  // namespace tessary
