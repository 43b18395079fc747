/*
 * Turns the words typed after the program's name into one Arguments record, or throws UsageError
 * with the reason, and supplies the usage and help texts. ParseArguments first sorts the words
 * into options and operands, then judges how they go together. A kernel or palette file is not
 * read here: its name is recorded beside an empty placeholder, which the command replaces before
 * the run. PaletteMisfit is therefore asked here about a palette already known, and by the command
 * about one read from a file. It relies on OutputFormatOf, which needs the output name or --format
 * to be set first.
 */
#include "cli/arguments.h"

#include <cctype>
#include <charconv>
#include <initializer_list>
#include <utility>

#include "engine/diffusion.h"
#include "engine/palette.h"
#include "picture/picture_run.h"
#include "textio/conversions.h"

namespace tessary::cli {

// The header's extern declaration gives this constant external linkage; without that include it
// would be private to this file and the command could not link to it. The three forms mirror the
// operand counts ParseArguments accepts.
const char* const kUsage =
    "usage: tessary-cli [OPTION]... INPUT OUTPUT MATRIX [COMMENT_LINES]\n"
    "   or: tessary-cli [OPTION]... --threshold=T INPUT OUTPUT\n"
    "   or: tessary-cli [OPTION]... --diffuse=KERNEL INPUT OUTPUT\n";
// Made when asked for, not at start-up: a shortage then is the run's to report.
std::string HelpText() {
    // The literal is broken around to_string so that the default shown follows kDefaultWriteBlock:
    // 256 * 1024 appears as 262144. The command puts kUsage in front, so the usage lines are not
    // repeated here.
    return
        "Dithers a picture with a threshold matrix into a two-level picture.\n"
        "\n"
        "  INPUT          the picture to read (netpbm P1-P7, PNG, JPEG, recognised by\n"
        "                 content), or - for standard input\n"
        "  OUTPUT         the picture to write, or - for standard output; .pbm, .pgm,\n"
        "                 .png and .pam name their formats, any other name is PPM\n"
        "  MATRIX         the threshold matrix file, or - for standard input, or the\n"
        "                 name of a bundled one (a file of that name here comes first):\n"
        "                 bayer2, bayer4, bayer8, bayer16, blue16, blue64, cluster4,\n"
        "                 cluster8, cluster8-45, line4, threshold; or a matrix named by\n"
        "                 its making, as tessary-matrix takes it: blue:128, cluster:8,angle=45,\n"
        "                 screen:lpi=45,dpi=600,angle=22.5, threshold:level=40%\n"
        "  COMMENT_LINES  how many comment lines follow a plain PPM picture's first line,\n"
        "                 or auto (the default): the '#' lines after its first line\n"
        "\n"
        "  --format=FORMAT  ppm, pgm, pbm, png or pam, whatever OUTPUT's name\n"
        "  --plain        plain PBM (P1) instead of raw (P4)\n"
        "  --gray=RULE    luma (colour pictures' default) or first: a pixel's first sample\n"
        "                 (the default for plain PPM pictures)\n"
        "  --background=COLOUR\n"
        "                 white (the default) or black: what transparency is flattened onto\n"
        "  --linear       compare in linear light (the sRGB curve decoded first)\n"
        "  --levels=N     N grey levels, 2 (the default) to 256, evenly spaced (in light\n"
        "                 with --linear): each grey is the upper of the two around it\n"
        "                 on the share of cells its place between them passes\n"
        "  --invert       dither the picture's negative\n"
        "  --threshold=T  one threshold everywhere instead of a MATRIX (which is then\n"
        "                 not given): a grey 0 to 255, or a share such as 40%; white\n"
        "                 is what lies above it\n"
        "  --diffuse=KERNEL  error diffusion instead of a MATRIX (which is then not\n"
        "                 given): floyd-steinberg, atkinson, jarvis-judice-ninke, stucki,\n"
        "                 burkes, sierra, two-row-sierra or sierra-lite\n"
        "  --palette=PALETTE ordered dithering to a palette: a name (bw, grey4, grey16, cga,\n"
        "                 gameboy, rgb8, epaper6), a list of colours ('#000,#fff,#f00',\n"
        "                 or r,g,b;r,g,b) or a GIMP palette file (.gpl)\n"
        "  --no-serpentine  diffuse every row from the left (by default every other\n"
        "                 row runs from the right)\n"
        "  --dpi=N        the resolution a PNG OUTPUT records, 1 to 1000000 dots an inch\n"
        "                 (by default the input's own, where it records one)\n"
        "  --strict       any warning fails the run before OUTPUT is touched\n"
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
        "A plain PPM picture written as plain PPM takes the classic run, its header\n"
        "copied: a header that is not plain PPM, a comment count that does not fit, a\n"
        "maxval other than 255 and a colour picture are warned about on standard error,\n"
        "as is a netpbm file holding more than one picture. A run over about a megapixel\n"
        "shows its progress when standard error is a terminal.\n"
        "Exit status: 0 on success, 1 when the run fails, 2 for wrong usage.\n";
}

namespace {

constexpr std::size_t kMaxWriteBlock = 64 * 1024 * 1024;

// from_chars takes no leading space or plus sign and stops at the first character that is no
// digit, so the end must be compared too: "4096k" parses as 4096 with 'k' left over and is
// refused. Empty or overflowing text sets the error. Both limits, 128 and 67108864, are accepted.
std::size_t WriteBlock(const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 128 || value > kMaxWriteBlock) {
        throw UsageError("--write-block needs a number of bytes from 128 to " + std::to_string(kMaxWriteBlock) +
                         ", not '" + text + "'");
    }
    return value;
}

// Matches what follows the first '=' against the choices, by exact case. The names gathered along
// the way are used only when nothing matched, so the refusal then lists every choice. The caller
// must have checked that the argument holds a '='.
template <class Value>
Value Choice(const std::string& argument, std::initializer_list<std::pair<const char*, Value>> choices) {
    const std::string name = argument.substr(0, argument.find('='));
    const std::string value = argument.substr(argument.find('=') + 1);
    std::string names;
    for (const auto& [text, choice] : choices) {
        if (value == text) return choice;
        names += names.empty() ? text : std::string(", ") + text;
    }
    throw UsageError(name + " is one of " + names + ", not '" + value + "'");
}

// Only the path's side is lowered, so the extension must be given in lower case with its dot:
// "out.JPG" has the tail ".JPG" and matches ".jpg". A path that is nothing but the extension does
// not count as having one.
bool HasExtension(const std::string& path, std::string_view extension) {
    if (path.size() <= extension.size()) return false;
    const std::string_view tail = std::string_view(path).substr(path.size() - extension.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != extension[i]) return false;
    }
    return true;
}

