#include "engine/palette.h"

#include <algorithm>
#include <span>
#include <string>

#include "textio/conversions.h"

namespace tessary {
namespace {

// Each colour as 0xRRGGBB, the way its source writes it.

// Black and white: the two inks of a one-bit picture.
constexpr std::uint32_t kBlackAndWhite[] = {0x000000, 0xFFFFFF};
// Four evenly spaced greys: 2-bit grey e-paper, and 2-bit PNG grey widened to 8 bits.
constexpr std::uint32_t kGrey4[] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
// Sixteen evenly spaced greys, 17 apart: 4-bit grey panels, and 4-bit PNG grey widened to 8 bits.
constexpr std::uint32_t kGrey16[] = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777,
                                     0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC, 0xDDDDDD, 0xEEEEEE, 0xFFFFFF};
// The IBM CGA's 16 RGBI text colours in their numbered order, colour 6 brown (AA5500) rather than the dark
// yellow the plain RGBI rule gives, as IBM's own colour monitor showed it.
constexpr std::uint32_t kCga[] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                  0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// The four greens commonly used for the original Game Boy's screen, darkest first.
constexpr std::uint32_t kGameBoy[] = {0x0F380F, 0x306230, 0x8BAC0F, 0x9BBC0F};
// The 8 corners of the RGB cube: each of red, green and blue fully off or fully on.
constexpr std::uint32_t kRgb8[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
// The inks of six-colour e-paper panels as pure colours: black, white, red, yellow, blue and green.
constexpr std::uint32_t kEpaper6[] = {0x000000, 0xFFFFFF, 0xFF0000, 0xFFFF00, 0x0000FF, 0x00FF00};

struct BundledEntry {
    std::string_view name;
    std::span<const std::uint32_t> colours;
};

constexpr BundledEntry kBundled[] = {
    {"bw", kBlackAndWhite}, {"grey4", kGrey4}, {"grey16", kGrey16},   {"cga", kCga},
    {"gameboy", kGameBoy},  {"rgb8", kRgb8},   {"epaper6", kEpaper6},
};

constexpr std::size_t kMinPaletteColours = 2;

constexpr const char* kColourForms = "give #rgb, #rrggbb or r,g,b with each of r, g and b from 0 to 255";
constexpr const char* kColourLineForm = "a colour line gives red, green and blue, then a name if you like";

bool IsBlank(char c) { return IsSpace(c); }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A word for a message, cut short so that a pasted page does not fill the log; never inside a UTF-8 character.
Bytes Shown(std::string_view word) {
    constexpr std::size_t kMostShown = 24;
    if (word.size() <= kMostShown) return Bytes(word);
    std::size_t cut = kMostShown;
    while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
    return Bytes(word.substr(0, cut));
}

// A whole number from 0 to 255 in decimal digits, nothing else.
std::optional<std::uint8_t> Component(std::string_view word) {
    if (word.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<unsigned> HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// '#rgb' (each digit doubled, as CSS reads it) or '#rrggbb'.
std::optional<PaletteColour> HexColour(std::string_view word) {
    if (word.size() != 4 && word.size() != 7) return std::nullopt;
    if (word[0] != '#') return std::nullopt;
    unsigned digits[6];
    const std::size_t count = word.size() - 1;
    for (std::size_t k = 0; k < count; ++k) {
        const std::optional<unsigned> digit = HexDigit(word[k + 1]);
        if (!digit) return std::nullopt;
        digits[k] = *digit;
    }
    const auto Channel = [&](std::size_t k) {
        return static_cast<std::uint8_t>(count == 3 ? digits[k] * 17 : digits[2 * k] * 16 + digits[2 * k + 1]);
    };
    return PaletteColour{Channel(0), Channel(1), Channel(2)};
}

[[noreturn]] void NotAColour(std::string_view item) {
    throw EPaletteError("'" + Shown(item) + "' is not a colour: " + kColourForms);
}

void CheckCount(const Palette& palette) {
    if (palette.colours.size() < kMinPaletteColours || palette.colours.size() > kMaxPaletteColours) {
        throw EPaletteError("a palette needs " + std::to_string(kMinPaletteColours) + " to " +
                            std::to_string(kMaxPaletteColours) + " colours; this one has " +
                            std::to_string(palette.colours.size()));
    }
}

// The items of a colour list: split at ';' and at blanks, except that blanks next to a comma belong to the item,
// so "0, 0, 0" is one triple and "#000, #fff" one run of hex colours.
std::vector<std::string_view> ListItems(std::string_view given) {
    std::vector<std::string_view> items;
    std::size_t at = 0;
    for (;;) {
        while (at < given.size() && (IsBlank(given[at]) || given[at] == ';')) ++at;
        if (at == given.size()) return items;
        const std::size_t start = at;
        std::size_t end = at;  // past the item's last byte that is not a blank
        while (at < given.size() && given[at] != ';') {
            if (IsBlank(given[at])) {
                std::size_t next = at;
                while (next < given.size() && IsBlank(given[next])) ++next;
                if (given[end - 1] != ',' && (next == given.size() || given[next] != ',')) break;
                at = next;
                continue;
            }
            end = ++at;
        }
        items.push_back(given.substr(start, end - start));
    }
}

// The parts of an item between its commas, blanks around them dropped.
std::vector<std::string_view> CommaParts(std::string_view item) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = item.find(',');
        parts.push_back(Trimmed(item.substr(0, comma)));
        if (comma == std::string_view::npos) return parts;
        item.remove_prefix(comma + 1);
    }
}

// The lines of a file one at a time, with their numbers; CR LF, CR and LF each end one.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool Next(std::string_view& line) {
        if (at_ == text_.size()) return false;
        const std::size_t end = std::min(text_.find_first_of("\r\n", at_), text_.size());
        line = text_.substr(at_, end - at_);
        at_ = end + (text_.compare(end, 2, "\r\n") == 0 ? 2 : end < text_.size() ? 1 : 0);
        ++number_;
        return true;
    }

