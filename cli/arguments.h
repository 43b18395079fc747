// The command line of tessary-cli, checked whole before any file is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/palette.h"
#include "engine/row_run.h"
#include "picture/picture.h"

namespace tessary::cli {

inline constexpr std::size_t kDefaultWriteBlock = 256 * 1024;

struct Arguments {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    // "-" names a standard stream.
    std::string input, output, matrix;
    // The matrix file's text when MATRIX names a matrix by its making (blue:128).
    std::optional<std::string> matrixText;
    // The count as typed, already known to be valid; none for auto.
    std::optional<std::string> commentLines;
    bool commentLinesGiven = false;
    // The picture options: none of them changes a plain P3 run to plain PPM.
    std::optional<picture::OutputFormat> format;
    bool plain = false;
    std::optional<picture::DecodeOptions::Grey> grey;
    bool blackBackground = false;
    bool linear = false;
    std::optional<std::uint32_t> dpi;  // what a PNG records instead of the input's resolution
    int levels = 2;
    bool invert = false;
    std::optional<RowRunSettings::Threshold> threshold;  // one for every pixel, and no MATRIX
    std::optional<DiffusionKernel> diffusion;             // error diffusion, and no MATRIX
    std::string kernelFile;                               // its kernel from this file, read before the run
    std::optional<Palette> palette;                       // ordered dithering to these colours
    std::string paletteFile;                              // a palette from this .gpl file, read before the run
    bool serpentine = true;
    bool strict = false;
    bool quiet = false;
    std::size_t writeBlock = kDefaultWriteBlock;
};

// Wrong usage, with the reason.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raises UsageError; looks at no file.
// The reason a --diffuse that names no kernel and no file is wrong usage;
// `notFound`, when given, is the system's reason that no file of that name was found.
std::string UnknownKernel(std::string_view name, std::string_view notFound = {});
// The same for a --palette that is no palette's name, no list of colours and no file.
std::string UnknownPalette(std::string_view given, std::string_view notFound = {});
// What a palette that was read asks of the run: wrong usage for a format that
// cannot hold it or an option it does not go with.
std::optional<std::string> PaletteMisfit(const Arguments& arguments);

Arguments ParseArguments(const std::vector<std::string>& arguments);

// OUTPUT's format: --format, else by its extension; plain PPM for any other.
picture::OutputFormat OutputFormatOf(const Arguments& arguments);

// The format OUTPUT's extension names where tessary-cli writes another under
// that name (plain PPM): "JPEG" for out.jpg. None for --format or a format it writes.
std::optional<std::string> UnwrittenFormatNamed(const Arguments& arguments);

extern const char* const kUsage;
std::string HelpText();

}  // namespace tessary::cli