// "-" alone is a standard stream and "-1" a comment count; other dashes are options.
bool LooksLikeOption(const std::string& argument) {
    // The size test comes first, so an empty argument is an operand here and is not indexed. "-h"
    // and "--" count as options, "-1" and "-5.ppm" as operands.
    return argument.size() > 1 && argument[0] == '-' && !std::isdigit(static_cast<unsigned char>(argument[1]));
}

// The type is signed, so "-3" parses and is turned away by the range test, while "4.5" leaves ".5"
// unread and fails on the end test.
int Levels(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 2 || value > 256) {
        throw UsageError("--levels needs a number of levels from 2 to 256, not '" + text + "'");
    }
    return value;
}

RowRunSettings::Threshold Threshold(const std::string& text) {
    if (const std::optional<RowRunSettings::Threshold> threshold = ThresholdAt(text)) return *threshold;
    throw UsageError("--threshold needs a grey from 0 to 255 or a share from 0% to 100% (37.5%, say), not '" + text +
                     "'");
}

constexpr std::uint32_t kMaxDpi = 1000000;

}  // namespace

namespace {

// How the reason ends for a name that is no file: none at all, or none that can be found.
std::string NoneOfThem(std::string_view given, std::string_view notFound, const char* none) {
    // Without a system reason the name is merely unknown: "'x' is neither". With one, a file was
    // looked for, and the reason goes in brackets.
    if (notFound.empty()) return "'" + std::string(given) + "' is " + none;
    return "no file '" + std::string(given) + "' is found (" + std::string(notFound) + ")";
}

}  // namespace

