// The check of matrix files: what it says on the usual mistakes, that it reads
// a file as the run does, and that it leaves sound files alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/threshold_matrix.h"
#include "matrixgen/matrix_check.h"
#include "tests/support/files.h"

namespace tessary::matrixgen {
namespace {

// Puts one finding on each line, for failure messages and for comparing with "": no findings give
// an empty string, and any finding adds at least a line end.
std::string Joined(const std::vector<std::string>& findings) {
    std::string all;
    for (const std::string& finding : findings) all += finding + "\n";
    return all;
}

TEST(MatrixCheck, EachMistakeIsNamedWithWhatTheRunMakesOfIt) {
    struct Case {
        const char* what;
        const char* bytes;
        // The number of findings is compared too, so a case must list every finding its file
        // gives; each piece need only occur somewhere in its finding.
        std::vector<const char*> said;  // one piece of text from each finding, in order
    };
    // Thresholds in the texts are entry x 255 / (n + 1), n being width x height, with the fraction
    // dropped: 16 x 255 / 10 = 408, 192 x 255 / 5 = 9792, 32 x 255 / 65 = 125, 5 x 255 / 7 = 182.
    // In the first case '4 4' is taken as the title, and the line '1 9 3 11' gives the size 1 x 9
    // and loses its other two numbers. The entries are then 13 5 15 7 4 12 2 10 16, five of them
    // above 9, and 8 14 6 are the 3 left over.
    const Case cases[] = {
        {"no title line", "4 4\r\n1 9 3 11\r\n13 5 15 7\r\n4 12 2 10\r\n16 8 14 6\r\n",
         {"line 1 '4 4' holds only numbers, but the first line of a matrix file is its title: the size is read from "
          "line 2 '1 9 3 11', as 1 x 9",
          "3 more numbers follow the 9 entries of 1 x 9",
          "5 entries above 9 (the largest 16) give thresholds of 255 and more, up to 408, which no sample can ever "
          "pass"}},
        {"too few entries", "Short\r\n4 4\r\n1 9 3 11\r\n13 5 15 7\r\n4 12\r\n",
         {"the file ends after 10 entries of 4 x 4 = 16: the 6 missing read as 0"}},
        {"absolute thresholds", "Absolute\r\n2 2\r\n64 128\r\n192 0\r\n",
         {"3 entries above 4 (the largest 192) give thresholds of 255 and more, up to 9792",
          "1 entry below 1 (the smallest 0) gives thresholds of 0 and less, which every sample above 0 passes"}},
        {"ImageMagick's h8x8a as it stands (divisor 33)",
         "Halftone\r\n8 8\r\n13 7 8 14 17 21 22 18\r\n6 1 3 9 28 31 29 23\r\n5 2 4 10 27 32 30 24\r\n"
         "16 12 11 15 20 26 25 19\r\n17 21 22 18 13 7 8 14\r\n28 31 29 23 6 1 3 9\r\n27 32 30 24 5 2 4 10\r\n"
         "20 26 25 19 16 12 11 15\r\n",
         {"the entries reach only 32 of 64: the thresholds stop at 125, so every grey above 125 turns white; entries "
          "should run from 1 to 64"}},
        {"entries 0 to n - 1", "Zero-based\r\n2 2\r\n0 2\r\n3 1\r\n", {"1 entry below 1 (the smallest 0)"}},
        {"entries crowded high", "High\r\n3 2\r\n5 6 5\r\n6 5 6\r\n", {"the entries start at 5 of 6: the thresholds start at 182"}},
        {"entries crowded high, odd count", "High\r\n5 1\r\n4 5 4 5 4\r\n", {"the entries start at 4 of 5"}},
        {"entries crowded low, odd count", "Low\r\n5 1\r\n1 2 1 2 1\r\n", {"the entries reach only 2 of 5"}},
        {"a comment line among the entries", "Bayer 2x2\r\n2 2\r\n1 3\r\n# second row\r\n4 2\r\n",
         {"line 4 starts with '#' where an entry is expected: a matrix file has no comment lines, and the run fails "
          "with \"Invalid numeric input\""}},
        {"a comment line before the size", "Bayer 2x2\n# by hand\n2 2\n1 3\n4 2\n",
         {"line 2 starts with '#' where the width is expected"}},
        {"a word among the entries", "W\r2 2\r1 x\r4 2\r", {"line 3: 'x' is no number, where an entry is expected"}},
        {"a size with no entries", "Empty\r\n0 4\r\n", {"the size 0 x 4, which holds no entries: a run on a picture with pixels fails with \"Division by zero\""}},
        {"an empty file", "", {"the file ends before the width and the height, so the size reads as 0 x 0, which holds no entries"}},
        {"a file that ends in the size", "T\r\n3", {"the file ends before the width and the height, so the size reads as 3 x 0"}},
        {"a size too large", "Huge\r\n50000 50000\r\n1\r\n", {"the size 50000 x 50000 is too large: the run fails with \"Out of memory\""}},
        {"an entry too large to scale", "Big\r\n1 1\r\n2147483647\r\n", {"1 entry above 1", "the run fails with \"Invalid floating point operation\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MatrixFindings result = CheckMatrixFile(c.bytes);
        // Must stop the test on a difference, because the loop below uses one index for both
        // lists. The joined findings show what was said instead.
        ASSERT_EQ(result.findings.size(), c.said.size()) << Joined(result.findings);
        for (std::size_t i = 0; i < c.said.size(); ++i) {
            EXPECT_NE(result.findings[i].find(c.said[i]), std::string::npos) << result.findings[i];
        }
    }
}

// Sends the same bytes through the run's own reading functions and through the check, then
// compares title, size, entries and scaled thresholds. No expected values are written down, so a
// change to the run's reading rules fails here until the check follows.
TEST(MatrixCheck, ReadsTheFileAsTheRunDoes) {
    // Line ends of each kind, entries across lines, text after the size, a
    // byte 26 that ends the file, tokens of more than 32 bytes.
    const char* const files[] = {
        "T\r\n2 2\r\n1 3\r\n4 2\r\n",
        "T\n2 2 junk after the size\n1\n3 4\n2\n",
        "T\r2 2\r1 3 4 2\r",
        "3 3 3\n2 1\n1 2\x1a 7 7\n",
        "T\r\n3 1\r\n$10 -2 +7\r\n",
        "T\r\n2 1\r\n000000000000000000000000000000001 1\r\n",
        "T\r\n\r\n\r\n  2\r\n\r\n 1 \r\n 2 1\r\n",
    };
    testing::ScratchDir dir;
    for (const char* bytes : files) {
        SCOPED_TRACE(bytes);
        const std::string path = dir.Path("m.txt");
        testing::WriteBytes(path, bytes);
        TextFile file;
        file.Bind(path);
        file.OpenRead();
        testing::LineLog log;
        // The title has to be read before the matrix, since both calls read on from where the file
        // stands.
        const Bytes title = ReadMatrixTitle(file, log);
        ThresholdMatrix matrix = ReadThresholdMatrix(file, log);
        // The next pass writes its bytes to the same path, so the file is closed first.
        file.CloseText();
        const MatrixFindings result = CheckMatrixFile(bytes);
        EXPECT_EQ(result.title, title);
        ASSERT_EQ(result.width, matrix.width);
        ASSERT_EQ(result.height, matrix.height);
        // A copy, taken before the scaling below overwrites the matrix's entries with their
        // thresholds.
        std::vector<std::int32_t> entries(matrix.entries.As<std::int32_t>(),
                                          matrix.entries.As<std::int32_t>() + matrix.width * matrix.height);
        EXPECT_EQ(result.entries, entries);
        // Scales in place: from here on matrix.entries holds thresholds, which is why the next
        // comparison reads the same memory again.
        ScaleThresholdMatrix(matrix, log);
        EXPECT_EQ(result.thresholds, std::vector<std::int32_t>(matrix.entries.As<std::int32_t>(),
                                                               matrix.entries.As<std::int32_t>() + entries.size()));
    }
}

// Takes in each .txt file directly inside the examples folder, so a matrix added there is checked
// without a change here, and any other .txt file put there would be read as a matrix.
TEST(MatrixCheck, SoundFilesHaveNoFindings) {
    for (const auto& entry : std::filesystem::directory_iterator(TESSARY_EXAMPLES)) {
        if (entry.path().extension() != ".txt") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const MatrixFindings result = CheckMatrixFile(testing::ReadBytes(testing::Utf8(entry.path())));
        // Comparing the joined text rather than a count makes a failure print the findings
        // themselves.
        EXPECT_EQ(Joined(result.findings), "");
        // One threshold for each cell; the cast comes before the multiplication, so the product is
        // formed in size_t.
        EXPECT_EQ(result.thresholds.size(), static_cast<std::size_t>(result.width) * result.height);
    }
    // Numbers in the title are fine while it holds something else too; repeated
    // entries spread over the range too.
    EXPECT_EQ(Joined(CheckMatrixFile("8 x 8\r\n2 1\r\n1 2\r\n").findings), "");
    // The entries 1 1 4 4 repeat but reach both ends of the range 1 to 4, so neither half is left
    // empty.
    EXPECT_EQ(Joined(CheckMatrixFile("Pairs\r\n2 2\r\n1 1\r\n4 4\r\n").findings), "");
    // Entries that reach just past half the range, or start just inside its upper
    // half, are crowded into no half: 4 of 6 and 3 of 5 from below, 4 of 6 and 3
    // of 5 from above.
    for (const char* edge : {"Low\r\n3 2\r\n1 2 3\r\n4 3 2\r\n", "Low\r\n5 1\r\n1 3 2 3 1\r\n",
                             "High\r\n3 2\r\n4 5 6\r\n6 5 4\r\n", "High\r\n5 1\r\n3 4 5 4 3\r\n"}) {
        // These sit one step inside the crowded cases of the first test: of 5 entries, reaching 3
        // is fine and reaching only 2 is not, and starting at 3 is fine while starting at 4 is
        // not. Of 6, starting at 4 is fine and starting at 5 is not.
        EXPECT_EQ(Joined(CheckMatrixFile(edge).findings), "") << edge;
    }
}

}  // namespace
}  // namespace tessary::matrixgen
