#include "engine/transformation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>

#include "engine/row_run.h"
#include "engine/threshold_matrix.h"
#include "tests/support/allocation_watch.h"
#include "tests/support/files.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

using testing::LineLog;
using testing::OpenDescriptorCount;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

const std::string kWorkedMatrix = "Worked\r\n2 2\r\n0 2\r\n3 1\r\n";
const std::string kWorkedPicture =
    "P3\r\n# four by three\r\n4 3\r\n255\r\n"
    "10 0 0 200 0 0 100 0 0 30 0 0\r\n"
    "0 0 0 255 0 0 128 0 0 60 0 0\r\n"
    "90 0 0 91 0 0 140 0 0 141 0 0\r\n";
const std::string kWhite = "255 255 255 ";
const std::string kBlack = "0 0 0 ";

// A picture of the given size whose every first sample is `sample`.
std::string UniformPicture(int width, int height, int sample) {
    std::string text = "P3\r\n# c\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n255\r\n";
    for (int i = 0; i < width * height; ++i) text += std::to_string(sample) + " 0 0\r\n";
    return text;
}

class TransformationTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseStandardStreams(false);
        input = dir.Path("in.ppm");
        output = dir.Path("out.ppm");
        matrix = dir.Path("matrix.txt");
    }

    // Runs with the three files as they are; the error's message, if any.
    std::optional<Bytes> Run(const std::string& count = "1") {
        return RunWith(input, output, matrix, count);
    }
    std::optional<Bytes> RunWith(const std::string& in, const std::string& out, const std::string& m,
                                 const std::string& count) {
        try {
            RunTransformation(in, out, m, count, log, [this] { ++beeps; });
        } catch (const Exception& error) {
            return error.Message();
        }
        return std::nullopt;
    }
    std::optional<Bytes> Run(const std::string& picture, const std::string& matrixText, const std::string& count = "1") {
        WriteBytes(input, picture);
        WriteBytes(matrix, matrixText);
        return Run(count);
    }
    // The log lines from the sixth on (after the paths and the title).
    std::vector<Bytes> LogFrom(std::size_t first) const {
        return std::vector<Bytes>(log.lines.begin() + static_cast<long>(std::min(first, log.lines.size())), log.lines.end());
    }
    std::vector<Bytes> OpeningLines() const {
        return {"Now transformation:", "Origin picture: " + input, "Now picture: " + output, "Matrix file: " + matrix};
    }

    ScratchDir dir;
    std::string input, output, matrix;
    LineLog log;
    int beeps = 0;
};

TEST_F(TransformationTest, WorkedRun) {
    ASSERT_EQ(Run(kWorkedPicture, kWorkedMatrix), std::nullopt);
    EXPECT_EQ(ReadBytes(output),
              "P3\r\n# four by three\r\n# TESSARY !!! - Worked \r\n4 3 \r\n255\r\n" +
                  kWhite + kWhite + kWhite + kBlack + kBlack + kWhite + "\r\n" +
                  kBlack + kWhite + kWhite + kBlack + kWhite + kWhite + "\r\n");
    std::vector<Bytes> expected = OpeningLines();
    for (const char* line : {"Worked", "2 2", " 0 2", " 3 1", "Multiply matrix:", " 0 102", " 153 51",
                             "Transformation successful !", " "}) {
        expected.push_back(line);
    }
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(beeps, 1);
}

