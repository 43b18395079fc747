// tessary-cli over pictures that are no plain PPM: the route a picture takes,
// the output formats, standard input read ahead, --strict.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <tuple>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "engine/transformation.h"
#include "picture/picture.h"
#include "tests/support/files.h"
#include "tests/cli/png_chunks.h"
#include "tests/support/process.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

using testing::ReadBytes;
using testing::WriteBytes;

// A 4 × 2 grey picture in the forms that must give one pattern.
const std::string kGrey[] = {"10", "60", "128", "250", "0", "200", "100", "255"};

std::string PlainPpm() {
    std::string text = "P3\n4 2\n255\n";
    for (const std::string& sample : kGrey) text += sample + " " + sample + " " + sample + "\n";
    return text;
}

std::string Raw(const std::string& header, int repeat) {
    std::string bytes = header;
    for (const std::string& sample : kGrey) bytes.append(static_cast<std::size_t>(repeat), static_cast<char>(std::stoi(sample)));
    return bytes;
}

class PictureCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        matrix = dir.Path("matrix.txt");
        WriteBytes(matrix, "Two by two\r\n2 2\r\n1 3\r\n4 2\r\n");
    }

    testing::ProgramOutcome Cli(const std::vector<std::string>& arguments, const std::string& stdinPath = testing::kNullDevice) {
        return testing::RunProgram(testing::ProgramCommand(TESSARY_CLI, arguments), stdinPath, dir);
    }

    bool Exists(const std::string& path) { return std::filesystem::exists(testing::FsPath(path)); }

    testing::ScratchDir dir;
    std::string matrix;
};

TEST_F(PictureCliTest, OnePictureInEveryFormGivesOnePattern) {
    const std::pair<const char*, std::string> forms[] = {
        {"in.ppm", PlainPpm()},
        {"in6.ppm", Raw("P6\n4 2\n255\n", 3)},
        {"in.pgm", Raw("P5\n# made here\n4 2\n255\n", 1)},
        {"in.pam", Raw("P7\nWIDTH 4\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", 1)},
    };
    for (const char* extension : {".pbm", ".pgm", ".ppm", ".png"}) {
        if (std::string(extension) == ".png" && !picture::CanWrite(picture::OutputFormat::Png)) continue;
        std::string first;
        for (const auto& [name, bytes] : forms) {
            SCOPED_TRACE(std::string(name) + " to " + extension);
            WriteBytes(dir.Path(name), bytes);
            const std::string output = dir.Path(std::string("out") + extension);
            const testing::ProgramOutcome outcome = Cli({"-q", dir.Path(name), output, matrix});
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.err, "");
            if (first.empty()) first = ReadBytes(output);
            EXPECT_EQ(ReadBytes(output), first);
        }
        if (std::string(extension) == ".pbm") {
            // Thresholds 51 153 / 204 102 tiled: black is 1, rows padded to a byte.
            EXPECT_EQ(first, "P4\n# TESSARY !!! - Two by two \n4 2\n" + std::string("\xc0\xa0", 2));
        }
        if (std::string(extension) == ".ppm") {
            // Plain P3 in and out is the classic run itself, byte for byte.
            UseStandardStreams(false);
            testing::LineLog log;
            RunTransformation(dir.Path("in.ppm"), dir.Path("engine.ppm"), matrix, "0", log);
            EXPECT_EQ(first.substr(first.find('\n')), ReadBytes(dir.Path("engine.ppm")).substr(first.find('\n')));
        }
    }
}

TEST_F(PictureCliTest, FormatAndPlainAreChosenByOptionOrName) {
    WriteBytes(dir.Path("in.pgm"), Raw("P5\n4 2\n255\n", 1));
    const std::string pbm = "P1\n# TESSARY !!! - Two by two \n4 2\n1100\n1010\n";
    EXPECT_EQ(Cli({"-q", "--plain", dir.Path("in.pgm"), dir.Path("OUT.PBM"), matrix}).status, 0);
    EXPECT_EQ(ReadBytes(dir.Path("OUT.PBM")), pbm);
    // --format wins over the name, and names the format of standard output.
    EXPECT_EQ(Cli({"-q", "--plain", "--format=pbm", dir.Path("in.pgm"), dir.Path("out.png"), matrix}).status, 0);
    EXPECT_EQ(ReadBytes(dir.Path("out.png")), pbm);
    const testing::ProgramOutcome piped = Cli({"--plain", "--format=pbm", dir.Path("in.pgm"), "-", matrix});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, pbm);
    EXPECT_NE(piped.err.find("Transformation successful !\n"), std::string::npos);
    // Any other name is plain PPM, as it always was.
    EXPECT_EQ(Cli({"-q", dir.Path("in.pgm"), dir.Path("out.txt"), matrix}).status, 0);
    EXPECT_TRUE(ReadBytes(dir.Path("out.txt")).starts_with("P3\r\n# TESSARY !!! - Two by two \r\n4 2 \r\n255\r\n0 0 0 "));
    EXPECT_EQ(Cli({"-q", dir.Path("in.pgm"), dir.Path("out.pgm"), matrix}).status, 0);
    EXPECT_EQ(ReadBytes(dir.Path("out.pgm")),
              "P5\n# TESSARY !!! - Two by two \n4 2\n255\n" + std::string("\0\0\xff\xff\0\xff\0\xff", 8));
}

