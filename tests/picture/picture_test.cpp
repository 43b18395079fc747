// Decoding each kind of picture into the grey grid a run compares.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "picture/grey_rule.h"
#include "picture/picture.h"
#include "tests/support/files.h"

#ifdef TESSARY_HAVE_PNG
#include <spng.h>
#endif
#ifdef TESSARY_HAVE_JPEG
#include <turbojpeg.h>
#endif

namespace tessary::picture {
namespace {

using Grey = std::vector<int>;

// Decodes small pictures made in memory and compares their greys with values worked out by hand.
// DecodeBytes takes the whole picture through Decode to 8-bit levels, while ReadAsARun puts it in
// a file and has PictureReader hand its rows to a CollectingSink, keeping 16-bit samples where the
// source has them. Netpbm bytes are written out in the cases; PNG and JPEG pictures come from the
// libraries' encoders, and their tests are built only where those libraries are. Broken pictures
// have to end in EPictureError, oversized ones in EOutOfMemory.
Grey Samples(const GreyGrid& grid) {
    return Grey(grid.Samples(), grid.Samples() + grid.PixelCount());
}

// Decodes with fresh notes and copies them out afterwards, so a flag from an earlier call does not
// linger in the caller's notes. If Decode throws, the caller's notes stay as they were.
Grey DecodeBytes(const std::string& bytes, const DecodeOptions& options = {}, DecodeNotes* notesOut = nullptr) {
    DecodeNotes notes;
    const GreyGrid grid = Decode(bytes, options, notes);
    if (notesOut) *notesOut = notes;
    return Samples(grid);
}

// Puts the high byte first, the order of raw Netpbm samples with a maxval above 255: 0x8000
// becomes the bytes 80 00. Host16 below serves the PNG encoder instead.
std::string Bytes16(std::initializer_list<unsigned> samples) {
    std::string bytes;
    for (const unsigned s : samples) bytes += {static_cast<char>(s >> 8), static_cast<char>(s & 0xff)};
    return bytes;
}

DecodeOptions With(DecodeOptions::Grey grey, bool black = false, bool linear = false) {
    DecodeOptions options;
    options.grey = grey;
    options.blackBackground = black;
    options.linear = linear;
    return options;
}

constexpr auto kLuma = DecodeOptions::Grey::Luma;
constexpr auto kFirst = DecodeOptions::Grey::First;

// The greys a run compares, read from a file row by row as a run reads them.
struct RunGreys {
    // True when the greys are 16-bit levels up to 65535, false when they are 8-bit ones up to 255.
    bool wide = false;
    Grey greys;
};

// Gathers the rows of either sample width into one vector of ints in picture order. The vector
// belongs to the caller and has to outlive the sink.
class CollectingSink : public GreyRowSink {
public:
    CollectingSink(std::int32_t width, std::int32_t height, Grey& greys) : width_(width) {
        // No unsigned sample can be -1, so a pixel the reader never delivers shows up in the
        // comparison.
        greys.assign(static_cast<std::size_t>(width) * height, -1);
        greys_ = &greys;
    }
    void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first, std::int32_t step) override {
        Put(y, greys, count, first, step);
    }
    void Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first, std::int32_t step) override {
        Put(y, greys, count, first, step);
    }

private:
    template <class G>
    void Put(std::int32_t y, const G* greys, std::int32_t count, std::int32_t first, std::int32_t step) {
        // Grey i of a call belongs to column first + i * step, so a row may come in several calls.
        // With width 3, row 1, first 0 and step 2, two greys land at 3 and 5, and the place 4
        // between them is left for another call.
        for (std::int32_t i = 0; i < count; ++i) (*greys_)[static_cast<std::size_t>(y * width_ + first + i * step)] = greys[i];
    }
    std::int32_t width_;
    Grey* greys_;
};

