#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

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

constexpr const char* kTryHelp = "Try 'tessary-cli --help'.\n";
constexpr const char* kInput = "P3\r\n# c\r\n3 1\r\n255\r\n10 10 10 200 200 200 90 90 90\r\n";

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        input = dir.Path("in.ppm");
        output = dir.Path("out.ppm");
        matrix = dir.Path("matrix.txt");
        WriteBytes(input, kInput);
        WriteBytes(matrix, "Two\r\n2 1\r\n1 2\r\n");
    }

    static std::vector<std::string> Command(const std::vector<std::string>& arguments) {
        return testing::ProgramCommand(TESSARY_CLI, arguments);
    }

    // Runs tessary-cli in the scratch folder with the arguments and its standard
    // streams set up as `streams` says.
    Outcome CliWith(const std::vector<std::string>& arguments, const testing::ProgramStreams& streams) {
        return testing::RunProgram(Command(arguments), streams, dir);
    }

#ifdef _WIN32
    // Runs tessary-cli in the scratch folder with the arguments, standard input
    // from stdinPath.
    Outcome Cli(const std::vector<std::string>& arguments, const std::string& stdinPath = testing::kNullDevice) {
        return testing::RunProgram(Command(arguments), stdinPath, dir);
    }
#else
    // Runs tessary-cli in the scratch folder with the arguments: standard input
    // from stdinPath, standard output and error into files, then `prepare` in the
    // child to change them.
    Outcome Cli(const std::vector<std::string>& arguments, const std::string& stdinPath = "/dev/null",
                const std::function<void()>& prepare = {}) {
        const std::string outPath = dir.Path("stdout"), errPath = dir.Path("stderr");
        WriteBytes(outPath, "");
        WriteBytes(errPath, "");
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(::open(stdinPath.c_str(), O_RDONLY), 0);
            ::dup2(::open(outPath.c_str(), O_WRONLY | O_TRUNC), 1);
            ::dup2(::open(errPath.c_str(), O_WRONLY | O_TRUNC), 2);
            for (int fd = 3; fd < 64; ++fd) ::close(fd);
            if (::chdir(dir.Root().c_str()) != 0) ::_exit(126);
            if (prepare) prepare();
            Exec(arguments);
        }
        return {Wait(child), ReadBytes(outPath), ReadBytes(errPath)};
    }

    [[noreturn]] static void Exec(const std::vector<std::string>& arguments) {
        const std::vector<std::string> command = Command(arguments);
        std::vector<char*> argv;
        for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    static int Wait(pid_t child) {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
#endif

    // A message line: ours, then the system's reason in parentheses, which on
    // Windows is in the system's (or its C runtime's) own words.
    static void ExpectWithReason(const std::string& message, const std::string& ours, const std::string& posixReason) {
#ifdef _WIN32
        static_cast<void>(posixReason);
        EXPECT_TRUE(message.starts_with(ours + " (") && message.ends_with(")\n") &&
                    message.size() > ours.size() + 4)
            << message;
#else
        EXPECT_EQ(message, ours + " (" + posixReason + ")\n");
#endif
    }

    static std::string Lines(const std::vector<Bytes>& lines) {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }

    // The engine's output for the picture, matrix and count, through the text layer.
    std::string EngineOutput(const std::string& picture, const std::string& count = "1") {
        UseStandardStreams(false);
        LineLog log;
        const std::string path = dir.Path("engine.ppm");
        RunTransformation(picture, path, matrix, count, log);
        return ReadBytes(path);
    }

    ScratchDir dir;
    std::string input, output, matrix;
};

TEST_F(CliTest, GivesTheEnginesLogAndOutput) {
    UseStandardStreams(false);
    LineLog log;
    const std::string engineOutput = dir.Path("engine.ppm");
    RunTransformation(input, engineOutput, matrix, "1", log);

    for (const char* block : {"--write-block=128", "--write-block=65536"}) {
        SCOPED_TRACE(block);
        const Outcome outcome = Cli({block, input, output, matrix});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        log.lines[2] = "Now picture: " + output;
        EXPECT_EQ(outcome.out, Lines(log.lines));
        EXPECT_EQ(ReadBytes(output), ReadBytes(engineOutput));
    }
}

TEST_F(CliTest, DashStandsForTheStandardStreams) {
    const Outcome toFile = Cli({input, output, matrix});
    const Outcome piped = Cli({"-", "-", matrix, "1"}, input);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, ReadBytes(output));
    EXPECT_TRUE(piped.err.starts_with("Now transformation:\nOrigin picture: \nNow picture: \nMatrix file: "));
    EXPECT_TRUE(piped.err.ends_with("Transformation successful !\n \n"));

    // The matrix may come from standard input instead.
    const Outcome matrixPiped = Cli({input, "-", "-"}, matrix);
    EXPECT_EQ(matrixPiped.status, 0);
    EXPECT_EQ(matrixPiped.out, ReadBytes(output));
}

TEST_F(CliTest, QuietDropsTheLogOnly) {
    const Outcome outcome = Cli({"-q", input, output, matrix});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ReadBytes(output), EngineOutput(input));
    const Outcome failed = Cli({"--quiet", dir.Path("missing"), output, matrix});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err, "");
}

// Sets an environment variable for the programs started while it lives, and
// puts back what it was.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const char* value) {
#ifdef _WIN32
        _putenv_s(name_, value ? value : "");
#else
        if (value) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
