// The palette readers on any bytes, a list of colours (first byte 'L') or a GIMP
// palette file: a palette read holds 2 to 256 colours and reads the same again
// when written back as a list; anything else is refused with the readers' error.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/palette.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessary;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    Palette palette;
    try {
        palette = data[0] == 'L' ? ParseColourList(text) : ParseGimpPalette(text);
    } catch (const EPaletteError&) {
        return 0;
    }
    fuzz::Require(palette.colours.size() >= 2 && palette.colours.size() <= kMaxPaletteColours, "a palette of another size");
    std::string list;
    for (const PaletteColour& colour : palette.colours) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", colour.r, colour.g, colour.b);
        list += (list.empty() ? "" : ",") + std::string(hex);
    }
    fuzz::Require(ParseColourList(list).colours == palette.colours, "a palette that does not read back as a list");
    return 0;
}
