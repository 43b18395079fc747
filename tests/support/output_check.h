// What must hold of a finished run and of a failed one, for the corpus test and
// the fuzz target.
#pragma once

#include <cstdint>
#include <string>

namespace tessary::testing {

// Empty when `output` is what a successful run writes for `headerLineCount`
// header lines: the header, the comment line, the size line, the maxval line and
// the size's pixels, each 0 0 0 or 255 255 255, six a line. Else what is wrong.
std::string CheckRunOutput(const std::string& output, std::int32_t headerLineCount);

// True when the message is one a run may fail with.
bool IsRunFailureMessage(const std::string& message);

}  // namespace tessary::testing
