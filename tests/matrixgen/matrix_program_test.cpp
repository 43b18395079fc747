// tessary-matrix as a program: what it writes where, its usage errors, and the
// exit status of --check.
#include <gtest/gtest.h>

#include <filesystem>

#include "matrixgen/matrix_kinds.h"
#include "tests/support/process.h"

namespace tessary::matrixgen {
namespace {

// Starts the tessary-matrix executable as a separate process and holds its exit status, both
// output streams and the files it writes against exact expected text. Run() covers the ordinary
// cases, with arguments and an optional file as standard input; tests that close or redirect
// standard output fill in ProgramStreams and call RunProgram themselves. Expected matrices mostly
// come from Generate and MatrixFileText called in the test process, so those comparisons check
// argument parsing and output routing rather than the matrix values. The statuses expected are 0
// for success, 1 for findings or a failed read or write, and 2 for wrong usage.
class MatrixProgram : public ::testing::Test {
protected:
    // Standard input is the null device unless a test names a file, so a run that reads it meets
    // end of file instead of waiting on a terminal.
    testing::ProgramOutcome Run(const std::vector<std::string>& arguments,
                                const std::string& stdinPath = testing::kNullDevice) {
        return testing::RunProgram(testing::ProgramCommand(TESSARY_MATRIX, arguments), stdinPath, dir);
    }

