// Grey levels, one threshold, the negative, error diffusion and palettes from the
// command line: each against a model worked out here, and each refused combination
// before any file is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "textio/errors.h"

namespace tessary {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

// The system's reason for a name that reaches no file.
#ifdef _WIN32
// As the system words it (ERROR_FILE_NOT_FOUND); Wine's words differ from Windows'.
const std::string kNotFound = tessary::SystemErrorReason(2);
#else
// The C library's words for ENOENT. This is a char pointer where the Windows branch has a
// std::string, so the messages below wrap it in std::string(), which compiles with both.
constexpr const char* kNotFound = "No such file or directory";
#endif

// The tests run the real program and compare its status, its two output streams and the files it
// leaves with values worked out here. A fresh fixture object serves each test, so files written by
// one test are not there for the next through `dir`.
class LevelsCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        matrix = dir.Path("matrix.txt");
        // The thresholds follow from the cells as 255 * t / (4 + 1): 1 gives 51, 3 gives 153, 4
        // gives 204 and 2 gives 102. The models below depend on these four numbers, so a change
        // here has to be carried into them.
        WriteBytes(matrix, "Two by two\n2 2\n1 3\n4 2\n");  // thresholds 51 153 / 204 102
        // Each column's number is its grey, so a sample's position tells the input grey without a
        // lookup. Two equal rows are needed for the ramp to meet both rows of the 2 x 2 matrix; a
        // raw PGM of it ends in 512 samples.
        std::string ramp = "P5\n256 2\n255\n";
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 256; ++x) ramp += static_cast<char>(x);
        }
        WriteBytes(dir.Path("ramp.pgm"), ramp);
    }

    // Standard input is the null device, so a run that turned to it would meet its end at once
    // instead of waiting for a terminal.
    testing::ProgramOutcome Cli(const std::vector<std::string>& arguments) {
        return testing::RunProgram(testing::ProgramCommand(TESSARY_CLI, arguments), testing::kNullDevice, dir);
    }

    // The last `count` bytes of a raw PGM written to standard output.
    std::string Samples(const std::vector<std::string>& arguments, std::size_t count) {
        const testing::ProgramOutcome outcome = Cli(arguments);
        // EXPECT, not ASSERT: an ASSERT returns without a value, which a function returning a
        // string cannot do. The caller therefore goes on after a failed run.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // Counting from the end steps over the header, whose comment line varies in length. The
        // size test comes first because size() - count would wrap round on short output and substr
        // would throw; an empty string goes back instead.
        return outcome.out.size() >= count ? outcome.out.substr(outcome.out.size() - count) : std::string();
    }

    testing::ScratchDir dir;
    std::string matrix;
};

// The model is a plain loop in whole numbers, so no rounding can blur the greys that lie exactly
// on a threshold. The program has to agree with it on all 512 samples.
TEST_F(LevelsCliTest, EachGreyIsTheUpperOfItsTwoLevelsOnTheShareOfCellsItsPlacePasses) {
    // The same cells as in SetUp, indexed [y][x]: row first, as the matrix file is written.
    const int thresholds[2][2] = {{51, 153}, {204, 102}};
    for (const int levels : {2, 3, 4, 7, 16, 256}) {
        SCOPED_TRACE(levels);
        // The model: level k (1 to N - 1) is reached where the grey's place on a
        // scale of N - 1 bands passes band k - 1 by more than the threshold.
        std::string expected;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 256; ++x) {
                int level = 0;
                // With 4 levels and threshold 51, grey 102 has place 306: it passes 51 for level
                // 1, but 306 > 255 + 51 is false, so it stays there. Grey 103 has place 309 and
                // reaches level 2. The comparison is strict, so a grey equal to its threshold
                // takes the lower level.
                for (int k = 1; k < levels; ++k) level += x * (levels - 1) > (k - 1) * 255 + thresholds[y % 2][x % 2];
                // Levels are spread evenly over 0 to 255 and rounded, halves upwards: the middle
                // one of three is 127.5 and becomes 128.
                expected += static_cast<char>(std::lround(level * 255.0 / (levels - 1)));
            }
        }
        const std::string out =
            Samples({"-q", "--levels=" + std::to_string(levels), "--format=pgm", dir.Path("ramp.pgm"), "-", matrix}, 512);
        // Compared inside EXPECT_TRUE so that a failure does not print 512 raw bytes.
        EXPECT_TRUE(out == expected);
        if (levels == 2) {
            // Two levels are the run without the option, byte for byte.
            EXPECT_EQ(Cli({"-q", "--levels", "2", dir.Path("ramp.pgm"), dir.Path("two.ppm"), matrix}).status, 0);
            EXPECT_EQ(Cli({"-q", dir.Path("ramp.pgm"), dir.Path("plain.ppm"), matrix}).status, 0);
            // Whole files are compared here, not just samples, so the header and its comment line
            // must agree too.
            EXPECT_EQ(ReadBytes(dir.Path("two.ppm")), ReadBytes(dir.Path("plain.ppm")));
        }
    }
}

