// Hostile pictures and matrices: every run completes with a well-formed output or
// stops with one of the run's errors; nothing crashes, hangs or stays open.
#include <gtest/gtest.h>

#include <random>

#include "engine/transformation.h"
#include "tests/support/files.h"
#include "tests/support/output_check.h"
#include "tests/support/raises.h"
#include "textio/conversions.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

using testing::CheckRunOutput;
using testing::IsRunFailureMessage;
using testing::LineLog;
using testing::OpenDescriptorCount;
using testing::Raises;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;
using namespace std::string_literals;

// The seed alone fixes the bytes: std::mt19937 gives the same sequence for the same seed on every
// platform, so a failing case comes back on the next run. A new seed or count makes a different
// case under the same name.
std::string RandomBytes(unsigned seed, std::size_t count) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    // The generator yields 32 bits a call; the mask keeps the low 8, so NUL, line ends and bytes
    // above 127 can all occur.
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// Random tokens from an alphabet that makes numbers likely but small.
std::string RandomText(unsigned seed, std::size_t count) {
    // 21 characters, 10 of them digits and 4 blanks or line ends: about one draw in five ends a
    // token, which keeps the numbers short.
    static const char alphabet[] = "0123456789 \r\n\t-+$aF#\x1a";
    std::mt19937 generator(seed);
    std::string text;
    // sizeof counts the literal's closing NUL, so 22 - 1 = 21 and the index runs from 0 to 20;
    // without the subtraction NULs would get into the text.
    for (std::size_t i = 0; i < count; ++i) text += alphabet[generator() % (sizeof alphabet - 1)];
    return text;
}