    // The number of the line Next gave last, from 1.
    int Number() const noexcept { return number_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    int number_ = 0;
};

// A .gpl colour line, blanks at its ends already dropped: red, green and blue, then whatever name it gives.
PaletteColour GimpColour(std::string_view line, int number) {
    const std::string where = "line " + std::to_string(number) + ": ";
    std::uint8_t rgb[3];
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) ++at;
        const std::string_view word = line.substr(start, at - start);
        if (word.empty()) {
            throw EPaletteError(where + "the line ends after " + std::to_string(k) +
                                (k == 1 ? " number: " : " numbers: ") + kColourLineForm);
        }
        const std::optional<std::uint8_t> value = Component(word);
        if (!value) {
            throw EPaletteError(where + "'" + Shown(word) + "' is not a number from 0 to 255: " + kColourLineForm);
        }
        rgb[k] = *value;
    }
    return {rgb[0], rgb[1], rgb[2]};
}

}  // namespace

bool Palette::Grey() const noexcept {
    return std::all_of(colours.begin(), colours.end(),
                       [](const PaletteColour& colour) { return colour.r == colour.g && colour.g == colour.b; });
}

std::optional<Palette> BundledPalette(std::string_view name) {
    for (const BundledEntry& entry : kBundled) {
        if (name != entry.name) continue;
        Palette palette{Bytes(entry.name), {}};
        for (const std::uint32_t rgb : entry.colours) {
            palette.colours.push_back({static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                       static_cast<std::uint8_t>(rgb)});
        }
        return palette;
    }
    return std::nullopt;
}

std::vector<std::string_view> BundledPaletteNames() {
    std::vector<std::string_view> names;
    for (const BundledEntry& entry : kBundled) names.push_back(entry.name);
    return names;
}

Palette ParseColourList(std::string_view given) {
    Palette palette{"colours", {}};
    for (const std::string_view item : ListItems(given)) {
        const std::vector<std::string_view> parts = CommaParts(item);
        if (item.find('#') != std::string_view::npos) {
            // A run of hex colours; an empty place between commas, as a trailing comma leaves, is no colour.
            for (const std::string_view part : parts) {
                if (part.empty()) continue;
                const std::optional<PaletteColour> colour = HexColour(part);
                if (!colour) NotAColour(part);
                palette.colours.push_back(*colour);
            }
            continue;
        }
        if (parts.size() != 3) NotAColour(item);
        const std::optional<std::uint8_t> r = Component(parts[0]), g = Component(parts[1]), b = Component(parts[2]);
        if (!r || !g || !b) NotAColour(item);
        palette.colours.push_back({*r, *g, *b});
    }
    CheckCount(palette);
    return palette;
}

Palette ParseGimpPalette(std::string_view text) {
    Lines lines(text);
    std::string_view line;
    if (!lines.Next(line) || Trimmed(line) != "GIMP Palette") {
        throw EPaletteError("line 1: a GIMP palette file begins with the line 'GIMP Palette'");
    }
    Palette palette{"colours", {}};
    while (lines.Next(line)) {
        line = Trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("Name:")) {
            if (const std::string_view name = Trimmed(line.substr(5)); !name.empty()) palette.name = Bytes(name);
            continue;
        }
        // How many columns GIMP shows the colours in: nothing to a picture.
        if (line.starts_with("Columns:")) continue;
        palette.colours.push_back(GimpColour(line, lines.Number()));
    }
    CheckCount(palette);
    return palette;
}

}  // namespace tessary