// Reads through a real file in the order a PictureReader needs: open, Start, Rows, close. The
// tests that call it are in the PNG block, hence maybe_unused for a build without PNG.
[[maybe_unused]] RunGreys ReadAsARun(const std::string& bytes, DecodeOptions options = {}) {
    testing::ScratchDir dir;
    testing::WriteBytes(dir.Path("picture"), bytes);
    TextFile file;
    file.Bind(dir.Path("picture"));
    file.OpenRead();
    CheckIo();
    // Set whatever the caller passed: 0x8000 then comes back as 32768, where DecodeBytes gives
    // 128.
    options.precise = true;
    DecodeNotes notes;
    PictureReader reader(options, notes);
    // Start has to come before the sink is made, since only the shape it returns tells how many
    // greys to make room for.
    const PictureShape shape = reader.Start(file);
    RunGreys read;
    read.wide = shape.wide;
    CollectingSink sink(shape.width, shape.height, read.greys);
    reader.Rows(sink);
    file.CloseText();
    return read;
}

TEST(PictureTest, TheLightOfAnEightBitSampleIsTheSameFromEitherTable) {
    // Found one by one by halving, and all 65536 in a row: the same counts.
    const std::uint16_t* all = detail::LinearLight16();
    const std::uint16_t* bytes = detail::LinearLightOfBytes();
    // Times 257 repeats the byte in both halves of a 16-bit sample, so that 0 stays 0, 128 becomes
    // 32896 and 255 becomes 65535, the same fraction of full scale.
    for (int s = 0; s < 256; ++s) EXPECT_EQ(bytes[s], all[s * 257]) << s;
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(all[65535], 65535);
    EXPECT_EQ(all[32768], 14028);  // 65535 x ((0.5 + 0.055) / 1.055)^2.4, rounded
}

