#include "textio/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "tests/support/files.h"
#include "tests/support/pending_io.h"
#include "tests/support/raises.h"
#include "textio/detail/token_scan.h"

namespace tessary {
namespace {

using testing::Raises;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;
using namespace std::string_literals;

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override { DiscardPendingIo(); }
    void TearDown() override { EXPECT_EQ(PendingIoCode(), 0) << "a test left a code pending"; }

    // Opens a file holding the given bytes for reading.
    void OpenWith(TextFile& file, const std::string& bytes, const std::string& name = "in.txt") {
        WriteBytes(dir.Path(name), bytes);
        file.Bind(dir.Path(name));
        file.OpenRead();
        ASSERT_EQ(PendingIoCode(), 0);
    }
    // Opens a file holding `text` at offset `at` (0, or 2 and more) behind filler
    // tokens one blank apart, with " 5" behind it, and reads the fillers.
    void OpenAt(TextFile& file, const std::string& text, std::size_t at) {
        std::string bytes = at % 2 ? "11 " : "";
        int fillers = at % 2 ? 1 : 0;
        for (; bytes.size() < at; ++fillers) bytes += "1 ";
        OpenWith(file, bytes + text + " 5");
        for (int i = 0; i < fillers; ++i) file.ReadInteger();
        ASSERT_EQ(PendingIoCode(), 0);
    }
    // The code pending now, cleared.
    static int TakeCode() {
        const int code = PendingIoCode();
        DiscardPendingIo();
        return code;
    }

    ScratchDir dir;
};

TEST_F(TextFileTest, CrLfCrAndLfEachEndALine) {
    TextFile file;
    OpenWith(file, "one\r\ntwo\rthree\nfour\n\r\nlast");
    std::vector<Bytes> lines;
    for (int i = 0; i < 7; ++i) {
        lines.push_back(file.ReadLine());
        file.SkipLine();
    }
    // "\n\r\n": the LF ends "four", the CR LF then ends an empty line.
    EXPECT_EQ(lines, (std::vector<Bytes>{"one", "two", "three", "four", "", "last", ""}));
}

TEST_F(TextFileTest, ReadLineKeepsEveryOtherByteAndHasNoLengthLimit) {
    TextFile file;
    const Bytes longLine = Bytes(1000, 'x') + "\t \x01\xff";
    OpenWith(file, longLine + "\r\nnext");
    EXPECT_EQ(file.ReadLine(), longLine);
    file.SkipLine();
    EXPECT_EQ(file.ReadLine(), "next");
}

// A bound takes that much of the line, from inside a buffer and across its
// ends; the rest of the line is there for the next reading.
TEST_F(TextFileTest, ReadLineTakesAtMostItsBoundAndLeavesTheRest) {
    const Bytes line = Bytes(300, 'a') + Bytes(300, 'b');
    for (const std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{125}, std::size_t{126},
                                   std::size_t{299}, std::size_t{600}, std::size_t{601}, SIZE_MAX}) {
        SCOPED_TRACE(most);
        TextFile file;
        OpenWith(file, "x\r\n" + line + "\r\nnext");
        file.ReadLine();
        file.SkipLine();
        const Bytes taken = file.ReadLine(most);
        EXPECT_EQ(taken, line.substr(0, most));
        EXPECT_EQ(file.ReadLine(), line.substr(taken.size()));
        file.SkipLine();
        EXPECT_EQ(file.ReadLine(3), "nex");
    }
}

TEST_F(TextFileTest, EndMarkerEndsTheFileForEveryReadingOperation) {
    TextFile file;
    OpenWith(file, "ab\x1a" "cd\r\n12 34\r\n");
    EXPECT_EQ(file.ReadLine(), "ab");
    file.SkipLine();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(file.ReadLine(), "");
        EXPECT_EQ(file.ReadInteger(), 0);
        file.SkipLine();
    }
    EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(TextFileTest, EndOfFileGivesEmptyLinesAndZerosWithoutError) {
    TextFile file;
    OpenWith(file, "7");
    EXPECT_EQ(file.ReadInteger(), 7);  // no line end behind it
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(file.ReadInteger(), 0);
        EXPECT_EQ(file.ReadLine(), "");
        file.SkipLine();
    }
    EXPECT_EQ(PendingIoCode(), 0);
}

// Where the reader meets a token: first in a new file (read byte by byte), right
// behind a token in the buffer's middle (read inline), and at every offset from
// well before the end of the 128-byte buffer to across it.
std::vector<std::size_t> TokenOffsets(std::size_t length) {
    std::vector<std::size_t> offsets = {0, 2};
    for (std::size_t at = kTextBufferSize - length - 12; at < kTextBufferSize; ++at) offsets.push_back(at);
    return offsets;
}

struct TokenCase {
    const char* token;
    bool accepted;
    std::int32_t value;
};