// Pairs of a name, used only in the trace, and the file's whole contents.
std::vector<std::pair<std::string, std::string>> HostilePictures() {
    // A header for 3 x 2 pixels, so a full picture after it needs 18 samples, as the valid case
    // has.
    const std::string ok = "P3\r\n# c\r\n3 2\r\n255\r\n";
    // Literals holding a NUL need the s suffix, or the string would end at the first one. "200\0"
    // and "0\0" stay separate literals because \0 followed by a digit would be read as one longer
    // octal escape. 65537 x 65535 is 4294967295, which is -1 in 32 signed bits.
    return {
        {"valid", ok + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\r\n"},
        {"random bytes", RandomBytes(1, 3000)},
        {"random bytes after a header", ok + RandomBytes(2, 3000)},
        {"random text", RandomText(3, 3000)},
        {"random text after a header", "P3\r\n# c\r\n" + RandomText(4, 3000)},
        {"NUL and end marker", "P3\0\r\n#\x1a\r\n3 2\r\n255\r\n1 2 3"s},
        {"end marker in the samples", ok + "200 0 0 \x1a 255 255 255"},
        {"NUL separators", ok + "200\0" "0\0" "0\0" "9"s},
        {"10000-byte token", ok + std::string(10000, '7') + " 1 2\r\n"},
        {"10000-byte size token", "P3\r\n# c\r\n" + std::string(10000, '1') + " 2\r\n255\r\n"},
        {"10000-byte header line", "P3" + std::string(10000, 'x') + "\r\n# c\r\n1 1\r\n255\r\n9 9 9\r\n"},
        {"largest size", "P3\r\n# c\r\n2147483647 2147483647\r\n255\r\n1 2 3\r\n"},
        {"smallest size", "P3\r\n# c\r\n-2147483648 -2147483648\r\n255\r\n1 2 3\r\n"},
        {"size wrapping to a small count", "P3\r\n# c\r\n65537 65535\r\n255\r\n1 2 3\r\n"},
        {"samples at the limits", ok + "2147483647 0 0 -2147483648 0 0 $FFFFFFFF 0 0 $7fffffff 1 1 -0 0 0 +9 9 9\r\n"},
        {"samples past the limits", ok + "2147483648 0 0\r\n"},
        {"mixed line ends", "P3\n# c\r3 2\r\n255\n\r1 2 3\r4 5 6\n7 8 9 10 11 12 13 14 15 16 17 18"},
        {"missing values", "P3\r\n# c\r\n3"},
        {"empty", ""},
        {"only line ends", "\r\n\r\n\n\r\r"},
    };
}

// Same form as the pictures. The valid matrix must stay valid: together with the valid picture it
// gives the runs that can complete.
std::vector<std::pair<std::string, std::string>> HostileMatrices() {
    return {
        {"valid", "Bayer\r\n2 2\r\n0 2\r\n3 1\r\n"},
        {"random bytes", RandomBytes(11, 2000)},
        {"random text", RandomText(12, 2000)},
        {"random text after a size", "t\r\n3 3\r\n" + RandomText(13, 500)},
        {"end marker in the title", "t\x1a\r\n1 1\r\n0\r\n"},
        {"10000-byte title", std::string(10000, 't') + "\r\n1 1\r\n0\r\n"},
        {"10000-byte entry", "t\r\n2 1\r\n" + std::string(10000, '3') + "\r\n"},
        {"entries at the limits", "t\r\n2 2\r\n2147483647 -2147483648\r\n$80000000 0\r\n"},
        {"largest entry count", "t\r\n2147483647 2147483647\r\n"},
        {"count wrapping to -1", "t\r\n65537 65535\r\n"},
        {"negative sizes", "t\r\n-3 -4\r\n1 2\r\n"},
        {"mixed line ends", "t\n2 2\r1 2\n\r3 4"},
        {"missing values", "t\r\n2"},
        {"empty", ""},
    };
}

// Crosses 20 pictures, 14 matrices and 7 counts, 1960 runs over the same three paths. An exception
// not derived from Exception escapes the catch and fails the test.
TEST(HostileInput, EveryRunCompletesWellFormedOrStopsWithARunError) {
    UseStandardStreams(false);
    ScratchDir dir;
    const std::string input = dir.Path("in.ppm"), output = dir.Path("out.ppm"), matrix = dir.Path("m.txt");
    // Taken before the first run and compared after the last, so a descriptor left open by either
    // outcome shows up.
    const int descriptors = OpenDescriptorCount();
    int completed = 0, failed = 0;
    for (const auto& [pictureName, picture] : HostilePictures()) {
        WriteBytes(input, picture);
        for (const auto& [matrixName, matrixText] : HostileMatrices()) {
            WriteBytes(matrix, matrixText);
            // Counts are passed as text, so their parsing is under test too.
            for (const char* count : {"1", "0", "-1", "3", "$1", " 2", "x"}) {
                SCOPED_TRACE(pictureName + " / " + matrixName + " / count " + count);
                LineLog log;
                try {
                    RunTransformation(input, output, matrix, count, log);
                    ++completed;
                    // The expected value is the count plus one: "3" gives 4 and "-1" gives 0.
                    EXPECT_EQ(CheckRunOutput(ReadBytes(output), WrappingAdd(TextToInteger(count), 1)), "");
                    // back() needs a log that is not empty, so this relies on a completed run
                    // having logged a line.
                    EXPECT_EQ(log.lines.back(), " ");
                } catch (const Exception& error) {
                    ++failed;
                    EXPECT_TRUE(IsRunFailureMessage(error.Message())) << error.Message();
                }
                // Outside the try, so it holds after a completed run and a failed one alike.
                EXPECT_EQ(PendingIoCode(), 0);
            }
        }
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    // Both outcomes are exercised.
    EXPECT_GT(completed, 20);
    // Without these two bounds the test would also pass if all the runs ended the same way.
    EXPECT_GT(failed, 20);
}

TEST(Faults, AFailingOutputStopsTheRunAndKeepsTheInputs) {
    UseStandardStreams(false);
    ScratchDir dir;
    const std::string picture = "P3\r\n# c\r\n1 1\r\n255\r\n9 9 9\r\n", matrixText = "t\r\n1 1\r\n0\r\n";
    WriteBytes(dir.Path("in.ppm"), picture);
    WriteBytes(dir.Path("m.txt"), matrixText);
    // Stands in for the output path and supplies the code expected in the error's message.
    const testing::FailingOutput failing;
    LineLog log;
    EXPECT_TRUE(Raises<EInOutError>(
        [&] { RunTransformation(dir.Path("in.ppm"), failing.Path(), dir.Path("m.txt"), "1", log); },
        "I/O error " + std::to_string(failing.Code())));
    // A device fails at the first line end; a pipe when the output is closed.
    EXPECT_EQ(log.lines.size(), failing.IsPipe() ? 9u : 5u);
    // Both inputs are compared byte for byte with what was written before the run.
    EXPECT_EQ(ReadBytes(dir.Path("in.ppm")), picture);
    EXPECT_EQ(ReadBytes(dir.Path("m.txt")), matrixText);
}

TEST(Faults, SizesWhoseGridsCannotBeHadStopBeforeAnyPixelIsRead) {
    UseStandardStreams(false);
    ScratchDir dir;
    // A pixel read would meet the bad token and report "Invalid numeric input".
    const std::pair<std::string, std::string> cases[] = {
        {"P3\r\n# c\r\n65536 65536\r\n255\r\nbad\r\n", "t\r\n1 1\r\n0\r\n"},
        {"P3\r\n# c\r\n30000 30000\r\n255\r\nbad\r\n", "t\r\n1 1\r\n0\r\n"},
        {"P3\r\n# c\r\n1 1\r\n255\r\n1 2 3\r\n", "t\r\n65536 65536\r\nbad\r\n"},
        {"P3\r\n# c\r\n1 1\r\n255\r\n1 2 3\r\n", "t\r\n30000 30000\r\nbad\r\n"},
    };
    // The first two cases oversize the picture, the last two the matrix. 65536 x 65536 is 2^32,
    // which wraps to 0 in 32 bits; 30000 x 30000 is 900000000, which still fits, so a check for
    // overflow of that product alone would not stop it.
    for (const auto& [picture, matrixText] : cases) {
        WriteBytes(dir.Path("in.ppm"), picture);
        WriteBytes(dir.Path("m.txt"), matrixText);
        LineLog log;
        EXPECT_TRUE(Raises<EOutOfMemory>(
            [&] { RunTransformation(dir.Path("in.ppm"), dir.Path("out.ppm"), dir.Path("m.txt"), "1", log); },
            "Out of memory"));
    }
}

}  // namespace
}  // namespace tessary