TEST_F(TransformationTest, PixelLinesHoldSixPixelsAndTheLastHasNoLineEnd) {
    const std::string header = "P3\r\n# c\r\n# TESSARY !!! - m \r\n";
    struct Case {
        int width, height;
        std::string pixels;
    };
    const std::string six = kWhite + kWhite + kWhite + kWhite + kWhite + kWhite;
    const Case cases[] = {
        {3, 2, six + "\r\n"},
        {7, 1, six + "\r\n" + kWhite},
        {2, 2, kWhite + kWhite + kWhite + kWhite},
        {0, 5, ""},
        {5, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ASSERT_EQ(Run(UniformPicture(c.width, c.height, 200), "m\r\n1 1\r\n0\r\n"), std::nullopt);
        EXPECT_EQ(ReadBytes(output), header + std::to_string(c.width) + " " + std::to_string(c.height) + " \r\n255\r\n" + c.pixels);
    }
}

TEST_F(TransformationTest, OnlyTheFirstSampleIsComparedAndEqualIsBlack) {
    // Thresholds of a 1 × 1 matrix holding 0 and of a 2 × 2 one: 0, 51 / 102, 153.
    ASSERT_EQ(Run("P3\r\n# c\r\n4 1\r\n255\r\n0 255 255 1 0 0 -5 9 9 2147483647 0 0\r\n", "m\r\n1 1\r\n0\r\n"), std::nullopt);
    EXPECT_TRUE(ReadBytes(output).ends_with("255\r\n" + kBlack + kWhite + kBlack + kWhite));
    // Rows 1 and 3 use matrix row 1, columns 1 and 3 matrix column 1.
    ASSERT_EQ(Run("P3\r\n# c\r\n3 3\r\n255\r\n"
                  "0 0 0 51 0 0 1 0 0\r\n"
                  "102 0 0 154 0 0 103 0 0\r\n"
                  "1 0 0 52 0 0 0 0 0\r\n",
                  "m\r\n2 2\r\n0 1\r\n2 3\r\n"),
              std::nullopt);
    EXPECT_TRUE(ReadBytes(output).ends_with("255\r\n" + kBlack + kBlack + kWhite + kBlack + kWhite + kWhite + "\r\n" +
                                            kWhite + kWhite + kBlack));
}

TEST_F(TransformationTest, SamplesOutsideAByteAfterManyInsideAreComparedWhole) {
    // Thousands of samples in 0 to 255 first, then 256, -1 and the largest value
    // among them: each compares whole, and those read before still compare as read.
    constexpr int kWidth = 100, kHeight = 50;
    const std::int32_t thresholds[2][2] = {{0, 102}, {153, 51}};
    std::string picture = "P3\r\n# c\r\n100 50\r\n255\r\n";
    std::string pixels;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const std::int32_t sample = i == 4500 ? 256 : i == 4501 ? -1 : i == 4999 ? 2147483647 : i * 37 % 256;
        picture += std::to_string(sample) + " 7 7 ";
        const std::int32_t threshold = thresholds[i / kWidth % 2][i % kWidth % 2];
        pixels += sample > threshold ? kWhite : kBlack;
        if (i % 6 == 5) pixels += "\r\n";
    }
    ASSERT_EQ(Run(picture, kWorkedMatrix), std::nullopt);
    EXPECT_EQ(ReadBytes(output), "P3\r\n# c\r\n# TESSARY !!! - Worked \r\n100 50 \r\n255\r\n" + pixels);
}

TEST_F(TransformationTest, ByteSamplesMeetThresholdsBelowZeroAndFrom255On) {
    // Thresholds -42, 0, 170, 255 and 297 along rows wider than a vector, with
    // samples on each side of them: every pixel as a plain comparison has it.
    const std::int32_t thresholds[] = {-42, 0, 170, 255, 297};
    const std::int32_t samples[] = {0, 1, 170, 171, 254, 255, 0, 255, 17};
    constexpr int kWidth = 37, kHeight = 3;
    std::string picture = "P3\r\n# c\r\n37 3\r\n255\r\n";
    std::string pixels;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const std::int32_t sample = samples[i % 9];
        picture += std::to_string(sample) + " 0 0\r\n";
        pixels += sample > thresholds[i % kWidth % 5] ? kWhite : kBlack;
        if (i % 6 == 5) pixels += "\r\n";
    }
    ASSERT_EQ(Run(picture, "m\r\n5 1\r\n-1 0 4 6 7\r\n"), std::nullopt);
    ASSERT_EQ(LogFrom(7).at(1), " -42 0 170 255 297");
    EXPECT_EQ(ReadBytes(output), "P3\r\n# c\r\n# TESSARY !!! - m \r\n37 3 \r\n255\r\n" + pixels);
}