TEST_F(TextFileTest, ReadIntegerTokenTable) {
    const TokenCase cases[] = {
        {"+7", true, 7},          {"-0", true, 0},
        {"007", true, 7},         {"$ff", true, 255},
        {"$FFFFFFFF", true, -1},  {"$7FFFFFFF", true, 2147483647},
        {"$000000001", true, 1},  {"-2147483648", true, -2147483648},
        {"2147483647", true, 2147483647},
        {"999999999", true, 999999999}, {"0000000000", true, 0},
        {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"4294967296", false, 0}, {"9999999999", false, 0},
        {"12abc", false, 0},      {"1.5", false, 0},
        {"-$10", false, 0},       {"+", false, 0},
        {"$", false, 0},          {"$123456789", false, 0},
        {"1,5", false, 0},        {"--1", false, 0},
        {"\xff", false, 0},
    };
    for (const auto& c : cases) {
        for (const std::size_t at : TokenOffsets(std::strlen(c.token))) {
            SCOPED_TRACE(std::string(c.token) + " at " + std::to_string(at));
            TextFile file;
            OpenAt(file, c.token, at);
            const std::int32_t value = file.ReadInteger();
            if (c.accepted) {
                EXPECT_EQ(PendingIoCode(), 0);
                EXPECT_EQ(value, c.value);
            } else {
                EXPECT_EQ(TakeCode(), io_code::kInvalidNumericInput);
            }
            // The rejected token is consumed: the next token follows.
            EXPECT_EQ(file.ReadInteger(), 5);
        }
    }
}

TEST_F(TextFileTest, EveryByteUpTo32SeparatesTokens) {
    TextFile file;
    OpenWith(file, "1\t2\f3\0" "4\x01" "5\x1f" "6\r\n 7"s);
    for (int expected = 1; expected <= 7; ++expected) EXPECT_EQ(file.ReadInteger(), expected);
}

TEST_F(TextFileTest, ATokenHoldsAtMost32Bytes) {
    // Runs of digits ending in 1: up to 32 bytes they are one token, a 33rd byte
    // begins the next one.
    const std::pair<std::string, std::vector<std::int32_t>> runs[] = {
        {Bytes(30, '0') + "1", {1}},
        {Bytes(31, '0') + "1", {1}},
        {Bytes(32, '0') + "1", {0, 1}},
        {Bytes(37, '0') + "255", {0, 255}},
    };
    for (const auto& [run, tokens] : runs) {
        for (const std::size_t at : TokenOffsets(run.size())) {
            SCOPED_TRACE(std::to_string(run.size()) + " bytes at " + std::to_string(at));
            TextFile file;
            OpenAt(file, run, at);
            for (const std::int32_t token : tokens) EXPECT_EQ(file.ReadInteger(), token);
            EXPECT_EQ(file.ReadInteger(), 5);
            EXPECT_EQ(PendingIoCode(), 0);
        }
    }
}

TEST_F(TextFileTest, ReadLineAfterReadIntegerGivesTheRestOfTheLine) {
    TextFile file;
    OpenWith(file, "4 3 255\r\n15\r\n");
    EXPECT_EQ(file.ReadInteger(), 4);
    EXPECT_EQ(file.ReadInteger(), 3);
    EXPECT_EQ(file.ReadLine(), " 255");
    file.SkipLine();
    EXPECT_EQ(file.ReadInteger(), 15);
    EXPECT_EQ(file.ReadLine(), "");
}

TEST_F(TextFileTest, TokensAndLinesCrossBufferBoundaries) {
    // Tokens placed over the 128-byte and the large-chunk boundaries.
    Bytes text;
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; text.size() < 200000; ++i) {
        text += std::to_string(i * 7919) + (i % 5 == 0 ? "\r\n" : " ");
        expected.push_back(i * 7919);
    }
    TextFile file;
    OpenWith(file, text);
    for (std::int32_t value : expected) ASSERT_EQ(file.ReadInteger(), value);
    EXPECT_EQ(file.ReadInteger(), 0);
}

TEST_F(TextFileTest, ALargeFileReadAheadGivesEveryByteInOrder) {
    // Well past the first megabyte, from which a disk file is read ahead on a
    // thread of its own: lines, numbers and blocks come out as they stand, the
    // end marker still ends the file, and a file let go of half way is closed.
    Bytes text;
    for (std::int32_t i = 0; text.size() < 5 * 1024 * 1024; ++i) text += std::to_string(i) + (i % 9 ? " " : "\r\n");
    const std::size_t marker = text.rfind(" ", text.size() - 1000);
    text[marker] = 26;
    {
        TextFile file;
        OpenWith(file, text, "lines.txt");
        Bytes expected = text.substr(0, marker) + "\r\n";
        Bytes lines;
        for (std::size_t at = 0; at < expected.size(); at = expected.find("\r\n", at) + 2) {
            lines += file.ReadLine() + "\r\n";
            file.SkipLine();
        }
        EXPECT_TRUE(lines == expected) << "from byte " << std::mismatch(lines.begin(), lines.end(), expected.begin()).first - lines.begin();
        EXPECT_EQ(file.ReadLine(), "");
    }
    {
        TextFile file;
        OpenWith(file, text, "numbers.txt");
        std::int32_t i = 0;
        for (std::size_t at = 0; at < marker; ++i) {
            ASSERT_EQ(file.ReadInteger(), i);
            at = text.find_first_of(" \r", at) + 1;
            if (text[at] == '\n') ++at;
        }
        EXPECT_EQ(file.ReadInteger(), 0);
    }
    {
        const int descriptors = testing::OpenDescriptorCount();
        TextFile file;
        OpenWith(file, text, "blocks.txt");
        Bytes blocks(3 * 1024 * 1024, '\0');
        ASSERT_EQ(file.ReadBlock(reinterpret_cast<unsigned char*>(blocks.data()), blocks.size()), blocks.size());
        EXPECT_TRUE(blocks == text.substr(0, blocks.size()));
        file.Bind(dir.Path("other.txt"));  // let go of while the rest is read ahead
        EXPECT_EQ(testing::OpenDescriptorCount(), descriptors);
    }
    EXPECT_EQ(PendingIoCode(), 0);
}

