// tessary-cli's whole command, from its arguments to its exit status: what
// main runs inside the program's guard, and what a test can drive in its own
// process.
#pragma once

#include <string_view>

namespace tessary::cli {

// Takes the command line, runs it and gives the exit status; messages go to
// standard error. Run it inside GuardedMain, with TellUnhandled for what escapes.
int RunCommand(int argc, char** argv);
// Tells what escaped the run behind all that the run held back.
void TellUnhandled(std::string_view text) noexcept;

}  // namespace tessary::cli