TEST_F(TransformationTest, RowsLongerThanAPieceMeetTheirThresholdsEverywhere) {
    // Rows of 5000 pixels, read and dithered a piece at a time, under a matrix
    // whose repeated run of thresholds is no divisor of a piece; in the last row a
    // sample above 255 far into the row, so that the rest is compared whole. Each
    // pixel as a plain comparison with its scaled threshold has it.
    constexpr int kWidth = 5000, kHeight = 3;
    std::string picture = "P3\r\n# c\r\n5000 3\r\n255\r\n";
    std::vector<std::int32_t> samples;
    for (int i = 0; i < kWidth * kHeight; ++i) samples.push_back(i == 2 * kWidth + 4500 ? 300 : (i * 37 + i / 7) % 256);
    for (const std::int32_t sample : samples) picture += std::to_string(sample) + " 1 2\r\n";
    ASSERT_EQ(Run(picture, "m\r\n3 2\r\n0 5 2\r\n4 1 3\r\n"), std::nullopt);
    // The scaled rows, as logged.
    std::vector<std::vector<std::int32_t>> thresholds;
    for (const Bytes& line : LogFrom(9)) {
        std::istringstream row(line);
        std::vector<std::int32_t> values;
        for (std::int32_t value = 0; row >> value;) values.push_back(value);
        if (values.size() == 3) thresholds.push_back(values);
    }
    ASSERT_EQ(thresholds.size(), 2u) << ::testing::PrintToString(log.lines);
    std::string pixels;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        pixels += samples[i] > thresholds[i / kWidth % 2][i % kWidth % 3] ? kWhite : kBlack;
        if (i % 6 == 5) pixels += "\r\n";
    }
    EXPECT_EQ(ReadBytes(output), "P3\r\n# c\r\n# TESSARY !!! - m \r\n5000 3 \r\n255\r\n" + pixels);
}

