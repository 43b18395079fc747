// tessary-matrix: writes threshold matrices of the classic kinds and blue
// noise, and checks matrix files.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrixgen/matrix_check.h"
#include "engine/row_run.h"
#include "matrixgen/matrix_kinds.h"
#include "textio/command_line.h"
#include "textio/process_setup.h"
#include "textio/text_file.h"
#include "tessary_version.h"

namespace {

using tessary::Bytes;
using namespace tessary::matrixgen;

constexpr const char* kUsage =
    "usage: tessary-matrix [-o FILE] [--angle DEGREES] [--seed NUMBER] [--level GREY] KIND [N]\n"
    "       tessary-matrix --check FILE\n";
constexpr const char* kHelp =
    "Writes a threshold matrix for tessary and tessary-cli, or checks a matrix file.\n"
    "\n"
    "Kinds (N is the side of the square matrix):\n"
    "  bayer N        the recursive ordered-dither matrix, N a power of two from 2 to 256\n"
    "  cluster N      a clustered dot: a round white dot growing from the cell's centre,\n"
    "                 N from 2 to 64;\n"
    "                 --angle 45 puts the dots on a 45-degree screen, two dots a tile\n"
    "  line N         a line screen, N from 2 to 256: --angle 0 (rows, the default),\n"
    "                 45 (diagonals) or 90 (columns)\n"
    "  blue N         blue noise by the void-and-cluster method, N from 4 to 256;\n"
    "                 the same --seed gives the same file everywhere\n"
    "  threshold      a plain threshold, for line art: the 1 x 1 matrix at mid-grey,\n"
    "                 or --level's grey\n"
    "\n"
    "  -o, --output=FILE   the file to write (default: standard output)\n"
    "  --angle=DEGREES     the screen angle of cluster and line\n"
    "  --seed=NUMBER       the seed of blue (default 1)\n"
    "  --level=GREY        the grey of threshold: 0 to 254, or a share such as 40%;\n"
    "                      that grey and darker ones turn black\n"
    "  --check=FILE        reads a matrix file (- for standard input) as a run reads it,\n"
    "                      tells what looks wrong and prints its thresholds\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "Entries run from 1 to N x N, each once, so that the thresholds lie evenly\n"
    "between 0 and 255. Lines end in CR LF.\n"
    "Exit status: 0 on success, 1 when writing fails or --check finds something,\n"
    "2 for wrong usage.\n";

void Print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

struct UsageError {
    std::string reason;
};

int UsageFailure(const std::string& reason) {
    Print(stderr, "tessary-matrix: " + reason + ".\n");
    std::fputs(kUsage, stderr);
    std::fputs("Try 'tessary-matrix --help'.\n", stderr);
    return 2;
}

template <class Number>
Number ParseNumber(const std::string& text, const char* what) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw UsageError{std::string(what) + " needs a whole number, not '" + text + "'"};
    }
    return value;
}

struct Command {
    enum class Action { Write, Check, Help, Version } action = Action::Write;
    Request request;
    bool angleGiven = false, seedGiven = false, levelGiven = false;
    std::string output, checked;
};

Command ParseCommand(const std::vector<std::string>& arguments) {
    Command command;
    std::vector<std::string> operands;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        if (argument == "-h" || argument == "--help" || argument == "--version") {
            command.action = argument == "--version" ? Command::Action::Version : Command::Action::Help;
            return command;
        }
        // --name=VALUE or --name VALUE; -o VALUE.
        std::string name = argument, value;
        const std::size_t equals = argument.find('=');
        if (argument.starts_with("--") && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name != "-o" && name != "--output" && name != "--angle" && name != "--seed" && name != "--level" &&
            name != "--check") {
            throw UsageError{"unknown option '" + argument + "'"};
        }
        if (equals == std::string::npos || !argument.starts_with("--")) {
            if (++i == arguments.size()) throw UsageError{"option '" + name + "' needs a value"};
            value = arguments[i];
        }
        if (name == "-o" || name == "--output") {
            command.output = value;
        } else if (name == "--angle") {
            command.request.angle = ParseNumber<std::int32_t>(value, "--angle");
            command.angleGiven = true;
        } else if (name == "--level") {
            const std::optional<tessary::RowRunSettings::Threshold> level = tessary::ThresholdAt(value);
            if (!level) {
                throw UsageError{"--level needs a grey from 0 to 254 or a share below 100% (37.5%, say), not '" + value + "'"};
            }
            command.request.level = level->narrow;
            command.request.wideLevel = level->wide;
            command.request.levelText = value;
            command.levelGiven = true;
        } else if (name == "--seed") {
            command.request.seed = ParseNumber<std::uint64_t>(value, "--seed");
            command.seedGiven = true;
        } else {
            command.action = Command::Action::Check;
            command.checked = value;
        }
    }
    if (command.action == Command::Action::Check) {
        if (!operands.empty() || !command.output.empty() || command.angleGiven || command.seedGiven || command.levelGiven) {
            throw UsageError{"--check takes the file alone"};
        }
        return command;
    }
    if (operands.empty()) throw UsageError{"no KIND given"};
    const std::string& kind = operands[0];
    static const std::pair<const char*, Kind> kKinds[] = {
        {"bayer", Kind::Bayer}, {"cluster", Kind::Cluster}, {"line", Kind::Line}, {"blue", Kind::Blue},
        {"threshold", Kind::Threshold}};
    bool known = false;
    for (const auto& [word, value] : kKinds) {
        if (kind == word) {
            command.request.kind = value;
            known = true;
        }
    }
    if (!known) throw UsageError{"unknown KIND '" + kind + "'"};
    const Kind k = command.request.kind;
    const std::size_t wanted = k == Kind::Threshold ? 1 : 2;
    if (operands.size() != wanted) throw UsageError{kind + (wanted == 1 ? " takes no N" : " needs one N")};
    if (wanted == 2) command.request.size = ParseNumber<std::int32_t>(operands[1], "N");
    if (command.angleGiven && k != Kind::Cluster && k != Kind::Line) throw UsageError{"--angle is for cluster and line"};
    if (command.seedGiven && k != Kind::Blue) throw UsageError{"--seed is for blue"};
    if (command.levelGiven && k != Kind::Threshold) throw UsageError{"--level is for threshold"};
    if (const std::string problem = RequestProblem(command.request); !problem.empty()) throw UsageError{problem};
    return command;
}