#endif
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(CliTest, AForcedScannerThatDoesNotRunHereIsRefusedWithAMessage) {
    // The override picks among the scanners only: a name it does not know is
    // said on standard error, and the run is the same with the fastest, the log
    // on or off.
    const Outcome plain = Cli({input, output, matrix});
    const std::string written = ReadBytes(output);
    const ScopedVariable forced("TESSARY_FORCE_SCANNER", "../avx2");
    const std::string refusal =
        "TESSARY_FORCE_SCANNER=../avx2: no such scanner (portable, bit-deposit, vector); the fastest runs\n";
    const Outcome logged = Cli({input, output, matrix});
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(logged.err, refusal);
    EXPECT_EQ(logged.out, plain.out);
    EXPECT_EQ(ReadBytes(output), written);
    const Outcome quiet = Cli({"-q", input, output, matrix});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, refusal);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(ReadBytes(output), written);
}

TEST_F(CliTest, FailuresNameTheFileAndTheSystemsReason) {
    struct Case {
        std::vector<std::string> arguments;
        std::string stdinPath;
        std::string err;     // ours
        std::string reason;  // the system's, as POSIX words it; empty for none
        std::size_t logLines;
        std::string warning = {};  // the look at the matrix before the run
    };
    const std::string missing = dir.Path("missing.ppm"), noMatrix = dir.Path("nomatrix.txt");
    const std::string null = testing::kNullDevice;
    WriteBytes(dir.Path("empty-matrix.txt"), "");
    // Sizes whose grid would be over 2^31 - 1 bytes, in the picture or the matrix.
    const std::string hugePicture = dir.Path("huge.ppm"), hugeMatrix = dir.Path("huge.txt");
    WriteBytes(hugePicture, "P3\n# c\n46341 46341\n255\n0 0 0\n");
    WriteBytes(hugeMatrix, "Huge\r\n46341 46341\r\n1 2\r\n");
    const std::string hugeMatrixWarning = "tessary-cli: warning: " + hugeMatrix +
                                          ": the size 46341 x 46341 is too large: the run fails with \"Out of memory\"\n";
    const std::string tooLong = testing::ThreeHundredBytePath(dir);
    WriteBytes(tooLong.substr(0, kMaxNameLength), kInput);
    const std::string tooLongReason = ": I/O error 206. (file name too long: at most 259 bytes)";
#ifndef _WIN32
    // 268 bytes, whole files beside that one: the looks before the run read the
    // matrix and the kernel as the run opens its files, so the matrix's mistake
    // goes untold and the kernel is refused as the run would refuse it.
    const std::string longMatrix = tooLong.substr(0, tooLong.rfind('/') + 1) + std::string(167, 'm');
    const std::string longKernel = tooLong.substr(0, tooLong.rfind('/') + 1) + std::string(167, 'k');
    EXPECT_EQ(longMatrix.size(), 268u);
    WriteBytes(longMatrix, "Wrong\r\n2 2\r\n9 3\r\n4 2\r\n");
    WriteBytes(longKernel, "Right\n2 1 1\n* 1\n");
#endif
    const Case cases[] = {
        {{missing, output, matrix}, null, missing + ": File not found.", "No such file or directory", 0},
        // The picture runs, which look at the picture first, give the same reason.
        {{missing, dir.Path("out.png"), matrix}, null, missing + ": File not found.", "No such file or directory", 0},
        {{"--levels=4", missing, output, matrix}, null, missing + ": File not found.", "No such file or directory", 0},
        {{input, output, noMatrix}, null, noMatrix + ": File not found.", "No such file or directory", 0},
        {{input, dir.Path("no/out.ppm"), matrix}, null,
         dir.Path("no/out.ppm") + ": Invalid filename. (its folder does not exist, or was deleted)", "", 0},
        // Named as given, not as the 259 bytes that were bound.
        {{tooLong, output, matrix}, null, tooLong + tooLongReason, "", 0},
        {{input, tooLong, matrix}, null, tooLong + tooLongReason, "", 0},
#ifndef _WIN32
        {{input, output, longMatrix}, null, longMatrix + tooLongReason, "", 0},
        {{"--diffuse=" + longKernel, input, output}, null, longKernel + tooLongReason, "", 0},
#endif
        {{hugePicture, output, matrix}, null, hugePicture + ": Out of memory.", "", 5},
        {{input, output, hugeMatrix}, null, hugeMatrix + ": Out of memory.", "", 6, hugeMatrixWarning},
        {{"-", output, hugeMatrix}, hugePicture, "standard input: Out of memory.", "", 5, hugeMatrixWarning},
        {{input, input, matrix}, null, input + ": I/O error 32. (the file is open in another run, or is the input)",
         "", 0},
#ifndef _WIN32
        // A folder cannot be given to a Windows program as a standard stream.
        {{"-", output, matrix}, dir.Root().string(), "standard input: File access denied.", "Is a directory", 5},
#endif
        {{input, output, dir.Path("empty-matrix.txt")}, null, dir.Path("empty-matrix.txt") + ": Division by zero.", "",
         7,
         "tessary-cli: warning: " + dir.Path("empty-matrix.txt") +
             ": the file ends before the width and the height, so the size reads as 0 x 0, which holds no entries: a "
             "run on a picture with pixels fails with \"Division by zero\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Outcome outcome = Cli(c.arguments, c.stdinPath);
        EXPECT_EQ(outcome.status, 1);
        if (c.reason.empty()) {
            EXPECT_EQ(outcome.err, c.warning + "tessary-cli: " + c.err + "\n");
        } else {
            ExpectWithReason(outcome.err, "tessary-cli: " + c.err, c.reason);
        }
        EXPECT_EQ(static_cast<std::size_t>(std::count(outcome.out.begin(), outcome.out.end(), '\n')), c.logLines);
    }
}

TEST_F(CliTest, AFailedRunKeepsWhatItWroteAsTheWindowDoes) {
    // Long enough that the 128-byte write-out has written some of it.
    WriteBytes(input, "P3\n# " + std::string(300, 'c') + "\n3 1\n255\n10 10 10 x 0 0 90 90 90\n");
    UseStandardStreams(false);
    LineLog log;
    const std::string engineOutput = dir.Path("engine.ppm");
    EXPECT_THROW(RunTransformation(input, engineOutput, matrix, "1", log), EInOutError);
    const Outcome outcome = Cli({"-q", input, output, matrix});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tessary-cli: " + input + ": Invalid numeric input.\n");
    EXPECT_GT(ReadBytes(output).size(), 300u);
    EXPECT_EQ(ReadBytes(output), ReadBytes(engineOutput));
}

TEST_F(CliTest, ALogThatCannotBeWrittenFailsTheRun) {
    testing::ProgramStreams streams;
    streams.outputBrokenPipe = true;
    const Outcome outcome = CliWith({input, output, matrix}, streams);
    EXPECT_EQ(outcome.status, 1);
    ExpectWithReason(outcome.err, "tessary-cli: standard output: the log could not be written", "Broken pipe");
    EXPECT_EQ(ReadBytes(output), EngineOutput(input));
}

#ifndef _WIN32
// An always-full device as standard output is POSIX only.
TEST_F(CliTest, ALogOnAFullDeviceFailsTheRun) {
    const Outcome outcome = Cli({input, output, matrix}, "/dev/null", [] { ::dup2(::open("/dev/full", O_WRONLY), 1); });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tessary-cli: standard output: the log could not be written (No space left on device)\n");
    EXPECT_EQ(ReadBytes(output), EngineOutput(input));
}
#endif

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

    // The header check before the run finds the file by the same name.
    WriteBytes(named, "P3\n# one\n# two\n2 1\n255\n1 1 1 200 200 200\n");
    const Outcome counted = Cli({"-q", named, output, matrix, "auto"});
    EXPECT_EQ(counted.status, 0);
    EXPECT_EQ(counted.err, "");
    EXPECT_EQ(ReadBytes(output), EngineOutput(named, "2"));
}

