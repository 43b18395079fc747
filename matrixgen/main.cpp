// tessary-matrix: writes threshold matrices of the classic kinds and blue
// noise, and checks matrix files.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrixgen/matrix_check.h"
#include "matrixgen/matrix_kinds.h"
#include "textio/command_line.h"
#include "textio/conversions.h"
#include "textio/process_setup.h"
#include "textio/program_guard.h"
#include "textio/text_file.h"
#include "tessary_version.h"

namespace {

using tessary::Bytes;
using namespace tessary::matrixgen;

// Shown in two places: UsageFailure hands it over with the reason for a refusal, and --help prints
// it ahead of kHelp, so kHelp need not repeat the call forms.
constexpr const char* kUsage =
    "usage: tessary-matrix [-o FILE] [--angle DEGREES] [--seed NUMBER] [--level GREY] KIND [N]\n"
    "       tessary-matrix [-o FILE] screen (--lpi L --dpi D | --cell PIXELS) [--angle DEGREES]\n"
    "                      [--shape SHAPE] [--dot black|white]\n"
    "       tessary-matrix --check FILE\n";
// Plain text that no code reads: a new kind, option, limit or default has to be entered here by
// hand. The exit statuses it promises are those returned by UsageFailure, Check, Write and
// WrittenOrFailed.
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
    "  screen         a halftone screen for print at any angle and frequency: the\n"
    "                 smallest tile of whole pixels within 1% of the frequency and\n"
    "                 0.5 degrees of the angle (45 unless given); what it got is told\n"
    "  threshold      a plain threshold, for line art: the 1 x 1 matrix at mid-grey,\n"
    "                 or --level's grey\n"
    "\n"
    "  -o, --output=FILE   the file to write (default: standard output)\n"
    "  --angle=DEGREES     the screen angle of cluster and line\n"
    "  --seed=NUMBER       the seed of blue (default 1)\n"
    "  --lpi=L, --dpi=D    screen: L lines an inch on a printer of D dots an inch\n"
    "  --cell=PIXELS       screen: the distance from dot to dot in pixels instead\n"
    "  --shape=SHAPE       screen: round (the default: a round dot that joins its\n"
    "                      neighbours in a checkerboard at half grey), ellipse, square,\n"
    "                      diamond or line\n"
    "  --dot=black|white   screen: the dot that grows from the centre, black (the\n"
    "                      default: a printer's ink dot) or white\n"
    "  --level=GREY        the grey of threshold: 0 to 254, or a share such as 40%;\n"
    "                      that grey and darker ones turn black\n"
    "  --check=FILE        reads a matrix file (- for standard input) as a run reads it,\n"
    "                      tells what looks wrong and prints its thresholds; FILE may\n"
    "                      be a bundled matrix's name (bayer8) or a matrix named by its\n"
    "                      making (blue:128, screen:lpi=45,dpi=600,angle=22.5)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "Entries run from 1 to N x N, each once, so that the thresholds lie evenly\n"
    "between 0 and 255. Lines end in CR LF.\n"
    "Exit status: 0 on success, 1 when writing fails or --check finds something,\n"
    "2 for wrong usage.\n";

// Writes by length, so the text needs no terminator. The result of the write is dropped, which is
// why only messages to stderr go through here; text for standard output goes through CheckedOutput
// or TextFile, where a failure changes the exit status.
void Print(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Thrown by ParseCommand and caught in Run, which turns it into exit status 2. It has no base
// class, so a handler for std::exception would not catch it.
struct UsageError {
    std::string reason;
};

// Returns the status as well as printing, so that a caller can end with `return
// UsageFailure(...)`. Check uses it directly for a matrix name that cannot be made, which shows up
// only after parsing.
int UsageFailure(const std::string& reason) {
    Print(stderr, tessary::UsageFailureText("tessary-matrix", reason, kUsage));
    return 2;
}


// `request` is filled only for Write and `checked` only for Check. An empty `output` means
// standard output, as "-" does.
struct Command {
    enum class Action { Write, Check, Help, Version } action = Action::Write;
    Request request;
    std::string output, checked;
};

// One pass sorts the arguments into operands and options in whatever order they come, and only
// then is the kind looked at: `--seed 7 blue 64` gives the operands blue and 64 and the option
// seed with 7. Values are not judged here; MakeRequest does that, and its error comes out as a
// UsageError like the others.
Command ParseCommand(const std::vector<std::string>& arguments) {
    Command command;
    std::vector<std::string> operands;
    std::vector<std::pair<std::string, std::string>> options;  // the kind's, by name without "--"
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" and an empty argument count as operands. Anything longer that starts with a
        // dash is taken for an option until "--" has been seen, even a negative number.
        if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        // Returns at once, so whatever follows is not looked at, while a mistake before it has
        // already been thrown.
        if (argument == "-h" || argument == "--help" || argument == "--version") {
            command.action = argument == "--version" ? Command::Action::Version : Command::Action::Help;
            return command;
        }
        // --name=VALUE or --name VALUE; -o VALUE.
        std::string name = argument, value;
        // The split is at the first '=', so the value may hold more of them:
        // `--check=screen:lpi=45,dpi=600` gives the name --check and the value
        // screen:lpi=45,dpi=600.
        const std::size_t equals = argument.find('=');
        if (argument.starts_with("--") && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        // The test for "--" has to come first: it guarantees the two characters that substr(2)
        // skips.
        const bool kindOption = name.starts_with("--") && IsRequestOption(name.substr(2));
        if (name != "-o" && name != "--output" && name != "--check" && !kindOption) {
            throw UsageError{"unknown option '" + argument + "'"};
        }
        if (equals == std::string::npos || !argument.starts_with("--")) {
            // The next argument is taken as it stands, even if it starts with a dash, so `--angle
            // -15` works. Moving `i` here keeps the loop from reading the value again as an
            // argument of its own.
            if (++i == arguments.size()) throw UsageError{"option '" + name + "' needs a value"};
            value = arguments[i];
        }
        if (name == "-o" || name == "--output") {
            command.output = value;
        } else if (name == "--check") {
            command.action = Command::Action::Check;
            command.checked = value;
        } else {
            // Repeated options are all kept, in the order given, whereas a repeated -o or --check
            // simply replaces the earlier value.
            options.emplace_back(name.substr(2), value);
        }
    }
    if (command.action == Command::Action::Check) {
        // Tested after the loop, so that the order of --check and the other arguments does not
        // matter.
        if (!operands.empty() || !command.output.empty() || !options.empty()) throw UsageError{"--check takes the file alone"};
        return command;
    }
    if (operands.empty()) throw UsageError{"no KIND given"};
    try {
        command.request = MakeRequest(operands[0], std::vector<std::string>(operands.begin() + 1, operands.end()), options, "--");
    } catch (const EMatrixRequest& error) {
        throw UsageError{error.Message()};
    }
    return command;
}

// Standard output, written as it goes and checked: the first write that fails
// is kept, and nothing more is written behind it.
class CheckedOutput {
public:
    // Text gathers until 64 KiB are held. There is no destructor that writes the rest, so every
    // user has to end with Flush, here by way of WrittenOrFailed, or the tail is lost.
    void Put(std::string_view text) {
        held_ += text;
        if (held_.size() >= kPiece) Flush();
    }
    // The system's error number of the failed write; 0 when all went out.
    int Flush() noexcept {
        if (failure_ == 0 && !held_.empty()) failure_ = tessary::WriteAskedForToStandardStream(tessary::StandardStream::Output, held_);
        // Cleared after a failure too, so that a long listing to a closed output does not pile up
        // in memory.
        held_.clear();
        return failure_;
    }

private:
    static constexpr std::size_t kPiece = 64 * 1024;
    std::string held_;
    int failure_ = 0;
};

// What cannot be written is a failure (exit 1), as a matrix that cannot be written is.
int WrittenOrFailed(CheckedOutput& out, std::string_view what) {
    if (const int failure = out.Flush()) {
        Print(stderr, tessary::WithSystemReason("tessary-matrix: standard output: " + std::string(what) + " could not be written", failure) + "\n");
        return 1;
    }
    return 0;
}

// The reason a file could not be read, the system's own where it gave one.
std::string Reason(const tessary::EInOutError& error) {
    std::string reason = tessary::MessageWithPeriod(error.Message());
    if (error.Source().systemError != 0) reason = tessary::WithSystemReason(reason, error.Source().systemError);
    return reason;
}

// Ends with 2 when the name asks for a matrix that cannot be made, 1 when the file cannot be read,
// something was found or the findings could not be written, and 0 otherwise.
int Check(const std::string& given) {
    RunMatrix matrix;
    try {
        matrix = MatrixToRun(given);
    } catch (const EMatrixRequest& error) {
        return UsageFailure(error.Message());
    }
    const std::string& path = matrix.path;
    const std::string name = path == "-" ? "standard input" : path;
    MatrixFindings result;
    try {
        // Read as it goes, as the run reads it: a file of any size in bounded memory.
        result = matrix.text ? CheckMatrixFile(*matrix.text) : CheckMatrixFileNamed(path == "-" ? std::string() : path);
    } catch (const tessary::EInOutError& error) {
        Print(stderr, "tessary-matrix: " + name + ": cannot be read: " + Reason(error) + "\n");
        return 1;
    }
    CheckedOutput out;
    for (const std::string& finding : result.findings) out.Put(name + ": " + finding + "\n");
    if (result.findings.empty()) out.Put(name + ": no mistakes found\n");
    // Findings and thresholds can both be there, as for a file that ends early. The thresholds are
    // empty when the check stopped before scaling, when an entry could not be scaled, or when the
    // matrix has more than 1048576 entries.
    if (!result.thresholds.empty()) {
        out.Put("Thresholds of '" + result.title + "', " + std::to_string(result.width) + " x " +
                std::to_string(result.height) + ":\n");
        // Runs on across the rows, since the thresholds lie row after row: in a matrix 4 wide, row
        // 1 starts at cell 4.
        std::size_t cell = 0;
        for (std::int32_t r = 0; r < result.height; ++r) {
            std::string row;
            for (std::int32_t c = 0; c < result.width; ++c) row += " " + std::to_string(result.thresholds[cell++]);
            out.Put(row + "\n");
        }
    }
    if (const int failed = WrittenOrFailed(out, "the findings")) return failed;
    return result.findings.empty() ? 0 : 1;
}

// The matrix and its whole text are made before the output is opened, so a failure in making them
// leaves an existing file untouched.
int Write(const Command& command) {
    const Matrix matrix = Generate(command.request);
    if (command.request.kind == Kind::Screen) {
        // What the tile holds, beside what was asked.
        const ScreenRequest& asked = command.request.screen;
        const ScreenTile& got = *matrix.screen;
        const auto fixed = [](double value) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", value);
            return std::string(text);
        };
        std::string told = "tessary-matrix: screen: ";
        // A dpi above 0 means the screen was asked for in lines an inch, and dpi divided by the
        // period gives them back: 600 dpi with a period of 12.5 pixels is told as 48.00 lines an
        // inch. Otherwise the period itself is told in pixels.
        told += asked.dpi > 0 ? fixed(asked.dpi / got.period) + " lines an inch (" + fixed(asked.dpi / asked.period) + " asked)"
                              : "a dot every " + fixed(got.period) + " pixels (" + fixed(asked.period) + " asked)";
        told += " at " + fixed(got.angle) + " degrees (" + fixed(asked.angle) + " asked): a " + std::to_string(got.size) +
                " x " + std::to_string(got.size) + " tile of " + std::to_string(got.dots) + (got.dots == 1 ? " dot\n" : " dots\n");
        // Goes to stderr because the matrix itself may be going to standard output, where this
        // line would become part of the file.
        Print(stderr, told);
    }
    const Bytes text = MatrixFileText(matrix);
    tessary::TextFile file;
    // The text layer takes the empty name as standard output.
    file.Bind(command.output == "-" ? std::string() : command.output);
    try {
        file.OpenWrite();
        tessary::CheckIo();
        file.WriteText(text);
        file.CloseText();
        // Checked once more after closing, so that 0 is returned only when the close went through
        // as well.
        tessary::CheckIo();
    } catch (const tessary::EInOutError& error) {
        const std::string reason = Reason(error);
        const std::string name = command.output.empty() || command.output == "-" ? "standard output" : command.output;
        Print(stderr, "tessary-matrix: " + name + ": " + reason + "\n");
        return 1;
    }
    return 0;
}

// Only usage errors are handled here; other exceptions pass on to GuardedMain. The first argument
// is the program's name and is left out before parsing.
int Run(int argc, char** argv) {
    Command command;
    try {
        const std::vector<Bytes> all = tessary::CommandLineArguments(argc, argv);
        command = ParseCommand(std::vector<std::string>(all.begin() + 1, all.end()));
    } catch (const UsageError& error) {
        return UsageFailure(error.reason);
    }
    CheckedOutput out;
    switch (command.action) {
        case Command::Action::Help:
            out.Put(std::string(kUsage) + kHelp);
            return WrittenOrFailed(out, "the help");
        case Command::Action::Version:
            // The literals are joined at compile time, so TESSARY_VERSION has to be a macro that
            // expands to a string literal.
            out.Put("tessary-matrix " TESSARY_VERSION "\n");
            return WrittenOrFailed(out, "the version");
        case Command::Action::Check:
            return Check(command.checked);
        case Command::Action::Write:
            break;
    }
    return Write(command);
}

}  // namespace

int main(int argc, char** argv) { return tessary::GuardedMain("tessary-matrix", argc, argv, Run); }
