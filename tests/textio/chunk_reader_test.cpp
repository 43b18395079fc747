// The chunk reader on its own, against a fake source of reads: every chunk in
// order through slots used again, a short last chunk, the end asked for again, a
// failure in each slot, a stop while the ring is full. Each case runs under a
// bound of a few seconds, so that a missed wake-up fails it instead of hanging.
#include "textio/detail/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/watchdog.h"
#include "textio/detail/os_file.h"

namespace tessary {
namespace {

using detail::BlockBits;
using detail::ChunkReader;
using detail::kBlockBytes;
using testing::FinishesWithin;
using testing::kHangBound;

constexpr std::size_t kSlots = ChunkReader::kSlots;
constexpr int kCode = 1117;
constexpr int kSystemError = 5;

// Chunk k holds bytes made from k and their place, so that each differs from
// what its slot held before; `whole` chunks, then a short one, then the end.
struct FakeReads {
    static constexpr std::size_t kChunkSize = 1000;  // not a whole number of blocks
    static constexpr std::size_t kShortSize = 333;
    int whole = 3 * kSlots + 5;
    int failAt = -1;  // the read that fails, if any
    // The read that first waits for the gate, if any.
    int gatedAt = -1;
    std::shared_future<void> gate;
    std::atomic<int> calls{0};

