// The operating system's file services as the text layer needs them: opening
// with the sharing rule, reading, writing, kind of file, closing, error codes.
// Internal to textio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::detail {

enum class FileKind { Disk, Pipe, CharDevice };

class ChunkReader;
struct PeekedInput;
struct BlockBits;

// The system's handle of an open file.
#ifdef _WIN32
using NativeHandle = void*;  // the system's HANDLE
#else
using NativeHandle = int;
#endif

// The bytes read ahead and not yet handed out, in place (kChunkSlack readable
// bytes stand behind them); none when nothing is held.
struct ReadAhead {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // The classification of the whole chunk, when its reader made one, and
    // where `data` stands in it.
    const BlockBits* blocks = nullptr;
    std::size_t offset = 0;
};

// One open file: owns its descriptor or handle, so that destroying it releases
// the file (a standard stream stays open); CloseFile releases it and reports the
// system's code. Its reads are taken from the system in large chunks and handed
// out from the current one; only the reading members below move through them,
// so the bytes held are always the unread rest of one chunk, read in order.
// Never moved: the chunk reader's thread reads through it.
class OsFile {
public:
    // Nothing open: what stands for a standard input that is not there, whose
    // every read fails with code 6.
    OsFile() noexcept;
    // `standardStream`: released without closing.
    OsFile(NativeHandle handle, FileKind kind, bool standardStream) noexcept;
    // Bytes in memory, all read ahead already: reading past them meets the end
    // without asking the system, and is noted (BytesRanOut).
    static std::unique_ptr<OsFile> OfBytes(std::string_view bytes);
    ~OsFile();
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    NativeHandle Handle() const noexcept { return handle_; }
    FileKind Kind() const noexcept { return kind_; }
    // As found once the file is open, before anything is read or written.
    void SetKind(FileKind kind) noexcept { kind_ = kind; }
    bool IsMissingStream() const noexcept { return missing_; }
    // This file's entry among the process's open files (ClaimIdentity), given up
    // when the file is released.
    void HoldClaim(std::uint64_t claim) noexcept { claim_ = claim; }

    // Up to maxBytes bytes into target, as ReadSome. `readSystem(buffer, size,
    // code)` reads once from the system: the bytes read, 0 at the end, or -1 with
    // the code set. A large disk file is read ahead with it on a thread of its own.
    template <class ReadSystem>
    long Read(unsigned char* target, std::size_t maxBytes, int& code, ReadSystem readSystem);
    // Up to maxBytes of the bytes already read ahead, without asking the system:
    // never fails, never waits; 0 when none are held.
    std::size_t TakeReadAhead(unsigned char* target, std::size_t maxBytes) noexcept;
    ReadAhead PeekReadAhead() const noexcept;
    // Hands out `count` of the bytes PeekReadAhead shows, without copying them.
    void SkipReadAhead(std::size_t count) noexcept;
    // Takes back the `count` bytes last handed out, when they are the ones given:
    // afterwards the read-ahead alone holds every unread byte. False (and nothing
    // changed) otherwise.
    bool GiveBackReadAhead(const unsigned char* bytes, std::size_t count) noexcept;
    // Read by blocks alone so far (nothing read yet): no token scanner needs the
    // chunks read ahead classified.
    void NoteReadByBlocks() noexcept {
        if (chunksRead_ == 0) readByBlocks_ = true;
    }
    // Bytes in memory: whether reading went past them.
    bool BytesRanOut() const noexcept { return bytesRanOut_; }
    // Bytes a look at this file took from the system, read first, as standard
    // input's are (PeekNamedInput).
    void KeepPeeked(std::unique_ptr<PeekedInput> peeked) noexcept;

    // All of the bytes, or false with code set: gathered for one larger write
    // (disk files and pipes, when the process's write-out size is above the text
    // buffer's), or written at once.
    bool WriteAll(const unsigned char* bytes, std::size_t count, int& code);
    // Whole text buffers' worth (a multiple of kTextBufferSize): the same as
    // WriteAll of each buffer in turn, up to the first that fails, with the
    // gathered ones copied at once.
    bool WriteBuffers(const unsigned char* bytes, std::size_t count, int& code);
    // Writes out what WriteAll gathered; false with code set when that fails (the
    // gathered bytes are then lost, as a failed buffer write loses its bytes).
    bool WriteOutGathered(int& code);