TEST_F(TransformationTest, HeaderLinesFollowTheCommentCount) {
    const std::string picture = "P3\r\n# one\r\n# two\r\n2 1\r\n255\r\n9 0 0 9 0 0\r\n";
    const std::string matrixText = "\r\n1 1\r\n0\r\n";
    struct Case {
        const char* count;
        std::optional<Bytes> error;
        std::string outputStart;
    };
    const Case cases[] = {
        {"2", std::nullopt, "P3\r\n# one\r\n# two\r\n# TESSARY !!! -  \r\n2 1 \r\n255\r\n"},
        {"1", "Invalid numeric input", "P3\r\n# one\r\n# TESSARY !!! -  \r\n"},
        {"0", "Invalid numeric input", "P3\r\n# TESSARY !!! -  \r\n"},
        {"-1", "Invalid numeric input", "# TESSARY !!! -  \r\n"},
        {"2147483647", "Invalid numeric input", "# TESSARY !!! -  \r\n"},
        // The size line and the maxval line are copied as header lines; the size is
        // then read from the samples.
        {"4", std::nullopt, "P3\r\n# one\r\n# two\r\n2 1\r\n255\r\n# TESSARY !!! -  \r\n9 0 \r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        log.lines.clear();
        EXPECT_EQ(Run(picture, matrixText, c.count), c.error);
        EXPECT_EQ(ReadBytes(output).substr(0, c.outputStart.size()), c.outputStart);
    }
}

TEST_F(TransformationTest, SizeLineRemainderAndMaxvalLineAreCopiedAsTheyAre) {
    // The 255 behind the size is dropped; the next line stands as the maxval line.
    ASSERT_EQ(Run("P3\r\n# c\r\n1 1 255\r\n15\r\n200 0 0\r\n", "m\r\n1 1\r\n0\r\n"), std::nullopt);
    EXPECT_EQ(ReadBytes(output), "P3\r\n# c\r\n# TESSARY !!! - m \r\n1 1 \r\n15\r\n" + kWhite);
}

TEST_F(TransformationTest, MissingSamplesAreZero) {
    ASSERT_EQ(Run("P3\r\n# c\r\n3 1\r\n255\r\n200 0 0 200", "m\r\n1 1\r\n0\r\n"), std::nullopt);
    EXPECT_TRUE(ReadBytes(output).ends_with("255\r\n" + kWhite + kWhite + kBlack));
}

TEST_F(TransformationTest, LfOnlyFilesReadLineByLine) {
    ASSERT_EQ(Run("P3\n# c\n2 1\n255\n200 0 0 1 0 0\n", "lf\n2 1\n0 100\n"), std::nullopt);
    EXPECT_EQ(ReadBytes(output), "P3\r\n# c\r\n# TESSARY !!! - lf \r\n2 1 \r\n255\r\n" + kWhite + kBlack);
}

struct FailureCase {
    const char* what;
    std::string picture;
    std::string matrixText;
    std::string count;
    Bytes message;
    std::vector<Bytes> logAfterOpening;  // null first entry: no log line at all
    std::string output;
};

TEST_F(TransformationTest, FailuresStopAtTheirStepWithTheirMessage) {
    const std::string header = "P3\r\n# c\r\n# TESSARY !!! - m \r\n";
    const std::string good = "P3\r\n# c\r\n2 1\r\n255\r\n1 0 0 2 0 0\r\n";
    const FailureCase cases[] = {
        {"count is no integer", good, "m\r\n1 1\r\n0\r\n", "x", "'x' is not a valid integer value", {"m"}, ""},
        {"empty count", good, "m\r\n1 1\r\n0\r\n", "", "'' is not a valid integer value", {"m"}, ""},
        {"size token", "P3\r\n# c\r\n2 y\r\n", "m\r\n1 1\r\n0\r\n", "1", "Invalid numeric input", {"m"}, header},
        {"sample token", "P3\r\n# c\r\n2 1\r\n255\r\n1 0 0 2.5", "m\r\n1 1\r\n0\r\n", "1", "Invalid numeric input", {"m"},
         header + "2 1 \r\n255\r\n"},
        {"matrix entry", good, "m\r\n2 2\r\n0 1\r\n2 ?\r\n", "1", "Invalid numeric input", {"m", "2 2", " 0 1"},
         header + "2 1 \r\n255\r\n"},
        {"scaled entry too large", good, "m\r\n1 1\r\n2147483647\r\n", "1", "Invalid floating point operation",
         {"m", "1 1", " 2147483647", "Multiply matrix:"}, header + "2 1 \r\n255\r\n"},
        {"matrix without rows", good, "m\r\n3 0\r\n", "1", "Division by zero", {"m", "3 0", "Multiply matrix:"},
         header + "2 1 \r\n255\r\n"},
        {"matrix without rows, picture width 0", "P3\r\n# c\r\n0 1\r\n255\r\n", "m\r\n0 0\r\n", "1", "Division by zero",
         {"m", "0 0", "Multiply matrix:"}, header + "0 1 \r\n255\r\n"},
        {"matrix without columns", good, "m\r\n0 1\r\n", "1", "Division by zero", {"m", "0 1", "", "Multiply matrix:", ""},
         header + "2 1 \r\n255\r\n"},
        {"negative matrix height", good, "m\r\n1 -1\r\n", "1", "Division by zero", {"m", "1 -1", "Multiply matrix:"},
         header + "2 1 \r\n255\r\n"},
        {"negative matrix width", good, "m\r\n-1 1\r\n", "1", "Division by zero", {"m", "-1 1", "", "Multiply matrix:", ""},
         header + "2 1 \r\n255\r\n"},
        {"picture too large", "P3\r\n# c\r\n30000 30000\r\n255\r\n", "m\r\n1 1\r\n0\r\n", "1", "Out of memory", {"m"},
         header + "30000 30000 \r\n255\r\n"},
        {"pixel count wrapping to 0", "P3\r\n# c\r\n65536 65536\r\n255\r\n", "m\r\n1 1\r\n0\r\n", "1", "Out of memory", {"m"},
         header + "65536 65536 \r\n255\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        beeps = 0;
        EXPECT_EQ(Run(c.picture, c.matrixText, c.count), c.message);
        std::vector<Bytes> expected = OpeningLines();
        expected.insert(expected.end(), c.logAfterOpening.begin(), c.logAfterOpening.end());
        EXPECT_EQ(log.lines, expected);
        EXPECT_EQ(ReadBytes(output), c.output);
        EXPECT_EQ(beeps, 0);
        EXPECT_EQ(PendingIoCode(), 0);
    }
}

TEST_F(TransformationTest, PicturesWithoutPixelsComplete) {
    const std::pair<const char*, const char*> sizes[] = {{"0 3", "m\r\n1 1\r\n0\r\n"}, {"-2 3", "m\r\n1 1\r\n0\r\n"},
                                                         {"3 -2", "m\r\n0 0\r\n"},      {"-2 -3", "m\r\n0 0\r\n"},
                                                         {"0 0", "m\r\n0 0\r\n"}};
    for (const auto& [size, matrixText] : sizes) {
        SCOPED_TRACE(size);
        // Samples behind the size are never read, not even as pixels of a
        // count that comes out positive.
        ASSERT_EQ(Run(std::string("P3\r\n# c\r\n") + size + "\r\n255\r\n1 2 3 4 5 6 7 8 9\r\n", matrixText), std::nullopt);
        EXPECT_EQ(ReadBytes(output), std::string("P3\r\n# c\r\n# TESSARY !!! - m \r\n") + size + " \r\n255\r\n");
        EXPECT_EQ(log.lines.back(), " ");
    }
}

// Rows without pixels, as many as a 32-bit count allows: the row loop ends.
TEST_F(TransformationTest, PicturesOfTheLargestHeightWithoutPixelsComplete) {
    for (const char* size : {"0 2147483647", "-1 2147483647"}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(Run(std::string("P3\r\n#c\r\n") + size + "\r\n255\r\n", kWorkedMatrix), std::nullopt);
        EXPECT_EQ(ReadBytes(output), std::string("P3\r\n#c\r\n# TESSARY !!! - Worked \r\n") + size + " \r\n255\r\n");
        EXPECT_EQ(log.lines.back(), " ");
    }
}

TEST_F(TransformationTest, OpeningFailuresTouchNothing) {
    WriteBytes(input, kWorkedPicture);
    WriteBytes(matrix, kWorkedMatrix);
    WriteBytes(output, "old output");
    EXPECT_EQ(RunWith(dir.Path("missing.ppm"), output, matrix, "1"), "File not found");
    EXPECT_EQ(RunWith(input, output, dir.Path("missing.txt"), "1"), "File not found");
    EXPECT_EQ(RunWith(input, dir.Path("no/out.ppm"), matrix, "1"), "Invalid filename");
    EXPECT_EQ(RunWith(input, input, matrix, "1"), "I/O error 32");
    EXPECT_EQ(RunWith(input, matrix, matrix, "1"), "I/O error 32");
    EXPECT_EQ(RunWith(input, dir.Root().string(), matrix, "1"), "File access denied");
    // A path over 259 bytes opens nothing, not even the file its first 259 bytes
    // name, and the output is not created.
    const std::string longPath = testing::ThreeHundredBytePath(dir);
    WriteBytes(longPath.substr(0, kMaxNameLength), "prefix");
    EXPECT_EQ(RunWith(longPath, output, matrix, "1"), "I/O error 206");
    EXPECT_EQ(RunWith(input, longPath, matrix, "1"), "I/O error 206");
    EXPECT_EQ(RunWith(input, output, longPath, "1"), "I/O error 206");
    EXPECT_EQ(RunWith(input, dir.Path("new.ppm"), longPath, "1"), "I/O error 206");
    EXPECT_EQ(ReadBytes(longPath.substr(0, kMaxNameLength)), "prefix");
    EXPECT_FALSE(std::filesystem::exists(longPath));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("new.ppm")));
    testing::MakeReadOnly(output);
    EXPECT_EQ(RunWith(input, output, matrix, "1"), "File access denied");
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(ReadBytes(output), "old output");
    EXPECT_EQ(ReadBytes(input), kWorkedPicture);
    EXPECT_EQ(ReadBytes(matrix), kWorkedMatrix);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("no")));
}