TEST_F(CliTest, UsageSlipsAreReportedBeforeAnyFileIsTouched) {
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const std::string fresh = dir.Path("fresh.ppm");
    WriteBytes(output, "keep");
    const Case cases[] = {
        {{}, "INPUT, OUTPUT and MATRIX are needed."},
        {{input, output}, "INPUT, OUTPUT and MATRIX are needed."},
        {{input, output, matrix, "1", "x"}, "too many arguments: 'x' and after."},
        {{input, output, matrix, "--bogus"}, "unknown option '--bogus'."},
        {{input, output, matrix, "x"}, "COMMENT_LINES: 'x' is not a valid integer value."},
        {{input, output, matrix, "1 "}, "COMMENT_LINES: '1 ' is not a valid integer value."},
        {{input, fresh, matrix, "y"}, "COMMENT_LINES: 'y' is not a valid integer value."},
        {{"", output, matrix}, "an empty path names no file."},
        {{"-", output, "-"}, "INPUT and MATRIX cannot both be standard input."},
        {{testing::kNullDevice, output, matrix, "auto"}, "COMMENT_LINES auto needs INPUT to be a regular file or -."},
        {{"--format=gif", input, fresh, matrix}, "--format is one of ppm, pgm, pbm, png, pam, not 'gif'."},
        {{"--gray=red", input, fresh, matrix}, "--gray is one of luma, first, not 'red'."},
        {{"--write-block=12", input, output, matrix}, "--write-block needs a number of bytes from 128 to 67108864, not '12'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const Outcome outcome = Cli(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "tessary-cli: " + c.reason +
                                   "\nusage: tessary-cli [OPTION]... INPUT OUTPUT MATRIX [COMMENT_LINES]\n"
                                   "   or: tessary-cli [OPTION]... --threshold=T INPUT OUTPUT\n"
                                   "   or: tessary-cli [OPTION]... --diffuse=KERNEL INPUT OUTPUT\n" + kTryHelp);
        EXPECT_EQ(ReadBytes(output), "keep");
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
    // A negative count is a count, not an option; "--" ends the options.
    EXPECT_EQ(Cli({input, output, matrix, "-1"}).err, "tessary-cli: " + input + ": Invalid numeric input.\n");
    EXPECT_EQ(Cli({"--", input, output, matrix, "--help"}).status, 2);
}

TEST_F(CliTest, HelpAndVersionWhereverTheyStand) {
    WriteBytes(output, "keep");
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {input, output, matrix, "--help"}}) {
        const Outcome help = Cli(arguments);
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("usage: tessary-cli"));
        EXPECT_NE(help.out.find("--quiet"), std::string::npos);
    }
    EXPECT_EQ(ReadBytes(output), "keep");
    const Outcome version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tessary-cli " TESSARY_PROJECT_VERSION "\n");

    // Written nowhere, they fail as any output does.
    testing::ProgramStreams broken;
    broken.outputBrokenPipe = true;
    for (const auto& [option, what] : {std::pair{"--help", "the help"}, std::pair{"--version", "the version"}}) {
        const Outcome failed = CliWith({option}, broken);
        EXPECT_EQ(failed.status, 1);
        ExpectWithReason(failed.err, std::string("tessary-cli: standard output: ") + what + " could not be written",
                         "Broken pipe");
        testing::ProgramStreams closed;
        closed.outputClosed = true;
        const Outcome unwritten = CliWith({option}, closed);
        EXPECT_EQ(unwritten.status, 1);
        ExpectWithReason(unwritten.err, std::string("tessary-cli: standard output: ") + what + " could not be written",
                         "Bad file descriptor");
#ifndef _WIN32
        const Outcome full = Cli({option}, "/dev/null", [] { ::dup2(::open("/dev/full", O_WRONLY), 1); });
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, std::string("tessary-cli: standard output: ") + what +
                                " could not be written (No space left on device)\n");