TEST_F(PictureCliTest, AnOutputNamedForAFormatNotWrittenIsAWarning) {
    WriteBytes(dir.Path("in.pgm"), Raw("P5\n4 2\n255\n", 1));
    const std::string jpg = dir.Path("out.JPG");
    const testing::ProgramOutcome warned = Cli({"-q", dir.Path("in.pgm"), jpg, matrix});
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err, "tessary-cli: warning: " + jpg +
                              ": tessary-cli cannot write JPEG: this name gets a plain PPM picture; name OUTPUT .png, "
                              ".pbm, .pgm or .ppm, or give --format\n");
    EXPECT_TRUE(ReadBytes(jpg).starts_with("P3\r\n"));
    // --strict refuses it before OUTPUT is created; --format says it is meant.
    const std::string gif = dir.Path("out.gif");
    const testing::ProgramOutcome strict = Cli({"-q", "--strict", dir.Path("in.pgm"), gif, matrix});
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.err.find("tessary-cli: " + gif + ": the run stops on the warning above (--strict)\n"), std::string::npos);
    EXPECT_FALSE(Exists(gif));
    const testing::ProgramOutcome meant = Cli({"-q", "--format=ppm", dir.Path("in.pgm"), dir.Path("out.tif"), matrix});
    EXPECT_EQ(meant.status, 0);
    EXPECT_EQ(meant.err, "");
}

TEST_F(PictureCliTest, APictureThatCannotBeReadFailsBeforeTheOutputExists) {
    std::string png;
    if (picture::CanWrite(picture::OutputFormat::Png)) {
        WriteBytes(dir.Path("in.pgm"), Raw("P5\n4 2\n255\n", 1));
        ASSERT_EQ(Cli({"-q", dir.Path("in.pgm"), dir.Path("made.png"), matrix}).status, 0);
        png = ReadBytes(dir.Path("made.png"));
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"raw PGM cut short", Raw("P5\n4 2\n255\n", 1).substr(0, 15), "the picture ends before its last pixel."},
        {"raw PPM cut short", Raw("P6\n4 2\n255\n", 3).substr(0, 30), "the picture ends before its last pixel."},
        {"raw PBM cut short", "P4\n4 2\n\xa0", "the picture ends before its last pixel."},
        {"plain PGM cut short", "P2\n4 2\n255\n1 2 3", "the picture ends before its last pixel."},
        {"PAM cut short", "P7\nWIDTH 4\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n\x01",
         "the picture ends before its last pixel."},
        {"PAM of another tuple type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n1234",
         "the PAM tuple type 'CMYK' is not one of BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms."},
        // Raw bytes read for a header word are quoted as any excerpt is.
        {"PAM without ENDHDR", "P7\nWIDTH 4\n" + std::string("\x01\x00\xff\xfe", 4) + "\n",
         "the PAM header holds '" + std::string(4, '?') + "'\n"},
        {"PAM of a long binary tuple type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE " + std::string(30, '\xff') +
         "\nENDHDR\n1", "the PAM tuple type '" + std::string(24, '?') + "...' is not one of"},
        {"maxval 0", "P5\n1 1\n0\n\x01", "the maxval is not from 1 to 65535."},
        // Ten gigapixels claimed by 20 bytes: refused as soon as the bytes run out.
        {"a huge picture without its pixels", "P5\n100000 100000\n255\n", "the picture ends before its last pixel."},
        {"over the formats' limit", "P5\n3000000000 1\n255\n", "Out of memory."},
    };
    if (!png.empty()) cases.push_back({"PNG cut short", png.substr(0, png.size() - 20), ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(dir.Path("bad"), c.bytes);
        const std::string output = dir.Path("never.pgm");
        const testing::ProgramOutcome outcome = Cli({"-q", dir.Path("bad"), output, matrix});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.err.starts_with("tessary-cli: " + dir.Path("bad") + ": " + c.reason)) << outcome.err;
        EXPECT_FALSE(Exists(output));
    }