// What reading `groups` groups of three tokens gives: the first of each, and the
// code that stopped it. With `together`, as the engine reads them: many at once
// with ReadTriples, and the group it stops before token by token.
struct GroupsRead {
    std::vector<std::int32_t> firsts;
    int code = 0;
    bool operator==(const GroupsRead&) const = default;
};
// `narrow`: into bytes, with ReadByteTriples.
GroupsRead ReadGroups(TextFile& file, std::size_t groups, bool together, bool narrow = false) {
    GroupsRead read;
    read.firsts.resize(groups);
    for (std::size_t i = 0; i < groups;) {
        if (together && narrow) {
            std::vector<std::uint8_t> bytes(groups - i);
            const auto got =
                static_cast<std::size_t>(file.ReadByteTriples(bytes.data(), static_cast<std::int64_t>(bytes.size())));
            std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got),
                      read.firsts.begin() + static_cast<std::ptrdiff_t>(i));
            i += got;
        } else if (together) {
            i += static_cast<std::size_t>(file.ReadTriples(read.firsts.data() + i, groups - i));
        }
        if (i == groups) break;
        read.firsts[i] = file.ReadInteger();
        for (int other = 0; other < 2 && PendingIoCode() == 0; ++other) file.ReadInteger();
        read.code = PendingIoCode();
        DiscardPendingIo();
        if (read.code != 0) {
            read.firsts.resize(i);
            break;
        }
        ++i;
    }
    return read;
}

TEST_F(TextFileTest, ReadTriplesReadsAsReadIntegerDoesAroundEveryByteItLeavesToIt) {
    // Each text lands at offsets around the scanner's 64-byte blocks and the end
    // of the first read-ahead chunk, behind plain groups, with plain groups after
    // it: what the engine's way reads, values, code and where it stops, must be
    // what ReadInteger alone reads.
    const std::string texts[] = {
        "7 8 9",
        "+7 8 9", "7 -8 9", "7 8 $ff", "-2147483648 0 0",
        "12345678 87654321 1", "123456789 2 3", "2147483647 1 2", "2147483648 1 2", "7 00000000000000000002 1",
        Bytes(37, '0') + "255 1 2",
        "7 8\x1a 9", "7\x1a", "7 8 9\x1a",
        "12a 1 2", "1 2.5 3", "1 2 3x", "\xff 1 2", "1 2 \x80",
        "1\t2\f3", "1\0" "2\x01" "3"s, "1\r\n2\r3\n", "1        2                                                   3",
    };
    // Past the first megabyte a chunk comes read ahead and classified on another
    // thread: the edges there are those of a later chunk.
    constexpr std::size_t kLater = 20 * 65536;
    const std::size_t edges[] = {0,     1,     57,    62,    63,    64,         65,         126,           127,
                                 128,   65530, 65533, 65535, 65536, 65537,      kLater - 1, kLater + 61,   kLater + 64};
    for (const std::string& text : texts) {
        for (const std::size_t edge : edges) {
            for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
                if (edge >= kLater && before % 2 == 1) continue;  // files of a megabyte are slow to make
                // Plain groups "1 2 3 " up to `before` bytes ahead of the edge, then blanks.
                const std::size_t start = edge >= before ? edge - before : 0;
                std::string bytes;
                std::size_t groups = 0;
                for (; bytes.size() + 6 <= start; ++groups) bytes += "1 2 3 ";
                bytes.append(start - bytes.size(), ' ');
                bytes += text;
                for (int i = 0; i < 20; ++i) bytes += " 4 5 6";
                bytes += "\r\nrest";
                SCOPED_TRACE(::testing::PrintToString(text) + " at " + std::to_string(start));
                // Ask for more groups than there are: the end of the file gives zeros.
                groups += 26;
                TextFile exact, together;
                OpenWith(exact, bytes, "text.txt");
                together.Bind(dir.Path("text.txt"));
                together.OpenRead();
                ASSERT_EQ(ReadGroups(together, groups, true), ReadGroups(exact, groups, false));
                EXPECT_EQ(together.ReadLine(), exact.ReadLine());
            }
        }
    }
}

TEST_F(TextFileTest, ReadTriplesStopsAtTheCountAndLeavesTheNextTokenUnread) {
    TextFile file;
    OpenWith(file, "P3\r\n10 11 12 20 21 22 30 31 32x\r\n");
    std::int32_t firsts[2] = {};
    // Nothing is read ahead before the first reading: it asks the system nothing.
    EXPECT_EQ(file.ReadTriples(firsts, 2), 0);
    EXPECT_EQ(file.ReadLine(), "P3");
    file.SkipLine();
    EXPECT_EQ(file.ReadTriples(firsts, 2), 2);
    EXPECT_EQ(firsts[0], 10);
    EXPECT_EQ(firsts[1], 20);
    // A group whose ending byte is bad is left whole; so is the rest of the line.
    EXPECT_EQ(file.ReadTriples(firsts, 2), 0);
    EXPECT_EQ(file.ReadLine(), " 30 31 32x");
    // Not open for reading: nothing read, nothing recorded.
    TextFile closed;
    EXPECT_EQ(closed.ReadTriples(firsts, 1), 0);
    // Into bytes, it also stops before a first token above 255.
    TextFile narrow;
    OpenWith(narrow, "P3\r\n255 0 0 0 256 256 256 0 0 7 0 0\r\n", "narrow.txt");
    narrow.SkipLine();
    std::uint8_t bytes[3] = {};
    EXPECT_EQ(narrow.ReadByteTriples(bytes, 3), 2);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(narrow.ReadInteger(), 256);
}