TEST_F(LevelsCliTest, LevelsInLightAreStoredAsTheGreysOfThatLight) {
    // Three levels in light: black, the grey of half the light (188), white.
    const std::vector<std::uint8_t> values = picture::LevelValues(3, true);
    // These calls go straight to the library, without the program. Half the light is about 187.5
    // on the sRGB curve, hence 188, where even spacing of the stored greys would give 128.
    EXPECT_EQ(values, (std::vector<std::uint8_t>{0, 188, 255}));
    // Steps of 63.75, rounded: 63.75 to 64, 127.5 to 128, 191.25 to 191.
    EXPECT_EQ(picture::LevelValues(5, false), (std::vector<std::uint8_t>{0, 64, 128, 191, 255}));
    // The flat grey 188 is half the light: in linear light exactly the middle level.
    WriteBytes(dir.Path("flat.pgm"), "P5\n2 2\n255\n" + std::string(4, static_cast<char>(188)));
    // Grey 188 sits at the top of the first of two bands: it passes the thresholds of that band
    // and, being hardly over its edge, none of the second. The matrix therefore leaves no pattern.
    // Without the linear scale 188 would lie well inside the second band and the field would be
    // mixed.
    EXPECT_EQ(Samples({"-q", "--levels=3", "--linear", "--format=pgm", dir.Path("flat.pgm"), "-", matrix}, 4),
              std::string(4, static_cast<char>(188)));
}

// Each PNG is checked twice: its header for the chosen storage, then its pixels, by reading it
// back through the program and comparing with the PGM of the same run.
TEST_F(LevelsCliTest, APngHoldsTheLevelsAtTheFewestBits) {
    if (!picture::CanWrite(picture::OutputFormat::Png)) GTEST_SKIP() << "this build has no PNG";
    struct Case {
        int levels;
        bool linear;
        int bitDepth;
        int colourType;  // 0 grey, 3 palette
    };
    // A grey PNG of b bits can hold just the evenly spaced values of 2^b steps, so 2, 4, 16 and
    // 256 even levels go in as grey. Three levels need 128, which 2-bit grey (0, 85, 170, 255)
    // lacks, so they take a palette. Sixteen levels in light fit 4 bits by number but are not
    // evenly spaced, so they take one as well. PNG has depths 1, 2, 4 and 8, which is why 5 levels
    // use 4 bits and 17 use 8.
    for (const Case& c : {Case{2, false, 1, 0}, Case{3, false, 2, 3}, Case{4, false, 2, 0}, Case{5, false, 4, 3},
                          Case{16, false, 4, 0}, Case{16, true, 4, 3}, Case{17, false, 8, 3}, Case{256, false, 8, 0}}) {
        SCOPED_TRACE(c.levels);
        std::vector<std::string> arguments = {"-q", "--levels=" + std::to_string(c.levels), dir.Path("ramp.pgm"),
                                              dir.Path("out.png"), matrix};
        // Options go in at the front so that OUTPUT stays the last argument but one; the lambda
        // below finds it by that place.
        if (c.linear) arguments.insert(arguments.begin(), "--linear");
        const std::string pgm = Samples([&] {
            std::vector<std::string> toPgm = arguments;
            // The same run to standard output. A "-" has no extension to tell the format by, so
            // --format is added. It works on a copy, as `arguments` itself is still to be run with
            // the PNG name.
            toPgm[toPgm.size() - 2] = "-";
            toPgm.insert(toPgm.begin(), "--format=pgm");
            return toPgm;
        }(), 512);
        ASSERT_EQ(Cli(arguments).status, 0);
        const std::string png = ReadBytes(dir.Path("out.png"));
        // An ASSERT, since the next two lines index bytes 24 and 25.
        ASSERT_GT(png.size(), 26u);
        // The signature takes 8 bytes, the IHDR chunk's length and type 8, width and height 8
        // more: byte 24 is the bit depth and byte 25 the colour type.
        EXPECT_EQ(png[24], c.bitDepth);
        EXPECT_EQ(png[25], c.colourType);
        // Read back exactly: 256 levels under a threshold of 0 are the greys themselves.
        EXPECT_TRUE(Samples({"-q", "--levels=256", "--threshold=0", "--format=pgm", dir.Path("out.png"), "-"}, 512) == pgm);
    }
}