#ifndef _WIN32
    // A read that fails at the first byte gives its error and the system's reason,
    // as the classic run does, not the look at the format's words. A folder cannot
    // be given to a Windows program as a standard stream.
    for (const char* name : {"never.pgm", "never.ppm"}) {
        SCOPED_TRACE(name);
        const std::string output = dir.Path(name);
        const testing::ProgramOutcome outcome = Cli({"-q", "-", output, matrix}, dir.Root().string());
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "tessary-cli: standard input: File access denied. (Is a directory)\n");
        // The classic run has created its OUTPUT by then, as it always has.
        if (std::string_view(name).ends_with(".pgm")) {
            EXPECT_FALSE(Exists(output));
        }
    }
#endif
}

TEST_F(PictureCliTest, StandardInputIsReadAheadAndHandedToTheRun) {
    // No comment line, as netpbm and ImageMagick write them: auto finds 0.
    const std::string picture = PlainPpm();
    WriteBytes(dir.Path("in.ppm"), picture);
    const testing::ProgramOutcome named = Cli({"-q", dir.Path("in.ppm"), "-", matrix});
    const testing::ProgramOutcome piped = Cli({"-q", "-", "-", matrix}, dir.Path("in.ppm"));
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, named.out);
    EXPECT_TRUE(named.out.starts_with("P3\r\n# TESSARY !!! - Two by two \r\n4 2 \r\n255\r\n"));

    // A picture far longer than what is read ahead loses none of its bytes.
    std::string big = "P3\n# big\n300 100\n255\n";
    for (int i = 0; i < 30000; ++i) big += std::to_string(i % 256) + " 0 0\n";
    WriteBytes(dir.Path("big.ppm"), big);
    const testing::ProgramOutcome bigNamed = Cli({"-q", dir.Path("big.ppm"), "-", matrix});
    const testing::ProgramOutcome bigPiped = Cli({"-q", "-", "-", matrix}, dir.Path("big.ppm"));
    EXPECT_EQ(bigPiped.status, 0);
    EXPECT_EQ(bigPiped.out, bigNamed.out);
    EXPECT_GT(bigPiped.out.size(), 200000u);
    // A decoded picture through standard input as well.
    WriteBytes(dir.Path("in.pgm"), Raw("P5\n4 2\n255\n", 1));
    EXPECT_EQ(Cli({"-q", "--format=pbm", "-", "-", matrix}, dir.Path("in.pgm")).out,
              Cli({"-q", "--format=pbm", dir.Path("in.pgm"), "-", matrix}).out);

    // Comment lines past what is read ahead are no count auto can give.
    WriteBytes(dir.Path("long.ppm"), "P3\n" + std::string(70000, '#') + "\n1 1\n255\n1 1 1\n");
    const testing::ProgramOutcome refused = Cli({"-q", "-", dir.Path("out.ppm"), matrix}, dir.Path("long.ppm"));
    EXPECT_EQ(refused.status, 2);
    EXPECT_FALSE(Exists(dir.Path("out.ppm")));
}

#ifndef _WIN32
// A named pipe that a thread writes the bytes into once a reader opens it; one
// whose reader never comes, or goes early, is let go of at the end.
class FifoFeed {
public:
    FifoFeed(std::string path, std::string bytes) : path_(std::move(path)) {
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        writer_ = std::thread([this, bytes = std::move(bytes)] {
            const int fd = ::open(path_.c_str(), O_WRONLY);
            for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
                const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (wrote <= 0) break;
                done += static_cast<std::size_t>(wrote);
            }
            if (fd >= 0) ::close(fd);
        });
    }
    ~FifoFeed() {
        ::close(::open(path_.c_str(), O_RDONLY | O_NONBLOCK));
        writer_.join();
        ::unlink(path_.c_str());
    }

private:
    std::string path_;
    std::thread writer_;
};

TEST_F(PictureCliTest, APipeOrDeviceIsReadAsItComes) {
    // Longer than the first bytes looked at, which the run reads first.
    std::string pgm = "P5\n300 300\n255\n";
    for (int i = 0; i < 300 * 300; ++i) pgm += static_cast<char>(i * 7 % 251);
    WriteBytes(dir.Path("in.pgm"), pgm);
    const testing::ProgramOutcome named = Cli({"-q", dir.Path("in.pgm"), dir.Path("named.pbm"), matrix});
    ASSERT_EQ(named.status, 0);
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet);
        std::vector<std::string> arguments{dir.Path("pipe"), dir.Path("piped.pbm"), matrix};
        if (quiet) arguments.insert(arguments.begin(), "-q");
        testing::ProgramOutcome piped;
        {
            const FifoFeed feed(dir.Path("pipe"), pgm);
            piped = Cli(arguments);
        }
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_TRUE(ReadBytes(dir.Path("piped.pbm")) == ReadBytes(dir.Path("named.pbm")));
        if (!quiet) {
            EXPECT_NE(piped.out.find("Transformation successful !"), std::string::npos);
        }
    }
    // The classic run reads a pipe as it always has: one comment line copied.
    const std::string plain = "P3\n# one\n4 2\n255\n" + PlainPpm().substr(11);
    WriteBytes(dir.Path("in.ppm"), plain);
    ASSERT_EQ(Cli({"-q", dir.Path("in.ppm"), dir.Path("named.ppm"), matrix, "1"}).status, 0);
    {
        const FifoFeed feed(dir.Path("pipe"), plain);
        EXPECT_EQ(Cli({"-q", dir.Path("pipe"), dir.Path("piped.ppm"), matrix}).status, 0);
    }
    EXPECT_EQ(ReadBytes(dir.Path("piped.ppm")), ReadBytes(dir.Path("named.ppm")));
    // A device is looked at as a pipe is: the null device holds no picture.
    const testing::ProgramOutcome empty = Cli({"-q", "/dev/null", dir.Path("never.pbm"), matrix});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "tessary-cli: /dev/null: this is no picture in a format tessary-cli reads (netpbm, PAM, PNG, "
                         "JPEG); only a plain PPM OUTPUT takes it as it is\n");
    EXPECT_FALSE(Exists(dir.Path("never.pbm")));
}
#endif

