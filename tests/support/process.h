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
};

// Runs `command` (the program, then its arguments, all UTF-8) in the folder
// `dir`, with standard input read from `stdinPath` and standard output and
// error caught in files of `dir`, and waits for it.
ProgramOutcome RunProgram(const std::vector<std::string>& command, const std::string& stdinPath, const ScratchDir& dir);

}  // namespace tessary::testing