#endif
    }
}

TEST_F(CliTest, AClosedStandardStreamIsAbsentAndTakesNoFilesPlace) {
    const std::string expected = EngineOutput(input);
    testing::ProgramStreams closedInput;
    closedInput.inputClosed = true;
    testing::ProgramStreams closedOutput;
    closedOutput.outputClosed = true;
    testing::ProgramStreams bothClosed = closedInput;
    bothClosed.outputClosed = true;

    // Standard input closed: "-" fails, and no other file is touched.
    Outcome outcome = CliWith({"-", output, matrix}, closedInput);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tessary-cli: standard input is closed; name the file instead of -\n");
    EXPECT_FALSE(std::filesystem::exists(output));

    // Standard output closed and OUTPUT "-": the picture goes nowhere else.
    outcome = CliWith({input, "-", matrix}, closedOutput);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tessary-cli: standard output is closed; name the file instead of -\n");
    EXPECT_EQ(ReadBytes(input), kInput);

    // Named files with the standard streams closed: neither the matrix nor the
    // output takes their places, and the log does not land in the output.
    outcome = CliWith({input, output, matrix}, bothClosed);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ReadBytes(output), expected);

#ifndef _WIN32
    // The names the system gives the streams reach the null device in a closed
    // one's place: refused as "-" is, and nothing is created or read.
    struct Case {
        std::vector<std::string> arguments;
        testing::ProgramStreams streams;
        std::string err;
    };
    const std::string noInput = ": I/O error 6. (Bad file descriptor)\n";
    const std::string noOutput = ": I/O error 105. (Bad file descriptor)\n";
    const Case cases[] = {
        {{"/dev/stdin", output, matrix}, closedInput, "/dev/stdin" + noInput},
        {{"/dev/fd/0", output, matrix}, closedInput, "/dev/fd/0" + noInput},
        {{input, output, "/proc/self/fd/0"}, closedInput, "/proc/self/fd/0" + noInput},
        {{input, "/dev/stdout", matrix}, closedOutput, "/dev/stdout" + noOutput},
        {{input, "/proc/self/fd/1", matrix}, closedOutput, "/proc/self/fd/1" + noOutput},
        {{"/dev/stdout", output, matrix}, closedOutput, "/dev/stdout" + noInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        std::filesystem::remove(output);
        outcome = CliWith(c.arguments, c.streams);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "tessary-cli: " + c.err);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    // A stream that is there is opened by these names as by any other.
    outcome = Cli({"/dev/stdin", output, matrix}, input);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(ReadBytes(output), expected);
#endif
}

TEST_F(CliTest, AStandardStreamThatIsAFileOfTheRunIsRefused) {
    const std::string refused = ": I/O error 32. (the file is open in another run, or is the input)\n";
    const std::string victim = dir.Path("victim.ppm");
    // Standard input read from the victim, or standard output written to it.
    const auto onInput = [&] {
        testing::ProgramStreams streams;
        streams.stdinPath = victim;
        return streams;
    };
    const auto onOutput = [&](bool appends, bool errorToo = false) {
        testing::ProgramStreams streams;
        streams.stdoutPath = victim;
        streams.stdoutAppends = appends;
        streams.errorOnOutput = errorToo;
        return streams;
    };
    // Standard error appended to the victim.
    const auto onError = [&] {
        testing::ProgramStreams streams;
        streams.stderrPath = victim;
        streams.stderrAppends = true;
        return streams;
    };
#ifdef _WIN32
    // There standard output holds the file open for writing, so the system's
    // share mode refuses the named file already, before standard output is opened.
    const std::string writtenStream = victim;
#else
    const std::string writtenStream = "standard output";
#endif
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        testing::ProgramStreams streams;
        std::string err;
        std::string warning = {};  // the look at the matrix before the run
    };
    // The picture as the matrix is warned about first. On Windows, where standard
    // output holds it open for writing, the system's share mode refuses the look
    // at it as it refuses the run: no warning there.
    const std::string pictureAsMatrix = "tessary-cli: warning: " + victim +
                                        ": line 2 starts with '#' where the width is expected: a matrix file has no "
                                        "comment lines, and the run fails with \"Invalid numeric input\"\n";
#ifdef _WIN32
    const std::string pictureAsWrittenMatrix;
#else
    const std::string pictureAsWrittenMatrix = pictureAsMatrix;
