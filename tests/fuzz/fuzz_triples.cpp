// ReadTriples, with ReadInteger for the group it stops before, against
// ReadInteger alone, on picture-like text: digits and blanks mostly, with the
// bytes ReadTriples leaves to ReadInteger (end marker, signs, "$", letters, long
// runs, high bytes) placed around the scanner's blocks and the end of a chunk,
// the first or one read ahead. Values, codes and where each stops must agree,
// with the fastest scanner this processor runs and with the portable one.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_files.h"
#include "tests/support/pending_io.h"
#include "textio/detail/token_scan.h"
#include "textio/text_file.h"

namespace {

struct Read {
    std::vector<std::int32_t> firsts;
    int code = 0;
    std::string rest;  // the rest of the line where reading stopped
    bool operator==(const Read&) const = default;
};

// `groups` groups of three tokens, or up to the first that records a code; with
// `batch` above 0 many at once, at most `batch` a call, into bytes when `narrow`.
// The first `skip` bytes are taken as a block; with none, the first line.
Read ReadGroups(const std::string& path, std::size_t groups, std::size_t batch, bool narrow, std::size_t skip) {
    tessary::TextFile file;
    file.Bind(path);
    file.OpenRead();
    fuzz::Require(tessary::PendingIoCode() == 0, "opening failed");
    if (skip > 0) {
        // Quicker than lines far into the file, where the chunks come read ahead.
        std::vector<unsigned char> block(skip);
        fuzz::Require(file.ReadBlock(block.data(), skip) == skip, "the block was not read");
    } else {
        // The first line is read as the engine reads its header: it fills the read-ahead.
        file.ReadLine();
        file.SkipLine();
    }
    Read read;
    read.firsts.resize(groups);
    for (std::size_t i = 0; i < groups;) {
        if (batch > 0) {
            const auto count = static_cast<std::int64_t>(std::min(batch, groups - i));
            std::int64_t got = 0;
            if (narrow) {
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
                got = file.ReadByteTriples(bytes.data(), count);
                std::copy(bytes.begin(), bytes.begin() + got, read.firsts.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                got = file.ReadTriples(read.firsts.data() + i, count);
            }
            fuzz::Require(got >= 0 && static_cast<std::size_t>(got) <= std::min(batch, groups - i), "ReadTriples overran");
            fuzz::Require(tessary::PendingIoCode() == 0, "ReadTriples recorded a code");
            i += static_cast<std::size_t>(got);
            if (i == groups) break;
        }
        read.firsts[i] = file.ReadInteger();
        for (int other = 0; other < 2 && tessary::PendingIoCode() == 0; ++other) file.ReadInteger();
        read.code = tessary::PendingIoCode();
        tessary::DiscardPendingIo();
        if (read.code != 0) {
            read.firsts.resize(i);
            break;
        }
        ++i;
    }
    read.rest = file.ReadLine();
    file.CloseText();
    fuzz::Require(tessary::PendingIoCode() == 0, "closing failed");
    return read;
}

char ByteFor(unsigned char seed) {
    static const char kBlanks[] = {' ', ' ', ' ', '\r', '\n', '\t', '\0', '\x1f'};
    static const char kOthers[] = {'\x1a', '+', '-', '$', 'a', 'F', '.', '\xff', '\x80', '!', '0'};
    if (seed < 150) return static_cast<char>('0' + seed % 10);
    if (seed < 214) return kBlanks[seed % sizeof kBlanks];
    if (seed < 246) return kOthers[seed % sizeof kOthers];
    return static_cast<char>(seed);  // any byte
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    // Where the text begins: near the start, near the end of the first chunk, or
    // near the end of a chunk read ahead on the chunk reader's thread (past the
    // first megabyte; one placement in 256, as those files are slow to scan
    // with the fuzzer's instrumentation).
    const int placement = provider.ConsumeIntegralInRange<int>(0, 255);
    const bool readAhead = placement == 128;
    const std::size_t offset = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::size_t chunkEnd = readAhead ? 20 * 65536 : 65536;
    const std::size_t start = readAhead || placement % 2 == 1 ? chunkEnd - std::min<std::size_t>(offset, 65000) : offset;
    const std::size_t batch = provider.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::size_t extraGroups = provider.ConsumeIntegralInRange<std::size_t>(0, 8);
    const bool narrow = provider.ConsumeBool();
    const std::size_t skip = readAhead ? start - 60 : 0;
    std::string bytes = readAhead ? std::string(skip, '#') : "P3\r\n";
    std::size_t groups = 0;
    for (; bytes.size() + 6 <= start; ++groups) bytes += "1 2 3 ";
    if (bytes.size() < start) bytes.append(start - bytes.size(), ' ');
    for (const unsigned char seed : provider.ConsumeRemainingBytes<unsigned char>()) bytes += ByteFor(seed);
    groups += (bytes.size() - start) / 2 + extraGroups;

    const std::string path = fuzz::ScratchFile("triples");
    fuzz::WriteFile(path, bytes);
    const Read exact = ReadGroups(path, groups, 0, false, skip);
    for (const tessary::detail::TripleScanner scanner : tessary::detail::kTripleScanners) {
        if (!tessary::detail::UseTripleScanner(scanner)) continue;
        fuzz::Require(ReadGroups(path, groups, batch, narrow, skip) == exact,
                      ("ReadTriples reads otherwise (scanner " + std::to_string(static_cast<int>(scanner)) + ")").c_str());
    }
    tessary::detail::UseTripleScanner(tessary::detail::TripleScanner::Fastest);
    return 0;
}