TEST_F(PictureCliTest, WarningsAndStrict) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        std::string warning;
        std::vector<std::string> trailing = {};  // behind MATRIX
        bool aboutOutput = false;                // the warning names OUTPUT
    };
    // Two plain pictures, the first longer than the look at the header takes.
    std::string longFirst = "P3\n# long\n300 100\n255\n";
    for (int i = 0; i < 30000; ++i) longFirst += std::to_string(i % 256) + " " + std::to_string(i % 256) + " " + std::to_string(i % 256) + "\n";
    longFirst += "P3\n# second\n1 1\n255\n0 0 0\n";
    const std::string more = "the file holds more than one picture; only the first is dithered";
    const Case cases[] = {
        {"a colour P3 picture", "P3\n1 1\n255\n200 10 10\n", {},
         "the picture is in colour, but only the first (red) sample of each pixel counts; give --gray=luma to dither "
         "its luma"},
        {"a colour P3 picture to PBM", "P3\n1 1\n255\n200 10 10\n", {"--format=pbm"},
         "the picture is in colour, but only the first (red) sample of each pixel counts; give --gray=luma to dither "
         "its luma"},
        {"two pictures in one file", "P5\n1 1\n255\n\x10\nP5\n1 1\n255\n\x20", {"--format=pbm"},
         "the file holds more than one picture; only the first is dithered"},
        {"two plain pictures in one file, the classic run", "P3\n# c\n1 1\n255\n9 9 9\n\nP3\n# c\n1 1\n255\n0 0 0\n", {},
         more},
        {"two plain pictures, the first past the header's look", longFirst, {}, more},
        {"--plain for an OUTPUT without a plain form", Raw("P5\n4 2\n255\n", 1), {"--plain", "--format=pgm"},
         "--plain writes plain PBM and PPM only; this PGM OUTPUT is written as it would be without it", {}, true},
        {"COMMENT_LINES for a picture read by its format", Raw("P5\n4 2\n255\n", 1), {"--format=pbm"},
         "COMMENT_LINES counts the comment lines of a plain PPM picture written as plain PPM (the classic run); this "
         "run reads the picture by its format, and the count goes unused",
         {"1"}},
        {"a header that is not plain PPM", "hello\n", {},
         "the first line is 'hello', not P3: this is not a plain PPM picture with P3 on a line of its own, and the "
         "output will be broken; convert it first (pnmtoplainpnm, or convert ... -compress none ppm:-)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = dir.Path("in"), output = dir.Path("out");
        WriteBytes(input, c.bytes);
        std::vector<std::string> arguments = {"-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        std::vector<std::string> strict = arguments;
        strict.push_back("--strict");
        for (auto* list : {&arguments, &strict}) {
            list->insert(list->end(), {input, output, matrix});
            list->insert(list->end(), c.trailing.begin(), c.trailing.end());
        }
        const std::string& named = c.aboutOutput ? output : input;

        const testing::ProgramOutcome warned = Cli(arguments);
        EXPECT_EQ(warned.status, 0);
        EXPECT_EQ(warned.err, "tessary-cli: warning: " + named + ": " + c.warning + "\n");
        std::filesystem::remove(testing::FsPath(output));
        const testing::ProgramOutcome failed = Cli(strict);
        EXPECT_EQ(failed.status, 1);
        // The file is named once.
        EXPECT_EQ(failed.err, "tessary-cli: warning: " + named + ": " + c.warning + "\ntessary-cli: " + named +
                                  ": the run stops on the warning above (--strict)\n");
        EXPECT_FALSE(Exists(output));
    }
    // A matrix's mistakes are warnings too: the run goes ahead, or under --strict stops before the output.
    const std::string shortMatrix = dir.Path("short.txt"), input = dir.Path("in"), output = dir.Path("out");
    WriteBytes(shortMatrix, "Short\r\n2 2\r\n1 3\r\n");
    WriteBytes(input, PlainPpm());
    const std::string warning = "tessary-cli: warning: " + shortMatrix + ": ";
    const testing::ProgramOutcome warned = Cli({"-q", input, output, shortMatrix});
    EXPECT_EQ(warned.status, 0);
    EXPECT_TRUE(warned.err.starts_with(warning)) << warned.err;
    std::filesystem::remove(testing::FsPath(output));
    const testing::ProgramOutcome refused = Cli({"-q", "--strict", input, output, shortMatrix});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with(warning)) << refused.err;
    EXPECT_TRUE(refused.err.ends_with("tessary-cli: " + shortMatrix + ": the run stops on the warning above (--strict)\n"))
        << refused.err;
    EXPECT_FALSE(Exists(output));

    // Not a picture at all, written as a picture format: nothing to write it with.
    WriteBytes(dir.Path("in"), "hello\n");
    EXPECT_EQ(Cli({"-q", dir.Path("in"), dir.Path("out.pbm"), matrix}).status, 1);
    EXPECT_FALSE(Exists(dir.Path("out.pbm")));
}