TEST_F(LevelsCliTest, OneThresholdForEveryPixelWithoutAMatrix) {
    // Counts the white pixels of the ramp's last row, which holds each of the 256 greys once. The
    // count thus tells where the threshold fell: greys g + 1 to 255 are 255 - g pixels.
    const auto whites = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"-q", "--format=pgm"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {dir.Path("ramp.pgm"), "-"});
        const std::string out = Samples(arguments, 256);
        return std::count(out.begin(), out.end(), '\xff');
    };
    // Strictly above again: black is not greater than 0 and stays black.
    EXPECT_EQ(whites({"--threshold=0"}), 255);    // every grey but black
    // 100% is 255, and no grey is greater than that, so white turns black too.
    EXPECT_EQ(whites({"--threshold=100%"}), 0);   // none
    // 40% of 255 is 102 exactly, and grey 102 itself does not pass.
    EXPECT_EQ(whites({"--threshold", "40%"}), 255 - 102);
    // 37.5% of 255 is 95.625. Grey 96 is the first above it, which leaves 160 white pixels; the
    // fraction is kept, not rounded up to 96, which would leave 159.
    EXPECT_EQ(whites({"--threshold=37.5%"}), 255 - 95);
    EXPECT_EQ(whites({"--threshold=200"}), 55);
    // The negative: 255 - g above 200, the greys below 55, at the ramp's dark end.
    const std::string negative = Samples({"-q", "--format=pgm", "--threshold=200", "--invert", dir.Path("ramp.pgm"), "-"}, 256);
    // Compared as a whole string because the place matters here: an uninverted run at 200 also has
    // 55 whites, but at the bright end.
    EXPECT_EQ(negative, std::string(55, '\xff') + std::string(201, '\0'));
    // A 16-bit picture that is the 8-bit one widened meets the same threshold.
    std::string wide = "P5\n256 1\n65535\n";
    // A byte written twice is x * 257, and 255 * 257 is 65535, so each grey keeps its share of the
    // scale. Grey 96 becomes 24672, above 37.5% of 65535 (about 24575.6), and grey 95 becomes
    // 24415, below it.
    for (int x = 0; x < 256; ++x) wide += {static_cast<char>(x), static_cast<char>(x)};
    WriteBytes(dir.Path("wide.pgm"), wide);
    const std::string out = Samples({"-q", "--threshold=37.5%", "--format=pgm", dir.Path("wide.pgm"), "-"}, 256);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\xff'), 255 - 95);
    // The log names the threshold where a matrix would be.
    const testing::ProgramOutcome logged = Cli({"--threshold=40%", dir.Path("ramp.pgm"), dir.Path("t.pgm")});
    // The whole log is pinned, down to the blank before its last line break. The threshold appears
    // as it was typed, in per cent, not as 102.
    EXPECT_EQ(logged.out, "Now transformation:\nOrigin picture: " + dir.Path("ramp.pgm") + "\nNow picture: " +
                              dir.Path("t.pgm") + "\nThreshold: 40%\nTransformation successful !\n \n");
    // The picture's comment line carries the threshold where the other runs carry the matrix's
    // title, with a blank at its end.
    EXPECT_TRUE(ReadBytes(dir.Path("t.pgm")).starts_with("P5\n# TESSARY !!! - threshold 40% \n256 2\n255\n"));
}

// Each case must end with status 2, the reason first and the usage after it, and leave no output.
// INPUT and the matrix do exist, so a missing file cannot be what stops the run.
TEST_F(LevelsCliTest, WrongUsageIsRefusedBeforeAnyFileIsTouched) {
    const std::string in = dir.Path("ramp.pgm"), out = dir.Path("never.pgm");
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // Several cases mark the edges of what is accepted: 1 and 257 lie just outside 2 to 256, 256
    // and 101% just above the greatest threshold. 12.5 fails because a fraction goes with a per
    // cent sign, and .5% because a digit must stand before the point. A word that is no kernel's
    // name is tried as a file, so 'floyd' is answered with the system's reason, and a folder is
    // told apart from a missing file.
    const Case cases[] = {
        {{"--levels=1", in, out, matrix}, "--levels needs a number of levels from 2 to 256, not '1'"},
        {{"--levels=257", in, out, matrix}, "--levels needs a number of levels from 2 to 256, not '257'"},
        {{"--levels=four", in, out, matrix}, "--levels needs a number of levels from 2 to 256, not 'four'"},
        {{in, out, matrix, "--levels"}, "--levels needs a value"},
        {{"--levels=4", in, dir.Path("never.pbm"), matrix}, "PBM holds two levels only; --levels=4 needs OUTPUT .pgm, .png or .ppm"},
        {{"--threshold=101%", in, out}, "--threshold needs a grey from 0 to 255 or a share from 0% to 100% (37.5%, say), not '101%'"},
        {{"--threshold=256", in, out}, "--threshold needs a grey from 0 to 255 or a share from 0% to 100% (37.5%, say), not '256'"},
        {{"--threshold=-1", in, out}, "--threshold needs a grey from 0 to 255 or a share from 0% to 100% (37.5%, say), not '-1'"},
        {{"--threshold=12.5", in, out}, "--threshold needs a grey from 0 to 255 or a share from 0% to 100% (37.5%, say), not '12.5'"},
        {{"--threshold=.5%", in, out}, "--threshold needs a grey from 0 to 255 or a share from 0% to 100% (37.5%, say), not '.5%'"},
        {{"--threshold=%", in, out}, "--threshold needs a grey from 0 to 255 or a share from 0% to 100% (37.5%, say), not '%'"},
        {{"--threshold=50%", in, out, matrix}, "with --threshold no MATRIX is given: '" + matrix + "' is one argument too many"},
        {{"--threshold=50%", in}, "INPUT and OUTPUT are needed"},
        {{"--diffuse=floyd", in, out},
         "--diffuse takes one of floyd-steinberg, atkinson, jarvis-judice-ninke, stucki, burkes, sierra, "
         "two-row-sierra, sierra-lite, or a kernel file; no file 'floyd' is found (" + std::string(kNotFound) + ")"},
        {{"--diffuse=" + dir.Root().string(), in, out},
         "--diffuse takes one of floyd-steinberg, atkinson, jarvis-judice-ninke, stucki, burkes, sierra, "
         "two-row-sierra, sierra-lite, or a kernel file; '" + dir.Root().string() + "' is neither"},
        {{"--diffuse=atkinson", in, out, matrix}, "with --diffuse no MATRIX is given: '" + matrix + "' is one argument too many"},
        {{"--diffuse=atkinson", "--threshold=50%", in, out}, "--threshold and --diffuse each take the place of a MATRIX: give one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const testing::ProgramOutcome outcome = Cli(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        // Only the start is compared, so the usage text can change without touching this test.
        EXPECT_TRUE(outcome.err.starts_with("tessary-cli: " + c.reason + ".\nusage: ")) << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(testing::FsPath(out)));
        // The --levels=4 case names a .pbm, so that name has to be looked for as well as `out`.
        EXPECT_FALSE(std::filesystem::exists(testing::FsPath(dir.Path("never.pbm"))));
    }
}