#endif
    const Case cases[] = {
        {"stdin is the output", {"-", victim, matrix}, onInput(), victim + refused},
        {"stdin is the matrix", {"-", output, victim}, onInput(), victim + refused, pictureAsMatrix},
        {"stdout (OUTPUT -) is the input", {victim, "-", matrix}, onOutput(false), writtenStream + refused},
        {"stdout (OUTPUT -) appends to the matrix", {input, "-", victim}, onOutput(true), writtenStream + refused,
         pictureAsWrittenMatrix},
        {"the log would go into the output", {input, victim, matrix}, onOutput(false), victim + refused},
#ifndef _WIN32
        // Windows has no path that names a standard stream.
        {"the log would go into the output through /dev/stdout", {input, "/dev/stdout", matrix}, onOutput(false),
         "/dev/stdout" + refused},
#endif
        {"the log would go into the input", {victim, output, matrix}, onOutput(true), victim + refused},
        {"the log on stderr would go into the picture on stdout", {input, "-", matrix}, onOutput(false, true), ""},
        {"-q, and stderr would take warnings into the picture on stdout", {"-q", input, "-", matrix, "0"},
         onOutput(false, true), ""},
        // Standard error is a file of the run: not even the refusal is written.
        {"the log on stderr would go into the input", {victim, "-", matrix}, onError(), ""},
        {"warnings and the error would go into the input", {victim, output, matrix, "0"}, onError(), ""},
        {"a warning would go into the matrix", {input, output, victim, "0"}, onError(), ""},
        {"the error would go into the output", {input, victim, matrix, "0"}, onError(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(victim, kInput);
        const Outcome outcome = CliWith(c.arguments, c.streams);
        EXPECT_EQ(outcome.status, 1);
        if (!c.err.empty()) {
            EXPECT_EQ(outcome.err, c.warning + "tessary-cli: " + c.err);
        }
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(ReadBytes(victim), kInput);
    }
}


// A picture of width × height pixels, the sample ramping from 0 to 255 along each row.
std::string RampPicture(int width, int height) {
    std::string text = "P3\n# ramp\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::string v = std::to_string(x * 256 / width);
            text += v + " " + v + " " + v + "\n";
        }
    }
    return text;
}

