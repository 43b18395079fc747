#include "cli/arguments.h"

#include <cctype>
#include <charconv>

#include "textio/conversions.h"

namespace tessary::cli {

const char* const kUsage = "usage: tessary-cli [-q] INPUT OUTPUT MATRIX [COMMENT_LINES]\n";
// Made when asked for, not at start-up: a shortage then is the run's to report.
std::string HelpText() {
    return
        "Dithers a plain PPM picture (P3) with a threshold matrix into a two-level plain PPM picture.\n"
        "\n"
        "  INPUT          the picture to read, or - for standard input\n"
        "  OUTPUT         the picture to write, or - for standard output\n"
        "  MATRIX         the threshold matrix file, or - for standard input\n"
        "  COMMENT_LINES  how many comment lines follow the picture's first line (default 1),\n"
        "                 or auto: the '#' lines after the first line of a named INPUT\n"
        "\n"
        "  -q, --quiet    no log; warnings and errors are still shown\n"
        "  --write-block=BYTES\n"
        "                 bytes gathered for each write to a file or pipe (default " +
        std::to_string(kDefaultWriteBlock) +
        ";\n"
        "                 128 writes as the window does)\n"
        "  -h, --help     this text\n"
        "  --version      the version\n"
        "  --             the arguments after it are no options\n"
        "\n"
        "The run's log goes to standard output, or to standard error when OUTPUT is -.\n"
        "A named INPUT's header is looked at first: a picture that is not plain PPM, a\n"
        "comment count that does not fit the picture and a maxval other than 255 are\n"
        "warned about on standard error. A run over about a megapixel shows its progress\n"
        "when standard error is a terminal.\n"
        "Exit status: 0 on success, 1 when the run fails, 2 for wrong usage.\n";
}

namespace {

constexpr std::size_t kMaxWriteBlock = 64 * 1024 * 1024;

std::size_t WriteBlock(const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 128 || value > kMaxWriteBlock) {
        throw UsageError("--write-block needs a number of bytes from 128 to " + std::to_string(kMaxWriteBlock) +
                         ", not '" + text + "'");
    }
    return value;
}

// "-" alone is a standard stream and "-1" a comment count; other dashes are options.
bool LooksLikeOption(const std::string& argument) {
    return argument.size() > 1 && argument[0] == '-' && !std::isdigit(static_cast<unsigned char>(argument[1]));
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& arguments) {
    Arguments parsed;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (optionsEnded || !LooksLikeOption(argument)) {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            parsed.action = Arguments::Action::Help;
        } else if (argument == "--version") {
            if (parsed.action == Arguments::Action::Run) parsed.action = Arguments::Action::Version;
        } else if (argument == "-q" || argument == "--quiet") {
            parsed.quiet = true;
        } else if (argument.starts_with("--write-block=")) {
            parsed.writeBlock = WriteBlock(argument.substr(argument.find('=') + 1));
        } else {
            throw UsageError("unknown option '" + argument + "'");
        }
    }
    if (parsed.action != Arguments::Action::Run) return parsed;

    if (operands.size() < 3) throw UsageError("INPUT, OUTPUT and MATRIX are needed");
    if (operands.size() > 4) throw UsageError("too many arguments: '" + operands[4] + "' and after");
    parsed.input = operands[0];
    parsed.output = operands[1];
    parsed.matrix = operands[2];
    for (const std::string* path : {&parsed.input, &parsed.output, &parsed.matrix}) {
        if (path->empty()) throw UsageError("an empty path names no file");
    }
    if (parsed.input == "-" && parsed.matrix == "-") {
        throw UsageError("INPUT and MATRIX cannot both be standard input");
    }
    if (operands.size() == 4) {
        if (operands[3] == "auto") {
            if (parsed.input == "-") throw UsageError("COMMENT_LINES auto needs a named INPUT file");
            parsed.commentLines.reset();
        } else {
            try {
                TextToInteger(operands[3]);  // the run's own conversion, before any file is opened
            } catch (const Exception& error) {
                throw UsageError("COMMENT_LINES: " + error.Message());
            }
            parsed.commentLines = operands[3];
        }
    }
    return parsed;
}

}  // namespace tessary::cli
