// ReadTriples, with ReadInteger for the group it stops before, against
// ReadInteger alone, on picture-like text: digits and blanks mostly, with the
// bytes ReadTriples leaves to ReadInteger (end marker, signs, "$", letters, long
// runs, high bytes) placed around the scanner's blocks and the end of a chunk,
// the first or one read ahead. Values, codes and where each stops must agree.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_files.h"
#include "tests/support/pending_io.h"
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
Read ReadGroups(const std::string& path, std::size_t groups, std::size_t batch, bool narrow) {
    tessary::TextFile file;
    file.Bind(path);
    file.OpenRead();
    fuzz::Require(tessary::PendingIoCode() == 0, "opening failed");
    // The first line is read as the engine reads its header: it fills the read-ahead.
    file.ReadLine();
    file.SkipLine();
    Read read;
    read.firsts.resize(groups);
    for (std::size_t i = 0; i < groups;) {
        if (batch > 0) {
            const auto count = static_cast<std::int64_t>(std::min(batch, groups - i));
            std::int64_t got = 0;
            if (narrow) {
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
                got = file.ReadTriples(bytes.data(), count);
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
    // first megabyte; such files are slow to make, so they come less often).
    const int placement = provider.ConsumeIntegralInRange<int>(0, 7);
    const std::size_t offset = provider.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::size_t chunkEnd = placement == 7 ? 20 * 65536 : 65536;
    const std::size_t start = placement >= 4 ? chunkEnd - std::min<std::size_t>(offset, 65000) : offset;
    const std::size_t batch = provider.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::size_t extraGroups = provider.ConsumeIntegralInRange<std::size_t>(0, 8);
    const bool narrow = provider.ConsumeBool();
    std::string bytes = "P3\r\n";
    std::size_t groups = 0;
    for (; bytes.size() + 6 <= start; ++groups) bytes += "1 2 3 ";
    if (bytes.size() < start) bytes.append(start - bytes.size(), ' ');
    for (const unsigned char seed : provider.ConsumeRemainingBytes<unsigned char>()) bytes += ByteFor(seed);
    groups += (bytes.size() - start) / 2 + extraGroups;

    const std::string path = fuzz::ScratchFile("triples");
    fuzz::WriteFile(path, bytes);
    fuzz::Require(ReadGroups(path, groups, batch, narrow) == ReadGroups(path, groups, 0, false), "ReadTriples reads otherwise");
    return 0;
}
