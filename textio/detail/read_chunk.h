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
        if (!file.chunk) file.chunk = std::make_unique<unsigned char[]>(kChunkSize + kChunkSlack);
        long got = 0;
        PeekedInput* peeked = file.standardStream ? &PeekedStandardInput() : nullptr;
        if (peeked != nullptr && peeked->position < peeked->bytes.size()) {
            got = static_cast<long>(std::min(kChunkSize, peeked->bytes.size() - peeked->position));
            std::memcpy(file.chunk.get(), peeked->bytes.data() + peeked->position, static_cast<std::size_t>(got));
            peeked->position += static_cast<std::size_t>(got);
        } else if (peeked != nullptr && peeked->ended) {
            return 0;
        } else {
            got = readSystem(file.chunk.get(), kChunkSize, code);
        }
        if (got <= 0) return got;
        file.chunkPosition = 0;
        file.chunkFill = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(maxBytes, file.chunkFill - file.chunkPosition);
    std::memcpy(target, file.chunk.get() + file.chunkPosition, count);
    file.chunkPosition += count;
    return static_cast<long>(count);
}

// A file whose bytes are all read ahead already: `bytes` copied into its chunk.
inline std::unique_ptr<OsFile> FileOfBytes(std::string_view bytes) {
    auto file = std::make_unique<OsFile>();
    file->inMemory = true;
    file->chunk = std::make_unique<unsigned char[]>(bytes.size() + kChunkSlack);
    std::copy(bytes.begin(), bytes.end(), file->chunk.get());
    file->chunkFill = bytes.size();
    return file;
}

// Up to maxBytes of the bytes already read ahead from the file, without asking
// the system: never fails, never waits; 0 when none are held.
inline std::size_t TakeReadAhead(OsFile& file, unsigned char* target, std::size_t maxBytes) noexcept {
    const std::size_t count = std::min(maxBytes, file.chunkFill - file.chunkPosition);
    if (count > 0) std::memcpy(target, file.chunk.get() + file.chunkPosition, count);
    file.chunkPosition += count;
    return count;
}

// The bytes read ahead and not yet handed out, in place (kChunkSlack readable
// bytes stand behind them); none when nothing is held.
struct ReadAhead {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};
inline ReadAhead PeekReadAhead(const OsFile& file) noexcept {
    if (!file.chunk) return {};
    return {file.chunk.get() + file.chunkPosition, file.chunkFill - file.chunkPosition};
}
inline void SkipReadAhead(OsFile& file, std::size_t count) noexcept { file.chunkPosition += count; }

// Takes back the `count` bytes last handed out, when they are the ones given:
// afterwards the read-ahead alone holds every unread byte. False (and nothing
// changed) otherwise.
inline bool GiveBackReadAhead(OsFile& file, const unsigned char* bytes, std::size_t count) noexcept {
    if (count == 0) return true;
    if (!file.chunk || file.chunkPosition < count) return false;
    const unsigned char* const start = file.chunk.get() + file.chunkPosition - count;
    if (std::memcmp(start, bytes, count) != 0) return false;
    file.chunkPosition -= count;
    return true;
}

}  // namespace tessary::detail