TEST_F(LevelsCliTest, AKernelFileDiffusesAsItsKernelAndABadOneIsRefused) {
    // A title, then width, height and divisor, then the weights. The star is the pixel being set
    // and the dash a cell behind it that gets nothing. 7 + 3 + 5 + 1 is 16, so the whole error is
    // handed on.
    WriteBytes(dir.Path("fs.txt"), "Floyd and Steinberg\n3 2 16\n- * 7\n3 5 1\n");
    EXPECT_EQ(Samples({"-q", "--diffuse", dir.Path("fs.txt"), "--format=pgm", dir.Path("ramp.pgm"), "-"}, 512),
              Samples({"-q", "--diffuse=floyd-steinberg", "--format=pgm", dir.Path("ramp.pgm"), "-"}, 512));
    // The same kernel with 9 for 7: the sum is 18 over a divisor of 16.
    WriteBytes(dir.Path("bad.txt"), "Too strong\n3 2 16\n- * 9\n3 5 1\n");
    const testing::ProgramOutcome bad = Cli({"-q", "--diffuse=" + dir.Path("bad.txt"), dir.Path("ramp.pgm"), dir.Path("never.pgm")});
    // Status 1, not 2: the command line is well formed and the fault lies in a file's contents.
    // The full message is compared, so no usage text may follow it.
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "tessary-cli: " + dir.Path("bad.txt") +
                           ": the weights add up to 18, more than the divisor 16: the error would grow as it is handed on.\n");
    EXPECT_FALSE(std::filesystem::exists(testing::FsPath(dir.Path("never.pgm"))));
}