// Each scanner in turn, skipped where this processor does not run it; the
// fastest (or the forced one) again behind it.
class TripleScannerTest : public TextFileTest, public ::testing::WithParamInterface<detail::TripleScanner> {
protected:
    void SetUp() override {
        TextFileTest::SetUp();
        if (!detail::UseTripleScanner(GetParam())) {
            GTEST_SKIP() << "the " << detail::TripleScannerName(GetParam())
                         << " scanner does not run on this processor";
        }
    }
    void TearDown() override {
        detail::UseTripleScanner(detail::TripleScanner::Fastest);
        TextFileTest::TearDown();
    }
};

TEST_P(TripleScannerTest, ReadsAsReadIntegerDoes) {
    // Into both forms, where their ways differ
    // most: values at the bytes' bound and with leading zeros, the longest tokens
    // each takes, longer ones whose last digits fit a byte, long gaps inside a
    // group, a window full of one-digit groups; each a few bytes either side of a
    // block's edge, with whole blocks of plain groups behind.
    const std::string texts[] = {
        "255 1 2 256 1 2", "0255 1 2 00000255 1 2 000000255 1 2", "1000 1 2", "99999999 1 2 12345678 1 2",
        "10000 1 2 1000200 1 2",
        "123456789 1 2", "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7",
        "1" + Bytes(58, ' ') + "2 3 4", "1" + Bytes(59, ' ') + "2 3 4", "1" + Bytes(60, ' ') + "2 3 4",
        "12 " + Bytes(70, ' ') + "1 2 3", "7 8 9\x1a", "1 2 3x 4 5 6",
    };
    for (const bool narrow : {false, true}) {
        for (const std::string& text : texts) {
            for (const std::size_t before : {0, 1, 2, 3, 5, 30, 58, 59, 60, 61, 62, 63, 64, 65}) {
                SCOPED_TRACE(::testing::PrintToString(text) + " at " + std::to_string(before) +
                             (narrow ? ", into bytes" : ""));
                // Behind a first line, as the engine reads a header: that fills the
                // read-ahead. Plain groups behind, so that whole blocks are scanned too.
                std::string bytes = "P3\r\n" + Bytes(before, ' ') + text;
                for (int group = 0; group < 30; ++group) bytes += " 4 5 6";
                bytes += "\r\nrest";
                TextFile exact, together;
                OpenWith(exact, bytes, "text.txt");
                together.Bind(dir.Path("text.txt"));
                together.OpenRead();
                exact.SkipLine();
                together.SkipLine();
                ASSERT_EQ(ReadGroups(together, 40, true, narrow), ReadGroups(exact, 40, false));
                EXPECT_EQ(together.ReadLine(), exact.ReadLine());
            }
        }
    }
}

TEST_P(TripleScannerTest, ReadsAFileLongerThanTheReadAheadRingToItsEnd) {
    // Past 3 MB the chunk reader hands out slots it used before, the last of them
    // with a short chunk: the classification of its last, partial block must be
    // of its own bytes, not of what the slot held last time. Samples of one to
    // three digits in no pattern, so that stale bits would start a token wrong.
    Bytes text;
    std::vector<std::int32_t> firsts;
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return static_cast<std::int32_t>((seed = seed * 1103515245 + 12345) >> 16) % 256; };
    while (text.size() < 3700000) {
        firsts.push_back(next());
        text += std::to_string(firsts.back()) + " " + std::to_string(next()) + " " + std::to_string(next()) +
                (firsts.size() % 23 ? " " : "\r\n");
    }
    // The last chunk ends inside a block, behind a blank.
    while (text.size() % 65536 % 64 < 8) text += " ";
    ASSERT_GT(text.size() / 65536, 32u);
    WriteBytes(dir.Path("long.txt"), text);
    const auto readAll = [&](auto sample) {
        TextFile file;
        file.Bind(dir.Path("long.txt"));
        file.OpenRead();
        std::vector<decltype(sample)> read(firsts.size() + 1);
        std::size_t done = 0;
        while (done < read.size()) {
            const std::int64_t got = [&] {
                if constexpr (sizeof sample == 1) {
                    return file.ReadByteTriples(read.data() + done, static_cast<std::int64_t>(read.size() - done));
                } else {
                    return file.ReadTriples(read.data() + done, static_cast<std::int64_t>(read.size() - done));
                }
            }();
            done += static_cast<std::size_t>(got);
            if (done == read.size()) break;
            // The group it stopped before (none at the end, which reads as zeros).
            read[done++] = static_cast<decltype(sample)>(file.ReadInteger());
            file.ReadInteger();
            file.ReadInteger();
        }
        EXPECT_EQ(PendingIoCode(), 0);
        EXPECT_EQ(read.back(), 0) << "the end of the file";
        read.pop_back();
        return std::vector<std::int32_t>(read.begin(), read.end());
    };
    // Every scanner: those that take the classification, and one that makes its own.
    for (const bool bytes : {false, true}) {
        SCOPED_TRACE(bytes ? "into bytes" : "into 32-bit samples");
        const std::vector<std::int32_t> read = bytes ? readAll(std::uint8_t{}) : readAll(std::int32_t{});
        const auto wrong = std::mismatch(read.begin(), read.end(), firsts.begin());
        EXPECT_TRUE(wrong.first == read.end()) << "pixel " << wrong.first - read.begin() << " read as "
                                               << *wrong.first << " instead of " << *wrong.second;
    }
}