    // Stops reading ahead, writes out what is gathered, gives up the claim and
    // closes the handle: the first failing code, 0 on success.
    int Close() noexcept;

private:
    // Whether writes are gathered: for disk files and pipes, when the write-out
    // size is above the text buffer's.
    bool GathersWrites() const noexcept;
    // The file's own chunk buffer, made when first needed.
    unsigned char* OwnChunk();
    // Closes the handle the file owns (none for a standard stream or a missing
    // one): the system's code, 0 on success. Each system's layer defines it.
    int CloseOwnedHandle() noexcept;

#ifdef _WIN32
    static constexpr NativeHandle kNoHandle = nullptr;
#else
    static constexpr NativeHandle kNoHandle = -1;
#endif
    NativeHandle handle_ = kNoHandle;
    FileKind kind_ = FileKind::Disk;
    bool standardStream_ = false;
    bool missing_ = false;  // empty name without standard input
    // The chunk the unread bytes are in, [chunkPosition_, chunkFill_) of
    // chunkBytes_: the file's own chunk_, or the one its chunk reader read ahead.
    std::unique_ptr<unsigned char[]> chunk_;
    const unsigned char* chunkBytes_ = nullptr;
    const BlockBits* chunkBlocks_ = nullptr;  // the chunk reader's classification of them, if any
    std::size_t chunkPosition_ = 0;
    std::size_t chunkFill_ = 0;
    unsigned chunksRead_ = 0;
    bool readByBlocks_ = false;
    // Stopped first when the file is released, before its handle closes.
    std::unique_ptr<ChunkReader> chunkReader_;
    bool chunkReaderDone_ = false;  // it gave its last chunk; the file reads for itself again
    bool inMemory_ = false;
    bool bytesRanOut_ = false;
    std::unique_ptr<unsigned char[]> gathered_;
    std::size_t gatheredSize_ = 0;  // as the write-out size was when gathered_ was made
    std::size_t gatheredFill_ = 0;
    std::uint64_t claim_ = 0;  // 0 for none
    std::unique_ptr<PeekedInput> peeked_;
};

struct OpenResult {
    std::unique_ptr<OsFile> file;  // null when code != 0
    int code = 0;
};

OpenResult OpenForReading(const std::string& name);
// The file PeekNamedInput holds for this very name, if it does; given once.
std::unique_ptr<OsFile> TakeHeldInput(const std::string& name) noexcept;
OpenResult OpenForWriting(const std::string& name);
// For the empty name: the standard stream, or what stands for its absence.
OpenResult OpenStandardInput();
OpenResult OpenStandardOutput();

// Up to maxBytes bytes into target; 0 at the end. Returns -1 and sets code on failure.
long ReadSome(OsFile& file, unsigned char* target, std::size_t maxBytes, int& code);
// Releases the file and frees it; returns a code, 0 on success.
int CloseFile(std::unique_ptr<OsFile> file) noexcept;

bool StandardStreamsEnabled() noexcept;

// Which file a handle reaches, the same through every handle of it: on POSIX the
// device and inode, on Windows the volume serial number and the file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
};

// Shared by both systems (os_shared.cpp):

// The value of an environment variable; none when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// The operating system's error number behind the last code that this thread's
// file services mapped, when that code was `code`; 0 otherwise. Clears it.
int TakeSystemError(int code) noexcept;
// Notes the system's error number behind a code, for TakeSystemError.
void NoteSystemError(int systemError, int code) noexcept;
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
// The handle of standard stream 0, 1 or 2; false when there is none.
bool StandardHandle(int stream, NativeHandle& handle) noexcept;
// The file of the path, for the kinds IdentityOf knows; false for others and
// for a path that names nothing.
bool IdentityOfPath(const std::string& path, FileIdentity& identity) noexcept;
// Standard stream 0, 1 or 2 to write to: its handle and kind (a kind it cannot
// tell is left as it was); false when there is none.
bool StandardStreamToWrite(int stream, NativeHandle& handle, FileKind& kind) noexcept;
// The system's error number for a write to a stream that was closed at start.
int ClosedStreamError() noexcept;
// Blocks until the handle can be read (or written) without waiting: a
// non-blocking stream that is not ready is waited for, never failed.
void WaitUntilReady(NativeHandle handle, bool forWriting) noexcept;

}  // namespace tessary::detail
