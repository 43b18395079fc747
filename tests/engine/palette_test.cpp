// Palettes: the bundled ones, colour lists and GIMP palette files, read and refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/palette.h"

namespace tessary {
namespace {

using Colours = std::vector<PaletteColour>;

// The message a text is refused with, or what it read as when it was not.
template <typename Parse>
std::string Refusal(Parse parse, const std::string& text) {
    try {
        const Palette palette = parse(text);
        return "read as " + std::to_string(palette.colours.size()) + " colours";
    } catch (const EPaletteError& error) {
        return error.Message();
    }
}

// n colours, each different, as a colour list and as the lines of a .gpl file.
std::string ColourList(int n) {
    std::string list;
    for (int k = 0; k < n; ++k) list += std::to_string(k % 256) + "," + std::to_string(k / 256) + ",0 ";
    return list;
}

std::string GimpLines(int n) {
    std::string lines;
    for (int k = 0; k < n; ++k) lines += std::to_string(k % 256) + " " + std::to_string(k / 256) + " 0\n";
    return lines;
}

TEST(PaletteColourListTest, GoodListsGiveTheirColours) {
    const PaletteColour black{0, 0, 0}, white{255, 255, 255};
    const std::pair<const char*, Colours> good[] = {
        {"#000,#fff,#f00", {black, white, {255, 0, 0}}},
        // Each digit of the short form doubled; both cases; blanks, commas and ';' as separators.
        {"#1aF #12aBcD", {{0x11, 0xAA, 0xFF}, {0x12, 0xAB, 0xCD}}},
        {"0,0,0;255,255,255", {black, white}},
        {"0,0,0 1,2,3\t4,5,6\n7,8,9", {black, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        // Blanks next to a comma belong to the item; blanks and separators at the ends count for nothing.
        {"  0, 0, 0 ;  255 ,255,  255 ; ", {black, white}},
        {"#000 , #fff,", {black, white}},
        {"#000,,#fff;;", {black, white}},
        // Hex and triples mixed; numbers with leading zeros; duplicates kept in their order.
        {"#fff;010,020,255 #fff", {white, {10, 20, 255}, white}},
    };
    for (const auto& [list, colours] : good) {
        SCOPED_TRACE(list);
        const Palette palette = ParseColourList(list);
        EXPECT_EQ(palette.colours, colours);
        EXPECT_EQ(palette.name, "colours");
    }
}

TEST(PaletteColourListTest, BadListsNameTheWrongItem) {
    const std::string forms = ": give #rgb, #rrggbb or r,g,b with each of r, g and b from 0 to 255";
    const std::pair<std::string, std::string> bad[] = {
        {"#000,#12", "'#12' is not a colour" + forms},
        {"#000 #1234", "'#1234' is not a colour" + forms},
        {"#000 #12345g", "'#12345g' is not a colour" + forms},
        {"#000,#", "'#' is not a colour" + forms},
        {"#000 fff", "'fff' is not a colour" + forms},
        {"#000,0,0,0", "'0' is not a colour" + forms},
        {"0,0,0;0,0,256", "'0,0,256' is not a colour" + forms},
        {"0,0,0;0,0,1000000000000", "'0,0,1000000000000' is not a colour" + forms},
        {"0,0,0;-1,0,0", "'-1,0,0' is not a colour" + forms},
        {"0,0,0;+1,0,0", "'+1,0,0' is not a colour" + forms},
        {"0,0,0;0,0", "'0,0' is not a colour" + forms},
        {"0,0,0;0,,0", "'0,,0' is not a colour" + forms},
        {"0,0,0,255,255,255", "'0,0,0,255,255,255' is not a colour" + forms},
        // A triple between ';' is shown as written, blanks and all.
        {"#fff; 1 , 2 ,300 ;#000", "'1 , 2 ,300' is not a colour" + forms},
        // Blanks away from a comma part items, so a triple cannot be written with blanks alone.
        {"0 0 0;#fff", "'0' is not a colour" + forms},
        // A long item cut short, not inside the two bytes of 'é'.
        {"#000 #0123456789abcdef012345é789", "'#0123456789abcdef012345' is not a colour" + forms},
        {"", "a palette needs 2 to 256 colours; this one has 0"},
        {" ; \t\n", "a palette needs 2 to 256 colours; this one has 0"},
        {"#000", "a palette needs 2 to 256 colours; this one has 1"},
        {ColourList(257), "a palette needs 2 to 256 colours; this one has 257"},
    };
    for (const auto& [list, message] : bad) {
        SCOPED_TRACE(list.substr(0, 40));
        EXPECT_EQ(Refusal(ParseColourList, list), message);
    }
    EXPECT_EQ(ParseColourList("#000,#000").colours.size(), 2u);
    EXPECT_EQ(ParseColourList(ColourList(256)).colours.size(), 256u);
}

TEST(PaletteBundledTest, EachNameGivesItsColours) {
    struct Expected {
        const char* name;
        std::size_t count;
        PaletteColour first, last;
        bool grey;
    };
    const Expected expected[] = {
        {"bw", 2, {0, 0, 0}, {255, 255, 255}, true},
        {"grey4", 4, {0, 0, 0}, {255, 255, 255}, true},
        {"grey16", 16, {0, 0, 0}, {255, 255, 255}, true},
        {"cga", 16, {0, 0, 0}, {255, 255, 255}, false},
        {"gameboy", 4, {0x0F, 0x38, 0x0F}, {0x9B, 0xBC, 0x0F}, false},
        {"rgb8", 8, {0, 0, 0}, {255, 255, 255}, false},
        {"epaper6", 6, {0, 0, 0}, {0, 255, 0}, false},
    };
    std::vector<std::string_view> names;
    for (const Expected& palette : expected) names.emplace_back(palette.name);
    EXPECT_EQ(BundledPaletteNames(), names);
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.name);
        const std::optional<Palette> palette = BundledPalette(want.name);
        ASSERT_TRUE(palette);
        EXPECT_EQ(palette->name, want.name);
        ASSERT_EQ(palette->colours.size(), want.count);
        EXPECT_EQ(palette->colours.front(), want.first);
        EXPECT_EQ(palette->colours.back(), want.last);
        EXPECT_EQ(palette->Grey(), want.grey);
    }
    // The greys evenly spaced, and CGA's brown where its dark yellow would be.
    const Colours grey4 = BundledPalette("grey4")->colours, grey16 = BundledPalette("grey16")->colours;
    EXPECT_EQ(grey4[1], (PaletteColour{85, 85, 85}));
    EXPECT_EQ(grey4[2], (PaletteColour{170, 170, 170}));
    for (std::size_t k = 0; k < grey16.size(); ++k) EXPECT_EQ(grey16[k].r, 17 * k) << k;
    EXPECT_EQ(BundledPalette("cga")->colours[6], (PaletteColour{0xAA, 0x55, 0x00}));
    EXPECT_FALSE(BundledPalette("BW"));
    EXPECT_FALSE(BundledPalette("grey"));
    EXPECT_FALSE(BundledPalette(""));
}

TEST(PaletteGreyTest, OneChannelOffMakesItColour) {
    EXPECT_TRUE(ParseColourList("0,0,0 7,7,7").Grey());
    EXPECT_FALSE(ParseColourList("0,0,0 7,7,8").Grey());
    EXPECT_FALSE(ParseColourList("0,0,0 8,7,7").Grey());
    EXPECT_FALSE(ParseColourList("0,0,0 7,8,7").Grey());
}

TEST(PaletteGimpTest, AGoodFileReadsAsItsLinesSay) {
    const std::string file =
        "GIMP Palette\r\n"
        "Name: Sunset  \r\n"
        "Columns: 4\r\n"
        "# by hand\r\n"
        "\r\n"
        "  0   0   0\tBlack\r\n"
        "255 128   7 Deep orange\r\n"
        "   \t\r\n"
        "#   a comment between colours\r\n"
        " 18  52  86\r\n"
        "255 255 255";
    const Colours colours = {{0, 0, 0}, {255, 128, 7}, {18, 52, 86}, {255, 255, 255}};
    const Palette palette = ParseGimpPalette(file);
    EXPECT_EQ(palette.name, "Sunset");
    EXPECT_EQ(palette.colours, colours);
    // Lone CR or LF line ends read the same; without a Name: the palette is "colours".
    const Palette lf = ParseGimpPalette("GIMP Palette\n0 0 0\n\n255 255 255 White\n");
    const Palette cr = ParseGimpPalette("GIMP Palette\r0 0 0\r\r255 255 255 White\r");
    EXPECT_EQ(lf.colours, (Colours{{0, 0, 0}, {255, 255, 255}}));
    EXPECT_EQ(cr.colours, lf.colours);
    EXPECT_EQ(lf.name, "colours");
    EXPECT_EQ(ParseGimpPalette("GIMP Palette\nName:\n0 0 0\n1 1 1\n").name, "colours");
    EXPECT_EQ(ParseGimpPalette("GIMP Palette\n" + GimpLines(256)).colours.size(), 256u);
}

TEST(PaletteGimpTest, ABadFileIsRefusedWithItsLine) {
    const std::string form = ": a colour line gives red, green and blue, then a name if you like";
    const std::string notGimp = "line 1: a GIMP palette file begins with the line 'GIMP Palette'";
    const std::pair<std::string, std::string> bad[] = {
        {"", notGimp},
        {"JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 255 255\r\n", notGimp},
        {"GIMP Palette extra\n0 0 0\n1 1 1\n", notGimp},
        {"gimp palette\n0 0 0\n1 1 1\n", notGimp},
        {"GIMP Palette\nName: x\n0 0 0\n0 256 0\n", "line 4: '256' is not a number from 0 to 255" + form},
        {"GIMP Palette\n0 0 0\n0 0\n", "line 3: the line ends after 2 numbers" + form},
        {"GIMP Palette\n0 0 0\n7 Black\n", "line 3: 'Black' is not a number from 0 to 255" + form},
        {"GIMP Palette\n0 0 0\n7\n", "line 3: the line ends after 1 number" + form},
        {"GIMP Palette\n0 0 0\n0,0,0\n", "line 3: '0,0,0' is not a number from 0 to 255" + form},
        {"GIMP Palette\n0 0 0\n0 -1 0\n", "line 3: '-1' is not a number from 0 to 255" + form},
        {"GIMP Palette\n0 0 0\n0 0 0Black\n", "line 3: '0Black' is not a number from 0 to 255" + form},
        {"GIMP Palette\n0 0 0\nColumns 4\n", "line 3: 'Columns' is not a number from 0 to 255" + form},
        // A CR LF ends one line, not two; a lone CR ends one too.
        {"GIMP Palette\r\n\r\n# c\r\n0 0 0\r\n256 0 0\r\n", "line 5: '256' is not a number from 0 to 255" + form},
        {"GIMP Palette\r\r# c\r0 0 0\r256 0 0\r", "line 5: '256' is not a number from 0 to 255" + form},
        {"GIMP Palette\nName: Empty\nColumns: 0\n# none\n\n", "a palette needs 2 to 256 colours; this one has 0"},
        {"GIMP Palette\n0 0 0 Black\n", "a palette needs 2 to 256 colours; this one has 1"},
        {"GIMP Palette\n" + GimpLines(257), "a palette needs 2 to 256 colours; this one has 257"},
    };
    for (const auto& [text, message] : bad) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(Refusal(ParseGimpPalette, text), message);
    }
}

}  // namespace
}  // namespace tessary
