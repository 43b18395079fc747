// Reading a large disk file's next chunks on a thread of its own while the text
// layer takes its bytes from the current one: the same reads of the system, in
// the same order and of the same sizes, only made sooner. Internal to textio.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "textio/detail/token_scan.h"

namespace tessary::detail {

class ChunkReader {
public:
    // `readSystem(buffer, size, code)` reads once from the system, as for
    // OsFile::Read; it is called on the reader's thread alone, chunkSize
    // bytes at a time (with `slack` writable bytes behind each buffer, at least a
    // block's). Each chunk is classified for the token scanner on the same thread.
    using ReadSystem = std::function<long(unsigned char*, std::size_t, int&)>;
    // `classify` false: bytes read by blocks alone need no classification.
    ChunkReader(ReadSystem readSystem, std::size_t chunkSize, std::size_t slack, bool classify = true);
    // Stops the thread, after the read it is in, if any.
    ~ChunkReader();
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    struct Chunk {
        const unsigned char* bytes = nullptr;  // with the slack behind them
        const BlockBits* blocks = nullptr;     // each 64 bytes classified
        long got = 0;                          // as readSystem gave it
        int code = 0;                          // when got < 0
        int systemError = 0;                   // the system's number behind code
    };
    // The next chunk, waiting for it. The bytes of the chunk before stay as they
    // were until this is called again. After a chunk with got <= 0 (the end, or a
    // failure) the thread has stopped, and every later call gives that chunk
    // again at once (without bytes): a caller that asks once too often gets the
    // end again instead of waiting for ever.
    Chunk Next();

    // The ring's slots: the reader reads at most this many chunks less one ahead
    // of the one handed out last.
    static constexpr std::size_t kSlots = 8;

private:
    struct Slot {
        std::unique_ptr<unsigned char[]> bytes;
        std::unique_ptr<BlockBits[]> blocks;
        long got = 0;
        int code = 0;
        int systemError = 0;
    };
    void ReadAll();

    ReadSystem readSystem_;
    std::size_t chunkSize_;
    Slot slots_[kSlots];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t read_ = 0;   // slots filled so far
    std::size_t taken_ = 0;  // slots handed out so far
    bool stopping_ = false;
    bool ended_ = false;  // the chunk with got <= 0 was handed out: it is last_
    Chunk last_;
    bool readerWaits_ = false;
    bool takerWaits_ = false;
    std::thread thread_;
};

}  // namespace tessary::detail