    // GoogleTest builds a new fixture for each test, so files made by one test are not in the
    // directory another works with. Within one test the runs share it.
    testing::ScratchDir dir;
};

TEST_F(MatrixProgram, WritesToStandardOutputOrTheNamedFile) {
    // The last field is the seed: the command line below gives none, so 1 must be the program's
    // default.
    const Bytes expected = MatrixFileText(Generate({Kind::Cluster, 8, 45, 1}));
    const auto out = Run({"cluster", "8", "--angle", "45"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, expected);
    const std::string path = dir.Path("m.txt");
    // The same request with its options ahead of KIND and the angle joined by '='. Both spellings
    // and both orders must give identical bytes.
    const auto toFile = Run({"--angle=45", "-o", path, "cluster", "8"});
    EXPECT_EQ(toFile.status, 0);
    // The joined text is empty only if both streams are: with -o a matrix of this kind is written
    // without a word.
    EXPECT_EQ(toFile.out + toFile.err, "");
    EXPECT_EQ(testing::ReadBytes(path), expected);
    EXPECT_EQ(Run({"blue", "8", "--seed", "9"}).out, MatrixFileText(Generate({Kind::Blue, 8, 0, 9})));
    // A file name of "-" stands for standard output.
    EXPECT_EQ(Run({"threshold", "-o", "-"}).out, "Threshold 1x1\r\n1 1\r\n1\r\n");
    // A screen says what its tile holds beside what was asked.
    Request screen{Kind::Screen, 0, 0, 1};
    // The library takes the period in pixels, dpi / lpi: 600 / 45.0 = 13.33. The divisor must stay
    // floating point, as 600 / 45 in integers would give 13 and ask for another screen. The final
    // true is the black dot.
    screen.screen = {600 / 45.0, 22.5, 600, Spot::Round, true};
    const auto printed = Run({"screen", "--lpi", "45", "--dpi=600", "--angle", "22.5", "-o", path});
    EXPECT_EQ(printed.status, 0);
    // A tile has to repeat on whole pixels, so the screen only comes close to the request. 169
    // dots are 12 x 12 + 5 x 5, which puts the angle at atan(5 / 12) = 22.62 degrees; the period
    // is 172 / 13 = 13.23 pixels, and 600 / 13.23 gives 45.35 lines an inch.
    EXPECT_EQ(printed.err, "tessary-matrix: screen: 45.35 lines an inch (45.00 asked) at 22.62 degrees (22.50 asked): a "
                           "172 x 172 tile of 169 dots\n");
    const Bytes screenText = MatrixFileText(Generate(screen));
    EXPECT_EQ(testing::ReadBytes(path), screenText);
    // The title is the text before the first carriage return. It carries the values reached, not
    // those asked.
    EXPECT_EQ(screenText.substr(0, screenText.find('\r')), "Screen 45.35 lpi at 600 dpi, 22.62 degrees, round black dot");
    // Without -o the matrix goes to standard output while the note about the tile goes to standard
    // error, so the matrix can be piped on unmixed.
    const auto white = Run({"screen", "--cell", "8", "--angle", "0", "--shape", "square", "--dot", "white"});
    EXPECT_EQ(white.err, "tessary-matrix: screen: a dot every 8.00 pixels (8.00 asked) at 0.00 degrees (0.00 asked): a 8 "
                         "x 8 tile of 1 dot\n");
    EXPECT_EQ(white.out.substr(0, white.out.find('\r')), "Screen 8 pixels, 0 degrees, square white dot");
}

TEST_F(MatrixProgram, WrongUsageSaysWhyAndWritesNothing) {
    const std::string path = dir.Path("m.txt");
    // 1 followed by 320 zeros is above the largest double, about 1.8e308: plain digits too can be
    // out of range, not just the exponent forms in the table.
    const std::string longNumber = "1" + std::string(320, '0');
    // Each reason is given without its closing full stop, which the comparison adds. The 200 pixel
    // cell at 45 degrees fails on size: the smallest tile at that angle holds 2 dots and needs a
    // side of 200 x 1.414 = 283 pixels, past 256.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "no KIND given"},
        {{"sierpinski", "4"}, "unknown KIND 'sierpinski'"},
        {{"bayer", "12"}, "bayer N: N is a power of two from 2 to 256"},
        {{"bayer"}, "bayer needs one N"},
        {{"threshold", "2"}, "threshold takes no N"},
        {{"blue", "x16"}, "N needs a whole number, not 'x16'"},
        {{"bayer", "4", "--angle", "45"}, "--angle is for cluster, line and screen"},
        {{"line", "4", "--angle", "30"}, "line: the angle is 0, 45 or 90"},
        {{"cluster", "4", "--seed", "2"}, "--seed is for blue"},
        {{"blue", "16", "--seed"}, "option '--seed' needs a value"},
        {{"--check", path, "bayer", "2"}, "--check takes the file alone"},
        {{"-x"}, "unknown option '-x'"},
        {{"bayer", "4", "--level", "40%"}, "--level is for threshold"},
        {{"threshold", "--level", "255"}, "threshold --level: 255 leaves every pixel black; give a grey from 0 to 254 or a share below 100%"},
        {{"threshold", "--level=100%"}, "threshold --level: 100% leaves every pixel black; give a grey from 0 to 254 or a share below 100%"},
        {{"threshold", "--level", "-3"}, "--level needs a grey from 0 to 254 or a share below 100% (37.5%, say), not '-3'"},
        {{"--check", path, "--level", "9"}, "--check takes the file alone"},
        {{"screen"}, "screen needs --lpi and --dpi, or --cell"},
        {{"screen", "--lpi", "45"}, "screen needs --lpi and --dpi, or --cell"},
        {{"screen", "--cell", "8", "--dpi", "600"}, "screen takes --cell or --lpi and --dpi, not both"},
        {{"screen", "--cell", "8", "2"}, "screen takes no N"},
        {{"screen", "--cell", "1.5"}, "screen: a dot every 2 to 256 pixels (dpi / lpi)"},
        {{"screen", "--lpi", "0", "--dpi", "600"}, "screen: --lpi and --dpi are above 0"},
        {{"screen", "--cell", "x"}, "--cell needs a number, not 'x'"},
        {{"screen", "--cell", "8", "--angle", "1e3"}, "--angle needs a number written with digits and a point (22.5), not '1e3'"},
        {{"screen", "--lpi", "1e308", "--dpi", "600"}, "--lpi is out of range: '1e308'"},
        {{"screen", "--lpi", "45", "--dpi", longNumber}, "--dpi is out of range: '" + longNumber + "'"},
        {{"screen", "--lpi", "45", "--dpi", "1e999"}, "--dpi is out of range: '1e999'"},
        {{"screen", "--cell", "8", "--shape", "star"}, "--shape is round, ellipse, square, diamond or line, not 'star'"},
        {{"screen", "--cell", "8", "--dot", "grey"}, "--dot is black or white, not 'grey'"},
        {{"screen", "--cell", "200", "--angle", "45"},
         "screen: no tile of up to 256 x 256 pixels holds a screen within 1 % of that period and 0.5 degrees of that angle"},
        {{"bayer", "4", "--lpi", "45"}, "--lpi, --dpi, --cell, --shape and --dot are for screen"},
    };
    for (const auto& [arguments, reason] : cases) {
        // The output option goes in front because some cases depend on how they end: after a
        // trailing --seed, an appended -o could be taken for the missing value.
        std::vector<std::string> withOutput = {"-o", path};
        withOutput.insert(withOutput.end(), arguments.begin(), arguments.end());
        const auto outcome = Run(withOutput);
        // Status 2 keeps wrong usage apart from the 1 of a failed read or write. The --check cases
        // name a file that does not exist, and still the usage error is the one reported.
        EXPECT_EQ(outcome.status, 2) << reason;
        EXPECT_EQ(outcome.err, "tessary-matrix: " + std::string(reason) +
                                   ".\nusage: tessary-matrix [-o FILE] [--angle DEGREES] [--seed NUMBER] [--level GREY] KIND [N]\n"
                                   "       tessary-matrix [-o FILE] screen (--lpi L --dpi D | --cell PIXELS) [--angle DEGREES]\n"
                                   "                      [--shape SHAPE] [--dot black|white]\n"
                                   "       tessary-matrix --check FILE\nTry 'tessary-matrix --help'.\n");
        // The path is shared by all cases and never removed between them, so a file left by one
        // would fail the later ones as well; the first failure is the one to look at.
        EXPECT_FALSE(std::filesystem::exists(testing::FsPath(path))) << reason;
    }
}

TEST_F(MatrixProgram, CheckPrintsFindingsAndThresholdsAndFailsOnFindings) {
    const std::string sound = dir.Path("sound.txt"), wrong = dir.Path("wrong.txt");
    // A title line, then width and height, then the entries. The second file stops one entry short
    // of its 2 x 1.
    testing::WriteBytes(sound, "Two\r\n2 1\r\n1 2\r\n");
    testing::WriteBytes(wrong, "Two\r\n2 1\r\n1\r\n");
    const auto good = Run({"--check", sound});
    EXPECT_EQ(good.status, 0);
    // The thresholds fit entry x 255 / (entries + 1): 1 x 255 / 3 = 85 and 2 x 255 / 3 = 170.
    EXPECT_EQ(good.out, sound + ": no mistakes found\nThresholds of 'Two', 2 x 1:\n 85 170\n");
    // The file arrives as standard input here, so the findings must call it that and not show a
    // path.
    const auto bad = Run({"--check=-"}, wrong);
    EXPECT_EQ(bad.status, 1);
    // Findings do not stop the listing: the missing entry counts as 0, so its threshold is 0
    // beside the 85 of the entry present.
    EXPECT_EQ(bad.out,
              "standard input: the file ends after 1 entry of 2 x 1 = 2: the 1 missing read as 0 (threshold 0: white "
              "for every grey but black)\nThresholds of 'Two', 2 x 1:\n 85 0\n");
    const auto missing = Run({"--check", dir.Path("none.txt")});
    EXPECT_EQ(missing.status, 1);
    // With the reason, the system's own words after it.
    const std::string reason = "tessary-matrix: " + dir.Path("none.txt") + ": cannot be read: File not found. (";
    // Only the start is compared, since the system's wording inside the brackets differs between
    // platforms; the next check pins the end.
    EXPECT_EQ(missing.err.substr(0, reason.size()), reason) << missing.err;
    EXPECT_TRUE(missing.err.ends_with(")\n")) << missing.err;
    EXPECT_EQ(missing.out, "");
#ifndef _WIN32
    // A path of 268 bytes is past what the run opens (code 206): so is it for the check.
    const std::string folder = dir.Path(std::string(99 - dir.Root().string().size(), 'd'));
    // Built to an exact length: the folder path comes to 100 bytes whatever the scratch directory
    // is called, and a slash and 167 more make 268. The scratch path must be under 100 bytes for
    // the subtraction to hold. The 167 byte name stays within the usual limit of 255 for one name,
    // so the system itself can create the file.
    std::filesystem::create_directories(folder);
    const std::string tooLong = folder + "/" + std::string(167, 'm');
    ASSERT_EQ(tooLong.size(), 268u);
    testing::WriteBytes(tooLong, "Two\r\n2 1\r\n1 2\r\n");
    const auto refused = Run({"--check", tooLong});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tessary-matrix: " + tooLong + ": cannot be read: I/O error 206.\n");
    EXPECT_EQ(refused.out, "");
#endif
}

// The check reads as the run does, as it goes: a file far larger than any
// matrix is checked in bounded memory, and a grid of more than 2^20 entries
// gets the range checks a smaller one gets (its thresholds are not listed).
TEST_F(MatrixProgram, CheckReadsAnySizeAsItGoesWithEveryFinding) {
    const std::string large = dir.Path("large.txt");
    {
        // 2048 x 1024 = 2097152 entries, twice the 2^20 up to which thresholds are listed. All are
        // 0, so each one is below the lowest proper entry, 1.
        std::string text = "Zeros\r\n2048 1024\r\n";
        const std::string row = [] {
            std::string zeros;
            for (int i = 0; i < 2048; ++i) zeros += "0 ";
            return zeros + "\r\n";
        }();
        for (int i = 0; i < 1024; ++i) text += row;
        // Numbers left over, 48 MiB of them, which the run never reads.
        const std::string more(1 << 20, '7');
        // Each line is one unbroken run of 2^20 digits, so a reader that kept whole tokens or
        // lines would show in the memory bound. Split at 32 bytes it makes 32768 numbers, and 48
        // lines make the 1572864 expected below.
        for (int i = 0; i < 48; ++i) text += more + "\r\n";
        // The block ends here so that the text, some 52 MiB, is released before the program is
        // run.
        testing::WriteBytes(large, text);
    }
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "standard input");
        // Both routes must give the same findings; only the name in front of them differs.
        const auto outcome = named ? Run({"--check", large}) : Run({"--check", "-"}, large);
        const std::string name = named ? large : "standard input";
        EXPECT_EQ(outcome.status, 1);
        // A token holds at most 32 bytes: the leftover lines are 32768 numbers each.
        EXPECT_EQ(outcome.out,
                  name + ": 1572864 more numbers follow the 2097152 entries of 2048 x 1024, which the run does not read; "
                         "is the size line right?\n" +
                      name + ": 2097152 entries below 1 (the smallest 0) give thresholds of 0 and less, which every "
                             "sample above 0 passes: those cells are white for every grey but black; entries should run "
                             "from 1 to 2097152 (width x height)\n");
        EXPECT_EQ(outcome.err, "");
        // Where the peak is the program's own: AddressSanitizer's shadow and
        // quarantine are not.
#ifndef __SANITIZE_ADDRESS__
        if (outcome.peakKiB >= 0) {
            // 24 MiB is less than half the file, so a check that loaded it whole could not pass. A
            // negative peak skips the bound.
            EXPECT_LT(outcome.peakKiB, 24 * 1024);
        }
#endif
    }
}