TEST_F(PictureCliTest, TheLookThroughTheFileKeepsItsWarningInItsPlace) {
    // Two plain pictures, the first longer than the look at the header takes, so
    // that the file is read through for the second while the run goes.
    std::string bytes = "P3\n# long\n300 100\n255\n";
    for (int i = 0; i < 30000; ++i) {
        const std::string sample = std::to_string(i % 256);
        bytes += sample + " " + sample + " " + sample + "\n";
    }
    bytes += "P3\n# second\n1 1\n255\n0 0 0\n";
    const std::string input = dir.Path("two.ppm"), badMatrix = dir.Path("bad.txt");
    WriteBytes(input, bytes);
    WriteBytes(badMatrix, "2 2\n0 0 0 0\n");
    const std::string more = "tessary-cli: warning: " + input + ": the file holds more than one picture; only the first is dithered\n";
    const std::string alone = Cli({"-q", input, dir.Path("alone.ppm"), matrix}).err;
    ASSERT_EQ(alone, more);

    // Before the log, which goes to standard error with the picture on standard output.
    const testing::ProgramOutcome logged = Cli({input, "-", matrix});
    EXPECT_EQ(logged.err.substr(0, more.size()), more);
    EXPECT_GT(logged.err.size(), more.size());
    EXPECT_EQ(logged.err.find(more, 1), std::string::npos);
    // Before the matrix's warnings.
    const testing::ProgramOutcome matrixWarned = Cli({"-q", input, dir.Path("m.ppm"), badMatrix});
    EXPECT_EQ(matrixWarned.err.substr(0, more.size()), more);
    EXPECT_NE(matrixWarned.err.find("tessary-cli: warning: " + badMatrix + ": ", more.size()), std::string::npos);
    // Before the error of a run that fails.
    const testing::ProgramOutcome failed = Cli({"-q", input, dir.Path("missing/o.ppm"), matrix});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.substr(0, more.size()), more);
    EXPECT_GT(failed.err.size(), more.size());
    // With the picture on standard input only its first 64 KiB are looked at.
    EXPECT_EQ(Cli({"-q", "-", dir.Path("piped.ppm"), matrix}, input).err, "");
}

