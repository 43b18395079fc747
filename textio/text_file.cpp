#include "textio/text_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#include "textio/conversions.h"
#include "textio/detail/os_file.h"
#include "textio/detail/read_chunk.h"
#include "textio/detail/token_scan.h"
#include "textio/process_setup.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessary {
namespace {

using detail::pendingIoCode;

// The file behind the pending code; kept beside it so that the code alone is
// what decides (a clean-up that restores an older code makes its source stale).
struct PendingSource {
    int code = 0;
    IoErrorSource source;
};
thread_local PendingSource pendingSource;

constexpr unsigned char kCR = 13;
constexpr unsigned char kLF = 10;

bool IsLineEnd(unsigned char byte) { return byte == kCR || byte == kLF; }

using detail::BlockBits;
using detail::Classify;
using detail::kBlockBytes;
static_assert(detail::kChunkSlack >= kBlockBytes);

// The lowest set bit's index; `bits` must not be 0.
int LowestBit(std::uint64_t bits) { return __builtin_ctzll(bits); }

// The value of 1 to 8 decimal digits, eight bytes read at `digits`: the digits
// moved to the top of a 64-bit word and combined pairwise.
std::int32_t DigitsValue(const unsigned char* digits, int length) {
    std::uint64_t word;
    std::memcpy(&word, digits, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // Bytes past the digits may borrow from the bytes above them, which the shift drops.
    word -= 0x3030303030303030;
    word <<= 8 * (8 - length);
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FF;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFF;
    word = (word * 10000 + (word >> 32)) & 0xFFFFFFFF;
    return static_cast<std::int32_t>(word);
}

// The same for 1 to 4 digits, four bytes read: the narrow samples' common case.
std::int32_t ShortDigitsValue(const unsigned char* digits, int length) {
    std::uint32_t word;
    std::memcpy(&word, digits, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    word -= 0x30303030;
    word <<= 8 * (4 - length);
    word = (word * 10 + (word >> 8)) & 0x00FF00FF;
    word = (word * 100 + (word >> 16)) & 0xFFFF;
    return static_cast<std::int32_t>(word);
}

struct TripleScan {
    std::size_t consumed = 0;
    std::int64_t groups = 0;
};

// Set by each scanner as it starts: where the dispatch sent the groups.
thread_local detail::TripleScanner lastScannerRun = detail::TripleScanner::Fastest;

// The value of a group's first token (1 to 8 digits) into `first`; false, and
// nothing stored, for a byte's that is above 255.
template <class First>
[[gnu::always_inline]] inline bool TakeFirstValue(const unsigned char* digits, int length, First& first) {
    if constexpr (sizeof(First) == 1) {
        const std::int32_t value = length <= 4 ? ShortDigitsValue(digits, length) : DigitsValue(digits, length);
        if (value > 255) return false;
        first = static_cast<First>(value);
    } else {
        first = static_cast<First>(DigitsValue(digits, length));
    }
    return true;
}

// The bytes of a window that no group may reach, `left` of its 64 bytes read: a
// byte that is neither digit nor blank, the end of the bytes read ahead, the start
// of nine digits in a row (a token that may be out of range or longer than 32
// bytes: the exact path reads it).
[[gnu::always_inline]] inline std::uint64_t StopsOf(const BlockBits& bits, std::size_t left) {
    std::uint64_t stops = bits.others;
    if (left < kBlockBytes) stops |= ~std::uint64_t{0} << left;
    std::uint64_t run = bits.digits & bits.digits >> 1;
    run &= run >> 2;
    run &= run >> 4;
    return stops | (run & bits.digits >> 8);
}

// The first of them, or the window's last byte (a run through it seems to end
// there, and its group is turned away).
[[gnu::always_inline]] inline int LimitOf(const BlockBits& bits, std::size_t left) {
    return LowestBit(StopsOf(bits, left) | std::uint64_t{1} << (kBlockBytes - 1));
}

// The 64 bytes from `consumed` on, classified, their limit, and where their
// tokens start and end (a bit at the first and at the last digit of each).
struct ScanWindow {
    BlockBits bits;
    int limit = 0;
    std::uint64_t starts = 0;
    std::uint64_t ends = 0;
};
[[gnu::always_inline]] inline ScanWindow WindowAt(const detail::ReadAhead& ahead, std::size_t consumed) {
    ScanWindow window;
    window.bits = ahead.blocks != nullptr ? detail::BitsAt(ahead.blocks, ahead.offset + consumed)
                                          : Classify(ahead.data + consumed);
    window.limit = LimitOf(window.bits, ahead.size - consumed);
    window.starts = window.bits.digits & ~(window.bits.digits << 1);
    window.ends = window.bits.digits & ~(window.bits.digits >> 1);
    return window;
}

// Up to `count` groups of three tokens from `size` bytes (with kBlockBytes
// readable behind them), each token 1 to 8 digits, all of them and the bytes
// between them digits or blanks, and the byte ending the third token in the
// bytes given: then each token is what ReadInteger reads there. Stops before the
// first group that is not so.
// `ahead.blocks`, when there are any, hold the bytes' classification already.
// The portable scanner: one window of a block's bytes from where it stands, a
// token at a time, lowest bit first.
template <class First>
TripleScan ScanTriplesPortable(const detail::ReadAhead& ahead, First* first, std::int64_t count) {
    lastScannerRun = detail::TripleScanner::Portable;
    const unsigned char* const bytes = ahead.data;
    const std::size_t size = ahead.size;
    TripleScan scan;
    while (scan.groups < count && scan.consumed < size) {
        const unsigned char* const block = bytes + scan.consumed;
        const ScanWindow window = WindowAt(ahead, scan.consumed);
        const int limit = window.limit;
        std::uint64_t starts = window.starts;
        // With a bit above every end, for the lowest-bit search.
        std::uint64_t ends = window.ends | std::uint64_t{1} << (kBlockBytes - 1);
        int groupEnd = 0;
        while (scan.groups < count) {
            const int start = LowestBit(starts | std::uint64_t{1} << (kBlockBytes - 1));
            const int firstEnd = LowestBit(ends);
            ends &= ends - 1;
            ends &= ends - 1;
            const int lastEnd = ends == 0 ? kBlockBytes : LowestBit(ends);
            // The byte behind the third token must be a blank among those given.
            if (lastEnd + 1 >= limit) break;
            if (!TakeFirstValue(block + start, firstEnd - start + 1, first[scan.groups])) break;
            ++scan.groups;
            ends &= ends - 1;
            starts &= starts - 1;
            starts &= starts - 1;
            starts &= starts - 1;
            groupEnd = lastEnd + 1;
        }
        if (groupEnd == 0) break;
        scan.consumed += static_cast<std::size_t>(groupEnd);
    }
    return scan;
}

#if defined(__x86_64__)
// Where the window's first `groups` groups end: behind the last one's third token.
[[gnu::always_inline, gnu::target("bmi,bmi2,popcnt")]] inline std::size_t BehindGroup(std::uint64_t ends,
                                                                                      std::int64_t groups) {
    return static_cast<std::size_t>(_tzcnt_u64(_pdep_u64(std::uint64_t{1} << (3 * groups - 1), ends)) + 1);
}

// The first `taken` of a window's `groups` groups (with `ends`, its tokens' ends)
// counted in, and the scan moved behind them; false when some were turned away,
// for the exact path to read.
[[gnu::always_inline, gnu::target("bmi,bmi2,popcnt")]] inline bool TakeGroups(TripleScan& scan, std::int64_t taken,
                                                                            std::int64_t groups, std::uint64_t ends,
                                                                            std::size_t behindGroups) {
    scan.groups += taken;
    if (taken < groups) {
        if (taken > 0) scan.consumed += BehindGroup(ends, taken);
        return false;
    }
    scan.consumed += behindGroups;
    return true;
}

// The same groups: each window's whole groups are counted first, and the first
// token of each (every third start and end) is picked out at once by bit
// deposit, so that the values no longer wait on a chain of bit clears, nor the
// window's groups on a test each.
template <class First>
[[gnu::target("bmi,bmi2,popcnt")]] TripleScan ScanTriplesBmi2(const detail::ReadAhead& ahead, First* first,
                                                             std::int64_t count) {
    lastScannerRun = detail::TripleScanner::BitDeposit;
    constexpr std::uint64_t kEveryThird = 0x9249249249249249;  // bits 0, 3, 6, ...
    const unsigned char* const bytes = ahead.data;
    const std::size_t size = ahead.size;
    TripleScan scan;
    while (scan.groups < count && scan.consumed < size) {
        const unsigned char* const block = bytes + scan.consumed;
        const ScanWindow window = WindowAt(ahead, scan.consumed);
        const std::uint64_t ends = window.ends;
        // The ends with a byte behind them before the limit: their groups fit.
        const std::uint64_t fitting = ends & (((std::uint64_t{1} << window.limit) - 1) >> 1);
        const std::int64_t groups = std::min<std::int64_t>(std::popcount(fitting) / 3, count - scan.groups);
        if (groups == 0) break;
        // Known before the values, so that the next window need not wait for them.
        const std::size_t behindGroups = BehindGroup(ends, groups);
        std::uint64_t firstStarts = _pdep_u64(kEveryThird, window.starts);
        std::uint64_t firstEnds = _pdep_u64(kEveryThird, ends);
        First* const into = first + scan.groups;
        std::int64_t taken = 0;
        for (; taken < groups; ++taken) {
            const int start = LowestBit(firstStarts);
            const int length = LowestBit(firstEnds) - start + 1;
            firstStarts = _blsr_u64(firstStarts);
            firstEnds = _blsr_u64(firstEnds);
            if (!TakeFirstValue(block + start, length, into[taken])) break;
        }
        if (!TakeGroups(scan, taken, groups, ends, behindGroups)) break;
    }
    return scan;
}
#endif

#if defined(__x86_64__) && !defined(_WIN32)
#define TESSARY_VECTOR_TRIPLE_SCAN 1
// The same groups into bytes, with 64-byte vectors: a window is classified from
// its bytes at once (the read-ahead thread's classification is not needed), and
// the first tokens' values are all made together. Each first token's last four
// bytes are gathered into a 32-bit lane, the bytes before its start cleared, and
// the digits combined by two multiply-adds; a longer token, or a value above
// 255, ends the window's groups before it, for the exact path.
// Left out on Windows, whose compilers here cannot align the stack for 64-byte
// vectors should any be spilled.
#define TESSARY_VECTOR_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt"
[[gnu::target(TESSARY_VECTOR_TARGET)]] TripleScan ScanByteTriplesVector(const detail::ReadAhead& ahead,
                                                                       std::uint8_t* first, std::int64_t count) {
    lastScannerRun = detail::TripleScanner::Vector;
    constexpr std::uint64_t kEveryThird = 0x9249249249249249;
    // Byte i is i.
    alignas(64) static constexpr unsigned char kIota[64] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
        22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i iota = _mm512_load_si512(kIota);
    // Lane k's four bytes pick byte k of a vector (eachLane), less 3, 2, 1 and 0
    // (lastFour): from a token's end, where its last four bytes stand.
    const __m512i eachLane = _mm512_srli_epi32(iota, 2);
    const __m512i lastFour = _mm512_set1_epi32(0x00FFFEFD);
    const __m512i digitZero = _mm512_set1_epi8('0');
    const __m512i tens = _mm512_set1_epi16(0x010A);         // 10, 1
    const __m512i hundreds = _mm512_set1_epi32(0x00010064);  // 100, 1
    const std::size_t size = ahead.size;
    TripleScan scan;
    while (scan.groups < count && scan.consumed < size) {
        const __m512i bytes = _mm512_loadu_si512(ahead.data + scan.consumed);
        const __m512i digitValues = _mm512_sub_epi8(bytes, digitZero);
        // As Classify does it.
        BlockBits bits;
        bits.digits = _mm512_cmplt_epu8_mask(digitValues, _mm512_set1_epi8(10));
        const std::uint64_t blanks = _mm512_cmple_epu8_mask(bytes, _mm512_set1_epi8(32)) &
                                     _mm512_cmpneq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(kEndMarker)));
        bits.others = ~(bits.digits | blanks);
        const std::uint64_t starts = bits.digits & ~(bits.digits << 1);
        const std::uint64_t ends = bits.digits & ~(bits.digits >> 1);
        // The next window waits for where this one's groups end: that is taken
        // from the third tokens' ends with a byte behind them before the window's
        // last, and a stop before one of them, or the count, mends it after (both
        // rare, so their tests are predicted and not waited for).
        std::uint64_t thirdEnds = _pdep_u64(kEveryThird << 2, ends) & (~std::uint64_t{0} >> 2);
        if (thirdEnds == 0) break;
        std::size_t behindGroups = kBlockBytes - std::countl_zero(thirdEnds);
        if ((StopsOf(bits, size - scan.consumed) & ((std::uint64_t{2} << behindGroups) - 1)) != 0) {
            thirdEnds &= ((std::uint64_t{1} << LimitOf(bits, size - scan.consumed)) - 1) >> 1;
            if (thirdEnds == 0) break;
            behindGroups = kBlockBytes - std::countl_zero(thirdEnds);
        }
        std::int64_t groups = std::popcount(thirdEnds);
        if (groups > count - scan.groups) {
            groups = count - scan.groups;
            behindGroups = BehindGroup(ends, groups);
        }

        // The first tokens' starts and ends, in order, one a byte; then each in
        // its own lane.
        const __m512i startAt = _mm512_maskz_compress_epi8(_pdep_u64(kEveryThird, starts), iota);
        const __m512i endAt = _mm512_maskz_compress_epi8(_pdep_u64(kEveryThird, ends), iota);
        const __m512i laneStart = _mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, eachLane, startAt);
        const __m512i take =
            _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(~std::uint64_t{0}, eachLane, endAt), lastFour);
        const __m512i digits =
            _mm512_maskz_permutexvar_epi8(_mm512_cmpge_epi8_mask(take, laneStart), take, digitValues);
        const __m512i values = _mm512_madd_epi16(_mm512_maddubs_epi16(digits, tens), hundreds);
        const std::uint64_t tooLong = _mm512_cmpgt_epi8_mask(_mm512_sub_epi8(endAt, startAt), _mm512_set1_epi8(3));
        const std::uint64_t wanted = (std::uint64_t{1} << groups) - 1;
        const std::uint64_t refused = (tooLong | _mm512_cmpgt_epi32_mask(values, _mm512_set1_epi32(255))) & wanted;
        const std::int64_t taken = refused == 0 ? groups : LowestBit(refused);
        _mm_mask_storeu_epi8(first + scan.groups, (std::uint64_t{1} << taken) - 1,
                             _mm512_maskz_cvtepi32_epi8(0xFFFF, values));
        if (!TakeGroups(scan, taken, groups, ends, behindGroups)) break;
    }
    return scan;
}
#endif