TEST_F(LevelsCliTest, EvenlySpacedGreyPalettesAreLevelsAndColoursMixByTheThresholds) {
    // The palettes named or listed here are black and white, or the four greys 0, 85, 170 and 255
    // that --levels=4 gives. Both routes must then yield the same samples.
    for (const auto& [palette, levels] : {std::pair{"#000,#fff", "2"}, std::pair{"bw", "2"}, std::pair{"grey4", "4"},
                                          std::pair{"0,0,0;85,85,85;170,170,170;255,255,255", "4"}}) {
        SCOPED_TRACE(palette);
        EXPECT_EQ(Samples({"-q", std::string("--palette=") + palette, "--format=pgm", dir.Path("ramp.pgm"), "-", matrix}, 512),
                  Samples({"-q", std::string("--levels=") + levels, "--format=pgm", dir.Path("ramp.pgm"), "-", matrix}, 512));
    }
    // A flat colour that is one of the palette's is that colour everywhere; one
    // with half of red's light mixes black and red half and half.
    WriteBytes(dir.Path("m8.txt"), [] {
        std::string text = "Row by row\n8 8\n";
        // The numbers 1 to 64 once each, eight to a row, so that the cells passed by a flat colour
        // can be counted.
        for (int t = 1; t <= 64; ++t) text += std::to_string(t) + (t % 8 == 0 ? "\n" : " ");
        return text;
    }());
    // Fills an 8 x 8 picture with one colour and returns its 64 pixels as 192 bytes. The picture
    // covers the matrix exactly once, so each threshold meets one pixel. Calls overwrite flat.ppm.
    const auto flat = [&](const std::string& rgb) {
        std::string ppm = "P6\n8 8\n255\n";
        for (int i = 0; i < 64; ++i) ppm += rgb;
        WriteBytes(dir.Path("flat.ppm"), ppm);
        return Samples({"-q", "--palette=#000,#f00,#0f0", "--format=ppm", dir.Path("flat.ppm"), "-", dir.Path("m8.txt")}, 192);
    };
    std::string green;
    for (int i = 0; i < 64; ++i) green += std::string("\0\xff\0", 3);
    // Green is in the palette, so no threshold may bring in another colour. The length 3 is given
    // because the bytes hold zeros, at which a plain literal would end.
    EXPECT_EQ(flat(std::string("\0\xff\0", 3)), green);
    const std::string half = flat(std::string("\xbc\0\0", 3));  // 188: half the light of 255
    int reds = 0;
    for (std::size_t i = 0; i < half.size(); i += 3) reds += half.compare(i, 3, std::string("\xff\0\0", 3)) == 0;
    // With thresholds at t / 65, the rule that gave t / 5 for four cells, a light of about 0.503
    // passes 32 / 65 (0.492) but not 33 / 65 (0.508): 32 red pixels.
    EXPECT_EQ(reds, 32);
    // Diffused to the palette instead: the nearest colour and its error handed on,
    // each channel's, so the half-red field is still red on half its pixels.
    std::string ppm = "P6\n8 8\n255\n";
    for (int i = 0; i < 64; ++i) ppm += std::string("\xbc\0\0", 3);
    WriteBytes(dir.Path("flat.ppm"), ppm);
    const std::string diffused = Samples({"-q", "--palette=#000,#f00,#0f0", "--diffuse=floyd-steinberg", "--format=ppm",
                                          dir.Path("flat.ppm"), "-"}, 192);
    int diffusedReds = 0, greens = 0;
    for (std::size_t i = 0; i < diffused.size(); i += 3) {
        diffusedReds += diffused.compare(i, 3, std::string("\xff\0\0", 3)) == 0;
        greens += diffused.compare(i, 3, std::string("\0\xff\0", 3)) == 0;
    }
    // Diffusion has no fixed cells to count, and error is lost at the borders of so small a
    // picture, so the number may stray by two.
    EXPECT_NEAR(diffusedReds, 32, 2);
    // The field has no green in it, so the error handed on must not produce any: channels are kept
    // apart.
    EXPECT_EQ(greens, 0);
    if (picture::CanWrite(picture::OutputFormat::Png)) {
        // An indexed PNG at the fewest bits: four greens in 2, six inks in 4.
        for (const auto& [palette, bits] : {std::pair{"gameboy", 2}, std::pair{"epaper6", 4}}) {
            ASSERT_EQ(Cli({"-q", std::string("--palette=") + palette, dir.Path("flat.ppm"), dir.Path("p.png"), matrix}).status, 0);
            const std::string png = ReadBytes(dir.Path("p.png"));
            // Four colours fill 2 bits. Six would need 3, a depth PNG does not have, so they take
            // 4. The type 3 checked next is the indexed one.
            EXPECT_EQ(png[24], bits);
            EXPECT_EQ(png[25], 3);
        }
    }
}