TEST_F(TransformationTest, EmptyPathsWithoutStandardStreams) {
    WriteBytes(input, kWorkedPicture);
    WriteBytes(matrix, kWorkedMatrix);
    EXPECT_EQ(RunWith(input, "", matrix, "1"), "I/O error 105");
    EXPECT_TRUE(log.lines.empty());

    EXPECT_EQ(RunWith(input, output, "", "1"), "I/O error 6");
    EXPECT_EQ(log.lines, (std::vector<Bytes>{"Now transformation:", "Origin picture: " + input, "Now picture: " + output,
                                             "Matrix file: "}));
    log.lines.clear();
    EXPECT_EQ(RunWith("", output, matrix, "1"), "I/O error 6");
    EXPECT_EQ(log.lines.size(), 5u);
    log.lines.clear();
    // Without header lines the first read of the input is the width.
    EXPECT_EQ(RunWith("", output, matrix, "-1"), "I/O error 6");
    EXPECT_EQ(ReadBytes(output), "# TESSARY !!! - Worked \r\n");
}

TEST_F(TransformationTest, AFailedRunLeavesNoFileOpen) {
    WriteBytes(input, kWorkedPicture);
    WriteBytes(matrix, kWorkedMatrix);
    const std::string badPicture = dir.Path("bad.ppm"), hugePicture = dir.Path("huge.ppm"), flatMatrix = dir.Path("flat.txt");
    WriteBytes(badPicture, "P3\r\n# c\r\n2 2\r\n255\r\n1 0 0 z");
    WriteBytes(hugePicture, "P3\r\n# c\r\n30000 30000\r\n255\r\n");
    WriteBytes(flatMatrix, "t\r\n0 0\r\n");
    const testing::FailingOutput failing;
    // Failures at different steps, each followed by a good run on the same output.
    const std::vector<std::pair<std::vector<std::string>, Bytes>> failures = {
        {{input, output, matrix, "x"}, "'x' is not a valid integer value"},
        {{badPicture, output, matrix, "1"}, "Invalid numeric input"},
        {{hugePicture, output, matrix, "1"}, "Out of memory"},
        {{input, output, flatMatrix, "1"}, "Division by zero"},
        {{input, output, dir.Path("missing.txt"), "1"}, "File not found"},
        {{input, matrix, matrix, "1"}, "I/O error 32"},
        {{input, failing.Path(), matrix, "1"}, IoErrorMessage(failing.Code())},
    };
    const int descriptors = OpenDescriptorCount();
    for (int i = 0; i < 500; ++i) {  // 1,000 runs, failed and successful mixed
        const auto& [arguments, message] = failures[static_cast<std::size_t>(i) % failures.size()];
        ASSERT_EQ(RunWith(arguments[0], arguments[1], arguments[2], arguments[3]), message);
        ASSERT_EQ(Run("1"), std::nullopt);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_EQ(ReadBytes(matrix), kWorkedMatrix);
    // A failed run writes out what it had buffered for the output.
    EXPECT_EQ(RunWith(badPicture, output, matrix, "1"), "Invalid numeric input");
    EXPECT_EQ(ReadBytes(output), "P3\r\n# c\r\n# TESSARY !!! - Worked \r\n2 2 \r\n255\r\n");
}

// The clean-up of a failed run can fail as well, here in writing out the header
// it had buffered: that leaves no code behind for the next run's first check.
TEST_F(TransformationTest, AFailedCleanUpLeavesNoCodePending) {
    WriteBytes(input, "P3\r\n# c\r\n2 2\r\n255\r\n1 0 0 z");
    WriteBytes(matrix, kWorkedMatrix);
#ifdef _WIN32
    {
        // Windows has no file-size limit: a pipe without reader refuses the write-out.
        const testing::FailingOutput failing;
        EXPECT_EQ(RunWith(input, failing.Path(), matrix, "1"), "Invalid numeric input");
        EXPECT_EQ(PendingIoCode(), 0);
    }
#else
    {
        testing::FileSizeLimit limit(0);
        EXPECT_EQ(Run("1"), "Invalid numeric input");
        EXPECT_EQ(PendingIoCode(), 0);
    }
    EXPECT_EQ(ReadBytes(output), "");
#endif
    EXPECT_EQ(Run(kWorkedPicture, kWorkedMatrix), std::nullopt);
}

TEST_F(TransformationTest, TwoRunsAppendTwoLogsAndTheSecondOutputReplacesTheFirst) {
    ASSERT_EQ(Run(kWorkedPicture, kWorkedMatrix), std::nullopt);
    const std::vector<Bytes> first = log.lines;
    ASSERT_EQ(Run(UniformPicture(1, 1, 0), kWorkedMatrix), std::nullopt);
    ASSERT_EQ(log.lines.size(), 2 * first.size());
    EXPECT_EQ(std::vector<Bytes>(log.lines.begin(), log.lines.begin() + static_cast<long>(first.size())), first);
    EXPECT_EQ(ReadBytes(output), "P3\r\n# c\r\n# TESSARY !!! - Worked \r\n1 1 \r\n255\r\n" + kBlack);
    EXPECT_EQ(beeps, 2);
}

TEST_F(TransformationTest, PathsAndTitlesAreLoggedAsTheirBytes) {
#ifdef _WIN32
    // Names are UTF-16 there: the engine's UTF-8 reaches the system as é and €.
    const std::string oddInput = dir.Path("in \xc3\xa9\xe2\x82\xac.ppm");
#else
    // Names are bytes, in no particular encoding.
    const std::string oddInput = dir.Path("in \xe9\xff.ppm");
#endif
    WriteBytes(oddInput, UniformPicture(1, 1, 9));
    WriteBytes(matrix, "caf\xe9 \r\n1 1\r\n0\r\n");
    ASSERT_EQ(RunWith(oddInput, output, matrix, " 1"), std::nullopt);
    EXPECT_EQ(log.lines[1], "Origin picture: " + oddInput);
    EXPECT_EQ(log.lines[4], "caf\xe9 ");
    EXPECT_TRUE(ReadBytes(output).starts_with("P3\r\n# c\r\n# TESSARY !!! - caf\xe9  \r\n"));
}

// The classic run copies its title whole, however long, into the log and the
// comment line; the rest of a size line goes unheld, however long.
TEST_F(TransformationTest, TheTitleIsCopiedWholeAndTheRestOfASizeLineIsNotHeld) {
    const Bytes title(100000, 't');
    const Bytes rest(std::size_t{2} << 20, 'r');
    WriteBytes(input, "P3\r\n# c\r\n1 1 " + rest + "\r\n255\r\n200 0 0\r\n");
    WriteBytes(matrix, title + "\r\n1 1 " + rest + "\r\n0\r\n");
    const testing::LargestAllocation largest;
    ASSERT_EQ(Run(), std::nullopt);
    EXPECT_EQ(log.lines[4], title);
    EXPECT_EQ(ReadBytes(output), "P3\r\n# c\r\n# TESSARY !!! - " + title + " \r\n1 1 \r\n255\r\n" + kWhite);
    EXPECT_LT(largest.Bytes(), std::size_t{1} << 20);
}

// The picture runs, here over the plain PPM reader into a plain PPM writer.
class RowTransformationTest : public TransformationTest {
protected:
    class PlainEncoder : public PackedEncoder {
    public:
        void Write(TextFile& output, const PackedPicture& picture, std::string_view title, RowsAhead*) override {
            WritePlainPicture(output, picture, title);
        }
    };

    std::optional<Bytes> RunRows(const RowRunSettings& settings = {}) {
        PlainRunDecoder decoder;
        PlainEncoder encoder;
        try {
            RunRowTransformation(input, output, matrix, decoder, encoder, log, {}, nullptr, settings);
        } catch (const Exception& error) {
            return error.Message();
        }
        return std::nullopt;
    }
};

// They hold, log and write at most 238 bytes of the title, never a part of a
// UTF-8 character, and read a title line of up to 64 KiB through.
TEST_F(RowTransformationTest, TheTitleIsHeldLoggedAndWrittenUpTo238Bytes) {
    const Bytes e = "\xc3\xa9", euro = "\xe2\x82\xac";
    const struct {
        Bytes title, held;
    } cases[] = {
        {"", ""},
        {Bytes(238, 'a'), Bytes(238, 'a')},
        {Bytes(239, 'a'), Bytes(238, 'a')},
        {Bytes(236, 'a') + e, Bytes(236, 'a') + e},
        {Bytes(237, 'a') + e, Bytes(237, 'a')},
        {Bytes(236, 'a') + euro, Bytes(236, 'a')},
        {Bytes(235, 'a') + euro + "z", Bytes(235, 'a') + euro},
        // Bytes of no character: cut where the bound falls.
        {Bytes(300, '\x80'), Bytes(238, '\x80')},
        {Bytes(kLongestTitleLine, 'a'), Bytes(238, 'a')},
    };
    WriteBytes(input, UniformPicture(1, 1, 200));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.size());
        log.lines.clear();
        WriteBytes(matrix, c.title + "\r\n1 1\r\n0\r\n");
        ASSERT_EQ(RunRows(), std::nullopt);
        EXPECT_EQ(log.lines.at(4), c.held);
        EXPECT_EQ(ReadBytes(output), "P3\r\n# TESSARY !!! - " + c.held + " \r\n1 1 \r\n255\r\n" + kWhite);
    }
}