// ReadTriples' scanner, as the tests and benches set it.
std::atomic<detail::TripleScanner> tripleScanner{detail::TripleScanner::Fastest};

// Bit deposit is slow microcode on the first two Zen generations: the portable
// scanner is faster there.
bool BitDepositScanRuns() {
#if defined(__x86_64__)
    static const bool runs = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                             __builtin_cpu_supports("popcnt") && !__builtin_cpu_is("amdfam17h");
    return runs;
#else
    return false;
#endif
}

bool VectorScanRuns() {
#if defined(TESSARY_VECTOR_TRIPLE_SCAN)
    static const bool runs = BitDepositScanRuns() && __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                             __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
    return runs;
#else
    return false;
#endif
}

bool ScannerRuns(detail::TripleScanner scanner) {
    switch (scanner) {
        case detail::TripleScanner::Fastest:
        case detail::TripleScanner::Portable:
            return true;
        case detail::TripleScanner::BitDeposit:
            return BitDepositScanRuns();
        case detail::TripleScanner::Vector:
            return VectorScanRuns();
    }
    return false;
}

// The fastest scanner that runs here.
detail::TripleScanner FastestScanner() {
    return VectorScanRuns()       ? detail::TripleScanner::Vector
           : BitDepositScanRuns() ? detail::TripleScanner::BitDeposit
                                  : detail::TripleScanner::Portable;
}

