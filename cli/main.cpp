// tessary-cli: the transformation run from scripts.
#include "cli/command.h"
#include "textio/program_guard.h"

int main(int argc, char** argv) {
    return tessary::GuardedMain("tessary-cli", argc, argv, tessary::cli::RunCommand, tessary::cli::TellUnhandled);
}