// The whole of a named file or of standard input; none when it cannot be read.
std::optional<std::string> ReadAll(const std::string& path) {
    std::string bytes;
    char block[65536];
    if (path == "-") {
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, stdin)) > 0;) bytes.append(block, got);
        if (std::ferror(stdin)) return std::nullopt;
        return bytes;
    }
    // The path is UTF-8 on every system; this way Windows gets it as UTF-16.
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!file) return std::nullopt;
    while (file.read(block, sizeof block) || file.gcount() > 0) bytes.append(block, static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return std::nullopt;
    return bytes;
}

int Check(const std::string& path) {
    const std::string name = path == "-" ? "standard input" : path;
    const std::optional<std::string> bytes = ReadAll(path);
    if (!bytes) {
        Print(stderr, "tessary-matrix: " + name + ": cannot be read\n");
        return 1;
    }
    const MatrixFindings result = CheckMatrixFile(*bytes);
    for (const std::string& finding : result.findings) Print(stdout, name + ": " + finding + "\n");
    if (result.findings.empty()) Print(stdout, name + ": no mistakes found\n");
    if (!result.thresholds.empty()) {
        Print(stdout, "Thresholds of '" + result.title + "', " + std::to_string(result.width) + " x " +
                          std::to_string(result.height) + ":\n");
        std::size_t cell = 0;
        for (std::int32_t r = 0; r < result.height; ++r) {
            std::string row;
            for (std::int32_t c = 0; c < result.width; ++c) row += " " + std::to_string(result.thresholds[cell++]);
            Print(stdout, row + "\n");
        }
    }
    return result.findings.empty() ? 0 : 1;
}

int Write(const Command& command) {
    const Bytes text = MatrixFileText(Generate(command.request));
    tessary::TextFile file;
    // The text layer takes the empty name as standard output.
    file.Bind(command.output == "-" ? std::string() : command.output);
    try {
        file.OpenWrite();
        tessary::CheckIo();
        file.WriteText(text);
        file.CloseText();
        tessary::CheckIo();
    } catch (const tessary::EInOutError& error) {
        std::string reason = tessary::MessageWithPeriod(error.Message());
        if (error.Source().systemError != 0) {
            reason += " (" + tessary::SystemErrorReason(error.Source().systemError) + ")";
        }
        const std::string name = command.output.empty() || command.output == "-" ? "standard output" : command.output;
        Print(stderr, "tessary-matrix: " + name + ": " + reason + "\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tessary::SecureStandardStreams();
    tessary::IgnoreWriteSignals();
    tessary::UseStandardStreams(true);
    Command command;
    try {
        const std::vector<Bytes> all = tessary::CommandLineArguments(argc, argv);
        command = ParseCommand(std::vector<std::string>(all.begin() + 1, all.end()));
    } catch (const UsageError& error) {
        return UsageFailure(error.reason);
    }
    switch (command.action) {
        case Command::Action::Help:
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        case Command::Action::Version:
            std::puts("tessary-matrix " TESSARY_VERSION);
            return 0;
        case Command::Action::Check:
            return Check(command.checked);
        case Command::Action::Write:
            break;
    }
    return Write(command);
}