TEST_F(LevelsCliTest, APaletteFileIsReadBeforeTheRunAndMisfitsAreRefused) {
    // Covers a name line, a comment, numbers padded with blanks and a colour name behind them. The
    // two colours are black and white, so the result must match a run with no palette at all.
    WriteBytes(dir.Path("two.gpl"), "GIMP Palette\nName: Two\n# comment\n  0   0   0 black\n255 255 255 white\n");
    EXPECT_EQ(Samples({"-q", "--palette=" + dir.Path("two.gpl"), "--format=pgm", dir.Path("ramp.pgm"), "-", matrix}, 512),
              Samples({"-q", "--format=pgm", dir.Path("ramp.pgm"), "-", matrix}, 512));
    WriteBytes(dir.Path("bad.gpl"), "GIMP Palette\n0 0 0\n300 0 0\n");
    const testing::ProgramOutcome bad = Cli({"-q", "--palette=" + dir.Path("bad.gpl"), dir.Path("ramp.pgm"), dir.Path("never.png"), matrix});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.starts_with("tessary-cli: " + dir.Path("bad.gpl") + ": line 3: '300' is not a number from 0 to 255")) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(testing::FsPath(dir.Path("never.png"))));
    const std::string in = dir.Path("ramp.pgm");
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // Some of these depend on OUTPUT: a palette of colours does not fit PGM, and one with middle
    // greys does not fit PBM. The others are wrong in themselves: two sources of colours, a colour
    // of two digits, and names that are neither a palette nor a readable file.
    const Case misfits[] = {
        {{"--palette=epaper6", in, dir.Path("never.pgm"), matrix}, "PGM holds greys only: a palette of colours needs OUTPUT .png or .ppm"},
        {{"--palette=grey4", in, dir.Path("never.pbm"), matrix}, "PBM holds black and white only: this palette needs OUTPUT .png or .ppm"},
        {{"--palette=cga", "--levels=4", in, dir.Path("never.png"), matrix}, "--palette and --levels each give the colours: give one"},
        {{"--palette=#12", in, dir.Path("never.png"), matrix},
         "--palette: '#12' is not a colour: give #rgb, #rrggbb or r,g,b with each of r, g and b from 0 to 255"},
        {{"--palette=nosuch", in, dir.Path("never.png"), matrix},
         "--palette takes a palette's name (bw, grey4, grey16, cga, gameboy, rgb8, epaper6), a list of colours "
         "('#000,#fff,#f00') or a .gpl file; no file 'nosuch' is found (" + std::string(kNotFound) + ")"},
        {{"--palette=" + dir.Root().string(), in, dir.Path("never.png"), matrix},
         "--palette takes a palette's name (bw, grey4, grey16, cga, gameboy, rgb8, epaper6), a list of colours "
         "('#000,#fff,#f00') or a .gpl file; '" + dir.Root().string() + "' is none of them"},
    };
    for (const Case& c : misfits) {
        SCOPED_TRACE(c.reason);
        const testing::ProgramOutcome outcome = Cli(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.err.starts_with("tessary-cli: " + c.reason + ".\nusage: ")) << outcome.err;
    }
    // The cases use three output names between them, so one look at each after the loop covers
    // them all.
    for (const char* name : {"never.pgm", "never.pbm", "never.png"}) EXPECT_FALSE(std::filesystem::exists(testing::FsPath(dir.Path(name))));
}

TEST_F(LevelsCliTest, PamHoldsTwoLevelsAsBlackAndWhiteAndMoreAsTheirValues) {
    const std::string ramp = dir.Path("ramp.pgm");
    // Taken from the outcome directly, not through Samples, because the header is under test too.
    const std::string two = Cli({"-q", "--format=pam", ramp, "-", matrix}).out;
    EXPECT_TRUE(two.starts_with("P7\n# TESSARY !!! - Two by two \nWIDTH 256\nHEIGHT 2\nDEPTH 1\nMAXVAL 1\n"
                                "TUPLTYPE BLACKANDWHITE\nENDHDR\n")) << two.substr(0, 120);
    const std::string pgm = Samples({"-q", "--format=pgm", ramp, "-", matrix}, 512);
    std::string asBits;
    // In a PAM of this type 1 is white, the reverse of PBM, so the PGM's 255 turns into 1 and 0
    // stays 0.
    for (const char level : pgm) asBits += level == '\0' ? '\0' : '\1';
    EXPECT_TRUE(two.substr(two.size() - 512) == asBits);
    const std::string four = Cli({"-q", "--levels=4", ramp, dir.Path("four.pam"), matrix}).out;
    // With more than two levels the samples are the greys themselves (0, 85, 170, 255) on a scale
    // of 255, not level numbers 0 to 3. That is why the PGM's samples can be compared directly
    // below.
    EXPECT_TRUE(ReadBytes(dir.Path("four.pam")).find("MAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n") != std::string::npos);
    EXPECT_TRUE(ReadBytes(dir.Path("four.pam")).ends_with(Samples({"-q", "--levels=4", "--format=pgm", ramp, "-", matrix}, 512)));
    ASSERT_EQ(Cli({"-q", "--palette=epaper6", ramp, dir.Path("inks.pam"), matrix}).status, 0);
    // The input is grey, but the palette holds colours, so three channels are written.
    EXPECT_TRUE(ReadBytes(dir.Path("inks.pam")).find("DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") != std::string::npos);
}

