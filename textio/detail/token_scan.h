// The token scanner's classification of bytes: 64 at a time, with the
// compiler's vector types, so that a token costs a few bit operations instead of
// a branch on every byte. Shared by ReadTriples and the chunk reader, which
// classifies each chunk it reads ahead. Internal to textio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "textio/text_file.h"

namespace tessary::detail {

using Lanes = unsigned char __attribute__((vector_size(16)));
inline constexpr int kBlockBytes = 64;

// Bit i set for each lane i that is all ones: the lanes' weights summed by one
// multiplication per eight lanes (the sum is the same in either byte order).
inline std::uint64_t LaneBits(Lanes set) {
    const Lanes weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const Lanes picked = set & weights;
    std::uint64_t halves[2];
    std::memcpy(halves, &picked, sizeof halves);
    constexpr std::uint64_t kSum = 0x0101010101010101;
    return (halves[0] * kSum >> 56) | (halves[1] * kSum >> 56) << 8;
}

// Bit i for byte i of a block.
struct BlockBits {
    std::uint64_t digits = 0;
    std::uint64_t others = 0;  // neither a digit nor a blank (the end marker is no blank)
};

// The digits and the other bytes of 16 bytes, as lanes of all ones.
struct LaneClasses {
    Lanes digit;
    Lanes other;
};
inline LaneClasses ClassifyLanes(const unsigned char* bytes) {
    Lanes lanes;
    std::memcpy(&lanes, bytes, sizeof lanes);
    const Lanes digit = reinterpret_cast<Lanes>(static_cast<Lanes>(lanes - '0') < 10);
    const Lanes blank = reinterpret_cast<Lanes>(lanes <= 32) & reinterpret_cast<Lanes>(lanes != kEndMarker);
    return {digit, ~(digit | blank)};
}

// The 64 bytes at `bytes`. Always inlined: the scanners' loops want it so.
[[gnu::always_inline]] inline BlockBits Classify(const unsigned char* bytes) {
    // Written out four times: the compiler keeps a loop here.
    const LaneClasses a = ClassifyLanes(bytes), b = ClassifyLanes(bytes + 16), c = ClassifyLanes(bytes + 32),
                      d = ClassifyLanes(bytes + 48);
    BlockBits bits;
    bits.digits = LaneBits(a.digit) | LaneBits(b.digit) << 16 | LaneBits(c.digit) << 32 | LaneBits(d.digit) << 48;
    const Lanes anyOther = a.other | b.other | c.other | d.other;
    std::uint64_t halves[2];
    std::memcpy(halves, &anyOther, sizeof halves);
    // Mostly there are none.
    if ((halves[0] | halves[1]) != 0) {
        bits.others = LaneBits(a.other) | LaneBits(b.other) << 16 | LaneBits(c.other) << 32 | LaneBits(d.other) << 48;
    }
    return bits;
}

// The bits of the 64 bytes at `offset`, from those of the aligned blocks that
// `blocks` holds for the same bytes (the one behind included).
inline BlockBits BitsAt(const BlockBits* blocks, std::size_t offset) {
    const BlockBits& low = blocks[offset / kBlockBytes];
    const unsigned shift = offset % kBlockBytes;
    if (shift == 0) return low;
    const BlockBits& high = blocks[offset / kBlockBytes + 1];
    return {low.digits >> shift | high.digits << (kBlockBytes - shift), low.others >> shift | high.others << (kBlockBytes - shift)};
}

// The scanners ReadTriples may take its groups with: the same groups with any
// of them, which the tests check on each.
enum class TripleScanner {
    Fastest,     // the fastest this processor runs: as the programs run
    Portable,    // every processor runs it
    BitDeposit,  // x86-64 with fast BMI2
    Vector,      // x86-64 with AVX-512 VBMI2, outside Windows; into bytes only (wider
                 // samples take the next fastest)
};
// Each of them but Fastest, for the tests and benches to go over.
inline constexpr TripleScanner kTripleScanners[] = {TripleScanner::Portable, TripleScanner::BitDeposit,
                                                    TripleScanner::Vector};
// "portable", "bit-deposit", "vector"; "fastest" for Fastest.
const char* TripleScannerName(TripleScanner scanner) noexcept;

// The environment variable that picks the scanner Fastest stands for, for a whole
// run of the tests with each scanner: a scanner's name. Every scanner takes the
// same groups, so it changes how fast numbers are read and nothing else.
inline constexpr char kForceScannerVariable[] = "TESSARY_FORCE_SCANNER";
// What a value of that variable asks for: a scanner that runs here, or a refusal
// (an unknown name, or a scanner this processor does not run) with its message;
// neither for an empty value.
struct ScannerOverride {
    std::optional<TripleScanner> scanner;
    Bytes refusal;
};
ScannerOverride ParseScannerOverride(std::string_view value);
// The variable's override, read once for the process. A refusal is written to
// standard error when it is first read, and the fastest scanner runs.
const ScannerOverride& ForcedTripleScanner();

// ReadTriples takes its groups with `scanner` from now on (Fastest: the forced
// one, else the fastest that runs here); false, and nothing changed, when it does
// not run here.
bool UseTripleScanner(TripleScanner scanner) noexcept;
// Which samples a scanner is asked for: the vector scanner reads into bytes only.
enum class TripleSamples { Bytes, Wide };
// The scanner the next ReadByteTriples (Bytes) or ReadTriples (Wide) takes its
// groups with; never Fastest.
TripleScanner ActiveTripleScanner(TripleSamples samples) noexcept;
// The scanner whose code took this thread's last groups, for the tests to see
// where the dispatch sent them; Fastest before any.
TripleScanner LastTripleScannerRun() noexcept;
// Whether the scanner in use for byte samples reads the chunk reader's
// classification (ReadAhead::blocks): a file read ahead without it skips making one.
bool TripleScanTakesClassifiedChunks() noexcept;

}  // namespace tessary::detail