template <class First>
TripleScan ScanTriples(const detail::ReadAhead& ahead, First* first, std::int64_t count) {
    constexpr detail::TripleSamples kSamples =
        sizeof(First) == 1 ? detail::TripleSamples::Bytes : detail::TripleSamples::Wide;
    switch (detail::ActiveTripleScanner(kSamples)) {
#if defined(TESSARY_VECTOR_TRIPLE_SCAN)
        case detail::TripleScanner::Vector:
            if constexpr (sizeof(First) == 1) return ScanByteTriplesVector(ahead, first, count);
            break;
#endif
#if defined(__x86_64__)
        case detail::TripleScanner::BitDeposit:
            return ScanTriplesBmi2(ahead, first, count);
#endif
        default:
            break;
    }
    return ScanTriplesPortable(ahead, first, count);
}

}  // namespace

void detail::RaisePendingIo() {
    const int code = pendingIoCode;
    pendingIoCode = 0;
    IoErrorSource source;
    if (pendingSource.code == code) source = std::move(pendingSource.source);
    pendingSource.code = 0;
    throw EInOutError(code, std::move(source));
}

// Any failure overwrites what was pending; success never clears it.
void TextFile::Record(int code) noexcept {
    pendingIoCode = code;
    pendingSource.code = code;
    pendingSource.source.writing = writing_;
    pendingSource.source.systemError = detail::TakeSystemError(code);
    try {
        pendingSource.source.fileName = name_;
    } catch (...) {
        pendingSource.code = 0;  // the error goes out without naming its file
    }
}

