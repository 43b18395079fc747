#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/pending_io.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

using namespace std::string_literals;

// What a fixed mix of line and token readings gives, one entry a reading: lines
// in brackets, a token that is no number as "no". `readInteger` gives none for such
// a token.
template <class Reader, class ReadInteger>
std::string Readings(Reader& reader, ReadInteger readInteger) {
    std::string readings = "[" + reader.ReadLine() + "]";
    reader.SkipLine();
    for (int round = 0; round < 6; ++round) {
        for (int token = 0; token < 4; ++token) {
            const std::optional<std::int32_t> value = readInteger();
            readings += value ? " " + std::to_string(*value) : " no"s;
        }
        readings += " [" + reader.ReadLine() + "]";
        reader.SkipLine();
    }
    return readings;
}

TEST(TextBytesTest, ReadsAsTextFileReadsAFileOfTheSameBytes) {
    const std::string longLine(300, 'x');
    const std::string cases[] = {
        "P3\r\n# a\n# b\r4 3\n255 \r\n1 2 3 4 5 6\n",
        "P3\r\r\n\n\r7\r8\n9 x\r\n",
        // Signs, hexadecimal, a token over 32 bytes, one that is no number.
        "t\n-7 +8 $1F 123456789012345678901234567890123456\r\nx1 2147483648 5\n",
        // A byte 26 ends the bytes early.
        "P3\n4 3\x1a 255\n9\n",
        // Lines and tokens across the 128-byte buffer.
        longLine + "\r\n" + std::string(120, ' ') + "123456 7\r" + longLine + "\n8",
        "",
    };
    testing::ScratchDir dir;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        testing::WriteBytes(dir.Path("in.txt"), bytes);
        TextFile file;
        file.Bind(dir.Path("in.txt"));
        file.OpenRead();
        const std::string fromFile = Readings(file, [&file]() -> std::optional<std::int32_t> {
            const std::int32_t value = file.ReadInteger();
            if (PendingIoCode() == 0) return value;
            DiscardPendingIo();
            return std::nullopt;
        });
        TextBytes text(bytes, true);
        EXPECT_EQ(Readings(text, [&text] { return text.ReadInteger(); }), fromFile);
        EXPECT_TRUE(text.AtEnd());
        EXPECT_FALSE(text.RanOut());
    }
}

TEST(TextBytesTest, RanOutOnlyWhenReadingWentPastBytesThatAreNotTheWholeFile) {
    enum Reading { Line, Integer };
    const struct {
        std::string bytes;
        Reading reading;
        bool ranOut;
    } cases[] = {
        {"P3\n", Line, false},
        {"P3", Line, true},
        // An LF may follow the CR.
        {"P3\r", Line, true},
        {"4 ", Integer, false},
        // The token may go on.
        {"4", Integer, true},
        {" \n", Integer, true},
        // The end marker ends the file within the bytes.
        {"P3\x1a", Line, false},
        {"\x1a", Integer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        for (const bool complete : {false, true}) {
            TextBytes text(c.bytes, complete);
            EXPECT_FALSE(text.RanOut());
            if (c.reading == Line) {
                text.ReadLine();
                text.SkipLine();
            } else {
                text.ReadInteger();
            }
            EXPECT_EQ(text.RanOut(), c.ranOut && !complete);
        }
    }
}

TEST(TextBytesTest, ATokenThatIsNoNumberLeavesThePendingCodeAsItWas) {
    testing::ScratchDir dir;
    TextFile missing;
    missing.Bind(dir.Path("missing.txt"));
    missing.OpenRead();
    ASSERT_EQ(PendingIoCode(), io_code::kFileNotFound);
    TextBytes text("x 5", true);
    EXPECT_EQ(text.ReadInteger(), std::nullopt);
    EXPECT_EQ(text.ReadInteger(), 5);
    try {
        CheckIo();
        ADD_FAILURE() << "nothing was pending";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.Code(), io_code::kFileNotFound);
        EXPECT_EQ(error.Source().fileName, dir.Path("missing.txt"));
    }
    EXPECT_EQ(TextBytes("x", true).ReadInteger(), std::nullopt);
    EXPECT_EQ(PendingIoCode(), 0);
}

}  // namespace
}  // namespace tessary
