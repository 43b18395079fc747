// Reading from the system in large chunks, handed out in the small pieces the
// text layer asks for: the same on every system, around the system's own read.
// Internal to textio.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "textio/os_file.h"
#include "textio/text_file.h"

namespace tessary::detail {

inline constexpr std::size_t kChunkSize = 64 * 1024;

// Bytes of standard input that PeekStandardInput took from the system, handed
// out first to whoever reads standard input next. One a process: the front ends
// read standard input from one thread.
struct PeekedInput {
    std::string bytes;
    std::size_t position = 0;
    bool ended = false;  // the stream ended behind them
};
PeekedInput& PeekedStandardInput() noexcept;

// Up to maxBytes of the peeked bytes for a reading of standard input; false when
// there are none to give.
inline bool TakePeeked(OsFile& file, unsigned char* target, std::size_t maxBytes, std::size_t& count) noexcept {
    if (!file.standardStream) return false;
    PeekedInput& peeked = PeekedStandardInput();
    count = std::min(maxBytes, peeked.bytes.size() - peeked.position);
    if (count == 0) return false;
    std::memcpy(target, peeked.bytes.data() + peeked.position, count);
    peeked.position += count;
    return true;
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
    if (std::size_t peeked = 0; TakePeeked(file, target, maxBytes, peeked)) return static_cast<long>(peeked);
    if (file.chunkPosition == file.chunkFill) {
        if (file.standardStream && PeekedStandardInput().ended) return 0;
        if (!file.chunk) file.chunk = std::make_unique<unsigned char[]>(kChunkSize);
        const long got = readSystem(file.chunk.get(), kChunkSize, code);
        if (got <= 0) return got;
        file.chunkPosition = 0;
        file.chunkFill = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(maxBytes, file.chunkFill - file.chunkPosition);
    std::memcpy(target, file.chunk.get() + file.chunkPosition, count);
    file.chunkPosition += count;
    return static_cast<long>(count);
}

// Up to maxBytes of the bytes already read ahead from the file, without asking
// the system: never fails, never waits; 0 when none are held.
inline std::size_t TakeReadAhead(OsFile& file, unsigned char* target, std::size_t maxBytes) noexcept {
    if (std::size_t peeked = 0; TakePeeked(file, target, maxBytes, peeked)) return peeked;
    if (!file.chunk) return 0;
    const std::size_t count = std::min(maxBytes, file.chunkFill - file.chunkPosition);
    if (count > 0) std::memcpy(target, file.chunk.get() + file.chunkPosition, count);
    file.chunkPosition += count;
    return count;
}

}  // namespace tessary::detail