int PendingIoCode() noexcept { return pendingIoCode; }

const char* detail::TripleScannerName(TripleScanner scanner) noexcept {
    switch (scanner) {
        case TripleScanner::Fastest:
            return "fastest";
        case TripleScanner::Portable:
            return "portable";
        case TripleScanner::BitDeposit:
            return "bit-deposit";
        case TripleScanner::Vector:
            return "vector";
    }
    return "";
}

detail::ScannerOverride detail::ParseScannerOverride(std::string_view value) {
    ScannerOverride forced;
    if (value.empty()) return forced;
    const Bytes setting = Bytes(kForceScannerVariable) + "=" + Bytes(value);
    Bytes names;
    for (const TripleScanner scanner : kTripleScanners) {
        if (value == TripleScannerName(scanner)) {
            if (ScannerRuns(scanner)) {
                forced.scanner = scanner;
            } else {
                forced.refusal = setting + ": the " + TripleScannerName(scanner) +
                                 " scanner does not run on this processor; the fastest runs";
            }
            return forced;
        }
        names += names.empty() ? "" : ", ";
        names += TripleScannerName(scanner);
    }
    forced.refusal = setting + ": no such scanner (" + names + "); the fastest runs";
    return forced;
}

const detail::ScannerOverride& detail::ForcedTripleScanner() {
    static const ScannerOverride forced = [] {
        ScannerOverride read = ParseScannerOverride(EnvironmentValue(kForceScannerVariable).value_or(""));
        if (!read.refusal.empty()) WriteToStandardStream(StandardStream::Error, read.refusal + "\n");
        return read;
    }();
    return forced;
}

