#include <gtest/gtest.h>

#include <sstream>

#include "engine/transformation.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "textio/text_file.h"

namespace tessary {
namespace {

using testing::LineLog;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

using Outcome = testing::ProgramOutcome;

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = dir.Path("in.ppm");
        output = dir.Path("out.ppm");
        matrix = dir.Path("matrix.txt");
        WriteBytes(input, "P3\r\n# c\r\n3 1\r\n255\r\n10 0 0 200 0 0 90 0 0\r\n");
        WriteBytes(matrix, "Two\r\n2 1\r\n0 1\r\n");
    }

    // Runs tessary-cli with the arguments, standard input from stdinPath.
    Outcome Cli(const std::vector<std::string>& arguments, const std::string& stdinPath = testing::kNullDevice) {
        std::vector<std::string> command;
#ifdef TESSARY_CLI_EMULATOR
        std::istringstream emulator(TESSARY_CLI_EMULATOR);
        for (std::string word; emulator >> word;) command.push_back(word);
#endif
        command.push_back(TESSARY_CLI);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return testing::RunProgram(command, stdinPath, dir);
    }

    static std::string Lines(const std::vector<Bytes>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

    ScratchDir dir;
    std::string input, output, matrix;
};

TEST_F(CliTest, GivesTheEnginesLogAndOutput) {
    UseStandardStreams(false);
    LineLog log;
    const std::string engineOutput = dir.Path("engine.ppm");
    RunTransformation(input, engineOutput, matrix, "1", log);

    const Outcome outcome = Cli({input, output, matrix});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    log.lines[2] = "Now picture: " + output;
    EXPECT_EQ(outcome.out, Lines(log.lines));
    EXPECT_EQ(ReadBytes(output), ReadBytes(engineOutput));
}

TEST_F(CliTest, DashStandsForTheStandardStreams) {
    const Outcome toFile = Cli({input, output, matrix});
    const Outcome piped = Cli({"-", "-", matrix, "1"}, input);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, ReadBytes(output));
    EXPECT_TRUE(piped.err.starts_with("Now transformation:\nOrigin picture: \nNow picture: \nMatrix file: "));
    EXPECT_TRUE(piped.err.ends_with("Transformation successful !\n \n"));
}

TEST_F(CliTest, FailuresPrintTheErrorBoxTextAndExit1) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
        std::size_t logLines;
    };
    const Case cases[] = {
        {{dir.Path("missing"), output, matrix}, "tessary-cli: File not found.\n", 0},
        {{input, output, matrix, "x"}, "tessary-cli: 'x' is not a valid integer value.\n", 5},
        {{input, input, matrix}, "tessary-cli: I/O error 32.\n", 0},
    };
    for (const auto& c : cases) {
        const Outcome outcome = Cli(c.arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(static_cast<std::size_t>(std::count(outcome.out.begin(), outcome.out.end(), '\n')), c.logLines);
    }
}

// The same bytes and lines on every system: the committed files are what a run
// gives on x86-64 Linux. The matrix has entries that come out one below the
// exact whole part.
TEST_F(CliTest, OutputAndLogMatchTheCommittedFiles) {
    const std::string expected = TESSARY_CLI_EXPECTED;
    for (const char* name : {"picture.ppm", "matrix.txt"}) WriteBytes(dir.Path(name), ReadBytes(expected + "/" + name));
    const Outcome outcome = Cli({"picture.ppm", "output.ppm", "matrix.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, ReadBytes(expected + "/log.txt"));
    EXPECT_EQ(ReadBytes(dir.Path("output.ppm")), ReadBytes(expected + "/output.ppm"));
}

// Paths reach the engine as UTF-8 (on Windows through the UTF-16 command line).
TEST_F(CliTest, NonAsciiPathsAreFoundAndLoggedAsUtf8) {
    const std::string named = dir.Path("caf\xc3\xa9 \xe2\x82\xac.ppm");
    WriteBytes(named, ReadBytes(input));
    const Outcome outcome = Cli({named, output, matrix});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find("Origin picture: " + named + "\n"), std::string::npos);
}

TEST_F(CliTest, UsageHelpAndVersion) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {input, output}, {input, output, matrix, "1", "x"},
                                                                         {"", output, matrix}}) {
        const Outcome outcome = Cli(arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("usage: tessary-cli INPUT OUTPUT MATRIX [COMMENT_LINES]"), std::string::npos);
    }
    const Outcome help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: tessary-cli"));
    const Outcome version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tessary-cli 1.1\n");
}

}  // namespace
}  // namespace tessary
