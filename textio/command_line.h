// The program's arguments as byte strings: as the system gives them on POSIX,
// UTF-8 on Windows (read from the UTF-16 command line, not the code page).
#pragma once

#include <vector>

#include "textio/errors.h"

namespace tessary {

std::vector<Bytes> CommandLineArguments(int argc, char** argv);

}  // namespace tessary
