// Reading from the system in large chunks, handed out in the small pieces the
// text layer asks for: the same on every system, around the system's own read.
// Internal to textio.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "textio/detail/os_file.h"
#include "textio/detail/read_ahead.h"
#include "textio/text_file.h"

namespace tessary::detail {

inline constexpr std::size_t kChunkSize = 64 * 1024;
// Room behind the chunk, so that the token scanner may load whole blocks near its
// end; what stands there is never taken for the file's bytes.
inline constexpr std::size_t kChunkSlack = 64;

// Bytes of standard input that PeekStandardInput took from the system. The next
// reading of standard input takes them into its chunk before it asks the system
// again, so they are read ahead like any others. One a process: the front ends
// read standard input from one thread.
struct PeekedInput {
    std::string bytes;
    std::size_t position = 0;
    bool ended = false;  // the stream ended behind them
};
PeekedInput& PeekedStandardInput() noexcept;

// Chunks read one after another before the rest of a disk file is read ahead.
inline constexpr unsigned kChunksBeforeReadingAhead = 16;

// The file's own chunk buffer, made when first needed.
inline unsigned char* OwnChunk(OsFile& file) {
    if (!file.chunk) file.chunk = std::make_unique<unsigned char[]>(kChunkSize + kChunkSlack);
    return file.chunk.get();
}

// Up to maxBytes bytes into target, as ReadSome. `readSystem(buffer, size,
// code)` reads once from the system: the bytes read, 0 at the end, or -1 with
// the code set.
template <class ReadSystem>
long ReadThroughChunk(OsFile& file, unsigned char* target, std::size_t maxBytes, int& code, ReadSystem readSystem) {
    if (file.missingStream) {
        code = io_code::kInvalidHandle;
        return -1;
    }
    if (file.chunkPosition == file.chunkFill) {
        if (file.inMemory) {
            file.bytesRanOut = true;
            return 0;
        }
        long got = 0;
        PeekedInput* peeked = file.standardStream ? &PeekedStandardInput() : nullptr;
        if (file.chunkReader && !file.chunkReaderDone) {
            const ChunkReader::Chunk next = file.chunkReader->Next();
            got = next.got;
            file.chunkReaderDone = got <= 0;
            if (got > 0) {
                file.chunkBytes = next.bytes;
                file.chunkBlocks = next.blocks;
            }
            if (got < 0) {
                code = next.code;
                if (next.systemError != 0) NoteSystemError(next.systemError, code);
            }
        } else if (peeked != nullptr && peeked->position < peeked->bytes.size()) {
            got = static_cast<long>(std::min(kChunkSize, peeked->bytes.size() - peeked->position));
            unsigned char* const into = OwnChunk(file);
            std::memcpy(into, peeked->bytes.data() + peeked->position, static_cast<std::size_t>(got));
            file.chunkBytes = into;
            file.chunkBlocks = nullptr;
            peeked->position += static_cast<std::size_t>(got);
        } else if (peeked != nullptr && peeked->ended) {
            return 0;
        } else {
            unsigned char* const into = OwnChunk(file);
            got = readSystem(into, kChunkSize, code);
            if (got > 0) {
                file.chunkBytes = into;
                file.chunkBlocks = nullptr;
            }
            // A large disk file is read ahead from here on; a small one, a stream
            // or a device never is, since reading sooner could wait or take bytes
            // that are another's.
            if (got == static_cast<long>(kChunkSize) && ++file.chunksRead == kChunksBeforeReadingAhead &&
                file.kind == FileKind::Disk && !file.standardStream && !file.chunkReader) {
                try {
                    file.chunkReader = std::make_unique<ChunkReader>(readSystem, kChunkSize, kChunkSlack, !file.readByBlocks);
                } catch (...) {
                    // Without a thread the file reads for itself.
                }
            }
        }
        if (got <= 0) return got;
        file.chunkPosition = 0;
        file.chunkFill = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(maxBytes, file.chunkFill - file.chunkPosition);
    std::memcpy(target, file.chunkBytes + file.chunkPosition, count);
    file.chunkPosition += count;
    return static_cast<long>(count);
}

// A file whose bytes are all read ahead already: `bytes` copied into its chunk.
inline std::unique_ptr<OsFile> FileOfBytes(std::string_view bytes) {
    auto file = std::make_unique<OsFile>();
    file->inMemory = true;
    file->chunk = std::make_unique<unsigned char[]>(bytes.size() + kChunkSlack);
    std::copy(bytes.begin(), bytes.end(), file->chunk.get());
    file->chunkBytes = file->chunk.get();
    file->chunkFill = bytes.size();
    return file;
}

// Up to maxBytes of the bytes already read ahead from the file, without asking
// the system: never fails, never waits; 0 when none are held.
inline std::size_t TakeReadAhead(OsFile& file, unsigned char* target, std::size_t maxBytes) noexcept {
    const std::size_t count = std::min(maxBytes, file.chunkFill - file.chunkPosition);
    if (count > 0) std::memcpy(target, file.chunkBytes + file.chunkPosition, count);
    file.chunkPosition += count;
    return count;
}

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
inline ReadAhead PeekReadAhead(const OsFile& file) noexcept {
    if (file.chunkBytes == nullptr) return {};
    return {file.chunkBytes + file.chunkPosition, file.chunkFill - file.chunkPosition, file.chunkBlocks, file.chunkPosition};
}
inline void SkipReadAhead(OsFile& file, std::size_t count) noexcept { file.chunkPosition += count; }

// Takes back the `count` bytes last handed out, when they are the ones given:
// afterwards the read-ahead alone holds every unread byte. False (and nothing
// changed) otherwise.
inline bool GiveBackReadAhead(OsFile& file, const unsigned char* bytes, std::size_t count) noexcept {
    if (count == 0) return true;
    if (file.chunkBytes == nullptr || file.chunkPosition < count) return false;
    const unsigned char* const start = file.chunkBytes + file.chunkPosition - count;
    if (std::memcmp(start, bytes, count) != 0) return false;
    file.chunkPosition -= count;
    return true;
}

}  // namespace tessary::detail