// A palette or kernel file is a file of the run as MATRIX is: OUTPUT on it (by
// any of its names), the log or standard error into it are refused with code 32
// before anything is written, and the file keeps its bytes.
TEST_F(LevelsCliTest, APaletteOrKernelFileIsAFileOfTheRun) {
    const std::string palette = dir.Path("p.gpl"), kernel = dir.Path("k.txt");
    const std::string paletteText = "GIMP Palette\nName: Three\n0 0 0\n255 255 255\n0 0 255\n";
    const std::string kernelText = "Floyd and Steinberg\n3 2 16\n- * 7\n3 5 1\n";
    WriteBytes(palette, paletteText);
    WriteBytes(kernel, kernelText);
    std::vector<std::string> names = {palette};
#ifndef _WIN32
    // Other names for the same file: comparing paths as text would not catch either, so these
    // cases need the file itself to be recognised.
    std::filesystem::create_symlink(testing::FsPath(palette), testing::FsPath(dir.Path("link.gpl")));
    std::filesystem::create_hard_link(testing::FsPath(palette), testing::FsPath(dir.Path("hard.gpl")));
    names.push_back(dir.Path("link.gpl"));
    names.push_back(dir.Path("hard.gpl"));
#endif
    const std::string in = dir.Path("ramp.pgm");
    const std::string refused = ": I/O error 32. (the file is open in another run, or is the input)\n";
    for (const bool quiet : {false, true}) {
        // Takes the arguments by value: the "-q" put in front must not stay in the lists of
        // `readFirst`, which are run twice in each round.
        const auto run = [&](std::vector<std::string> arguments, const testing::ProgramStreams& streams) {
            if (quiet) arguments.insert(arguments.begin(), "-q");
            return testing::RunProgram(testing::ProgramCommand(TESSARY_CLI, arguments), streams, dir);
        };
        SCOPED_TRACE(quiet ? "with -q" : "with the log");
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            for (const char* format : {"--format=ppm", "--format=png"}) {
                const testing::ProgramOutcome outcome = run({"--palette=" + palette, format, in, name, matrix}, {});
                EXPECT_EQ(outcome.status, 1);
                // The message gives the name OUTPUT was called by, the link's for instance, not
                // the palette's own.
                EXPECT_EQ(outcome.err, "tessary-cli: " + name + refused);
            }
        }
        const testing::ProgramOutcome overKernel = run({"--diffuse=" + kernel, in, kernel}, {});
        EXPECT_EQ(overKernel.status, 1);
        EXPECT_EQ(overKernel.err, "tessary-cli: " + kernel + refused);
        // Each command line goes with the file it reads, which is then also made the target of a
        // stream. OUTPUT is an ordinary new name, so the refusal can come from the stream alone.
        const std::pair<std::vector<std::string>, std::string> readFirst[] = {
            {{"--palette=" + palette, in, dir.Path("o.png"), matrix}, palette},
            {{"--diffuse=" + kernel, in, dir.Path("o.png")}, kernel},
        };
        for (const auto& [arguments, file] : readFirst) {
            SCOPED_TRACE(arguments.front());
            testing::ProgramStreams errorInto;
            errorInto.stderrPath = file;
            // Appending matters: opening the file in order to truncate it would empty it before
            // the program ran, and the check of its bytes at the end would fail whatever the
            // program did.
            errorInto.stderrAppends = true;
            // The message itself is not looked at, as standard error leads into the file. That
            // nothing was added there shows in the comparison after the loops.
            EXPECT_EQ(run(arguments, errorInto).status, 1);
            // The log is a file of the run only when it is written.
            testing::ProgramStreams logInto;
            logInto.stdoutPath = file;
            logInto.stdoutAppends = true;
            const testing::ProgramOutcome logged = run(arguments, logInto);
#ifdef _WIN32
            // There standard output holds the file open for writing, and the
            // system's share mode refuses reading it, with the log or without.
            const bool logRefused = true;
#else
            // With -q no log is written, so standard output may lead into the file and the run
            // succeeds.
            const bool logRefused = !quiet;
#endif
            EXPECT_EQ(logged.status, logRefused ? 1 : 0);
            if (logRefused) {
                EXPECT_EQ(logged.err, "tessary-cli: " + file + refused);
                EXPECT_FALSE(std::filesystem::exists(testing::FsPath(dir.Path("o.png"))));
            }
            // Clears the picture a quiet run made, so that the next round's check for its absence
            // starts fresh. Removing a name that does not exist is no error here.
            std::filesystem::remove(testing::FsPath(dir.Path("o.png")));
        }
    }
    // Compared once after all the runs: a write by any of them, through a link or a stream, would
    // show here.
    EXPECT_EQ(ReadBytes(palette), paletteText);
    EXPECT_EQ(ReadBytes(kernel), kernelText);
}

TEST_F(LevelsCliTest, ErrorDiffusionRunsWithoutAMatrix) {
    // Floyd-Steinberg on the ramp keeps its mean within the edges' loss.
    const std::string out = Samples({"-q", "--diffuse", "floyd-steinberg", "--format=pgm", dir.Path("ramp.pgm"), "-"}, 512);
    // The ramp's mean is 127.5, half of 255, so about half of the 512 pixels should be white.
    EXPECT_NEAR(std::count(out.begin(), out.end(), '\xff'), 256, 4);
    const std::string straight = Samples({"-q", "--diffuse=floyd-steinberg", "--no-serpentine", "--format=pgm", dir.Path("ramp.pgm"), "-"}, 512);
    // The runs differ in direction alone, so unequal output shows that serpentine is the default
    // and that the option turns it off.
    EXPECT_NE(out, straight);
    const testing::ProgramOutcome logged = Cli({"--diffuse=sierra-lite", "--levels=4", dir.Path("ramp.pgm"), dir.Path("d.pgm")});
    EXPECT_EQ(logged.out, "Now transformation:\nOrigin picture: " + dir.Path("ramp.pgm") + "\nNow picture: " +
                              dir.Path("d.pgm") + "\nError diffusion: sierra-lite, serpentine\nTransformation successful !\n \n");
    // The kernel's name stands in the title's place. The log's word "serpentine" is not repeated
    // in the picture.
    EXPECT_TRUE(ReadBytes(dir.Path("d.pgm")).starts_with("P5\n# TESSARY !!! - sierra-lite \n256 2\n255\n"));
}

