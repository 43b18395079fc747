#include "textio/detail/read_ahead.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "textio/detail/os_file.h"

namespace tessary::detail {
namespace {

// Blocks for every byte a chunk can hold, and one behind them that BitsAt reads.
std::size_t BlockCount(std::size_t chunkSize) { return chunkSize / kBlockBytes + 2; }

// A slot written while it is handed out, or taken before it is filled, gives
// wrong bytes without a sign: checked in every build (assert is left out of
// release builds), and the process stops with the reason rather than go on.
void CheckRing(bool holds, const char* what) noexcept {
    if (holds) return;
    std::fprintf(stderr, "tessary: read-ahead ring broken: %s\n", what);
    std::abort();
}

}  // namespace

ChunkReader::ChunkReader(ReadSystem readSystem, std::size_t chunkSize, std::size_t slack, bool classify)
    : readSystem_(std::move(readSystem)), chunkSize_(chunkSize) {
    for (Slot& slot : slots_) {
        slot.bytes = std::make_unique<unsigned char[]>(chunkSize + slack);
        if (classify) slot.blocks = std::make_unique<BlockBits[]>(BlockCount(chunkSize));
    }
    thread_ = std::thread([this] { ReadAll(); });
}

ChunkReader::~ChunkReader() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Each side wakes the other only when it waits, and a reader that found every
// slot full waits for half of them: waking a thread costs more than a read.
void ChunkReader::ReadAll() {
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            // The slot handed out last is still being read from.
            if (read_ + 1 >= taken_ + kSlots) {
                readerWaits_ = true;
                changed_.wait(lock, [this] { return stopping_ || read_ + 1 + kSlots / 2 <= taken_ + kSlots; });
                readerWaits_ = false;
            }
            if (stopping_) return;
            CheckRing(read_ + 1 < taken_ + kSlots, "a slot still handed out would be read into");
            slot = &slots_[read_ % kSlots];
        }
        int code = 0;
        const long got = readSystem_(slot->bytes.get(), chunkSize_, code);
        slot->got = got;
        slot->code = got < 0 ? code : 0;
        // The system's number was noted on this thread; it travels with the chunk.
        slot->systemError = got < 0 ? TakeSystemError(code) : 0;
        // The scanner never takes the bits of bytes past those read.
        for (std::size_t block = 0; slot->blocks && got > 0 && block * kBlockBytes < static_cast<std::size_t>(got); ++block) {
            slot->blocks[block] = Classify(slot->bytes.get() + block * kBlockBytes);
        }
        bool wake = false;
        {
            const std::lock_guard lock(mutex_);
            ++read_;
            wake = takerWaits_;
        }
        if (wake) changed_.notify_all();
        if (got <= 0) return;
    }
}

ChunkReader::Chunk ChunkReader::Next() {
    std::unique_lock lock(mutex_);
    if (ended_) return last_;
    if (read_ == taken_) {
        takerWaits_ = true;
        changed_.wait(lock, [this] { return read_ > taken_; });
        takerWaits_ = false;
    }
    CheckRing(taken_ < read_ && read_ < taken_ + kSlots, "a slot would be handed out unread or overwritten");
    const Slot& slot = slots_[taken_++ % kSlots];
    const Chunk chunk = {slot.bytes.get(), slot.blocks.get(), slot.got, slot.code, slot.systemError};
    if (chunk.got <= 0) {
        // The thread has stopped behind it.
        ended_ = true;
        last_ = {nullptr, nullptr, chunk.got, chunk.code, chunk.systemError};
    }
    const bool wake = readerWaits_ && read_ + 1 + kSlots / 2 <= taken_ + kSlots;
    lock.unlock();
    if (wake) changed_.notify_all();
    return chunk;
}

}  // namespace tessary::detail