// Shares its signature with UnknownKernel because the command passes either one as a function
// pointer to its small-file reader; change both together.
std::string UnknownPalette(std::string_view given, std::string_view notFound) {
    std::string names;
    for (const std::string_view known : BundledPaletteNames()) names += (names.empty() ? "" : ", ") + std::string(known);
    return "--palette takes a palette's name (" + names + "), a list of colours ('#000,#fff,#f00') or a .gpl file; " +
           NoneOfThem(given, notFound, "none of them");
}

// Returns the reason rather than throwing, since the command also calls it outside the parser and
// reports the reason itself. Two levels is the default, so an explicit --levels=2 beside a palette
// cannot be told from none and passes.
std::optional<std::string> PaletteMisfit(const Arguments& arguments) {
    if (!arguments.palette) return std::nullopt;
    if (arguments.levels != 2) return "--palette and --levels each give the colours: give one";
    const picture::OutputFormat format = OutputFormatOf(arguments);
    const Palette& palette = *arguments.palette;
    // The whole list is compared in order: exactly two colours, black and then white.
    if (format == picture::OutputFormat::Pbm &&
        palette.colours != std::vector<PaletteColour>{{0, 0, 0}, {255, 255, 255}}) {
        return "PBM holds black and white only: this palette needs OUTPUT .png or .ppm";
    }
    if (format == picture::OutputFormat::Pgm && !palette.Grey()) {
        return "PGM holds greys only: a palette of colours needs OUTPUT .png or .ppm";
    }
    return std::nullopt;
}

std::string UnknownKernel(std::string_view name, std::string_view notFound) {
    std::string names;
    for (const std::string_view known : KernelNames()) names += (names.empty() ? "" : ", ") + std::string(known);
    return "--diffuse takes one of " + names + ", or a kernel file; " + NoneOfThem(name, notFound, "neither");
}

namespace {

// Zero is refused along with negative numbers: for an unsigned type from_chars does not accept a
// minus sign at all.
std::uint32_t Dpi(const std::string& text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxDpi) {
        throw UsageError("--dpi needs a whole number of dots an inch from 1 to " + std::to_string(kMaxDpi) + ", not '" +
                         text + "'");
    }
    return value;
}

}  // namespace

