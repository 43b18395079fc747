/*
 * Pins down the log lines and integers that come out of reading a threshold matrix from text and
 * scaling it by 255 over one more than its entry count. Single entries are checked directly. Whole
 * files go through a fixture that writes the bytes to a scratch file, reads the title, then the
 * size and entries, and scales the matrix in place, with one log shared by these steps. That log
 * outlives an exception, so the failure cases can also check how far a run got.
 */
#include "engine/threshold_matrix.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/raises.h"

namespace tessary {
namespace {

using testing::LineLog;
using testing::ScratchDir;
using testing::WriteBytes;

// The divisor is the entry count plus one, so 5 belongs to a 2 × 2 matrix. Fractions are dropped:
// 1 over 2 is 127.5 and gives 127. For 273 over 17 the exact result is 4095 but 4094 is expected,
// so computing 273 * 255 / 17 in integers would fail this table.
TEST(ScaleEntry, TableOfMatrixShapes) {
    struct Row {
        std::int32_t divisor;
        std::vector<std::pair<std::int32_t, std::int32_t>> scaled;
    };
    const Row rows[] = {
        {2, {{0, 0}, {1, 127}}},
        {5, {{0, 0}, {1, 51}, {2, 102}, {3, 153}, {4, 204}, {-1, -51}}},
        {10, {{0, 0}, {1, 25}, {2, 51}, {3, 76}, {4, 102}, {5, 127}, {6, 153}, {7, 178}, {8, 204}, {9, 229}}},
        {17, {{0, 0}, {1, 15}, {15, 225}, {16, 240}, {273, 4094}}},
        {65, {{0, 0}, {1, 3}, {2, 7}, {3, 11}, {13, 51}, {14, 54}, {32, 125}, {63, 247}, {64, 251}}},
    };
    for (const auto& row : rows) {
        for (const auto& [entry, scaled] : row.scaled) {
            EXPECT_EQ(ScaleEntry(entry, row.divisor), scaled) << entry << " over " << row.divisor;
        }
    }
    // t × 15 for every entry of a 4 × 4 matrix.
    for (std::int32_t t = 0; t <= 16; ++t) EXPECT_EQ(ScaleEntry(t, 17), 15 * t);
}

class MatrixFileTest : public ::testing::Test {
protected:
    // The title and the logged lines of reading and scaling a matrix file.
    std::vector<Bytes> ReadAndScale(const std::string& bytes, ThresholdMatrix* kept = nullptr) {
        const std::string path = dir.Path("matrix.txt");
        WriteBytes(path, bytes);
        TextFile file;
        file.Bind(path);
        file.OpenRead();
        CheckIo();
        // Emptied before reading, not after: a test can compare two calls, and lines logged before
        // an exception stay for the caller.
        log = LineLog();
        // Must come first, as ReadThresholdMatrix starts at the size line.
        ReadMatrixTitle(file, log);
        ThresholdMatrix matrix = ReadThresholdMatrix(file, log);
        ScaleThresholdMatrix(matrix, log);
        if (kept) *kept = std::move(matrix);
        return log.lines;
    }
    ScratchDir dir;
    LineLog log;
};

TEST_F(MatrixFileTest, ThreeByTwoMatrix) {
    ThresholdMatrix matrix;
    // The divisor is 3 * 2 + 1 = 7, so entry 3 becomes 765 / 7 = 109.28, cut to 109.
    EXPECT_EQ(ReadAndScale(" A title \r\n3 2\r\n0 1 2\r\n3 4 5\r\n", &matrix),
              (std::vector<Bytes>{" A title ", "3 2", " 0 1 2", " 3 4 5", "Multiply matrix:", " 0 36 72", " 109 145 182"}));
    EXPECT_EQ(matrix.width, 3);
    EXPECT_EQ(matrix.entries.As<std::int32_t>()[3], 109);  // row-major: row 2, column 1
}

TEST_F(MatrixFileTest, LayoutOfTheEntriesDoesNotMatter) {
    const std::string entries = "0 8 2 10 12 4 14 6 3 11 1 9 15 7 13 5";
    std::string oneALine;
    for (char c : entries) oneALine += c == ' ' ? std::string("\r\n") : std::string(1, c);
    const auto expected = ReadAndScale("Bayer\r\n4 4\r\n0 8 2 10\r\n12 4 14 6\r\n3 11 1 9\r\n15 7 13 5\r\n");
    EXPECT_EQ(ReadAndScale("Bayer\r\n4 4\r\n" + entries + "\r\n"), expected);
    EXPECT_EQ(ReadAndScale("Bayer\r\n4 4\r\n" + oneALine + "\r\n"), expected);
    // Index 2 follows the title and the size; index 7 follows four unscaled rows and the heading.
    EXPECT_EQ(expected[2], " 0 8 2 10");
    EXPECT_EQ(expected[7], " 0 120 30 150");
}

TEST_F(MatrixFileTest, TokensAfterTheHeightAreIgnored) {
    // $A is read as hexadecimal 10 and scales to 10 * 51 = 510, with no clamp at 255.
    EXPECT_EQ(ReadAndScale("t\r\n2 2 0 128\r\n1 2\r\n3 $A\r\n"),
              (std::vector<Bytes>{"t", "2 2", " 1 2", " 3 10", "Multiply matrix:", " 51 102", " 153 510"}));
}

TEST_F(MatrixFileTest, MissingEntriesAreZeroAndNegativesKeepTheirSign) {
    EXPECT_EQ(ReadAndScale("t\r\n2 2\r\n-1 -3"),
              (std::vector<Bytes>{"t", "2 2", " -1 -3", " 0 0", "Multiply matrix:", " -51 -153", " 0 0"}));
}

TEST_F(MatrixFileTest, DegenerateSizes) {
    EXPECT_EQ(ReadAndScale("only a title"), (std::vector<Bytes>{"only a title", "0 0", "Multiply matrix:"}));
    EXPECT_EQ(ReadAndScale(""), (std::vector<Bytes>{"", "0 0", "Multiply matrix:"}));
    EXPECT_EQ(ReadAndScale("t\r\n0 2\r\n"), (std::vector<Bytes>{"t", "0 2", "", "", "Multiply matrix:", "", ""}));
    // The product of the two sizes is 6, yet no row is read or logged.
    EXPECT_EQ(ReadAndScale("t\r\n-2 -3\r\n5\r\n"), (std::vector<Bytes>{"t", "-2 -3", "Multiply matrix:"}));
    EXPECT_EQ(ReadAndScale("t\r\n1 1\r\n1\r\n"), (std::vector<Bytes>{"t", "1 1", " 1", "Multiply matrix:", " 127"}));
}

TEST_F(MatrixFileTest, FailuresKeepWhatWasLogged) {
    struct Case {
        std::string bytes;
        std::vector<Bytes> logged;
        const char* message;
    };
    // The size is logged before the entries get memory, and a row only once complete, so the 3
    // before 4.0 leaves no line. 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and must still
    // be refused.
    const Case cases[] = {
        {"t\r\nx 2\r\n", {"t"}, "Invalid numeric input"},
        {"t\r\n2 2\r\n1 2\r\n3 4.0\r\n", {"t", "2 2", " 1 2"}, "Invalid numeric input"},
        {"t\r\n1 1\r\n2147483647\r\n", {"t", "1 1", " 2147483647", "Multiply matrix:"}, "Invalid floating point operation"},
        {"t\r\n30000 30000\r\n", {"t", "30000 30000"}, "Out of memory"},
        {"t\r\n65536 65536\r\n", {"t", "65536 65536"}, "Out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_TRUE(testing::Raises<Exception>([&] { ReadAndScale(c.bytes); }, c.message));
        EXPECT_EQ(log.lines, c.logged);
    }
}

// 2147483647 rows without entries, read and then scaled: each loop ends after
// exactly its count, with no step past the largest 32-bit value.
TEST_F(MatrixFileTest, ReadingTheLargestHeightLogsThatManyRows) {
    WriteBytes(dir.Path("matrix.txt"), "0 2147483647\r\n");  // the size, read after the title
    TextFile file;
    file.Bind(dir.Path("matrix.txt"));
    file.OpenRead();
    testing::CountingLog counted;
    const ThresholdMatrix matrix = ReadThresholdMatrix(file, counted);
    EXPECT_EQ(matrix.height, 2147483647);
    // The sum needs 64 bits, being one past the largest 32-bit value.
    EXPECT_EQ(counted.lines, 1 + std::int64_t{2147483647});
    EXPECT_EQ(counted.nonEmptyLines, 1);  // the size line
}

TEST(ScaleThresholdMatrix, ScalingTheLargestHeightLogsThatManyRows) {
    ThresholdMatrix matrix;
    // With no columns the row loop touches no entry, so entries can stay unset.
    matrix.width = -1;
    matrix.height = 2147483647;
    testing::CountingLog counted;
    ScaleThresholdMatrix(matrix, counted);
    EXPECT_EQ(counted.lines, 1 + std::int64_t{2147483647});
    EXPECT_EQ(counted.nonEmptyLines, 1);  // "Multiply matrix:"
}

}  // namespace
}  // namespace tessary
