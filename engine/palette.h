// Colour palettes: the ones that come with the program, a list of colours given
// on the command line, and GIMP palette files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "textio/errors.h"

namespace tessary {

struct PaletteColour {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const PaletteColour&) const = default;
};

struct Palette {
    Bytes name;                          // for the log: the bundled name, the .gpl Name:, or "colours"
    std::vector<PaletteColour> colours;  // 2 to 256, in the order given
    bool Grey() const noexcept;          // every colour has r == g == b
};

// A palette that cannot be read as one, with the reason.
class EPaletteError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr std::size_t kMaxPaletteColours = 256;

// The palettes that come with the program, by name; and their names in order.
std::optional<Palette> BundledPalette(std::string_view name);
std::vector<std::string_view> BundledPaletteNames();

// A list of colours: '#rgb' or '#rrggbb' (hex digits, either case) separated by commas or blanks,
// or 'r,g,b' triples of 0-255 separated by ';' or blanks: "#000,#fff,#f00", "0,0,0;255,255,255",
// "#000 #fff". Raises EPaletteError naming the item that is wrong.
Palette ParseColourList(std::string_view given);

// A GIMP palette file (.gpl): first line "GIMP Palette", then optional "Name: ..." and "Columns: ..."
// lines, '#' comment lines and blank lines, then one colour a line: three numbers 0-255 separated by
// blanks, optionally followed by a name. CR LF, CR or LF line ends. Raises EPaletteError with the
// line number ("line 4: ...") for a line that is wrong.
Palette ParseGimpPalette(std::string_view text);

}  // namespace tessary