// A classic run that fails at each of its stages ends as the same run over a
// picture too short for a look through the file to wait: with the log on and
// off, whether the look waits for the run's reading or not. What waited goes out
// after the run and its log have gone.
TEST_F(PictureCliTest, AClassicRunFailsAtEveryStageAsOneWithoutTheLook) {
    // The picture's lines: a comment, the size, the maxval, then `rows` rows of
    // `width` grey pixels, with `bad` in place of the last pixel's first sample;
    // `size` in place of the size when given.
    const auto picture = [](int width, int rows, const std::string& bad, const std::string& size) {
        std::string bytes =
            "P3\n# a comment\n" + (size.empty() ? std::to_string(width) + " " + std::to_string(rows) : size) + "\n255\n";
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::string sample = std::to_string((x * 7 + y) % 256);
                const bool last = y == rows - 1 && x == width - 1 && !bad.empty();
                bytes += (last ? bad : sample) + " " + sample + " " + sample + " ";
            }
            bytes += "\n";
        }
        return bytes;
    };
    WriteBytes(dir.Path("bad-matrix.txt"), "Bad\n2 2\n1 x\n3 4\n");
    struct Case {
        const char* stage;
        std::string count;  // COMMENT_LINES
        std::string size;
        std::string bad;    // the last pixel's first sample
        std::string matrix;
        std::string output;
        std::string error;  // the message's end
    };
    const Case cases[] = {
        // The comment read where the size stands.
        {"header", "0", "", "", matrix, dir.Path("o.ppm"), ": Invalid numeric input.\n"},
        // A grid too large for the memory at hand (the maxval line is copied as
        // it stands: nothing in it can fail).
        {"size", "1", "99999 99999", "", matrix, dir.Path("o.ppm"), ": Out of memory.\n"},
        {"pixel", "1", "", "x", matrix, dir.Path("o.ppm"), ": Invalid numeric input.\n"},
        {"matrix", "1", "", "", dir.Path("bad-matrix.txt"), dir.Path("o.ppm"), ": Invalid numeric input.\n"},
        {"output", "1", "", "", matrix, dir.Path("missing/o.ppm"), ""},
#ifndef _WIN32
        {"output write", "1", "", "", matrix, "/dev/full", "(No space left on device)\n"},
#endif
    };
    const std::string input = dir.Path("in.ppm");
    for (const Case& c : cases) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.stage) + (quiet ? " with -q" : " with the log"));
            std::vector<std::string> arguments = {input, c.output, c.matrix, c.count};
            if (quiet) arguments.insert(arguments.begin(), "-q");
            // Well past the first 64 KiB, so that the look waits for the run.
            WriteBytes(input, picture(300, 100, c.bad, c.size));
            const testing::ProgramOutcome looked = Cli(arguments);
            WriteBytes(input, picture(2, 1, c.bad, c.size));
            const testing::ProgramOutcome small = Cli(arguments);
            EXPECT_EQ(small.status, 1);
            EXPECT_NE(small.err, "");
            EXPECT_TRUE(small.err.ends_with(c.error)) << small.err;
            EXPECT_EQ(looked.status, small.status);
            EXPECT_EQ(looked.err, small.err);
            EXPECT_EQ(looked.out, small.out);
            if (quiet) {
                EXPECT_EQ(small.out, "");
            }
        }
    }
}

TEST_F(PictureCliTest, ABuildWithoutPngSaysSoBeforeAnyFileIsTouched) {
    if (picture::CanWrite(picture::OutputFormat::Png)) GTEST_SKIP() << "this build has PNG";
    WriteBytes(dir.Path("in.pgm"), Raw("P5\n4 2\n255\n", 1));
    const testing::ProgramOutcome outcome = Cli({"-q", dir.Path("in.pgm"), dir.Path("out.png"), matrix});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tessary-cli: " + dir.Path("out.png") + ": " +
                               picture::CannotWriteReason(picture::OutputFormat::Png) + "\n");
    EXPECT_FALSE(Exists(dir.Path("out.png")));
    WriteBytes(dir.Path("in.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    const testing::ProgramOutcome read = Cli({"-q", dir.Path("in.png"), dir.Path("out.pbm"), matrix});
    EXPECT_EQ(read.status, 1);
    EXPECT_EQ(read.err, "tessary-cli: " + dir.Path("in.png") + ": " + picture::CannotReadReason(picture::Format::Png) + "\n");
    EXPECT_FALSE(Exists(dir.Path("out.pbm")));
}

TEST_F(PictureCliTest, GreyRuleOptionsOnARamp) {
    // A red ramp: its first samples climb, its luma stays below 77.
    std::string ramp = "P6\n256 1\n255\n";
    for (int x = 0; x < 256; ++x) ramp += std::string{static_cast<char>(x), 0, 0};
    WriteBytes(dir.Path("ramp.ppm"), ramp);
    WriteBytes(dir.Path("one.txt"), "Half\n1 1\n1\n");  // threshold 127 everywhere
    const auto whites = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"-q", "--format=pgm"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {dir.Path("ramp.ppm"), "-", dir.Path("one.txt")});
        const std::string out = Cli(arguments).out;
        return std::count(out.end() - 256, out.end(), '\xff');
    };
    EXPECT_EQ(whites({}), 0);                    // luma of pure red tops out at 76
    EXPECT_EQ(whites({"--gray=first"}), 128);    // 128 to 255 lie above 127
    // In linear light a sample must reach 188 (linear 128) to pass 127.
    EXPECT_EQ(whites({"--gray=first", "--linear"}), 256 - 188);
}

// The pHYs chunk's pixels a metre across and down, and its unit; none without one.
std::optional<std::tuple<std::uint32_t, std::uint32_t, int>> Physical(const std::string& png) {
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
               static_cast<unsigned char>(png[at + 3]);
    };
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + word(at)) {
        if (png.compare(at + 4, 4, "pHYs") == 0 && at + 17 <= png.size()) {
            return std::tuple{word(at + 8), word(at + 12), static_cast<int>(png[at + 16])};
        }
    }
    return std::nullopt;
}