// A bundled matrix by its name (with or without .txt, as the manual page's
// examples give it) runs as its file does, wherever the run is; a file of that
// name in the working folder comes first, and a name that is none fails as a
// missing file does.
TEST_F(LevelsCliTest, ABundledMatrixRunsByItsNameUnlessAFileHereHasIt) {
    const std::string ramp = dir.Path("ramp.pgm");
    for (const std::string name : {"bayer8", "blue64", "cluster8-45", "threshold"}) {
        // The run by full path is the yardstick; the short names are then tried from the scratch
        // folder, which has no such files yet.
        const std::string byPath = Samples({"-q", "--format=pgm", ramp, "-", std::string(TESSARY_EXAMPLES) + "/" + name + ".txt"}, 512);
        EXPECT_EQ(Samples({"-q", "--format=pgm", ramp, "-", name}, 512), byPath) << name;
        EXPECT_EQ(Samples({"-q", "--format=pgm", ramp, "-", name + ".txt"}, 512), byPath) << name;
    }
    // A 1 x 1 matrix, unlike the bundled one, so the two are easy to tell apart in the output. It
    // has to be written after the loop, which needs "bayer8" to mean the bundled matrix.
    WriteBytes(dir.Path("bayer8"), "Mine\r\n1 1\r\n1\r\n");
    EXPECT_EQ(Samples({"-q", "--format=pgm", ramp, "-", "bayer8"}, 512),
              Samples({"-q", "--format=pgm", ramp, "-", dir.Path("bayer8")}, 512));
    const testing::ProgramOutcome missing = Cli({"-q", ramp, dir.Path("o.pgm"), "bayer9"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("bayer9: File not found"), std::string::npos) << missing.err;
}

// A matrix named by its making runs as the file tessary-matrix makes of it,
// through the plain run and the others, and is logged by that name; a wrong one
// is wrong usage before any file is touched.
TEST_F(LevelsCliTest, AMatrixNamedByItsMakingRunsAsItsFile) {
    const std::string ramp = dir.Path("ramp.pgm");
    WriteBytes(dir.Path("blue16.txt"), ReadBytes(std::string(TESSARY_EXAMPLES) + "/blue16.txt"));
    // The name is tried both in a plain run and with --levels, since a matrix has to be made for
    // either.
    EXPECT_EQ(Samples({"-q", "--format=pgm", ramp, "-", "blue:16"}, 512),
              Samples({"-q", "--format=pgm", ramp, "-", dir.Path("blue16.txt")}, 512));
    EXPECT_EQ(Samples({"-q", "--levels=4", "--format=pgm", ramp, "-", "blue:16"}, 512),
              Samples({"-q", "--levels=4", "--format=pgm", ramp, "-", dir.Path("blue16.txt")}, 512));
    // The plain PPM run, as the window runs it.
    WriteBytes(dir.Path("plain.ppm"), "P3\n4 1\n255\n0 0 0 90 90 90 170 170 170 255 255 255\n");
    const testing::ProgramOutcome plain = Cli({dir.Path("plain.ppm"), dir.Path("by-making.ppm"), "bayer:2", "0"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // This run is without -q because the log is where the name as typed must appear.
    EXPECT_NE(plain.out.find("Matrix file: bayer:2\n"), std::string::npos) << plain.out;
    WriteBytes(dir.Path("bayer2.txt"), ReadBytes(std::string(TESSARY_EXAMPLES) + "/bayer2.txt"));
    ASSERT_EQ(Cli({"-q", dir.Path("plain.ppm"), dir.Path("by-file.ppm"), dir.Path("bayer2.txt"), "0"}).status, 0);
    // Whole files again, so the matrix made must give the same comment line in the header as its
    // file does.
    EXPECT_EQ(ReadBytes(dir.Path("by-making.ppm")), ReadBytes(dir.Path("by-file.ppm")));
    const testing::ProgramOutcome wrong = Cli({"-q", ramp, dir.Path("never.pgm"), "blue:3"});
    // Status 2, unlike the unknown name "bayer9" above, which fails with 1: "blue:3" is read as a
    // making with a size out of range, not as a file that is missing.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.err.starts_with("tessary-cli: blue:3: blue N: N is from 4 to 256.\n")) << wrong.err;
    EXPECT_FALSE(std::filesystem::exists(testing::FsPath(dir.Path("never.pgm"))));
}

}  // namespace
}  // namespace tessary