TEST_P(TripleScannerTest, StopsAtTheCountAndWritesNothingPastIt) {
    // Into bytes, with more groups in the window than asked for.
    TextFile many;
    OpenWith(many, "P3\r\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\r\n", "many.txt");
    many.SkipLine();
    std::uint8_t two[3] = {0, 0, 99};
    EXPECT_EQ(many.ReadByteTriples(two, 2), 2);
    EXPECT_EQ(two[1], 4);
    EXPECT_EQ(two[2], 99);
    EXPECT_EQ(many.ReadInteger(), 7);
}

TEST_P(TripleScannerTest, IsTheOneThatTakesTheGroups) {
    // What the dispatch says it runs is what runs, into bytes and into wider
    // samples, which the vector scanner leaves to the next fastest.
    using detail::TripleSamples;
    using detail::TripleScanner;
    const TripleScanner wide = GetParam() != TripleScanner::Vector ? GetParam()
                               : detail::UseTripleScanner(TripleScanner::BitDeposit) ? TripleScanner::BitDeposit
                                                                                      : TripleScanner::Portable;
    detail::UseTripleScanner(GetParam());
    EXPECT_EQ(detail::ActiveTripleScanner(TripleSamples::Bytes), GetParam());
    EXPECT_EQ(detail::ActiveTripleScanner(TripleSamples::Wide), wide);
    TextFile file;
    OpenWith(file, "P3\r\n1 2 3 4 5 6 7 8 9 10 11 12\r\n");
    file.SkipLine();
    std::uint8_t bytes[2] = {};
    ASSERT_EQ(file.ReadByteTriples(bytes, 2), 2);
    EXPECT_EQ(detail::LastTripleScannerRun(), GetParam()) << "into bytes";
    std::int32_t samples[2] = {};
    ASSERT_EQ(file.ReadTriples(samples, 2), 2);
    EXPECT_EQ(samples[1], 10);
    EXPECT_EQ(detail::LastTripleScannerRun(), wide) << "into wider samples";
}