// What was asked for is not printed into a closed standard output: the run says
// so, exit 1, as for any output that cannot be written.
TEST_F(MatrixProgram, WhatWasAskedForFailsIntoAClosedStandardOutput) {
    const std::string sound = dir.Path("sound.txt");
    testing::WriteBytes(sound, "Two\r\n2 1\r\n1 2\r\n");
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--help"}, "the help"},
        {{"--version"}, "the version"},
        {{"--check", sound}, "the findings"},
    };
    for (const auto& [arguments, what] : cases) {
        SCOPED_TRACE(arguments.front());
        testing::ProgramStreams streams;
        // The program starts with no usable standard output at all, unlike the full device further
        // down, which opens and then refuses the bytes.
        streams.outputClosed = true;
        const auto closed = testing::RunProgram(testing::ProgramCommand(TESSARY_MATRIX, arguments), streams, dir);
        EXPECT_EQ(closed.status, 1);
        const std::string ours = "tessary-matrix: standard output: " + std::string(what) + " could not be written (";
        // The system's reason is left open here, as its words vary by platform; where they are
        // known the whole line is compared below.
        EXPECT_TRUE(closed.err.starts_with(ours) && closed.err.ends_with(")\n")) << closed.err;
#ifndef _WIN32
        EXPECT_EQ(closed.err, ours + "Bad file descriptor)\n");
#endif
    }
}

