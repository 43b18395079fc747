// The operating system's file services as the text layer needs them: opening
// with the sharing rule, reading, writing, kind of file, closing, error codes.
// Internal to textio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessary::detail {

enum class FileKind { Disk, Pipe, CharDevice };

class ChunkReader;
struct BlockBits;

// Owns its descriptor or handle: destroying it releases the file (a standard
// stream stays open). CloseFile releases it and reports the system's code.
struct OsFile {
    OsFile() = default;
    ~OsFile();
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

#ifdef _WIN32
    void* handle = nullptr;  // the system's HANDLE
#else
    int fd = -1;
#endif
    FileKind kind = FileKind::Disk;
    bool standardStream = false;  // released without closing
    bool missingStream = false;   // empty name without standard input
    // Reads are taken from the system in large chunks and handed out from
    // chunkBytes: the file's own chunk, or the one its chunk reader read ahead.
    std::unique_ptr<unsigned char[]> chunk;
    const unsigned char* chunkBytes = nullptr;
    const BlockBits* chunkBlocks = nullptr;  // the chunk reader's classification of them, if any
    std::size_t chunkPosition = 0;
    std::size_t chunkFill = 0;
    unsigned chunksRead = 0;
    bool readByBlocks = false;  // by ReadBlock alone so far: no token scanner needs its chunks classified
    // Stopped first when the file is released, before its handle closes.
    std::unique_ptr<ChunkReader> chunkReader;
    bool chunkReaderDone = false;  // it gave its last chunk; the file reads for itself again
    // Bytes in memory (FileOfBytes): the chunk holds them all, and reading past
    // them meets the end, noted in bytesRanOut, without asking the system.
    bool inMemory = false;
    bool bytesRanOut = false;
    // Written bytes gathered for one larger write (disk files and pipes, when the
    // process's write-out size is above the text buffer's).
    std::unique_ptr<unsigned char[]> gathered;
    std::size_t gatheredFill = 0;
    // This file's entry among the process's open files (ClaimIdentity); 0 for none.
    std::uint64_t claim = 0;
};

struct OpenResult {
    std::unique_ptr<OsFile> file;  // null when code != 0
    int code = 0;
};

OpenResult OpenForReading(const std::string& name);
OpenResult OpenForWriting(const std::string& name);
// For the empty name: the standard stream, or what stands for its absence.
OpenResult OpenStandardInput();
OpenResult OpenStandardOutput();

// Up to maxBytes bytes into target; 0 at the end. Returns -1 and sets code on failure.
long ReadSome(OsFile& file, unsigned char* target, std::size_t maxBytes, int& code);
// All of the bytes, or false with code set.
bool WriteAll(OsFile& file, const unsigned char* bytes, std::size_t count, int& code);
// Releases the file and frees it; returns a code, 0 on success.
int CloseFile(std::unique_ptr<OsFile> file) noexcept;

bool StandardStreamsEnabled() noexcept;

// The system's handle of an open file.
#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// Which file a handle reaches, the same through every handle of it: on POSIX the
// device and inode, on Windows the volume serial number and the file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
};

// Shared by both systems (os_shared.cpp):

// The operating system's error number behind the last code that this thread's
// file services mapped, when that code was `code`; 0 otherwise. Clears it.
int TakeSystemError(int code) noexcept;
// Notes the system's error number behind a code, for TakeSystemError.
void NoteSystemError(int systemError, int code) noexcept;
// Writes out what WriteAll gathered; false with code set when that fails (the
// gathered bytes are then lost, as a failed buffer write loses its bytes).
bool WriteOutGathered(OsFile& file, int& code);
// The process's write-out size (SetWriteOutSize); at most the text buffer's size
// means every buffer is written as it fills.
std::size_t WriteOutSize() noexcept;
// The sharing rule by file identity, among the process's open files and held
// standard streams. Registers the file behind `handle` (the kinds IdentityOf
// knows; others are not registered) and gives 0 and its claim, or refuses with
// code 32 when the same file is registered already and either side writes or
// either is a standard stream.
int ClaimIdentity(NativeHandle handle, bool writing, bool standardStream, std::uint64_t& claim);
void ReleaseClaim(std::uint64_t claim) noexcept;
// False for a standard stream (0 input, 1 output, 2 error) that was closed or
// invalid when the process started (SecureStandardStreams), which then counts
// as absent.
bool StandardStreamPresent(int stream) noexcept;
void NoteAbsentStream(int stream) noexcept;

// What each system's layer provides for the shared code:

// The identity of the file behind `handle` for the kinds the sharing rule
// registers (POSIX: regular files and FIFOs; Windows: disk files); false for others.
bool IdentityOf(NativeHandle handle, FileIdentity& identity) noexcept;
// All of the bytes to the system now, or false with code set.
bool WriteNow(OsFile& file, const unsigned char* bytes, std::size_t count, int& code);
// Closes the handle the file owns (none for a standard stream or a missing one);
// the system's code, 0 on success.
int CloseOwnedHandle(OsFile& file) noexcept;
// The handle of standard stream 0, 1 or 2; false when there is none.
bool StandardHandle(int stream, NativeHandle& handle) noexcept;
// The file of the path, for the kinds IdentityOf knows; false for others and
// for a path that names nothing.
bool IdentityOfPath(const std::string& path, FileIdentity& identity) noexcept;
// Standard stream 0, 1 or 2 as a file to write to, released without closing;
// false when there is none.
bool StandardStreamFile(int stream, OsFile& file) noexcept;
// Blocks until the handle can be read (or written) without waiting: a
// non-blocking stream that is not ready is waited for, never failed.
void WaitUntilReady(NativeHandle handle, bool forWriting) noexcept;

}  // namespace tessary::detail
