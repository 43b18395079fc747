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
#include "textio/detail/token_scan.h"
#include "textio/text_file.h"

namespace tessary::detail {

inline constexpr std::size_t kChunkSize = 64 * 1024;
// Room behind the chunk, so that the token scanner may load whole blocks near its
// end; what stands there is never taken for the file's bytes.
inline constexpr std::size_t kChunkSlack = 64;

// Bytes of standard input that PeekStandardInput took from the system (or of a
// named stream, that PeekNamedInput did). The next reading of it takes them into
// its chunk before it asks the system again, so they are read ahead like any
// others. Standard input's are one a process: the front ends read it from one
// thread.
struct PeekedInput {
    std::string bytes;
    std::size_t position = 0;
    bool ended = false;  // the stream ended behind them
};
PeekedInput& PeekedStandardInput() noexcept;

// Chunks read one after another before the rest of a disk file is read ahead.
inline constexpr unsigned kChunksBeforeReadingAhead = 16;

// A new chunk comes from the chunk reader while it reads ahead, else from what
// a look at standard input took, else from the system.
template <class ReadSystem>
long OsFile::Read(unsigned char* target, std::size_t maxBytes, int& code, ReadSystem readSystem) {
    if (missing_) {
        code = io_code::kInvalidHandle;
        return -1;
    }
    if (chunkPosition_ == chunkFill_) {
        if (inMemory_) {
            bytesRanOut_ = true;
            return 0;
        }
        long got = 0;
        PeekedInput* peeked = standardStream_ ? &PeekedStandardInput() : peeked_.get();
        if (chunkReader_ && !chunkReaderDone_) {
            const ChunkReader::Chunk next = chunkReader_->Next();
            got = next.got;
            chunkReaderDone_ = got <= 0;
            if (got > 0) {
                chunkBytes_ = next.bytes;
                chunkBlocks_ = next.blocks;
            }
            if (got < 0) {
                code = next.code;
                if (next.systemError != 0) NoteSystemError(next.systemError, code);
            }
        } else if (peeked != nullptr && peeked->position < peeked->bytes.size()) {
            got = static_cast<long>(std::min(kChunkSize, peeked->bytes.size() - peeked->position));
            unsigned char* const into = OwnChunk();
            std::memcpy(into, peeked->bytes.data() + peeked->position, static_cast<std::size_t>(got));
            chunkBytes_ = into;
            chunkBlocks_ = nullptr;
            peeked->position += static_cast<std::size_t>(got);
        } else if (peeked != nullptr && peeked->ended) {
            return 0;
        } else {
            unsigned char* const into = OwnChunk();
            got = readSystem(into, kChunkSize, code);
            if (got > 0) {
                chunkBytes_ = into;
                chunkBlocks_ = nullptr;
            }
            // A large disk file is read ahead from here on; a small one, a stream
            // or a device never is, since reading sooner could wait or take bytes
            // that are another's.
            if (got == static_cast<long>(kChunkSize) && ++chunksRead_ == kChunksBeforeReadingAhead &&
                kind_ == FileKind::Disk && !standardStream_ && !chunkReader_) {
                try {
                    const bool classify = !readByBlocks_ && TripleScanTakesClassifiedChunks();
                    chunkReader_ = std::make_unique<ChunkReader>(readSystem, kChunkSize, kChunkSlack, classify);
                } catch (...) {
                    // Without a thread the file reads for itself.
                }
            }
        }
        if (got <= 0) return got;
        chunkPosition_ = 0;
        chunkFill_ = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(maxBytes, chunkFill_ - chunkPosition_);
    std::memcpy(target, chunkBytes_ + chunkPosition_, count);
    chunkPosition_ += count;
    return static_cast<long>(count);
}

inline unsigned char* OsFile::OwnChunk() {
    if (!chunk_) chunk_ = std::make_unique<unsigned char[]>(kChunkSize + kChunkSlack);
    return chunk_.get();
}

inline std::unique_ptr<OsFile> OsFile::OfBytes(std::string_view bytes) {
    auto file = std::make_unique<OsFile>(kNoHandle, FileKind::Disk, false);
    file->inMemory_ = true;
    file->chunk_ = std::make_unique<unsigned char[]>(bytes.size() + kChunkSlack);
    std::copy(bytes.begin(), bytes.end(), file->chunk_.get());
    file->chunkBytes_ = file->chunk_.get();
    file->chunkFill_ = bytes.size();
    return file;
}

inline std::size_t OsFile::TakeReadAhead(unsigned char* target, std::size_t maxBytes) noexcept {
    const std::size_t count = std::min(maxBytes, chunkFill_ - chunkPosition_);
    if (count > 0) std::memcpy(target, chunkBytes_ + chunkPosition_, count);
    chunkPosition_ += count;
    return count;
}

inline ReadAhead OsFile::PeekReadAhead() const noexcept {
    if (chunkBytes_ == nullptr) return {};
    return {chunkBytes_ + chunkPosition_, chunkFill_ - chunkPosition_, chunkBlocks_, chunkPosition_};
}

inline void OsFile::SkipReadAhead(std::size_t count) noexcept {
    chunkPosition_ += std::min(count, chunkFill_ - chunkPosition_);
}

inline bool OsFile::GiveBackReadAhead(const unsigned char* bytes, std::size_t count) noexcept {
    if (count == 0) return true;
    if (chunkBytes_ == nullptr || chunkPosition_ < count) return false;
    const unsigned char* const start = chunkBytes_ + chunkPosition_ - count;
    if (std::memcmp(start, bytes, count) != 0) return false;
    chunkPosition_ -= count;
    return true;
}

}  // namespace tessary::detail