bool detail::UseTripleScanner(TripleScanner scanner) noexcept {
    if (!ScannerRuns(scanner)) return false;
    tripleScanner.store(scanner, std::memory_order_relaxed);
    return true;
}

detail::TripleScanner detail::ActiveTripleScanner(TripleSamples samples) noexcept {
    TripleScanner scanner = tripleScanner.load(std::memory_order_relaxed);
    if (scanner == TripleScanner::Fastest) {
        // Read once and kept; a reading that finds no memory for its message is
        // tried again at the next call, with the fastest running meanwhile.
        try {
            scanner = ForcedTripleScanner().scanner.value_or(FastestScanner());
        } catch (...) {
            scanner = FastestScanner();
        }
    }
    if (scanner == TripleScanner::Vector && samples == TripleSamples::Wide) {
        scanner = BitDepositScanRuns() ? TripleScanner::BitDeposit : TripleScanner::Portable;
    }
    return scanner;
}

detail::TripleScanner detail::LastTripleScannerRun() noexcept { return lastScannerRun; }

bool detail::TripleScanTakesClassifiedChunks() noexcept {
    return ActiveTripleScanner(TripleSamples::Bytes) != TripleScanner::Vector;
}

TextFile::TextFile() = default;
TextFile::~TextFile() { Release(); }

