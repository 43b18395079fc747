// Starting a program with its standard streams redirected, for the command-line tests.
#pragma once

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace tessary::testing {

struct ProgramOutcome {
    int status = -1;  // the exit code; -1 when the program did not exit normally
    std::string out;
    std::string err;
    // The most memory the program held, in KiB; -1 where it cannot be told
    // (Windows, or a program under an emulator).
    long peakKiB = -1;
};

// Where the program's standard streams go. By default input is read from
// stdinPath and output and error are caught in files of the scratch folder.
struct ProgramStreams {
    std::string stdinPath = kNullDevice;
    // Standard output on this file instead (ProgramOutcome::out is then empty),
    // opened for writing without emptying it, or for appending.
    std::string stdoutPath;
    bool stdoutAppends = false;
    // Started without the stream at all (on Windows: a null handle).
    bool inputClosed = false;
    bool outputClosed = false;
    // Standard output a pipe whose reader has gone, so every write to it fails.
    bool outputBrokenPipe = false;
    // Standard error on the same file as standard output.
    bool errorOnOutput = false;
    // Standard error on this file instead (ProgramOutcome::err is then empty),
    // opened as stdoutPath is.
    std::string stderrPath;
    bool stderrAppends = false;
};

// The command that starts `program` with the arguments: through the emulator
// where the system cannot start a program built for another one itself.
std::vector<std::string> ProgramCommand(const std::string& program, const std::vector<std::string>& arguments);

// Runs `command` (the program, then its arguments, all UTF-8) in the folder
// `dir` with the streams set up as `streams` says, and waits for it.
ProgramOutcome RunProgram(const std::vector<std::string>& command, const ProgramStreams& streams, const ScratchDir& dir);
// The same with standard input read from `stdinPath`.
ProgramOutcome RunProgram(const std::vector<std::string>& command, const std::string& stdinPath, const ScratchDir& dir);

#ifdef _WIN32
// A program started with pipes for standard input and output, both set not to
// wait (PIPE_NOWAIT) on the program's side; standard error goes to the null device.
class PipedProgram {
public:
    PipedProgram(const std::vector<std::string>& command, const ScratchDir& dir);
    ~PipedProgram();
    PipedProgram(const PipedProgram&) = delete;
    PipedProgram& operator=(const PipedProgram&) = delete;
    bool Write(const std::string& bytes);
    void CloseInput();
    // Some of the output; empty at its end.
    std::string Read();
    // The exit code.
    int Wait();

private:
    void* input_ = nullptr;   // our end of the program's standard input
    void* output_ = nullptr;  // our end of its standard output
    void* process_ = nullptr;
};
#endif

}  // namespace tessary::testing
