// The command line of tessary-cli, checked whole before any file is touched.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessary::cli {

inline constexpr std::size_t kDefaultWriteBlock = 256 * 1024;

struct Arguments {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    // "-" names a standard stream.
    std::string input, output, matrix;
    // The count as typed, already known to be valid; none for auto.
    std::optional<std::string> commentLines = "1";
    bool quiet = false;
    std::size_t writeBlock = kDefaultWriteBlock;
};

// Wrong usage, with the reason.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises UsageError; looks at no file.
Arguments ParseArguments(const std::vector<std::string>& arguments);

extern const char* const kUsage;
std::string HelpText();

}  // namespace tessary::cli