// Lets go of an open file in clean-up: the destructor, Bind, a failed run's
// unwinding. This is the one guard that keeps the codes of clean-up (a failed
// write-out, say) from surfacing in the next CheckIo: the pending code is left as
// it was.
void TextFile::Release() noexcept {
    if (state_ == State::Closed) return;
    const int saved = pendingIoCode;
    if (state_ == State::Writing && !writeFailed_) WriteOutBuffer();
    detail::CloseFile(std::move(os_));
    pendingIoCode = saved;
    state_ = State::Closed;
}

void TextFile::Bind(std::string_view path) {
    // A file this variable still holds would otherwise stay open and locked.
    Release();
    name_.assign(path.substr(0, std::min(path.size(), kMaxNameLength)));
    nameTooLong_ = path.size() > kMaxNameLength;
    contents_.reset();
    bound_ = true;
    position_ = 0;
    fill_ = 0;
}

void TextFile::BindBytes(std::string_view name, Bytes contents) {
    Bind(name);
    nameTooLong_ = false;
    contents_ = std::move(contents);
}

void TextFile::CloseOrRelease() {
    if (state_ == State::Closed) return;
    CloseText();
    if (state_ != State::Closed) {
        // The write-out failed (its code is recorded); let go of the file anyway.
        Release();
    }
}

bool TextFile::Open(bool forWriting) {
    CloseOrRelease();
    writing_ = forWriting;
    if (!bound_) {
        Record(io_code::kNotAssigned);
        return false;
    }
    position_ = 0;
    fill_ = 0;
    writeFailed_ = false;
    // Refused before anything is created or emptied.
    if (nameTooLong_) {
        Record(io_code::kNameTooLong);
        return false;
    }
    if (contents_) {
        if (forWriting) {
            Record(io_code::kAccessDenied);
            return false;
        }
        os_ = detail::OsFile::OfBytes(*contents_);
        return true;
    }
    // The empty name stands for the standard stream of that direction.
    if (!forWriting && !name_.empty()) {
        if (auto held = detail::TakeHeldInput(name_)) {
            os_ = std::move(held);
            return true;
        }
    }
    auto opened = forWriting ? (name_.empty() ? detail::OpenStandardOutput() : detail::OpenForWriting(name_))
                             : (name_.empty() ? detail::OpenStandardInput() : detail::OpenForReading(name_));
    if (opened.code != 0) {
        Record(opened.code);
        return false;
    }
    os_ = std::move(opened.file);
    return true;
}

void TextFile::OpenBytes(std::string_view bytes) {
    os_ = detail::OsFile::OfBytes(bytes);
    writing_ = false;
    position_ = fill_ = 0;
    state_ = State::Reading;
}

void TextFile::OpenRead() {
    if (Open(false)) state_ = State::Reading;
}

void TextFile::OpenWrite() {
    if (!Open(true)) return;
    flush_ = os_->Kind() == detail::FileKind::CharDevice ? Flush::WriteOut : Flush::None;
    state_ = State::Writing;
}

unsigned char TextFile::Transfer() {
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return kEndMarker;
    }
    int code = 0;
    const long got = detail::ReadSome(*os_, buffer_, kTextBufferSize, code);
    if (got < 0) {
        // Nothing is kept: the next fetch asks the system again.
        Record(code);
        position_ = fill_ = 0;
        return kEndMarker;
    }
    position_ = 0;
    if (got == 0) {
        // The end marker stays in the buffer, so every later fetch meets it too.
        buffer_[0] = kEndMarker;
        fill_ = 1;
    } else {
        fill_ = static_cast<std::size_t>(got);
    }
    return buffer_[0];
}