TEST_F(PictureCliTest, APngRecordsTheResolutionOfItsInputOrOfDpi) {
    if (!picture::CanWrite(picture::OutputFormat::Png)) GTEST_SKIP() << "this build has no PNG";
    WriteBytes(dir.Path("in.pgm"), Raw("P5\n4 2\n255\n", 1));
    ASSERT_EQ(Cli({"-q", dir.Path("in.pgm"), dir.Path("none.png"), matrix}).status, 0);
    EXPECT_EQ(Physical(ReadBytes(dir.Path("none.png"))), std::nullopt);
    // 300 dots an inch are 11811 a metre; a PNG read passes its own on.
    ASSERT_EQ(Cli({"-q", "--dpi=300", dir.Path("in.pgm"), dir.Path("300.png"), matrix}).status, 0);
    EXPECT_EQ(Physical(ReadBytes(dir.Path("300.png"))), std::tuple(11811u, 11811u, 1));
    ASSERT_EQ(Cli({"-q", dir.Path("300.png"), dir.Path("again.png"), matrix}).status, 0);
    EXPECT_EQ(Physical(ReadBytes(dir.Path("again.png"))), std::tuple(11811u, 11811u, 1));
    ASSERT_EQ(Cli({"-q", "--dpi=72", dir.Path("300.png"), dir.Path("72.png"), matrix}).status, 0);
    EXPECT_EQ(Physical(ReadBytes(dir.Path("72.png"))), std::tuple(2835u, 2835u, 1));
    // Across and down as the input has them: a density twice as fine down,
    // put in behind the header of a PNG without one.
    const std::string plain = ReadBytes(dir.Path("none.png"));
    WriteBytes(dir.Path("tall.png"), plain.substr(0, 33) +
                                         testing::PngChunk("pHYs", testing::BigEndian32(3000) +
                                                                       testing::BigEndian32(6000) + "\x01") +
                                         plain.substr(33));
    ASSERT_EQ(Cli({"-q", dir.Path("tall.png"), dir.Path("tall-again.png"), matrix}).status, 0);
    EXPECT_EQ(Physical(ReadBytes(dir.Path("tall-again.png"))), std::tuple(3000u, 6000u, 1));
    for (const char* wrong : {"--dpi=0", "--dpi=1000001", "--dpi=3e2", "--dpi="}) {
        SCOPED_TRACE(wrong);
        EXPECT_EQ(Cli({"-q", wrong, dir.Path("in.pgm"), dir.Path("never.png"), matrix}).status, 2);
    }
    EXPECT_FALSE(Exists(dir.Path("never.png")));
}

TEST_F(PictureCliTest, APngDeflatedInPiecesIsOneStreamThatReadsBack) {
    if (!picture::CanWrite(picture::OutputFormat::Png)) GTEST_SKIP() << "this build has no PNG";
    // Rows of 501 bytes deflated 256 KiB at a time: one piece, two (the last
    // a few rows), three. Read back through the PNG reader (which checks every
    // chunk's CRC and the stream's Adler-32) each must be the picture the PBM holds.
    WriteBytes(dir.Path("half.txt"), "Half\n1 1\n1\n");
    for (const int height : {500, 530, 1100}) {
        SCOPED_TRACE(height);
        std::string pgm = "P5\n4000 " + std::to_string(height) + "\n255\n";
        std::uint32_t noise = 12345;
        for (std::int64_t i = 0; i < std::int64_t{4000} * height; ++i) {
            noise = noise * 1103515245u + 12345u;
            pgm += static_cast<char>(noise >> 24);
        }
        WriteBytes(dir.Path("noise.pgm"), pgm);
        ASSERT_EQ(Cli({"-q", dir.Path("noise.pgm"), dir.Path("noise.png"), matrix}).status, 0);
        ASSERT_EQ(Cli({"-q", dir.Path("noise.pgm"), dir.Path("direct.pbm"), matrix}).status, 0);
        const testing::ProgramOutcome back = Cli({"-q", dir.Path("noise.png"), dir.Path("back.pbm"), dir.Path("half.txt")});
        ASSERT_EQ(back.status, 0) << back.err;
        const std::string direct = ReadBytes(dir.Path("direct.pbm")), again = ReadBytes(dir.Path("back.pbm"));
        const std::size_t bits = std::size_t{500} * static_cast<std::size_t>(height);
        ASSERT_GE(direct.size(), bits);
        ASSERT_GE(again.size(), bits);
        EXPECT_TRUE(direct.substr(direct.size() - bits) == again.substr(again.size() - bits));
#if !defined(TESSARY_TEST_EMULATOR) && !defined(_WIN32)
        // And by libpng, through netpbm's pngtopnm, which writes it as raw PBM: a
        // program of the host, which neither an emulated nor a Windows test starts.
        const testing::ProgramOutcome netpbm = testing::RunProgram({"pngtopnm", dir.Path("noise.png")}, testing::kNullDevice, dir);
        ASSERT_EQ(netpbm.status, 0) << netpbm.err;
        EXPECT_EQ(netpbm.out.substr(0, 3), "P4\n");
        EXPECT_TRUE(netpbm.out.size() >= bits && netpbm.out.substr(netpbm.out.size() - bits) == direct.substr(direct.size() - bits));
#endif
    }
}