#ifndef _WIN32
// The always-full device; Windows has none.
TEST_F(MatrixProgram, AFailedWriteIsAnError) {
    // The device opens normally and fails only when written to. A 16 x 16 matrix is small enough
    // to sit in an output buffer, so the error may surface only at the flush or close, and that
    // result has to count too.
    const auto outcome = Run({"-o", "/dev/full", "bayer", "16"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tessary-matrix: /dev/full: I/O error 112. (No space left on device)\n");
    // Every other byte it writes to standard output is checked as well.
    const std::string sound = dir.Path("sound.txt");
    testing::WriteBytes(sound, "Two\r\n2 1\r\n1 2\r\n");
    // A null name marks the matrix itself, which fails with the same numbered message as a named
    // file; the other three are reported by what was being printed.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--help"}, "the help"},
        {{"--version"}, "the version"},
        {{"--check", sound}, "the findings"},
        {{"bayer", "4"}, nullptr},
    };
    for (const auto& [arguments, what] : cases) {
        SCOPED_TRACE(arguments.front());
        testing::ProgramStreams streams;
        streams.stdoutPath = "/dev/full";
        const auto full = testing::RunProgram(testing::ProgramCommand(TESSARY_MATRIX, arguments), streams, dir);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, what ? "tessary-matrix: standard output: " + std::string(what) +
                                       " could not be written (No space left on device)\n"
                                 : "tessary-matrix: standard output: I/O error 112. (No space left on device)\n");
    }
}
#endif

}  // namespace
}  // namespace tessary::matrixgen