// A longer title line, or one that never ends (a device of zeros, say), is
// refused before OUTPUT is touched, having held no more of it than the bound.
TEST_F(RowTransformationTest, ATitleLineOver64KiBIsRefusedBeforeTheOutputIsTouched) {
    const Bytes refusal = "the title line (the first) runs past 64 KiB; only a plain PPM picture written as plain PPM "
                          "copies a title that long";
    WriteBytes(input, UniformPicture(1, 1, 200));
    WriteBytes(output, "old");
    WriteBytes(matrix, Bytes(kLongestTitleLine + 1, 'a') + "\r\n1 1\r\n0\r\n");
    EXPECT_EQ(RunRows(), refusal);
    WriteBytes(matrix, Bytes(std::size_t{8} << 20, '\0'));
    const testing::LargestAllocation largest;
    EXPECT_EQ(RunRows(), refusal);
    EXPECT_LT(largest.Bytes(), std::size_t{1} << 20);
    EXPECT_EQ(ReadBytes(output), "old");
}

// Each stage reports 0 first, 100 last, every percent at most once, in order.
TEST_F(TransformationTest, ProgressReportsEachStageInOrderAndBounded) {
    for (const int pixels : {1, 7, 250, 1001}) {
        SCOPED_TRACE(pixels);
        std::vector<std::pair<RunStage, int>> calls;
        WriteBytes(input, UniformPicture(pixels, 1, 200));
        WriteBytes(matrix, kWorkedMatrix);
        RunTransformation(input, output, matrix, "1", log, {},
                          [&](RunStage stage, int percent) { calls.emplace_back(stage, percent); });
        for (const RunStage stage : {RunStage::ReadingPicture, RunStage::Dithering, RunStage::WritingPicture}) {
            std::vector<int> percents;
            for (const auto& [s, p] : calls) {
                if (s == stage) percents.push_back(p);
            }
            ASSERT_FALSE(percents.empty());
            EXPECT_EQ(percents.front(), 0);
            EXPECT_EQ(percents.back(), 100);
            EXPECT_LE(percents.size(), 101u);
            EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
            EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
        }
        EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end(),
                                   [](const auto& a, const auto& b) { return a.first < b.first; }));
    }
    // No pixels, no progress.
    int calls = 0;
    WriteBytes(input, UniformPicture(0, 3, 0));
    RunTransformation(input, output, matrix, "1", log, {}, [&](RunStage, int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tessary