// A raw PGM of 16-bit samples, each given as it is stored.
std::string Pgm16(int width, int height, const std::vector<unsigned>& samples) {
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
    for (const unsigned sample : samples) bytes += {static_cast<char>(sample >> 8), static_cast<char>(sample & 0xFF)};
    return bytes;
}

TEST_F(PictureCliTest, SixteenBitSamplesCompareAtTheirPrecision) {
    // Thresholds for 16 bits: 13107 39321 / 52428 26214. 13108 lies above the
    // first, though cut to 8 bits it is 51, which passes none of 51 153 / 204 102.
    const auto levels = [&](unsigned sample) {
        WriteBytes(dir.Path("flat.pgm"), Pgm16(2, 2, {sample, sample, sample, sample}));
        const std::string out = Cli({"-q", "--format=pgm", dir.Path("flat.pgm"), "-", matrix}).out;
        return out.substr(out.size() - 4);
    };
    EXPECT_EQ(levels(13108), std::string("\xff\0\0\0", 4));
    EXPECT_EQ(levels(13106), std::string(4, '\0'));
    EXPECT_EQ(levels(39322), std::string("\xff\xff\0\xff", 4));
    // A 16-bit copy of an 8-bit ramp (each sample × 257) gives the 8-bit pattern.
    std::string matrix8 = "Bayer 8x8\n8 8\n";
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            int entry = 0;
            for (int bit = 0, a = x, b = x ^ y; bit < 3; ++bit, a >>= 1, b >>= 1) entry |= (b & 1) << (5 - 2 * bit) | (a & 1) << (4 - 2 * bit);
            matrix8 += std::to_string(entry + 1) + (x == 7 ? "\n" : " ");
        }
    }
    WriteBytes(dir.Path("bayer8.txt"), matrix8);
    std::string ramp8 = "P5\n256 8\n255\n";
    std::vector<unsigned> ramp16;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 256; ++x) {
            ramp8 += static_cast<char>(x);
            ramp16.push_back(257u * static_cast<unsigned>(x));
        }
    }
    WriteBytes(dir.Path("ramp8.pgm"), ramp8);
    WriteBytes(dir.Path("ramp16.pgm"), Pgm16(256, 8, ramp16));
    const std::string eight = Cli({"-q", "--format=pbm", dir.Path("ramp8.pgm"), "-", dir.Path("bayer8.txt")}).out;
    EXPECT_EQ(Cli({"-q", "--format=pbm", dir.Path("ramp16.pgm"), "-", dir.Path("bayer8.txt")}).out, eight);
}

TEST_F(PictureCliTest, LinearLightOfEveryGreyComesOutInItsShare) {
    // Each grey 1 to 254 a flat 64 x 64 block under a 64 x 64 matrix: with --linear
    // its share of white must lie within one cell of 4096 of the grey's light.
    constexpr int kSide = 64;
    constexpr int kGreys = 254;
    std::string matrix64 = "Row by row\n64 64\n";
    for (int t = 1; t <= kSide * kSide; ++t) matrix64 += std::to_string(t) + (t % kSide == 0 ? "\n" : " ");
    WriteBytes(dir.Path("m64.txt"), matrix64);
    std::string picture = "P5\n" + std::to_string(kSide * kGreys) + " " + std::to_string(kSide) + "\n255\n";
    for (int y = 0; y < kSide; ++y) {
        for (int g = 1; g <= kGreys; ++g) picture.append(kSide, static_cast<char>(g));
    }
    WriteBytes(dir.Path("greys.pgm"), picture);
    const std::string out = Cli({"-q", "--linear", "--format=pgm", dir.Path("greys.pgm"), "-", dir.Path("m64.txt")}).out;
    ASSERT_GT(out.size(), static_cast<std::size_t>(kSide * kSide * kGreys));
    const char* levels = out.data() + out.size() - kSide * kSide * kGreys;
    for (int g = 1; g <= kGreys; ++g) {
        int whites = 0;
        for (int y = 0; y < kSide; ++y) whites += static_cast<int>(std::count(levels + (y * kGreys + g - 1) * kSide, levels + (y * kGreys + g) * kSide, '\xff'));
        const double v = g / 255.0;
        const double light = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        EXPECT_LE(std::abs(whites - light * kSide * kSide), 1.0) << "grey " << g << ": " << whites << " white";
    }
}

}  // namespace
}  // namespace tessary