    static unsigned char Byte(int chunk, std::size_t at) {
        // Digits, blanks, other bytes and the end marker (no blank).
        static constexpr char kBytes[] = "0123456789 \r\n\x1a+x\t";
        return static_cast<unsigned char>(kBytes[(at * 7 + at / 3 + static_cast<std::size_t>(chunk) * 5) % (sizeof kBytes - 1)]);
    }
    long SizeOf(int chunk) const {
        return chunk < whole ? static_cast<long>(kChunkSize) : chunk == whole ? static_cast<long>(kShortSize) : 0;
    }
    long Read(unsigned char* buffer, std::size_t size, int& code) {
        const int chunk = calls++;
        if (chunk == gatedAt) gate.wait();
        if (chunk == failAt) {
            code = kCode;
            detail::NoteSystemError(kSystemError, kCode);
            return -1;
        }
        const long got = size == kChunkSize ? SizeOf(chunk) : -2;
        for (long at = 0; at < got; ++at) buffer[at] = Byte(chunk, static_cast<std::size_t>(at));
        return got;
    }
};

std::unique_ptr<ChunkReader> ReaderOf(const std::shared_ptr<FakeReads>& reads, bool classify = true) {
    return std::make_unique<ChunkReader>(
        [reads](unsigned char* buffer, std::size_t size, int& code) { return reads->Read(buffer, size, code); },
        FakeReads::kChunkSize, kBlockBytes, classify);
}

void WaitForCalls(const FakeReads& reads, int calls) {
    while (reads.calls < calls) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What is wrong with a chunk handed out as chunk k; empty when nothing is.
std::string Wrong(const FakeReads& reads, const ChunkReader::Chunk& chunk, int k, bool classified) {
    const std::string which = "chunk " + std::to_string(k) + ": ";
    const long size = reads.SizeOf(k);
    if (chunk.got != size) return which + "got " + std::to_string(chunk.got) + " instead of " + std::to_string(size);
    if (size == 0) return {};
    for (long at = 0; at < size; ++at) {
        if (chunk.bytes[at] != FakeReads::Byte(k, static_cast<std::size_t>(at))) return which + "byte " + std::to_string(at);
    }
    if (!classified) return chunk.blocks == nullptr ? "" : which + "classified";
    if (chunk.blocks == nullptr) return which + "not classified";
    // Each block's bits for the bytes read, the last block's partial ones too.
    for (long block = 0; block * kBlockBytes < size; ++block) {
        unsigned char bytes[kBlockBytes] = {};
        const long count = std::min<long>(kBlockBytes, size - block * kBlockBytes);
        for (long at = 0; at < count; ++at) bytes[at] = FakeReads::Byte(k, static_cast<std::size_t>(block * kBlockBytes + at));
        const BlockBits expected = detail::Classify(bytes);
        const std::uint64_t mask = count == kBlockBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
        const BlockBits& got = chunk.blocks[block];
        if ((got.digits & mask) != (expected.digits & mask) || (got.others & mask) != (expected.others & mask)) {
            return which + "block " + std::to_string(block) + " classified wrong";
        }
    }
    return {};
}

TEST(ChunkReaderTest, HandsOutEveryChunkThroughReusedSlotsToAShortLastOneAndTheEndAgain) {
    for (const bool classify : {true, false}) {
        SCOPED_TRACE(classify ? "classified" : "read by blocks");
        const auto wrong = FinishesWithin(kHangBound, [classify]() -> std::string {
            auto reads = std::make_shared<FakeReads>();
            auto reader = ReaderOf(reads, classify);
            // Taken only once the ring is full: the reader then waits, and must be
            // woken to read on.
            WaitForCalls(*reads, kSlots - 1);
            for (int k = 0; k <= reads->whole + 1; ++k) {
                if (std::string wrong = Wrong(*reads, reader->Next(), k, classify); !wrong.empty()) return wrong;
            }
            // Asked for again, the end comes again at once.
            for (int again = 0; again < 3; ++again) {
                const ChunkReader::Chunk end = reader->Next();
                if (end.got != 0 || end.code != 0) return "asked again after the end: got " + std::to_string(end.got);
            }
            reader.reset();
            if (reads->calls != reads->whole + 2) return "read " + std::to_string(reads->calls) + " times";
            return {};
        });
        ASSERT_TRUE(wrong.has_value()) << "did not finish within " << kHangBound.count() << " s";
        EXPECT_EQ(*wrong, "");
    }
}

TEST(ChunkReaderTest, AFailedReadInAnySlotIsHandedOutInItsPlaceAndAgainAfterIt) {
    // Each slot on its first use and on its second.
    for (int failAt = 0; failAt < static_cast<int>(2 * kSlots + 1); ++failAt) {
        SCOPED_TRACE("read " + std::to_string(failAt) + " fails");
        const auto wrong = FinishesWithin(kHangBound, [failAt]() -> std::string {
            auto reads = std::make_shared<FakeReads>();
            reads->failAt = failAt;
            auto reader = ReaderOf(reads);
            for (int k = 0; k < failAt; ++k) {
                if (std::string wrong = Wrong(*reads, reader->Next(), k, true); !wrong.empty()) return wrong;
            }
            for (const char* const when : {"in its place", "asked for again"}) {
                const ChunkReader::Chunk failed = reader->Next();
                if (failed.got != -1 || failed.code != kCode || failed.systemError != kSystemError) {
                    return std::string(when) + ": got " + std::to_string(failed.got) + ", code " + std::to_string(failed.code) +
                           ", system error " + std::to_string(failed.systemError);
                }
            }
            reader.reset();
            // Nothing is read behind a failure: the file asks again itself.
            if (reads->calls != failAt + 1) return "read " + std::to_string(reads->calls) + " times";
            return {};
        });
        ASSERT_TRUE(wrong.has_value()) << "did not finish within " << kHangBound.count() << " s";
        EXPECT_EQ(*wrong, "");
    }
}

TEST(ChunkReaderTest, StopsWhileTheRingIsFullWithoutTouchingTheChunkHandedOut) {
    for (const int taken : {0, 1}) {
        SCOPED_TRACE(std::to_string(taken) + " taken");
        const auto wrong = FinishesWithin(kHangBound, [taken]() -> std::string {
            auto reads = std::make_shared<FakeReads>();
            std::promise<void> open;
            // The second read waits until the first chunk is taken, so that the
            // reader meets a full ring with it handed out.
            reads->gatedAt = 1;
            reads->gate = open.get_future().share();
            auto reader = ReaderOf(reads);
            ChunkReader::Chunk first;
            if (taken == 1) first = reader->Next();
            open.set_value();
            // One slot for the chunk handed out last, or one kept free before any.
            const int full = static_cast<int>(kSlots) - 1 + taken;
            WaitForCalls(*reads, full);
            // Time for a reader that overran to show it; nothing is timed.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (reads->calls != full) return "read " + std::to_string(reads->calls) + " chunks ahead";
            if (taken == 1) {
                if (std::string wrong = Wrong(*reads, first, 0, true); !wrong.empty()) return "while full: " + wrong;
            }
            reader.reset();
            if (reads->calls != full) return "read " + std::to_string(reads->calls) + " times in all";
            return {};
        });
        ASSERT_TRUE(wrong.has_value()) << "did not stop within " << kHangBound.count() << " s";
        EXPECT_EQ(*wrong, "");
    }
}

}  // namespace
}  // namespace tessary