void TextFile::TopUp() noexcept {
    const std::size_t rest = fill_ - position_;
    std::memmove(buffer_, buffer_ + position_, rest);
    position_ = 0;
    fill_ = rest + os_->TakeReadAhead(buffer_ + rest, kTextBufferSize - rest);
}

Bytes TextFile::ReadLine(std::size_t most) {
    Bytes line;
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return line;
    }
    while (line.size() < most) {
        if (position_ == fill_ && Transfer() == kEndMarker && position_ == fill_) break;
        // Take the run of ordinary bytes in the buffer at once.
        const unsigned char* start = buffer_ + position_;
        const unsigned char* end = start + std::min(fill_ - position_, most - line.size());
        const unsigned char* stop = start;
        while (stop != end && !IsLineEnd(*stop) && *stop != kEndMarker) ++stop;
        line.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
        position_ += static_cast<std::size_t>(stop - start);
        if (stop != end) break;
    }
    return line;
}

void TextFile::SkipLine() {
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return;
    }
    for (;;) {
        const unsigned char byte = Peek();
        if (byte == kEndMarker) return;
        Advance();
        if (byte == kLF) return;
        if (byte == kCR) break;
    }
    if (Peek() == kLF) Advance();
}

std::int32_t TextFile::ReadIntegerInGeneral() {
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return 0;
    }
    unsigned char byte = Peek();
    while (byte <= 32) {
        if (byte == kEndMarker) return 0;
        Advance();
        byte = Peek();
    }
    // At most 32 bytes make a token; a longer run is read as several tokens.
    char token[32];
    std::size_t length = 0;
    do {
        token[length++] = static_cast<char>(byte);
        Advance();
    } while (length < sizeof token && (byte = Peek()) > 32);
    std::int32_t value = 0;
    if (!ParseIntegerToken(std::string_view(token, length), value)) {
        Record(io_code::kInvalidNumericInput);
        return 0;
    }
    return value;
}

std::optional<unsigned char> TextFile::PeekToken() {
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return std::nullopt;
    }
    unsigned char byte = Peek();
    while (byte <= 32 && byte != kEndMarker) {
        Advance();
        byte = Peek();
    }
    if (byte == kEndMarker) return std::nullopt;
    return byte;
}

std::int64_t TextFile::ReadTriples(std::int32_t* first, std::int64_t count) { return ReadTriplesInto(first, count); }
std::int64_t TextFile::ReadByteTriples(std::uint8_t* first, std::int64_t count) { return ReadTriplesInto(first, count); }

template <class First>
std::int64_t TextFile::ReadTriplesInto(First* first, std::int64_t count) {
    if (state_ != State::Reading || count <= 0) return 0;
    // The buffer's unread bytes are the last ones taken from the read-ahead: given
    // back, the read-ahead holds all that is unread, in one piece. An end marker
    // (placed at the end or read) is left where it is, for ReadInteger.
    const std::size_t rest = fill_ - position_;
    if (std::memchr(buffer_ + position_, kEndMarker, rest) != nullptr ||
        !os_->GiveBackReadAhead(buffer_ + position_, rest)) {
        return 0;
    }
    position_ = fill_ = 0;
    const detail::ReadAhead ahead = os_->PeekReadAhead();
    if (ahead.size == 0) return 0;
    const TripleScan scan = ScanTriples(ahead, first, count);
    os_->SkipReadAhead(scan.consumed);
    return scan.groups;
}

bool TextFile::WriteBlock(const unsigned char* bytes, std::size_t count) {
    int code = 0;
    if (os_->WriteAll(bytes, count, code)) return true;
    writeFailed_ = true;
    Record(code);
    return false;
}

bool TextFile::WriteWholeBuffers(const unsigned char* bytes, std::size_t count) {
    int code = 0;
    if (os_->WriteBuffers(bytes, count, code)) return true;
    writeFailed_ = true;
    Record(code);
    return false;
}