// Options may stand before, between or after the operands, because operands are only collected in
// the loop and given their meaning afterwards. Checks that depend on several options also wait
// until then, so the order in which options are typed does not matter to them.
Arguments ParseArguments(const std::vector<std::string>& arguments) {
    Arguments parsed;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // An option's value, after '=' or as the next argument.
        const auto value = [&](std::string_view name) {
            if (argument.size() > name.size()) return argument.substr(name.size() + 1);
            if (index + 1 >= arguments.size()) throw UsageError(std::string(name) + " needs a value");
            // Moving the index on makes the loop skip the value: for "--levels 4 in.pgm" it goes
            // from 0 to 1 here and the loop continues at 2. The next argument is taken even if it
            // looks like an option. `argument` still refers to the option itself.
            return arguments[++index];
        };
        const auto takes = [&](std::string_view name) {
            // The character after the name must be '=', so "--levels4" is not taken as --levels
            // and ends as an unknown option. Indexing is in range: an argument that starts with
            // the name but differs from it is longer.
            return !optionsEnded && (argument == name || (argument.starts_with(name) && argument[name.size()] == '='));
        };
        if (optionsEnded || !LooksLikeOption(argument)) {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            parsed.action = Arguments::Action::Help;
        } else if (argument == "--version") {
            // Help wins over version in either order: --help sets the action whatever it was, and
            // this leaves an earlier Help alone.
            if (parsed.action == Arguments::Action::Run) parsed.action = Arguments::Action::Version;
        } else if (argument == "-q" || argument == "--quiet") {
            parsed.quiet = true;
        } else if (argument.starts_with("--format=")) {
            using picture::OutputFormat;
            // Options tested with a trailing '=' take their value only in that form; those tested
            // through `takes` also accept it as the next argument.
            parsed.format = Choice<OutputFormat>(argument, {{"ppm", OutputFormat::Ppm}, {"pgm", OutputFormat::Pgm},
                                                            {"pbm", OutputFormat::Pbm}, {"png", OutputFormat::Png},
                                                            {"pam", OutputFormat::Pam}});
        } else if (argument == "--plain") {
            parsed.plain = true;
        } else if (argument.starts_with("--gray=")) {
            using Grey = picture::DecodeOptions::Grey;
            parsed.grey = Choice<Grey>(argument, {{"luma", Grey::Luma}, {"first", Grey::First}});
        } else if (argument.starts_with("--background=")) {
            parsed.blackBackground = Choice<bool>(argument, {{"white", false}, {"black", true}});
        } else if (argument == "--linear") {
            parsed.linear = true;
        } else if (takes("--levels")) {
            parsed.levels = Levels(value("--levels"));
        } else if (argument == "--invert") {
            parsed.invert = true;
        } else if (takes("--threshold")) {
            parsed.threshold = Threshold(value("--threshold"));
        } else if (takes("--diffuse")) {
            // A kernel's name, or else a kernel file's, read before the run.
            const std::string name = value("--diffuse");
            parsed.diffusion = KernelNamed(name);
            if (!parsed.diffusion) {
                if (name.empty() || name == "-") throw UsageError(UnknownKernel(name));
                parsed.kernelFile = name;
                // The empty kernel marks the run as error diffusion, so the checks below ask for
                // no MATRIX. The command must replace it with the parsed file before the run.
                parsed.diffusion = DiffusionKernel{};
            }
        } else if (takes("--palette")) {
            // A palette's name or a list of colours; anything else names a .gpl
            // file, read before the run.
            const std::string given = value("--palette");
            parsed.palette = BundledPalette(given);
            if (!parsed.palette) {
                // A leading '#' or digit decides for a list, as in "0,0,0;255,255,255", after the
                // bundled names have been tried. A file whose name starts with a digit can be
                // given as "./4.gpl".
                const bool list = !given.empty() && (given[0] == '#' || std::isdigit(static_cast<unsigned char>(given[0])));
                if (list) {
                    try {
                        parsed.palette = ParseColourList(given);
                    } catch (const EPaletteError& error) {
                        // The command catches only UsageError around the parser, so the palette's
                        // own error is turned into one to end with exit status 2.
                        throw UsageError("--palette: " + error.Message());
                    }
                } else if (given.empty() || given == "-") {
                    throw UsageError(UnknownPalette(given));
                } else {
                    parsed.paletteFile = given;
                    parsed.palette = Palette{};
                }
            }
        } else if (argument == "--no-serpentine") {
            parsed.serpentine = false;
        } else if (argument.starts_with("--dpi=")) {
            parsed.dpi = Dpi(argument.substr(argument.find('=') + 1));
        } else if (argument == "--strict") {
            parsed.strict = true;
        } else if (argument.starts_with("--write-block=")) {
            parsed.writeBlock = WriteBlock(argument.substr(argument.find('=') + 1));
        } else {
            throw UsageError("unknown option '" + argument + "'");
        }
    }
    // Help and version need no operands, so they leave before the counts are checked. An unknown
    // option or bad value in the loop has already been refused, even beside --help.
    if (parsed.action != Arguments::Action::Run) return parsed;

    if (parsed.threshold && parsed.diffusion) throw UsageError("--threshold and --diffuse each take the place of a MATRIX: give one");
    if (parsed.threshold || parsed.diffusion) {
        // A run by one threshold or by error diffusion has no matrix, and is
        // never the classic run.
        const char* option = parsed.threshold ? "--threshold" : "--diffuse";
        if (operands.size() < 2) throw UsageError("INPUT and OUTPUT are needed");
        if (operands.size() > 2) {
            throw UsageError(std::string("with ") + option + " no MATRIX is given: '" + operands[2] +
                             "' is one argument too many");
        }
    } else {
        if (operands.size() < 3) throw UsageError("INPUT, OUTPUT and MATRIX are needed");
        // With five or more operands the message names the fifth, the first that has no place.
        if (operands.size() > 4) throw UsageError("too many arguments: '" + operands[4] + "' and after");
    }
    parsed.input = operands[0];
    parsed.output = operands[1];
    const bool matrixGiven = !parsed.threshold && !parsed.diffusion;
    if (matrixGiven) parsed.matrix = operands[2];
    for (const std::string* path : {&parsed.input, &parsed.output, &parsed.matrix}) {
        // An empty name must not get through: the command hands "-" to the run as the empty name,
        // so an empty path would be taken for a standard stream. The matrix may be empty only when
        // a threshold or kernel replaces it.
        if (path->empty() && (path != &parsed.matrix || matrixGiven)) throw UsageError("an empty path names no file");
    }
    // A palette from a file is still the empty placeholder here, so judging it now would be
    // meaningless; the command asks once the file is parsed.
    if (parsed.palette && parsed.paletteFile.empty()) {
        if (const auto misfit = PaletteMisfit(parsed)) throw UsageError(*misfit);
    }
    if (!picture::HoldsLevels(OutputFormatOf(parsed), parsed.levels)) {
        throw UsageError("PBM holds two levels only; --levels=" + std::to_string(parsed.levels) +
                         " needs OUTPUT .pgm, .png or .ppm");
    }
    if (parsed.input == "-" && parsed.matrix == "-") {
        throw UsageError("INPUT and MATRIX cannot both be standard input");
    }
    // Four operands can only occur with a matrix, since the other runs were refused above two.
    if (operands.size() == 4) {
        // Set for "auto" as well, which leaves commentLines empty. The command needs the
        // difference: where a classic run's input cannot be looked at beforehand, a typed auto is
        // refused, while an omitted count becomes "1".
        parsed.commentLinesGiven = true;
        if (operands[3] != "auto") {
            try {
                // The number is dropped and the text kept, because the run takes the count as
                // text. The command later converts it again without catching a conversion error,
                // so a bad count has to be stopped here.
                TextToInteger(operands[3]);  // the run's own conversion, before any file is opened
            } catch (const Exception& error) {
                throw UsageError("COMMENT_LINES: " + error.Message());
            }
            parsed.commentLines = operands[3];
        }
    }
    return parsed;
}

// An explicit --format comes first, so it also decides what goes to standard output; without it
// "-" has no extension to judge by and gets PPM.
picture::OutputFormat OutputFormatOf(const Arguments& arguments) {
    if (arguments.format) return *arguments.format;
    if (arguments.output == "-") return picture::OutputFormat::Ppm;
    return picture::OutputFormatForName(arguments.output);
}

// An explicit --format silences this, since the name then no longer decides the format. The
// command turns the answer into a warning, which stops the run under --strict. Extensions added to
// the table must be in lower case for HasExtension to match them.
std::optional<std::string> UnwrittenFormatNamed(const Arguments& arguments) {
    if (arguments.format || arguments.output == "-") return std::nullopt;
    static const std::pair<const char*, const char*> kNamed[] = {
        {".jpg", "JPEG"}, {".jpeg", "JPEG"}, {".jpe", "JPEG"}, {".gif", "GIF"},   {".tif", "TIFF"},
        {".tiff", "TIFF"}, {".webp", "WebP"}, {".bmp", "BMP"},  {".avif", "AVIF"}, {".heic", "HEIF"},
        {".jxl", "JPEG XL"},
    };
    for (const auto& [extension, name] : kNamed) {
        if (HasExtension(arguments.output, extension)) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace tessary::cli
