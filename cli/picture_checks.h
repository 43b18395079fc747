// What stops a run before any file of it is opened: a format this build cannot
// write or read, an input no run can take.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/picture_route.h"

namespace tessary::cli {

// The reason for a run failure (exit 1), none when the run can go ahead.
std::optional<std::string> CheckPictureRun(const Arguments& arguments, const InputHead& head, picture::Format input,
                                           bool classic);

// An argument the run takes but would not use, as a warning: the file it
// concerns, as messages name it, and what it says.
struct UnusedArgument {
    std::string file;
    std::string warning;
};
// `classic`: the run is the classic one.
std::vector<UnusedArgument> UnusedArguments(const Arguments& arguments, bool classic);

}  // namespace tessary::cli