std::size_t TextFile::ReadBlock(unsigned char* target, std::size_t count) {
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return 0;
    }
    // A file read by blocks from its start is read ahead without classifying.
    os_->NoteReadByBlocks();
    std::size_t done = 0;
    while (done < count) {
        int code = 0;
        const long got = detail::ReadSome(*os_, target + done, count - done, code);
        if (got < 0) {
            Record(code);
            return 0;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool TextFile::WriteOutBuffer() {
    if (position_ == 0) return true;
    // The bytes of a failed write are lost; the buffer is empty either way.
    const std::size_t count = std::exchange(position_, 0);
    return WriteBlock(buffer_, count);
}

// What the file services gathered for larger writes goes out too.
bool TextFile::WriteOutGathered() {
    int code = 0;
    if (os_->WriteOutGathered(code)) return true;
    writeFailed_ = true;
    Record(code);
    return false;
}

void TextFile::WriteText(std::string_view text) {
    if (state_ != State::Writing) {
        Record(io_code::kNotOpenForOutput);
        return;
    }
    while (!text.empty()) {
        // Whole buffers of a long text go out from where they stand, all at once:
        // the same writes, without the copy.
        if (position_ == 0 && text.size() >= kTextBufferSize) {
            const std::size_t whole = text.size() - text.size() % kTextBufferSize;
            if (!WriteWholeBuffers(reinterpret_cast<const unsigned char*>(text.data()), whole)) return;
            text.remove_prefix(whole);
            continue;
        }
        const std::size_t room = kTextBufferSize - position_;
        const std::size_t count = std::min(room, text.size());
        std::memcpy(buffer_ + position_, text.data(), count);
        position_ += count;
        text.remove_prefix(count);
        if (position_ == kTextBufferSize && !WriteOutBuffer()) return;
    }
}

void TextFile::WriteLines(std::string_view lines) {
    if (state_ != State::Writing || flush_ == Flush::None) {
        // Nothing between the lines: flushing does nothing here.
        WriteText(lines);
        FlushText();
        return;
    }
    // A terminal: each line as WriteText of its text, WriteLineEnd, and the
    // caller's check that stops after a failed line.
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size() - 1) + 1;
        const std::size_t text = end >= 2 ? end - 2 : 0;
        WriteText(lines.substr(0, text));
        WriteText(lines.substr(text, end - text));
        FlushText();
        if (writeFailed_) return;
        lines.remove_prefix(end);
    }
}

void TextFile::WriteLineEnd() {
    WriteText("\r\n");
    FlushText();
}

void TextFile::FlushText() {
    switch (state_) {
        case State::Closed:
            Record(io_code::kNotOpen);
            return;
        case State::Reading:
            return;
        case State::Writing:
            if (flush_ == Flush::WriteOut) WriteOutBuffer();
            return;
    }
}

void TextFile::CloseText() {
    if (state_ == State::Closed) {
        Record(io_code::kNotOpen);
        return;
    }
    // A failed write-out keeps the file open for writing.
    if (state_ == State::Writing && !(WriteOutBuffer() && WriteOutGathered())) return;
    state_ = State::Closed;
    const int code = detail::CloseFile(std::move(os_));
    if (code != 0) Record(code);
}

TextBytes::TextBytes(std::string_view bytes, bool complete) : complete_(complete) { file_.OpenBytes(bytes); }

std::optional<std::int32_t> TextBytes::ReadInteger() {
    // Set aside, so that a token that is no number leaves no code behind and what
    // was pending still names its file.
    PendingSource kept = std::exchange(pendingSource, {});
    const int keptCode = std::exchange(pendingIoCode, 0);
    const std::int32_t value = file_.ReadInteger();
    const bool failed = pendingIoCode != 0;
    pendingIoCode = keptCode;
    pendingSource = std::move(kept);
    if (failed) return std::nullopt;
    return value;
}

bool TextBytes::RanOut() const { return !complete_ && file_.os_->BytesRanOut(); }

}  // namespace tessary
