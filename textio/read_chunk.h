// Reading from the system in large chunks, handed out in the small pieces the
// text layer asks for: the same on every system, around the system's own read.
// Internal to textio.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>

#include "textio/os_file.h"
#include "textio/text_file.h"

namespace tessary::detail {

inline constexpr std::size_t kChunkSize = 64 * 1024;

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
    const std::size_t count = std::min(maxBytes, file.chunkFill - file.chunkPosition);
    if (count > 0) std::memcpy(target, file.chunk.get() + file.chunkPosition, count);
    file.chunkPosition += count;
    return count;
}

}  // namespace tessary::detail