INSTANTIATE_TEST_SUITE_P(EveryScanner, TripleScannerTest, ::testing::ValuesIn(detail::kTripleScanners),
                         [](const ::testing::TestParamInfo<detail::TripleScanner>& info) {
                             std::string name = detail::TripleScannerName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(TripleScannerOverride, TakesTheNameOfAScannerThatRunsHere) {
    using detail::ParseScannerOverride;
    using detail::TripleScanner;
    EXPECT_FALSE(ParseScannerOverride("").scanner);
    EXPECT_EQ(ParseScannerOverride("").refusal, "");
    const detail::ScannerOverride portable = ParseScannerOverride("portable");
    EXPECT_EQ(portable.scanner, TripleScanner::Portable);
    EXPECT_EQ(portable.refusal, "");
    // Names are whole and exact: no case folding, no prefixes, and Fastest is no
    // scanner of its own.
    for (const char* unknown : {"Portable", "port", "fastest", "avx512", " vector"}) {
        SCOPED_TRACE(unknown);
        const detail::ScannerOverride refused = ParseScannerOverride(unknown);
        EXPECT_FALSE(refused.scanner);
        EXPECT_EQ(refused.refusal, "TESSARY_FORCE_SCANNER="s + unknown +
                                       ": no such scanner (portable, bit-deposit, vector); the fastest runs");
    }
    for (const TripleScanner scanner : {TripleScanner::BitDeposit, TripleScanner::Vector}) {
        const std::string name = detail::TripleScannerName(scanner);
        SCOPED_TRACE(name);
        const detail::ScannerOverride forced = ParseScannerOverride(name);
        if (detail::UseTripleScanner(scanner)) {
            EXPECT_EQ(forced.scanner, scanner);
            EXPECT_EQ(forced.refusal, "");
        } else {
            EXPECT_FALSE(forced.scanner);
            EXPECT_EQ(forced.refusal, "TESSARY_FORCE_SCANNER=" + name + ": the " + name +
                                          " scanner does not run on this processor; the fastest runs");
        }
    }
    detail::UseTripleScanner(TripleScanner::Fastest);
}

TEST(TripleScannerOverride, TheForcedScannerTakesTheGroupsOfTheWholeRun) {
    // The run of the suite with a scanner forced first runs this test alone: it
    // fails where the scanner named does not run here.
    const char* const value = std::getenv(detail::kForceScannerVariable);
    if (value == nullptr || *value == 0) GTEST_SKIP() << "TESSARY_FORCE_SCANNER is not set: the fastest scanner runs";
    const detail::ScannerOverride& forced = detail::ForcedTripleScanner();
    ASSERT_TRUE(forced.scanner) << forced.refusal;
    EXPECT_EQ(detail::ActiveTripleScanner(detail::TripleSamples::Bytes), *forced.scanner);
    ScratchDir dir;
    WriteBytes(dir.Path("in.txt"), "P3\r\n1 2 3 4 5 6\r\n");
    TextFile file;
    file.Bind(dir.Path("in.txt"));
    file.OpenRead();
    file.SkipLine();
    std::uint8_t bytes[2] = {};
    ASSERT_EQ(file.ReadByteTriples(bytes, 2), 2);
    EXPECT_EQ(detail::LastTripleScannerRun(), *forced.scanner);
}

TEST_F(TextFileTest, WrittenBytesReachTheDiskIn128ByteBlocks) {
    const std::string path = dir.Path("out.txt");
    TextFile file;
    file.Bind(path);
    file.OpenWrite();
    file.WriteText(Bytes(100, 'a'));
    file.WriteLineEnd();
    EXPECT_EQ(ReadBytes(path), "");
    file.WriteText(Bytes(30, 'b'));
    EXPECT_EQ(ReadBytes(path), Bytes(100, 'a') + "\r\n" + Bytes(26, 'b'));
    file.FlushText();
    EXPECT_EQ(ReadBytes(path).size(), 128u);
    file.CloseText();
    EXPECT_EQ(ReadBytes(path), Bytes(100, 'a') + "\r\n" + Bytes(30, 'b'));
    EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(TextFileTest, AFileNeverClosedHoldsOnlyWholeBlocks) {
    const std::string path = dir.Path("out.txt");
    TextFile file;
    file.Bind(path);
    file.OpenWrite();
    file.WriteText(Bytes(300, 'z'));
    EXPECT_EQ(ReadBytes(path), Bytes(256, 'z'));
}

TEST_F(TextFileTest, ReadersShareAFileAndWritersAreRefused) {
    const std::string path = dir.Path("shared.txt");
    WriteBytes(path, "keep me\r\n");
    TextFile reader, secondReader, writer;
    reader.Bind(path);
    reader.OpenRead();
    secondReader.Bind(path);
    secondReader.OpenRead();
    EXPECT_EQ(PendingIoCode(), 0);
    writer.Bind(path);
    writer.OpenWrite();
    EXPECT_EQ(TakeCode(), io_code::kSharingViolation);
    EXPECT_EQ(writer.GetState(), TextFile::State::Closed);
    EXPECT_EQ(ReadBytes(path), "keep me\r\n");
    EXPECT_EQ(reader.ReadLine(), "keep me");

    // Once the readers are closed, the file can be written.
    reader.CloseText();
    secondReader.CloseText();
    writer.OpenWrite();
    EXPECT_EQ(PendingIoCode(), 0);
    TextFile lateReader;
    lateReader.Bind(path);
    lateReader.OpenRead();
    EXPECT_EQ(TakeCode(), io_code::kSharingViolation);
}

TEST_F(TextFileTest, BindingAgainReleasesAFileStillOpen) {
    const std::string path = dir.Path("out.txt");
    TextFile file;
    file.Bind(path);
    file.OpenWrite();
    file.WriteText("waiting");
    file.Bind(path);
    EXPECT_EQ(ReadBytes(path), "waiting");
    file.OpenWrite();
    EXPECT_EQ(PendingIoCode(), 0);
}

struct OpenCase {
    const char* what;
    std::string path;
    bool forWriting;
    int code;
    const char* message;
};

TEST_F(TextFileTest, OpeningFailuresGiveTheirCodesAndMessages) {
    WriteBytes(dir.Path("readonly.txt"), "x");
    testing::MakeReadOnly(dir.Path("readonly.txt"));
    WriteBytes(dir.Path("plain.txt"), "x");
    const OpenCase cases[] = {
        {"missing file", dir.Path("missing.txt"), false, 2, "File not found"},
        {"missing folder", dir.Path("nowhere/in.txt"), false, 3, "Invalid filename"},
        {"missing folder, writing", dir.Path("nowhere/out.txt"), true, 3, "Invalid filename"},
        {"file used as a folder", dir.Path("plain.txt/in.txt"), false, 3, "Invalid filename"},
        {"folder", dir.Root().string(), false, 5, "File access denied"},
        {"folder, writing", dir.Root().string(), true, 5, "File access denied"},
        {"read-only file, writing", dir.Path("readonly.txt"), true, 5, "File access denied"},
        {"NUL in the name", "bad\0name"s, false, 123, "I/O error 123"},
#ifdef _WIN32
        // Names are UTF-8 and must hold what the system allows in a name.
        {"no UTF-8", dir.Path("bad") + "\xff.txt", false, 123, "I/O error 123"},
        {"no UTF-8, writing", dir.Path("bad") + "\xc3.txt", true, 123, "I/O error 123"},
        {"character not allowed", dir.Path("a<b.txt"), true, 123, "I/O error 123"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextFile file;
        file.Bind(c.path);
        c.forWriting ? file.OpenWrite() : file.OpenRead();
        EXPECT_EQ(file.GetState(), TextFile::State::Closed);
        EXPECT_EQ(PendingIoCode(), c.code);
        EXPECT_TRUE(Raises<EInOutError>(CheckIo, c.message));
    }
    EXPECT_EQ(ReadBytes(dir.Path("readonly.txt")), "x");
}

TEST_F(TextFileTest, RunningOutOfDescriptorsGivesCode4) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows sets no limit on open handles that a process could lower";
#else
    WriteBytes(dir.Path("in.txt"), "x");
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(testing::OpenDescriptorCount() + 4);
    ::setrlimit(RLIMIT_NOFILE, &tight);
    std::vector<std::unique_ptr<TextFile>> files;
    int code = 0;
    for (int i = 0; i < 16 && code == 0; ++i) {
        files.push_back(std::make_unique<TextFile>());
        files.back()->Bind(dir.Path("in.txt"));
        files.back()->OpenRead();
        code = TakeCode();
    }
    files.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(code, io_code::kTooManyOpenFiles);
    EXPECT_EQ(IoErrorMessage(code), "Too many open files");
#endif
}

TEST_F(TextFileTest, OperationsInTheWrongStateRecordTheirCodes) {
    TextFile never;
    never.OpenRead();
    EXPECT_EQ(TakeCode(), io_code::kNotAssigned);

    TextFile file;
    file.Bind(dir.Path("out.txt"));
    file.CloseText();
    EXPECT_EQ(TakeCode(), io_code::kNotOpen);
    file.FlushText();
    EXPECT_EQ(TakeCode(), io_code::kNotOpen);
    EXPECT_EQ(file.ReadLine(), "");
    EXPECT_EQ(TakeCode(), io_code::kNotOpenForInput);
    file.WriteText("x");
    EXPECT_EQ(TakeCode(), io_code::kNotOpenForOutput);

    file.OpenWrite();
    EXPECT_EQ(file.ReadInteger(), 0);
    EXPECT_EQ(TakeCode(), io_code::kNotOpenForInput);
    file.SkipLine();
    EXPECT_EQ(TakeCode(), io_code::kNotOpenForInput);
    file.CloseText();
    file.OpenRead();
    file.WriteLineEnd();
    EXPECT_EQ(TakeCode(), io_code::kNotOpenForOutput);
    file.FlushText();  // nothing for a file open for reading
    EXPECT_EQ(PendingIoCode(), 0);
}

TEST_F(TextFileTest, CheckIoRaisesOnceAndClearsTheCode) {
    TextFile file;
    file.Bind(dir.Path("missing"));
    file.OpenRead();
    file.CloseText();  // a later failure overwrites the earlier code
    EXPECT_EQ(PendingIoCode(), io_code::kNotOpen);
    EXPECT_TRUE(Raises<EInOutError>(CheckIo, "I/O error 103"));
    EXPECT_EQ(PendingIoCode(), 0);
    EXPECT_NO_THROW(CheckIo());
}

TEST_F(TextFileTest, EmptyNameWithoutStandardStreams) {
    UseStandardStreams(false);
    TextFile input;
    input.Bind("");
    input.OpenRead();
    EXPECT_EQ(PendingIoCode(), 0);
    EXPECT_EQ(input.GetState(), TextFile::State::Reading);
    EXPECT_EQ(input.ReadLine(), "");
    EXPECT_EQ(TakeCode(), io_code::kInvalidHandle);
    EXPECT_EQ(input.ReadInteger(), 0);
    EXPECT_EQ(TakeCode(), io_code::kInvalidHandle);
    input.CloseText();
    EXPECT_EQ(PendingIoCode(), 0);

    TextFile output;
    output.Bind("");
    output.OpenWrite();
    EXPECT_EQ(TakeCode(), io_code::kNotOpenForOutput);
    EXPECT_EQ(output.GetState(), TextFile::State::Closed);
}

TEST_F(TextFileTest, PathsOver259BytesKeepTheirFirst259AndFailToOpen) {
    // A 300-byte path whose 259-byte prefix names a file of its own: neither that
    // file nor the one at the whole path is read, created or emptied.
    const std::string path = testing::ThreeHundredBytePath(dir);
    ASSERT_EQ(path.size(), 300u);
    const std::string prefix = path.substr(0, kMaxNameLength);
    WriteBytes(prefix, "prefix");
    for (const bool wholePathExists : {false, true}) {
        if (wholePathExists) WriteBytes(path, "whole");
        for (const bool forWriting : {false, true}) {
            SCOPED_TRACE(std::string(forWriting ? "writing" : "reading") + (wholePathExists ? ", file exists" : ""));
            TextFile file;
            file.Bind(path);
            EXPECT_EQ(file.Name(), prefix);
            forWriting ? file.OpenWrite() : file.OpenRead();
            EXPECT_EQ(file.GetState(), TextFile::State::Closed);
            EXPECT_EQ(PendingIoCode(), io_code::kNameTooLong);
            EXPECT_TRUE(Raises<EInOutError>(CheckIo, "I/O error 206"));
            EXPECT_EQ(ReadBytes(prefix), "prefix");
            EXPECT_EQ(std::filesystem::exists(path), wholePathExists);
            EXPECT_EQ(wholePathExists ? ReadBytes(path) : "whole", "whole");
        }
    }
    // Exactly 259 bytes open, and binding a shorter path after a longer one too.
    TextFile file;
    file.Bind(path);
    file.Bind(prefix);
    file.OpenRead();
    EXPECT_EQ(PendingIoCode(), 0);
    EXPECT_EQ(file.ReadLine(), "prefix");
}

#ifndef _WIN32
// The file-size limit that the next test uses is POSIX only, and after the
// failed write the disk has room again, which a pipe without reader never has.
using testing::FileSizeLimit;

// After a write of a file has failed, releasing it (by its destructor or by
// binding it again) leaves the buffer unwritten: the CR LF that followed the lost
// block must not land behind it once the disk has room again.
TEST_F(TextFileTest, ReleasingAfterAFailedWriteWritesNothingMore) {
    for (const bool byBinding : {false, true}) {
        SCOPED_TRACE(byBinding ? "bound again" : "destroyed");
        const std::string path = dir.Path("limited.txt");
        {
            FileSizeLimit limit(kTextBufferSize);
            TextFile file;
            file.Bind(path);
            file.OpenWrite();
            file.WriteText(Bytes(kTextBufferSize, 'a'));
            file.WriteText(Bytes(kTextBufferSize, 'b'));
            EXPECT_EQ(TakeCode(), io_code::kDiskFull);
            file.WriteLineEnd();
            limit.Lift();
            if (byBinding) file.Bind(path);
        }
        EXPECT_EQ(ReadBytes(path), Bytes(kTextBufferSize, 'a'));
    }
}

#endif

// Releasing never fails: a write-out or close that fails in clean-up leaves the
// pending code as it was.
TEST_F(TextFileTest, ReleasingLeavesThePendingCodeAsItWas) {
    for (const int pending : {0, io_code::kInvalidNumericInput}) {
        for (const bool byBinding : {false, true}) {
            SCOPED_TRACE(std::to_string(pending) + (byBinding ? ", bound again" : ", destroyed"));
#ifdef _WIN32
            // Windows has no file-size limit: a pipe without reader refuses the write-out.
            const testing::FailingOutput failing;
            const std::string path = failing.Path();
#else
            const std::string path = dir.Path("limited.txt");
            testing::FileSizeLimit limit(0);
#endif
            {
                TextFile file;
                file.Bind(path);
                file.OpenWrite();
                ASSERT_EQ(PendingIoCode(), 0);
                file.WriteText("waiting");  // its write-out fails
                detail::pendingIoCode = pending;
                if (byBinding) file.Bind(path);
            }
            EXPECT_EQ(TakeCode(), pending);
        }
    }
}

#ifdef _WIN32
// Windows has no always-full device; a pipe without reader refuses every write.
TEST_F(TextFileTest, AFailedWriteLosesTheBufferAndKeepsTheFileOpenAtClosing) {
    const testing::FailingOutput failing;
    TextFile file;
    file.Bind(failing.Path());
    file.OpenWrite();
    ASSERT_EQ(PendingIoCode(), 0);
    file.WriteText("short");
    file.WriteLineEnd();  // a pipe is written only when the buffer is full
    EXPECT_EQ(PendingIoCode(), 0);
    file.WriteText(Bytes(200, 'x'));
    EXPECT_EQ(TakeCode(), failing.Code());
    file.WriteText("again");
    file.CloseText();
    EXPECT_EQ(TakeCode(), failing.Code());
    EXPECT_EQ(file.GetState(), TextFile::State::Writing);
    file.CloseText();  // the buffer was lost, so this one succeeds
    EXPECT_EQ(file.GetState(), TextFile::State::Closed);
    EXPECT_EQ(PendingIoCode(), 0);
}

// The sharing rule is the system's share mode, so it holds against openings by
// other programs too: a file open elsewhere is refused as the rule says.
TEST_F(TextFileTest, OpeningsElsewhereAreRefusedByTheirShareModes) {
    const std::string path = dir.Path("elsewhere.txt");
    const struct {
        const char* what;
        DWORD access, share;
        int readCode, writeCode;
    } cases[] = {
        {"read, sharing nothing", GENERIC_READ, 0, 32, 32},
        {"read, sharing reading", GENERIC_READ, FILE_SHARE_READ, 0, 32},
        {"read, sharing both", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, 0},
        {"written, sharing reading", GENERIC_WRITE, FILE_SHARE_READ, 32, 32},
        {"written, sharing both", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, "keep me");
        const HANDLE other = CreateFileW(testing::FsPath(path).c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        TextFile file;
        file.Bind(path);
        file.OpenRead();
        EXPECT_EQ(TakeCode(), c.readCode);
        file.CloseText();
        DiscardPendingIo();
        file.OpenWrite();
        EXPECT_EQ(TakeCode(), c.writeCode);
        file.CloseText();
        DiscardPendingIo();
        CloseHandle(other);
        if (c.writeCode != 0) {
            EXPECT_EQ(ReadBytes(path), "keep me");
        }
    }
}
#else
TEST_F(TextFileTest, AFullDeviceReportsTheDiskFullCodeAndStaysOpenAtClosing) {
    TextFile file;
    file.Bind("/dev/full");
    file.OpenWrite();
    ASSERT_EQ(PendingIoCode(), 0);
    file.WriteText("short");  // waits in the buffer: no line end yet
    EXPECT_EQ(PendingIoCode(), 0);
    file.WriteLineEnd();  // a character device is written at every line end
    EXPECT_EQ(TakeCode(), io_code::kDiskFull);
    file.WriteText("again");
    file.CloseText();
    EXPECT_EQ(TakeCode(), io_code::kDiskFull);
    EXPECT_EQ(file.GetState(), TextFile::State::Writing);
    file.CloseText();  // the buffer was lost, so this one succeeds
    EXPECT_EQ(file.GetState(), TextFile::State::Closed);
    EXPECT_EQ(PendingIoCode(), 0);
}

#endif

}  // namespace
}  // namespace tessary
