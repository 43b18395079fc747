// The look for a second picture behind the first: made on the run's own reading,
// it answers as the look that reads the file through.
#include "picture/header_check.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/transformation.h"
#include "tests/support/files.h"
#include "textio/text_file.h"

namespace tessary::picture {
namespace {

// Puts a small PPM of each case on disk and asks twice whether another picture follows the first:
// PlainFileHoldsMorePictures on the file by its name, and MorePicturesBehindTheSamples from a hook
// that RunTransformation calls on its own open file. Both answers have to agree with each other
// and with the case's. A case whose run throws has to do so before the hook is called. A run with
// the hook is then held against one without it, in log lines and output bytes.
TEST(MorePicturesTest, TheLookOnTheRunsReadingAnswersAsTheLookThroughTheFile) {
    struct Case {
        const char* what;
        std::string bytes;
        // Goes to both looks and, as text, to the run, so that they agree on where the size line
        // stands. With 2, "# c" and "9 9" are copied and the size is "1 1".
        std::int32_t copied = 1;
        bool more = false;
        bool runs = true;  // a run that fails never gets to the look
    };
    const std::string one = "P3\n# c\n2 1\n255\n1 2 3 4 5 6";
    const Case cases[] = {
        {"one picture", one + "\n"},
        {"one picture, no line end", one},
        {"another picture", one + "\nP3\n# d\n1 1\n255\n0 0 0\n", 1, true},
        {"any token starting with P, behind blanks and lines", one + "\r\n \t\r\n\nPQ", 1, true},
        {"a comment is no picture", one + "\n# P3\n"},
        {"another token", one + "\nQ3\n"},
        {"behind a byte 26 the file has ended", one + "\n\x1aP3\n"},
        {"a sample above 255, read wide", "P3\n# c\n2 1\n255\n300 2 3 4 5 6\nP3\n", 1, true},
        {"a sample the fast reading leaves to the token reader", "P3\n# c\n2 1\n255\n+1 2 3 000000004 5 6 P6\n", 1, true},
        {"no comment line copied", "P3\n2 1\n255\n1 2 3 4 5 6 P3\n", 0, true},
        {"a count that copies the size line too", "P3\n# c\n9 9\n1 1\n255\n7 7 7 P3\n", 2, true},
        {"a count that copies no line", one + " P3\n", -1, false, false},
        {"a sample that is no number", "P3\n# c\n2 1\n255\n1 2 3 x 5 6 P3\n", 1, false, false},
        {"samples that run out", "P3\n# c\n2 1\n255\n1 2 3 4\n"},
    };
    const testing::ScratchDir dir;
    const std::string input = dir.Path("in.ppm"), output = dir.Path("out.ppm"), matrix = dir.Path("m.txt");
    testing::WriteBytes(matrix, "Two\n1 2\n0 1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::WriteBytes(input, c.bytes);
        const bool throughTheFile = PlainFileHoldsMorePictures(input, c.copied);
        // Held against the case's own answer first, as two looks that were wrong alike would still
        // agree.
        EXPECT_EQ(throughTheFile, c.more);
        int told = 0;
        bool onTheRun = false;
        testing::LineLog log;
        const SamplesReadHook look = [&](TextFile& file) {
            ++told;
            onTheRun = MorePicturesBehindTheSamples(file, c.copied);
            // The run goes on after the hook, so the look must leave no I/O code pending.
            EXPECT_EQ(PendingIoCode(), 0);
        };
        const auto run = [&] {
            RunTransformation(input, output, matrix, std::to_string(c.copied), log, {}, {}, nullptr, nullptr, look);
        };
        if (!c.runs) {
            EXPECT_THROW(run(), Exception);
            EXPECT_EQ(told, 0);
            continue;
        }
        run();
        EXPECT_EQ(told, 1);
        EXPECT_EQ(onTheRun, throughTheFile);
        // The run itself is as without the look.
        const std::string written = testing::ReadBytes(output);
        testing::LineLog alone;
        // Writes over the same output, which is why the first run's bytes were read before it.
        RunTransformation(input, output, matrix, std::to_string(c.copied), alone);
        EXPECT_EQ(log.lines, alone.lines);
        EXPECT_EQ(written, testing::ReadBytes(output));
    }
}

}  // namespace
}  // namespace tessary::picture