#ifndef _WIN32
// File-size limits (RLIMIT_FSIZE, SIGXFSZ) are POSIX only.
TEST_F(CliTest, AFileSizeLimitIsAWriteErrorNotASignal) {
    WriteBytes(input, RampPicture(256, 8));
    // The limit holds for the log and the message too, which stay below it.
    const Outcome outcome = Cli({input, output, matrix}, "/dev/null", [] {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tessary-cli: " + output + ": I/O error 112. (File too large)\n");
    EXPECT_EQ(ReadBytes(output).size(), 4096u);
}

// O_NONBLOCK descriptors are POSIX; a Windows program is handed waiting pipes.
TEST_F(CliTest, NonBlockingStreamsAreWaitedFor) {
    WriteBytes(input, RampPicture(256, 64));
    const std::string expected = EngineOutput(input);
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::dup2(::open("/dev/null", O_WRONLY), 2);
        for (int fd = 3; fd < 64; ++fd) ::close(fd);
        ::fcntl(0, F_SETFL, O_NONBLOCK);
        ::fcntl(1, F_SETFL, O_NONBLOCK);
        Exec({"-q", "-", "-", matrix});
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The picture trickles in while the output is read slowly.
    std::thread writer([&, picture = ReadBytes(input)] {
        for (std::size_t done = 0; done < picture.size(); done += 4096) {
            const std::string piece = picture.substr(done, 4096);
            if (::write(toChild[1], piece.data(), piece.size()) < 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(toChild[1]);
    });
    std::string received;
    char block[1024];
    for (ssize_t got; (got = ::read(fromChild[0], block, sizeof block)) > 0;) {
        received.append(block, static_cast<std::size_t>(got));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    writer.join();
    ::close(fromChild[0]);
    EXPECT_EQ(Wait(child), 0);
    EXPECT_EQ(received, expected);
}
#endif

// A matrix of width × height entries 1, 2, ...: its log is long.
std::string CountingMatrix(int width, int height) {
    std::string text = "Counting\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n";
    for (int i = 1; i <= width * height; ++i) text += std::to_string(i) + (i % width == 0 ? "\r\n" : " ");
    return text;
}

#ifndef _WIN32
// Every byte tessary-cli writes waits for a non-blocking stream: the stream
// (1 or 2) is a pipe that is full when the program starts and is read slowly.
TEST_F(CliTest, EveryWriteWaitsForANonBlockingStream) {
    const std::string bigMatrix = dir.Path("big.txt");
    WriteBytes(bigMatrix, CountingMatrix(100, 100));
    UseStandardStreams(false);
    LineLog log;
    RunTransformation(input, dir.Path("engine.ppm"), bigMatrix, "1", log);
    log.lines[2] = "Now picture: " + output;
    const std::string namedLog = Lines(log.lines);
    log.lines[2] = "Now picture: ";
    const std::string streamLog = Lines(log.lines);
    ASSERT_GT(namedLog.size(), 80'000u);

    const std::string missing = dir.Path("missing.ppm");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int stream;
        int status;
        std::string expected;
    };
    const Case cases[] = {
        {"the log on standard output", {input, output, bigMatrix}, 1, 0, namedLog},
        {"the log on standard error", {input, "-", bigMatrix}, 2, 0, streamLog},
        {"an error", {missing, output, matrix}, 2, 1,
         "tessary-cli: " + missing + ": File not found. (No such file or directory)\n"},
        {"a warning", {"-q", input, output, matrix, "0"}, 2, 1,
         "tessary-cli: warning: " + input + ": line 2 starts with '#' but is not copied as a comment line, so the "
         "size is read from it; the picture has 1 comment line: give COMMENT_LINES 1 or auto\n"
         "tessary-cli: " + input + ": Invalid numeric input.\n"},
        {"the version", {"--version"}, 1, 0, "tessary-cli " TESSARY_PROJECT_VERSION "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        std::size_t filler = 0;
        const std::string block(4096, 'f');
        for (ssize_t put; (put = ::write(ends[1], block.data(), block.size())) > 0;) filler += static_cast<std::size_t>(put);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::dup2(::open("/dev/null", O_WRONLY), 3 - c.stream);
            ::dup2(ends[1], c.stream);
            for (int fd = 3; fd < 64; ++fd) ::close(fd);
            Exec(c.arguments);
        }
        ::close(ends[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string received;
        char piece[1024];
        for (ssize_t got; (got = ::read(ends[0], piece, sizeof piece)) > 0;) {
            received.append(piece, static_cast<std::size_t>(got));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ::close(ends[0]);
        EXPECT_EQ(Wait(child), c.status);
        ASSERT_GE(received.size(), filler);
        EXPECT_EQ(received.substr(filler), c.expected);
    }
}

// Tight limits of the address space (RLIMIT_AS) are POSIX only; the sanitizers
// and an emulator reserve far more address space than the program needs.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(TESSARY_TEST_EMULATOR)
TEST_F(CliTest, AShortageOfMemoryAnywhereIsAMessage) {
    // Many comment lines make the header check need memory of its own.
    std::string picture = "P3\n";
    for (int i = 0; i < 40000; ++i) picture += "# c\n";
    WriteBytes(input, picture + "3 1\n255\n10 0 0 200 0 0 90 0 0\n");
    const std::string count = "40000";
    const std::string expected = EngineOutput(input, count);
    const auto limited = [&](rlim_t kib, const std::vector<std::string>& arguments) {
        return Cli(arguments, "/dev/null", [kib] {
            const rlimit limit{kib * 1024, kib * 1024};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    };
    // The least address space the program starts in at all.
    rlim_t low = 1024, high = 256 * 1024;
    ASSERT_EQ(limited(high, {"--version"}).status, 0);
    while (high - low > 4) {
        const rlim_t middle = (low + high) / 2;
        (limited(middle, {"--version"}).status == 0 ? high : low) = middle;
    }
    // From there up to where the run has room: a finished run or a message.
    int shortages = 0;
    for (rlim_t kib = high;; kib += 8) {
        SCOPED_TRACE(kib);
        const Outcome outcome = limited(kib, {input, output, matrix, count});
        if (outcome.status == 0) {
            EXPECT_EQ(ReadBytes(output), expected);
            break;
        }
        ASSERT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_TRUE(outcome.err == "tessary-cli: " + input + ": Out of memory.\n" ||
                    outcome.err == "tessary-cli: Out of memory.\n")
            << outcome.err;
        ++shortages;
        ASSERT_LT(kib, high + 64 * 1024);
    }
    EXPECT_GT(shortages, 0);
}

// A device of zeros as MATRIX gives a title line without end: the picture runs
// refuse it, with the log on and off, in little memory and before OUTPUT exists.
TEST_F(CliTest, ZerosWithoutEndAsTheMatrixOfAPictureRunAreRefused) {
    WriteBytes(dir.Path("in.pgm"), std::string("P5\n2 1\n255\n\x10\xf0", 13));
    const std::string refusal = "tessary-cli: /dev/zero: the title line (the first) runs past 64 KiB; only a plain PPM "
                                "picture written as plain PPM copies a title that long.\n";
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{{}, {"--levels=4"}, {"--palette=cga"}}) {
        for (const char* name : {"out.pgm", "out.ppm", "out.pam"}) {
            for (const bool quiet : {true, false}) {
                // A PGM holds no colours.
                if (!options.empty() && options[0] == "--palette=cga" && std::string(name) == "out.pgm") continue;
                SCOPED_TRACE(std::string(name) + (quiet ? " -q " : " ") + (options.empty() ? "" : options[0]));
                std::vector<std::string> arguments = options;
                if (quiet) arguments.push_back("-q");
                for (const std::string& file : {dir.Path("in.pgm"), dir.Path(name), std::string("/dev/zero")}) arguments.push_back(file);
                const Outcome outcome = Cli(arguments, "/dev/null", [] {
                    const rlimit limit{64u << 20, 64u << 20};
                    ::setrlimit(RLIMIT_AS, &limit);
                });
                EXPECT_EQ(outcome.status, 1);
                EXPECT_EQ(outcome.err, refusal);
                // The opening lines, the title's not among them.
                EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), quiet ? 0 : 4) << outcome.out;
                EXPECT_FALSE(std::filesystem::exists(testing::FsPath(dir.Path(name))));
            }
        }
    }
}
#endif

// A folder deleted while in use exists only on POSIX.
TEST_F(CliTest, AnOutputInADeletedWorkingFolderSaysTheFolderIsGone) {
    const std::string gone = dir.Path("gone");
    const Outcome outcome = Cli({input, "out.ppm", matrix}, "/dev/null", [&] {
        std::filesystem::create_directory(gone);
        if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) ::_exit(126);
    });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tessary-cli: out.ppm: Invalid filename. (its folder does not exist, or was deleted)\n");
}
#endif

// A picture another run is still writing: refused, and its header, empty so
// far, is not warned about.
TEST_F(CliTest, AFileBeingWrittenIsRefusedBeforeItsHeaderIsLookedAt) {
    WriteBytes(input, "");
#ifdef _WIN32
    const HANDLE writer = CreateFileW(testing::FsPath(input).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
#else
    const int writer = ::open(input.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
#endif
    const Outcome outcome = Cli({input, output, matrix});
#ifdef _WIN32
    CloseHandle(writer);
#else
    ::close(writer);
#endif
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tessary-cli: " + input + ": I/O error 32. (the file is open in another run, or is the input)\n");
    EXPECT_FALSE(std::filesystem::exists(output));
}

#ifdef _WIN32
// Pipes set not to wait are the Windows counterpart of O_NONBLOCK descriptors.
TEST_F(CliTest, NonBlockingStreamsAreWaitedFor) {
    WriteBytes(input, RampPicture(256, 64));
    const std::string expected = EngineOutput(input);
    testing::PipedProgram program(Command({"-q", "-", "-", matrix}), dir);
    // The picture trickles in while the output is read slowly.
    std::thread writer([&, picture = ReadBytes(input)] {
        for (std::size_t done = 0; done < picture.size(); done += 4096) {
            if (!program.Write(picture.substr(done, 4096))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        program.CloseInput();
    });
    std::string received;
    for (std::string piece; !(piece = program.Read()).empty();) {
        received += piece;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    writer.join();
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(received, expected);

    // The log too, longer than the pipe holds.
    const std::string bigMatrix = dir.Path("big.txt");
    WriteBytes(bigMatrix, CountingMatrix(100, 100));
    LineLog log;
    RunTransformation(input, dir.Path("engine.ppm"), bigMatrix, "1", log);
    log.lines[2] = "Now picture: " + output;
    testing::PipedProgram logged(Command({input, output, bigMatrix}), dir);
    logged.CloseInput();
    std::string logReceived;
    for (std::string piece; !(piece = logged.Read()).empty();) {
        logReceived += piece;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(logged.Wait(), 0);
    EXPECT_EQ(logReceived, Lines(log.lines));
}
#endif

TEST_F(CliTest, TheHeaderIsLookedAtAndWarnedAbout) {
    struct Case {
        const char* what;
        std::string picture;
        std::string count;
        std::string warning;  // empty: none
        int status = 0;
    };
    const std::string pixels = "1 1 1 200 200 200\n";
    const Case cases[] = {
        {"a clean picture", "P3\n# c\n2 1\n255\n" + pixels, "1", ""},
        {"no comment line, count 1", "P3\n2 1\n255\n" + pixels, "1",
         "line 2 is copied as a comment line but does not start with '#'; the picture has 0 comment lines: "
         "give COMMENT_LINES 0 or auto"},
        {"a comment line left over", "P3\n# a\n# b\n2 1\n255\n" + pixels, "1",
         "line 3 starts with '#' but is not copied as a comment line, so the size is read from it; the picture has "
         "2 comment lines: give COMMENT_LINES 2 or auto",
         1},
        {"a first line no decoder knows", "P 3\n2 1\n255\n" + pixels, "0",
         "the first line is 'P 3', not P3: this is not a plain PPM picture with P3 on a line of its own, and the "
         "output will be broken; convert it first (pnmtoplainpnm, or convert ... -compress none ppm:-)"},
        {"P3 with its size on the first line", "P3 2 1\n255\n" + pixels, "0",
         "the first line is 'P3 2 1', not P3: this is not a plain PPM picture with P3 on a line of its own, and the "
         "output will be broken; convert it first (pnmtoplainpnm, or convert ... -compress none ppm:-)"},
        {"a colour picture", "P3\n# c\n2 1\n255\n1 2 3 200 200 200\n", "1",
         "the picture is in colour, but only the first (red) sample of each pixel counts; give --gray=luma to dither "
         "its luma"},
        {"maxval 15", "P3\n# c\n2 1\n15\n1 1 1 14 14 14\n", "1",
         "the maxval is '15', not 255: samples are compared with thresholds from 0 to 255 and the output keeps this "
         "maxval with samples 0 and 255; rescale first (pamdepth 255, or convert ... -depth 8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(input, c.picture);
        const Outcome outcome = Cli({"-q", input, output, matrix, c.count});
        EXPECT_EQ(outcome.status, c.status);
        const std::string warning = c.warning.empty() ? "" : "tessary-cli: warning: " + input + ": " + c.warning + "\n";
        // The run itself is the engine's, warnings or not.
        if (c.status == 0) {
            EXPECT_EQ(outcome.err, warning);
            EXPECT_EQ(ReadBytes(output), EngineOutput(input, c.count));
        } else {
            EXPECT_EQ(outcome.err, warning + "tessary-cli: " + input + ": Invalid numeric input.\n");
        }
    }
}

TEST_F(CliTest, TheMatrixFileIsLookedAtAndWarnedAbout) {
    // Without its title line: the run goes ahead with what it reads.
    WriteBytes(matrix, "2 1\r\n1 2\r\n");
    const std::string warning = "tessary-cli: warning: " + matrix + ": ";
    const Outcome outcome = Cli({"-q", input, output, matrix});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, warning +
                               "line 1 '2 1' holds only numbers, but the first line of a matrix file is its title: the "
                               "size is read from line 2 '1 2', as 1 x 2; put a title line first\n" +
                               warning + "the file ends after 0 entries of 1 x 2 = 2: the 2 missing read as 0 "
                               "(threshold 0: white for every grey but black)\n");
    EXPECT_EQ(ReadBytes(output), EngineOutput(input, "1"));
    // A comment line fails the run; the warning says where it is.
    WriteBytes(matrix, "T\r\n2 1\r\n1\r\n# two\r\n");
    const Outcome failed = Cli({"-q", input, output, matrix});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, warning +
                              "line 4 starts with '#' where an entry is expected: a matrix file has no comment lines, "
                              "and the run fails with \"Invalid numeric input\"\n"
                              "tessary-cli: " + matrix + ": Invalid numeric input.\n");
    // A matrix from standard input is not looked at: it can be read only once.
    WriteBytes(matrix, "2 1\r\n1 2\r\n");
    EXPECT_EQ(Cli({"-q", input, output, "-"}, matrix).err, "");
    // A matrix of any size is looked at, past 4 MiB and 2^20 entries: 2048 x 1024 of them, all 0.
    std::string zeros = "Zeros\r\n2048 1024\r\n";
    for (int i = 0; i < 2048 * 1024; ++i) zeros += i % 2048 == 2047 ? "0\r\n" : "0 ";
    WriteBytes(matrix, zeros);
    const Outcome large = Cli({"-q", "--strict", input, output, matrix});
    EXPECT_EQ(large.status, 1);
    EXPECT_EQ(large.err, warning +
                             "2097152 entries below 1 (the smallest 0) give thresholds of 0 and less, which every sample "
                             "above 0 passes: those cells are white for every grey but black; entries should run from 1 "
                             "to 2097152 (width x height)\n"
                             "tessary-cli: " + matrix + ": the run stops on the warning above (--strict)\n");
}

TEST_F(CliTest, AutoCountsTheCommentLines) {
    for (const std::string comments : {"", "# one\n", "# one\r\n#two\r#three\n"}) {
        const std::string picture = "P3\n" + comments + "2 1\n255\n1 1 1 200 200 200\n";
        WriteBytes(input, picture);
        const Outcome outcome = Cli({"-q", input, output, matrix, "auto"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        const auto count = std::count(comments.begin(), comments.end(), '#');
        EXPECT_EQ(ReadBytes(output), EngineOutput(input, std::to_string(count)));
    }
}

#ifndef _WIN32
// Needs a pseudo-terminal, which only POSIX gives a test to read back.
TEST_F(CliTest, ProgressIsShownOnATerminalOnly) {
    // What a run of the picture shows on a terminal as its standard error.
    const auto shownOnATerminal = [&](const std::string& picture, int& status) -> std::string {
        WriteBytes(input, picture);
        std::string terminal;
        const int master = testing::OpenPseudoTerminal(terminal);
        if (master < 0) return "no pseudo-terminal";
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(::open(terminal.c_str(), O_RDWR), 2);
            ::dup2(::open("/dev/null", O_WRONLY), 1);
            for (int fd = 3; fd < 64; ++fd) ::close(fd);
            Exec({input, output, matrix});
        }
        std::string shown;
        char block[4096];
        for (;;) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 20000) <= 0) break;
            const ssize_t got = ::read(master, block, sizeof block);
            if (got <= 0) break;  // the terminal is gone with the child
            shown.append(block, static_cast<std::size_t>(got));
        }
        status = Wait(child);
        ::close(master);
        return shown;
    };
    int status = -1;
    std::string shown = shownOnATerminal(RampPicture(1000, 1000), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(shown.find("\rReading the picture: 0%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Writing the picture: "), std::string::npos) << shown;
    // Erased at the end: blanks over the last line, then back to its start.
    EXPECT_TRUE(shown.ends_with("  \r")) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos);

    // Under a megapixel nothing is drawn: the run is over before a line would help.
    shown = shownOnATerminal(RampPicture(1000, 999), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, "");

    // Standard error a file: nothing but the log on standard output.
    EXPECT_EQ(Cli({input, output, matrix}).err, "");
}
#endif

TEST_F(CliTest, TheBundledMatricesKeepAGreyRampsMean) {
    WriteBytes(input, RampPicture(256, 32));
    for (const char* name : {"bayer2.txt", "bayer4.txt", "bayer8.txt", "cluster4.txt", "line4.txt"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = Cli({"-q", input, output, std::string(TESSARY_EXAMPLES) + "/" + name});
        ASSERT_EQ(outcome.status, 0);
        const std::string picture = ReadBytes(output);
        // The first sample of each pixel, after the five header lines.
        std::size_t position = 0;
        for (int line = 0; line < 5; ++line) position = picture.find('\n', position) + 1;
        double sum = 0;
        int count = 0, index = 0;
        for (std::size_t next; position < picture.size(); position = next + 1, ++index) {
            next = picture.find(' ', position);
            if (next == std::string::npos) break;
            if (index % 3 == 0) {
                sum += std::stoi(picture.substr(position, next - position));
                ++count;
            }
        }
        ASSERT_EQ(count, 256 * 32);
        EXPECT_NEAR(sum / count, 127.5, 2.0);
    }
}

}  // namespace
}  // namespace tessary