TEST(PictureTest, NetpbmFormsDecodeToTheirGreyGrid) {
    struct Case {
        const char* what;
        // Samples that include a zero byte are built with an explicit length, because the literal
        // alone would end at that byte.
        std::string bytes;
        Grey grey;
        DecodeOptions options = {};
    };
    // Carries MAXVAL 255 already, so the black and white case names it twice and the later 1 has
    // to count: with 255 its sample 1 would come out as grey 1, not 255.
    const std::string pam = "P7\nWIDTH 2\nHEIGHT 1\nMAXVAL 255\n";
    // Samples are scaled to 255 and rounded to nearest: 8 of 15 gives 136, 500 of 1000 gives 127.5
    // and so 128, 2 of 1000 gives 0.51 and so 1. Luma weighs red, green and blue by 0.299, 0.587
    // and 0.114, which makes pure ones 76, 150 and 29. Alpha mixes with the background: black at
    // 128 of 255 on white leaves 127. In raw PBM each row starts on a new byte: a0 holds 1 0 1,
    // and 40 holds 0 1 0.
    const Case cases[] = {
        {"plain PBM: 1 is black", "P1\n3 1\n1 0 1\n", {0, 255, 0}},
        {"plain PBM without blanks", "P1 # c\n3 1\n101", {0, 255, 0}},
        {"raw PBM, row padded", "P4\n3 2\n\xa0\x40", {0, 255, 0, 255, 0, 255}},
        {"plain PGM, maxval 15", "P2\n3 1\n15\n0 8 15\n", {0, 136, 255}},
        {"comments between tokens", "P2\n# a\n3# b\n1\n255 1 2 3", {1, 2, 3}},
        // As netpbm reads them: '#' ends a token and starts a comment anywhere in the header.
        {"a comment right behind the magic", "P5#c\n2 1\n255\n" + std::string("\x00\xff", 2), {0, 255}},
        {"a comment right behind the maxval, its line end the blank", "P5 2 1 255#x\n" + std::string("\x00\xff", 2),
         {0, 255}},
        {"a comment right behind a raw PBM's height", "P4 3 1#\r\xa0", {0, 255, 0}},
        {"PAM comments behind the magic and a word", "P7#c\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR#e\n\x20", {32}},
        {"a sample over maxval counts as maxval", "P2\n2 1\n15\n16 99\n", {255, 255}},
        {"raw PGM", "P5\n3 1\n255\n" + std::string("\x00\x80\xff", 3), {0, 128, 255}},
        {"raw PGM, 16 bits, rounded to nearest", "P5\n3 1\n65535\n" + Bytes16({0, 0x8000, 0xffff}), {0, 128, 255}},
        {"raw PGM, maxval 1000", "P5\n2 1\n1000\n" + Bytes16({500, 2}), {128, 1}},
        {"plain PPM, luma", "P3\n3 1\n255\n255 0 0 0 255 0 0 0 255\n", {76, 150, 29}, With(kLuma)},
        {"plain PPM, first sample", "P3\n2 1\n255\n255 0 0 9 9 9\n", {255, 9}, With(kFirst)},
        {"raw PPM, luma of a grey is that grey", "P6\n1 1\n255\n\x7b\x7b\x7b", {123}},
        {"raw PPM, 16 bits", "P6\n1 1\n65535\n" + Bytes16({65535, 65535, 0}), {226}},
        {"PAM black and white: 1 is white", pam + "DEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" + std::string("\x01\x00", 2),
         {255, 0}},
        {"PAM grey with alpha, on white", pam + "DEPTH 2\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" + std::string("\0\0\0\x80", 4),
         {255, 127}},
        {"PAM grey with alpha, on black", pam + "DEPTH 2\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n" + std::string("\xff\0\xff\x80", 4),
         {0, 128}, With(kLuma, true)},
        {"PAM RGB with alpha", pam + "DEPTH 4\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + std::string("\xff\0\0\xff\0\0\0\0", 8),
         {76, 255}},
        {"PAM without a tuple type, by its depth", pam + "DEPTH 3\nENDHDR\n" + std::string("\xff\0\0\x10\x10\x10", 6),
         {76, 16}},
        {"linear light", "P5\n4 1\n255\n" + std::string("\x00\x0d\x80\xff", 4), {0, 1, 55, 255}, With(kLuma, false, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeBytes(c.bytes, c.options), c.grey);
    }
}

TEST(PictureTest, NotesAndTheViewOfThePlainRun) {
    DecodeNotes notes;
    // The second pixel, 5 6 7, is what sets the note: its samples differ, and taking only the
    // first drops its colour.
    EXPECT_EQ(DecodeBytes("P3\n2 1\n255\n1 1 1 5 6 7\n", With(kFirst), &notes), (Grey{1, 5}));
    EXPECT_TRUE(notes.colourIgnored);
    EXPECT_FALSE(notes.morePictures);
    // The empty line between the pictures must not hide the second one. Its grey samples hold no
    // colour to ignore, so the other note has to be false again.
    DecodeBytes("P5\n1 1\n255\n\x10\n\nP5\n1 1\n255\n\x20", {}, &notes);
    EXPECT_TRUE(notes.morePictures);
    EXPECT_FALSE(notes.colourIgnored);
    // The plain run ignores the maxval and takes samples above 255 as white.
    DecodeOptions view;
    view.asPlainRun = true;
    // The pixel 15 0 0 gives 15, so the first sample is taken too; its luma would be 4.
    EXPECT_EQ(DecodeBytes("P3\n3 1\n15\n15 0 0 300 0 0 7 7 7\n", view), (Grey{15, 255, 7}));
}

TEST(PictureTest, PicturesThatCannotBeReadAreRefused) {
    const std::string pam = "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\n";
    // Each entry breaks one rule. Some are a single step over a limit: nine PBM pixels need two
    // bytes and get one, a maxval of 256 already asks for two bytes a sample, and 65536 is one
    // more than a maxval may be.
    const std::pair<const char*, std::string> cases[] = {
        {"raw PGM cut short", "P5\n2 2\n255\n\x01\x02\x03"},
        {"raw PGM 16 bits cut short", "P5\n1 1\n256\n\x01"},
        {"raw PBM cut short", "P4\n9 1\n\x01"},
        {"plain PPM cut short", "P3\n1 1\n255\n1 2"},
        {"header cut short", "P6\n1"},
        {"no header blank before the raster", "P5\n1 1\n255"},
        {"a comment behind the maxval that never ends", "P5\n1 1\n255#\x01"},
        {"plain PBM sample 2", "P1\n1 1\n2"},
        {"a width that is no number", "P2\nx 1\n255\n1"},
        {"width 0", "P5\n0 1\n255\n"},
        {"maxval over 65535", "P5\n1 1\n65536\n\x01\x01"},
        {"PAM without ENDHDR", pam + "DEPTH 1\n"},
        {"PAM with an unknown word", pam + "DEPTH 1\nCOLOUR red\nENDHDR\n\x01"},
        {"PAM depth not fitting its tuple type", pam + "DEPTH 3\nTUPLTYPE GRAYSCALE\nENDHDR\n\x01\x01\x01"},
        {"unknown bytes", "GIF89a"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(DecodeBytes(bytes), EPictureError);
    }
    // These headers have no raster behind them, so the size has to be refused before the missing
    // samples are noticed, or the error would be EPictureError. The first has 900 million pixels,
    // though each side is small enough for 32 bits; the other two have a side above 2147483647.
    for (const char* huge : {"P5\n30000 30000\n255\n", "P5\n3000000000 1\n255\n", "P4\n1 2147483648\n"}) {
        SCOPED_TRACE(huge);
        EXPECT_THROW(DecodeBytes(huge), EOutOfMemory);
    }
}

#ifdef TESSARY_HAVE_PNG
// 16-bit samples as the encoder takes them: in the machine's byte order.
std::string Host16(std::initializer_list<std::uint16_t> samples) {
    std::string bytes;
    // Copies the two bytes as they lie in memory, unlike Bytes16 with its fixed order.
    for (const std::uint16_t s : samples) bytes.append(reinterpret_cast<const char*>(&s), 2);
    return bytes;
}

// A PNG made with the library's encoder: `samples` in the colour type and depth given.
std::string MakePng(std::uint32_t width, std::uint32_t height, int colourType, int depth, const std::string& samples,
                    const std::vector<spng_plte_entry>& palette = {}, const spng_trns* trns = nullptr, int interlace = 0) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    // Makes the context keep the encoded file in memory, where spng_get_png_buffer can fetch it
    // below; it has to be set before encoding starts.
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{width, height, static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0,
                     static_cast<std::uint8_t>(interlace)};
    spng_set_ihdr(context, &header);
    if (!palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i) plte.entries[i] = palette[i];
        spng_set_plte(context, &plte);
    }
    if (trns) spng_set_trns(context, const_cast<spng_trns*>(trns));
    // SPNG_FMT_PNG says the samples are already laid out as the header describes, so their length
    // has to fit it exactly: three 1-bit pixels are one byte, two 16-bit greys are four.
    // Finalizing writes the end chunk as well.
    EXPECT_EQ(spng_encode_image(context, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    std::size_t size = 0;
    int error = 0;
    void* png = spng_get_png_buffer(context, &size, &error);
    std::string bytes(static_cast<const char*>(png), size);
    // The buffer belongs to the caller once fetched and comes from malloc, so it is freed apart
    // from the context, after its bytes are copied.
    std::free(png);
    spng_ctx_free(context);
    return bytes;
}

TEST(PictureTest, PngKindsDecodeToTheirGreyGrid) {
    spng_trns greyKey{};
    // Names the sample 7 as transparent: in its case 7 turns into the white background, 255, while
    // 8 stays 8.
    greyKey.gray = 7;
    spng_trns paletteAlpha{};
    // Only palette entry 0 gets an alpha, and it is fully transparent. Entries beyond the list are
    // opaque, so the green entry 1 keeps its luma of 150.
    paletteAlpha.n_type3_entries = 1;
    paletteAlpha.type3_alpha[0] = 0;
    struct Case {
        const char* what;
        std::string png;
        Grey grey;
    };
    // Samples below 8 bits are packed from the high bits down and stretched to 255: 1b holds 0 1 2
    // 3, each times 85, and 18 holds 1 and 8, each times 17. In 1-bit grey a set bit is white, the
    // reverse of PBM. The 16-bit sample 0x0081 is 129 / 257, just over a half, and so rounds up to
    // 1.
    const Case cases[] = {
        {"1-bit grey", MakePng(3, 1, SPNG_COLOR_TYPE_GRAYSCALE, 1, "\xa0"), {255, 0, 255}},
        {"2-bit grey", MakePng(4, 1, SPNG_COLOR_TYPE_GRAYSCALE, 2, "\x1b"), {0, 85, 170, 255}},
        {"4-bit grey", MakePng(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 4, "\x18"), {17, 136}},
        {"8-bit grey", MakePng(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, "\x05\xfa"), {5, 250}},
        {"16-bit grey", MakePng(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, Host16({0x8000, 0x0081})), {128, 1}},
        {"grey with a transparent key", MakePng(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, "\x07\x08", {}, &greyKey), {255, 8}},
        {"grey and alpha", MakePng(2, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, std::string("\0\0\0\xff", 4)), {255, 0}},
        {"RGB", MakePng(2, 1, SPNG_COLOR_TYPE_TRUECOLOR, 8, std::string("\xff\0\0\x10\x10\x10", 6)), {76, 16}},
        {"RGB, 16 bits", MakePng(1, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16, Host16({65535, 65535, 0})), {226}},
        {"RGBA", MakePng(2, 1, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, std::string("\0\0\0\0\xff\0\0\xff", 8)), {255, 76}},
        {"palette with a transparent entry",
         MakePng(2, 1, SPNG_COLOR_TYPE_INDEXED, 8, std::string("\0\x01", 2), {{0, 0, 0, 255}, {0, 255, 0, 255}},
                 &paletteAlpha),
         {255, 150}},
        {"interlaced", MakePng(3, 3, SPNG_COLOR_TYPE_GRAYSCALE, 8, "\x01\x02\x03\x04\x05\x06\x07\x08\x09", {}, nullptr, 1),
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeBytes(c.png), c.grey);
    }
    // The same grey picture as raw PGM and as PNG: one grid.
    EXPECT_EQ(DecodeBytes(MakePng(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, "\x05\xfa")), DecodeBytes("P5\n2 1\n255\n\x05\xfa"));
    // On black, transparency is black.
    EXPECT_EQ(DecodeBytes(MakePng(1, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, std::string("\xff\0", 2)), With(kLuma, true)),
              Grey{0});
    // The end chunk takes 12 bytes, the last four its CRC. Cutting 1 or 4 bytes therefore harms
    // only that CRC, and 13 also takes the last byte of the chunk before. The first 30 bytes end
    // inside the CRC of the header chunk, which runs to byte 33.
    const std::string png = MakePng(64, 64, SPNG_COLOR_TYPE_GRAYSCALE, 8, std::string(64 * 64, '\x55'));
    // Cut anywhere, in the end chunk's CRC too, behind every pixel.
    for (std::size_t cut : {png.size() - 1, png.size() - 4, png.size() - 13, png.size() / 2, std::size_t{30}}) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(DecodeBytes(png.substr(0, cut)), EPictureError);
    }
}

TEST(PictureTest, ARunReadsEachSourceAtItsPrecision) {
    struct Case {
        const char* what;
        std::string bytes;
        DecodeOptions options;
        RunGreys expected;
    };
    const DecodeOptions linear = With(kLuma, false, true);
    // Full scale is 65535 for wide sources: 1 of 1023 is 64.06 and so 64. Linear light is wide
    // even for an 8-bit source, as its dark levels would vanish otherwise: level 1 becomes 20,
    // which is 0 in 8 bits. The darkest samples lie on the straight part of the sRGB curve, where
    // light is the sample divided by 12.92: 257 / 12.92 gives 20, 2570 / 12.92 gives 199 and 129 /
    // 12.92 gives 10.
    const Case cases[] = {
        {"8-bit grey PNG", MakePng(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, "\x05\xfa"), {}, {false, {5, 250}}},
        {"8-bit PGM", "P5\n2 1\n255\n\x05\xfa", {}, {false, {5, 250}}},
        {"16-bit grey PNG", MakePng(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, Host16({0x8000, 0x0081})), {}, {true, {32768, 129}}},
        {"16-bit PGM", "P5\n2 1\n65535\n" + Bytes16({0x8000, 0x0081}), {}, {true, {32768, 129}}},
        {"16-bit RGB PNG, first sample", MakePng(1, 1, SPNG_COLOR_TYPE_TRUECOLOR, 16, Host16({0x1234, 0xffff, 0})),
         With(kFirst), {true, {0x1234}}},
        {"maxval 1023 scaled to 16 bits", "P2\n2 1\n1023\n1 1022\n", {}, {true, {64, 65471}}},
        // Light at 16 bits: 65535 x ((g / 255 + 0.055) / 1.055)^2.4, rounded.
        {"8-bit grey PNG in linear light", MakePng(4, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, "\x01\x0a\x80\xfe"), linear,
         {true, {20, 199, 14146, 64952}}},
        {"16-bit PGM in linear light", "P5\n2 1\n65535\n" + Bytes16({0x8000, 0x0081}), linear, {true, {14028, 10}}},
        {"interlaced 8-bit grey PNG",
         MakePng(3, 3, SPNG_COLOR_TYPE_GRAYSCALE, 8, "\x01\x02\x03\x04\x05\x06\x07\x08\x09", {}, nullptr, 1), {},
         {false, {1, 2, 3, 4, 5, 6, 7, 8, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunGreys read = ReadAsARun(c.bytes, c.options);
        // The width is checked apart from the values, since small greys such as 5 and 250 would
        // look the same in either.
        EXPECT_EQ(read.wide, c.expected.wide);
        EXPECT_EQ(read.greys, c.expected.greys);
    }
}
#endif

#ifdef TESSARY_HAVE_JPEG
// Encodes tightly packed rows at quality 100; the 0 behind the width lets the library work out the
// row length. The pixels must hold width x height x the samples of the format: 768 bytes for 16 x
// 16 RGB, 256 for 8 x 8 CMYK.
std::string MakeJpeg(int width, int height, int pixelFormat, const std::string& pixels, int subsampling) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, reinterpret_cast<const unsigned char*>(pixels.data()), width, 0, height, pixelFormat,
                          &jpeg, &size, subsampling, 100, 0),
              0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    // The library allocated this buffer, as the pointer it was given was null, so it is released
    // with the library's own function.
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

TEST(PictureTest, JpegKindsDecodeToTheirGreyGrid) {
    // Flat pictures at quality 100 come back within a level of their samples.
    const auto near = [](const Grey& grey, int value) {
        for (const int sample : grey) EXPECT_NEAR(sample, value, 1);
    };
    near(DecodeBytes(MakeJpeg(16, 16, TJPF_GRAY, std::string(256, '\x64'), TJSAMP_GRAY)), 100);
    std::string orange;
    for (int i = 0; i < 256; ++i) orange += "\xc8\x64\x32";
    // 4:4:4 keeps the colour at full resolution.
    const std::string colour = MakeJpeg(16, 16, TJPF_RGB, orange, TJSAMP_444);
    near(DecodeBytes(colour), 124);  // 0.299 × 200 + 0.587 × 100 + 0.114 × 50
    DecodeNotes notes;
    near(DecodeBytes(colour, With(kFirst), &notes), 200);
    EXPECT_TRUE(notes.colourIgnored);
    // The luma is taken first and then turned to light: 124 becomes about 52. Weighing the light
    // of each channel instead would give about 64, well outside the tolerance.
    near(DecodeBytes(colour, With(kLuma, false, true)), 52);
    // A four-channel CMYK picture encodes without error here, so the refusal has to come from the
    // decoder.
    EXPECT_THROW(DecodeBytes(MakeJpeg(8, 8, TJPF_CMYK, std::string(256, '\x10'), TJSAMP_444)), EPictureError);
    for (std::size_t cut : {colour.size() - 10, colour.size() / 2, std::size_t{4}}) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(DecodeBytes(colour.substr(0, cut)), EPictureError);
    }
    // Cut within its first markers: the reason is the file's, never a call of the library's.
    for (std::size_t cut = 3; cut <= 20; ++cut) {
        SCOPED_TRACE(cut);
        try {
            DecodeBytes(colour.substr(0, cut));
            // Reached only when a cut picture decodes. It records a failure without throwing, so
            // the remaining cuts are still tried.
            ADD_FAILURE() << "decoded";
        } catch (const EPictureError& error) {
            // The whole message is compared, so that each cut has to give the same reason. An
            // exception of another type is not caught here and fails the test.
            EXPECT_EQ(std::string(error.Message()), "the JPEG picture cannot be read (Premature end of JPEG file)");
        }
    }
}
#endif

}  // namespace
}  // namespace tessary::picture
