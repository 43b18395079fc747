/*
 * Turns picture bytes into greys, and packed pictures into files. On the way in, the first bytes
 * pick a format reader, whose Start gives the shape before its Rows feeds a sink: Decode makes
 * both calls at once into a grid, while PictureReader splits them so that the caller can bring its
 * own sink. On the way out, PictureWriter picks an encoder by format, levels and colours, and the
 * encoders here gather their samples into batches before writing. The linear light tables are
 * computed in whole numbers on first use, and LevelValues and PaletteLight read the one for bytes.
 */
#include "picture/picture.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture/grey_rule.h"
#include "textio/conversions.h"

namespace tessary::picture {
namespace detail {

const std::uint8_t kLinearLight[256] = {
      0,   0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,   1,   1,   1,   1,
      1,   1,   2,   2,   2,   2,   2,   2,   2,   2,   3,   3,   3,   3,   3,   3,
      4,   4,   4,   4,   4,   5,   5,   5,   5,   6,   6,   6,   6,   7,   7,   7,
      8,   8,   8,   8,   9,   9,   9,  10,  10,  10,  11,  11,  12,  12,  12,  13,
     13,  13,  14,  14,  15,  15,  16,  16,  17,  17,  17,  18,  18,  19,  19,  20,
     20,  21,  22,  22,  23,  23,  24,  24,  25,  25,  26,  27,  27,  28,  29,  29,
     30,  30,  31,  32,  32,  33,  34,  35,  35,  36,  37,  37,  38,  39,  40,  41,
     41,  42,  43,  44,  45,  45,  46,  47,  48,  49,  50,  51,  51,  52,  53,  54,
     55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,
     71,  72,  73,  74,  76,  77,  78,  79,  80,  81,  82,  84,  85,  86,  87,  88,
     90,  91,  92,  93,  95,  96,  97,  99, 100, 101, 103, 104, 105, 107, 108, 109,
    111, 112, 114, 115, 116, 118, 119, 121, 122, 124, 125, 127, 128, 130, 131, 133,
    134, 136, 138, 139, 141, 142, 144, 146, 147, 149, 151, 152, 154, 156, 157, 159,
    161, 163, 164, 166, 168, 170, 171, 173, 175, 177, 179, 181, 183, 184, 186, 188,
    190, 192, 194, 196, 198, 200, 202, 204, 206, 208, 210, 212, 214, 216, 218, 220,
    222, 224, 226, 229, 231, 233, 235, 237, 239, 242, 244, 246, 248, 250, 253, 255,
};

namespace {

// Whole numbers of up to 512 bits, little-endian in 32-bit limbs: enough to
// compare (2k + 1)^5 q^12 with 131070^5 p^12 for p, q below 2^27.
struct Wide {
    std::uint32_t limb[16] = {};
    // Multiplies in place. A limb's product plus the carry still fits 64 bits, but a carry out of
    // the last limb is dropped, so callers must stay below 2^512. The largest numbers here,
    // 131070^5 q^12, take about 398 bits.
    void Times(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& l : limb) {
            const std::uint64_t product = std::uint64_t{l} * factor + carry;
            l = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }
    // Goes from the most significant limb down; the first limb that differs decides.
    bool NotAbove(const Wide& other) const {
        for (int i = 15; i >= 0; --i) {
            if (limb[i] != other.limb[i]) return limb[i] < other.limb[i];
        }
        // Equal numbers pass, which is the <= of the rounding rule: an exact half goes up.
        return true;
    }
};

// Gives start × base^exponent. The start comes by value, so one q12 can serve many products, and
// calls can be nested to multiply powers of different bases.
Wide Power(std::uint32_t base, int exponent, Wide start) {
    for (int i = 0; i < exponent; ++i) start.Times(base);
    return start;
}

Wide One() {
    Wide one;
    one.limb[0] = 1;
    return one;
}

// For v = x × 65535: x / 12.92 up to x = 0.04045, ((x + 0.055) / 1.055)^2.4
// above, times 65535 and rounded to nearest. Above the knee the light is
// (p / q)^(12/5) with p = 1000 v + 55 × 65535 and q = 1055 × 65535, and the
// rounded value is the count of k >= 0 with (k + 1/2) / 65535 <= (p / q)^(12/5),
// that is (2k + 1)^5 q^12 <= 131070^5 p^12: a comparison of whole numbers. The
// count only grows with v, so each value's count starts from the one before.
std::vector<std::uint16_t> MakeLinearLight16() {
    std::vector<std::uint16_t> table(65536);
    constexpr std::uint32_t q = 1055u * 65535u;
    const Wide q12 = Power(q, 12, One());
    // Stays 0 through the straight part, so the first value above the knee climbs from 0. From
    // there on it moves only by the difference between neighbours, at most 65535 steps for the
    // whole table.
    std::uint32_t k = 0;
    // The counter is wider than 16 bits because it has to pass 65535 for the loop to end.
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        // This is v / 65535 <= 0.04045 without fractions, true up to v = 2650. The products need
        // 64 bits: 65535 × 100000 is beyond 32.
        if (std::uint64_t{v} * 100000 <= std::uint64_t{4045} * 65535) {
            // v / 12.92 is 200 v / 2584, and adding half the divisor rounds to nearest: v = 2650
            // gives 531292 / 2584, cut to 205.
            table[v] = static_cast<std::uint16_t>((200u * v + 1292u) / 2584u);
            continue;
        }
        // The right side of the comparison, 131070^5 p^12. At v = 65535, p equals q = 69139425, so
        // p fits 32 bits with room to spare.
        const Wide target = Power(1000u * v + 55u * 65535u, 12, Power(131070u, 5, One()));
        while (k < 65535 && Power(2 * k + 1, 5, q12).NotAbove(target)) ++k;
        table[v] = static_cast<std::uint16_t>(k);
    }
    return table;
}

// One value the same way, by halving the range of the count.
std::uint16_t LinearLightOf(std::uint32_t v) {
    // The knee and the rounding have to stay the same as in MakeLinearLight16, or the byte table
    // and the 16-bit table would disagree on the same value.
    if (std::uint64_t{v} * 100000 <= std::uint64_t{4045} * 65535) return static_cast<std::uint16_t>((200u * v + 1292u) / 2584u);
    constexpr std::uint32_t q = 1055u * 65535u;
    // Does not depend on v, so it is computed in the first call that gets here and kept for later
    // ones.
    static const Wide q12 = Power(q, 12, One());
    const Wide target = Power(1000u * v + 55u * 65535u, 12, Power(131070u, 5, One()));
    std::uint32_t low = 0, high = 65535;  // the count lies in [low, high]
    while (low < high) {
        // Rounded up so that low = middle makes progress: with low 4 and high 5, rounding down
        // would try 4 again without end. It also keeps middle at 1 or more, so 2 * middle - 1
        // cannot wrap below 0.
        const std::uint32_t middle = (low + high + 1) / 2;
        // The count reaches `middle` when k = middle - 1 passes.
        if (Power(2 * middle - 1, 5, q12).NotAbove(target)) {
            low = middle;
        } else {
            // The test fails for every larger count once it fails for one, so middle and all above
            // it are out. The 65536 possible counts are down to one after 16 rounds.
            high = middle - 1;
        }
    }
    return static_cast<std::uint16_t>(low);
}

}  // namespace

// Indexed by a 16-bit sample, 65536 entries. The first call pays for building the table; the
// pointer then stays good until the program's statics are destroyed.
const std::uint16_t* LinearLight16() {
    static const std::vector<std::uint16_t> table = MakeLinearLight16();
    return table.data();
}

// Indexed by a byte sample. It searches for its 256 values one by one, so that a caller with bytes
// need not wait for all 65536 of the other table.
const std::uint16_t* LinearLightOfBytes() {
    static const std::vector<std::uint16_t> table = [] {
        std::vector<std::uint16_t> values(256);
        // Times 257 stretches a byte over the 16-bit range exactly: 0 stays 0, 128 becomes 32896
        // and 255 becomes 65535.
        for (std::uint32_t s = 0; s < 256; ++s) values[s] = LinearLightOf(s * 257);
        return values;
    }();
    return table.data();
}

}  // namespace detail

namespace {


// The netpbm and PAM encoders below send all their output through here, so that CheckIo runs after
// each piece and not just at the end.
void WriteChecked(TextFile& output, std::string_view text) {
    output.WriteText(text);
    CheckIo();
}

void WriteNetpbmHeader(TextFile& output, std::string_view magic, const PackedPicture& picture, std::string_view title,
                       bool withMaxval) {
    Bytes header(magic);
    header += '\n';
    header += TessaryComment(title);
    header += '\n';
    header += std::to_string(picture.Width()) + " " + std::to_string(picture.Height()) + "\n";
    // PBM has no maxval, so its header ends with the size. Either way the last line end is the
    // single blank a raw raster needs before it; one more byte would shift the samples.
    if (withMaxval) header += "255\n";
    WriteChecked(output, header);
}

// Rows are gathered into writes of about this many bytes.
constexpr std::size_t kWriteBatch = 256 * 1024;

void EncodePbm(TextFile& output, const PackedPicture& picture, std::string_view title, bool plain) {
    WriteNetpbmHeader(output, plain ? "P1" : "P4", picture, title, false);
    const std::int32_t width = picture.Width();
    // The picture must have one bit a pixel, as the raw rows are copied by the byte. For a width
    // of 10 the mask below is 0xFF << 6 cut to a byte, 0xC0, which keeps the last byte's two
    // pixels; a width of 16 keeps all eight bits.
    const auto rowBytes = static_cast<std::size_t>(picture.RowBytes());
    // PBM's 1 is black: the packed bits inverted, the padding bits kept 0.
    const auto padding = static_cast<std::uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
    Bytes batch;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        if (plain) {
            // At most 70 characters a line, as netpbm writes them.
            for (std::int32_t x = 0; x < width; ++x) {
                // Shifts the pixel's bit up to the top of its byte: x = 10 takes byte 1, shifted
                // by 2. A set bit is white and so becomes '0'.
                batch += (row[x >> 3] << (x & 7) & 0x80) ? '0' : '1';
                // One test for both reasons to break, so a width of 140 gives two lines of 70 and
                // no empty third.
                if ((x + 1) % 70 == 0 || x + 1 == width) batch += '\n';
            }
        } else {
            const std::size_t at = batch.size();
            batch.resize(at + rowBytes);
            for (std::size_t i = 0; i < rowBytes; ++i) batch[at + i] = static_cast<char>(~row[i]);
            // The inversion has turned padding bits of 0 into 1, which would read as black; the
            // mask clears them.
            batch[at + rowBytes - 1] = static_cast<char>(batch[at + rowBytes - 1] & padding);
        }
        // Looked at after whole rows only, so a batch may pass the limit by up to a row.
        if (batch.size() >= kWriteBatch) {
            WriteChecked(output, batch);
            batch.clear();
        }
    }
    if (!batch.empty()) WriteChecked(output, batch);
}

// The levels' values, a byte each, two levels 0 and 255 unless given.
std::vector<std::uint8_t> ValuesOf(const std::vector<std::uint8_t>& levels) {
    return levels.empty() ? std::vector<std::uint8_t>{0, 255} : levels;
}

// Each pixel's stored value (a byte, or three for RGB) in rows, gathered into large writes.
template <class PutPixel>
void WriteValues(TextFile& output, const PackedPicture& picture, int samplesPerPixel, PutPixel put) {
    const std::int32_t width = picture.Width();
    const int bits = picture.BitsPerPixel();
    Bytes batch;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        const std::size_t at = batch.size();
        batch.resize(at + static_cast<std::size_t>(width) * static_cast<std::size_t>(samplesPerPixel));
        // Taken after the resize, which may move the batch's storage. The row's space is already
        // there, and put must fill exactly samplesPerPixel bytes of it for each pixel.
        char* out = batch.data() + at;
        for (std::int32_t x = 0; x < width; ++x, out += samplesPerPixel) put(out, PackedPicture::Level(row, x, bits));
        if (batch.size() >= kWriteBatch) {
            WriteChecked(output, batch);
            batch.clear();
        }
    }
    if (!batch.empty()) WriteChecked(output, batch);
}

void EncodePgm(TextFile& output, const PackedPicture& picture, std::string_view title,
               const std::vector<std::uint8_t>& levels) {
    WriteNetpbmHeader(output, "P5", picture, title, true);
    const std::vector<std::uint8_t> values = ValuesOf(levels);
    // The values are indexed by the packed level without a check, so they must cover every level
    // the picture holds.
    WriteValues(output, picture, 1, [&](char* out, unsigned level) { *out = static_cast<char>(values[level]); });
}

// Each level's red, green and blue: a grey level's three alike.
std::vector<std::uint8_t> ColoursOf(const std::vector<std::uint8_t>& levels) {
    // The levels 0, 128, 255 become 0 0 0, 128 128 128, 255 255 255, so that level k's colour
    // starts at entry 3k, where the encoders look for it.
    std::vector<std::uint8_t> colours;
    for (const std::uint8_t value : levels) colours.insert(colours.end(), 3, value);
    return colours;
}

// More levels than two, or colours, as PPM: raw P6, or plain P3 with --plain.
void EncodePpmColours(TextFile& output, const PackedPicture& picture, std::string_view title,
                      const std::vector<std::uint8_t>& colours, bool plain) {
    WriteNetpbmHeader(output, plain ? "P3" : "P6", picture, title, true);
    if (!plain) {
        WriteValues(output, picture, 3, [&](char* out, unsigned level) { std::memcpy(out, &colours[3 * level], 3); });
        return;
    }
    // At most 70 characters a line, as netpbm writes them.
    Bytes batch;
    // Where the current line begins in the batch. Lines run on across rows: a row's end does not
    // break them, only their length does.
    std::size_t lineStart = 0;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const unsigned level = PackedPicture::Level(row, x, picture.BitsPerPixel());
            for (int c = 0; c < 3; ++c) {
                const std::string value = std::to_string(colours[3 * level + static_cast<unsigned>(c)]);
                // Each value carries a blank behind it. With three-digit values, 17 make 68
                // characters and an 18th would make 72, so the blank after the 17th becomes the
                // line end. The first value always fits, so back() is never asked of an empty
                // batch.
                if (batch.size() - lineStart + value.size() + 1 > 70) {
                    batch.back() = '\n';
                    lineStart = batch.size();
                }
                batch += value;
                batch += ' ';
            }
        }
        if (batch.size() >= kWriteBatch) {
            // Only finished lines go out. The unfinished one moves to the front of the batch,
            // because its last blank may yet have to become a line end, and lineStart moves to 0
            // with it.
            const std::size_t cut = batch.rfind('\n') + 1;
            WriteChecked(output, std::string_view(batch).substr(0, cut));
            batch.erase(0, cut);
            lineStart = 0;
        }
    }
    if (!batch.empty()) batch.back() = '\n';
    WriteChecked(output, batch);
}

// PAM: black and white as 0 and 1, greys and colours as their values. Its
// comment line stands where PAM's comments may, after the first line.
void EncodePam(TextFile& output, const PackedPicture& picture, std::string_view title,
               const std::vector<std::uint8_t>& levels, const std::vector<std::uint8_t>& colours) {
    // The same test as in PictureWriter::Write; empty levels stand for 0 and 255. Colours rule it
    // out even if there are just two of them.
    const bool twoLevels = colours.empty() && (levels.empty() || (levels.size() == 2 && levels[0] == 0 && levels[1] == 255));
    const int depth = colours.empty() ? 1 : 3;
    Bytes header = "P7\n" + TessaryComment(title) + "\nWIDTH " + std::to_string(picture.Width()) + "\nHEIGHT " +
                   std::to_string(picture.Height()) + "\nDEPTH " + std::to_string(depth) + "\nMAXVAL " +
                   (twoLevels ? "1" : "255") + "\nTUPLTYPE " +
                   (twoLevels ? "BLACKANDWHITE" : depth == 1 ? "GRAYSCALE" : "RGB") + "\nENDHDR\n";
    WriteChecked(output, header);
    if (twoLevels) {
        // With a maxval of 1 the level is the sample itself, 0 black and 1 white, the reverse of
        // PBM's bits.
        WriteValues(output, picture, 1, [](char* out, unsigned level) { *out = static_cast<char>(level); });
    } else if (depth == 1) {
        WriteValues(output, picture, 1, [&](char* out, unsigned level) { *out = static_cast<char>(levels[level]); });
    } else {
        WriteValues(output, picture, 3, [&](char* out, unsigned level) { std::memcpy(out, &colours[3 * level], 3); });
    }
}

// Whether N levels of these values are a PNG grey of their bits' own scale.
bool PngGreyHolds(const std::vector<std::uint8_t>& levels, int bits) {
    const std::size_t count = std::size_t{1} << bits;
    if (levels.size() != count) return false;
    for (std::size_t k = 0; k < count; ++k) {
        // For 2 bits the scale is 0, 85, 170, 255. The division is exact for 1, 2, 4 and 8 bits,
        // as 1, 3, 15 and 255 all divide 255.
        if (levels[k] != k * 255 / (count - 1)) return false;
    }
    return true;
}

std::unique_ptr<detail::FormatReader> ReaderFor(Format format, const DecodeOptions& options, DecodeNotes& notes) {
    // Checked before the switch, so that a known format without its library gets its own message.
    // Unknown is let through to the general one at the end.
    if (format != Format::Unknown && !CanRead(format)) throw EPictureError(CannotReadReason(format));
    switch (format) {
        case Format::PlainPpm:
        case Format::Netpbm: return detail::NetpbmReader(options, notes);
        case Format::Png: return detail::PngReader(options, notes);
        case Format::Jpeg: return detail::JpegReader(options, notes);
        case Format::Unknown: break;
    }
    throw EPictureError("this is no picture in a format Tessary reads (netpbm, PAM, PNG, JPEG)");
}

std::unique_ptr<detail::FormatReader> Recognised(detail::ByteSource& source, const DecodeOptions& options,
                                                 DecodeNotes& notes) {
    // Eight bytes are enough for the longest signature, PNG's. Filling does not consume them, and
    // the reader reads its magic again from the start. A shorter input gives fewer bytes, which
    // Recognise allows for.
    const std::size_t have = source.Fill(8);
    return ReaderFor(Recognise(std::string_view(reinterpret_cast<const char*>(source.Data()), have)), options, notes);
}

// The greys a decoder gives, kept whole, a byte each.
class GridSink : public GreyRowSink {
public:
    explicit GridSink(GreyGrid& grid) : grid_(grid) {}
    // Sample i goes to column first + i × step, so a decoder can hand over part of a row: first 4
    // and step 8 fill columns 4, 12, 20 and so on. The offsets are 64-bit because y × width can
    // pass 32.
    void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override {
        std::uint8_t* row = grid_.Samples() + std::int64_t{y} * grid_.width;
        for (std::int32_t i = 0; i < count; ++i) row[first + std::int64_t{i} * step] = greys[i];
    }
    void Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override {
        std::uint8_t* row = grid_.Samples() + std::int64_t{y} * grid_.width;
        for (std::int32_t i = 0; i < count; ++i) {
            // Scales 65535 to 255, rounded to nearest: 32768 gives 8388607 / 65535, which is 128.
            // The largest sum still fits 32 bits.
            row[first + std::int64_t{i} * step] = static_cast<std::uint8_t>((greys[i] * 255u + 32767u) / 65535u);
        }
    }

private:
    GreyGrid& grid_;
};

}  // namespace

// Each test asks for the length first, so an empty or short head comes out as Unknown.
Format Recognise(std::string_view head) noexcept {
    if (head.size() >= 8 && head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Format::Png;
    if (head.size() >= 3 && head.substr(0, 3) == "\xff\xd8\xff") return Format::Jpeg;
    // A comment may follow the magic at once: '#' ends a token anywhere in a netpbm header.
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && (IsSpace(head[2]) || head[2] == '#')) {
        // Plain PPM is told apart from the rest of netpbm here, though both go to the same reader.
        return head[1] == '3' ? Format::PlainPpm : Format::Netpbm;
    }
    return Format::Unknown;
}

bool CanRead(Format format) noexcept {
    switch (format) {
        case Format::PlainPpm:
        case Format::Netpbm: return true;
        case Format::Png: return detail::HavePng();
        case Format::Jpeg: return detail::HaveJpeg();
        case Format::Unknown: return false;
    }
    return false;
}

bool CanWrite(OutputFormat format) noexcept { return format != OutputFormat::Png || detail::HavePng(); }

std::string_view FormatName(Format format) noexcept {
    switch (format) {
        case Format::PlainPpm: return "plain PPM";
        case Format::Netpbm: return "netpbm";
        case Format::Png: return "PNG";
        case Format::Jpeg: return "JPEG";
        case Format::Unknown: break;
    }
    return "unknown";
}

Bytes CannotReadReason(Format format) {
    const Bytes name(FormatName(format));
    return name + " pictures cannot be read by this build, which has no " + name +
           " library; convert the picture to PNM first";
}

// The format goes unused because CanWrite turns down no other than PNG.
Bytes CannotWriteReason(OutputFormat) {
    return "PNG pictures cannot be written by this build, which has no PNG library; write PBM or PGM instead";
}

GreyGrid Decode(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes) {
    detail::ByteSource source(bytes);
    DecodeOptions bytesOnly = options;
    // The grid keeps one byte a sample, so 16-bit precision would be lost in the sink. The flag is
    // cleared in a copy, and the caller's options stay as they are.
    bytesOnly.precise = false;
    const auto reader = Recognised(source, bytesOnly, notes);
    const PictureShape shape = reader->Start(source);
    // The size is known only after Start, and the sink needs the grid before Rows.
    GreyGrid grid = GreyGrid::Request(shape.width, shape.height);
    GridSink sink(grid);
    reader->Rows(source, sink);
    return grid;
}

struct PictureReader::State {
    State(const DecodeOptions& options, DecodeNotes& notes) : options(options), notes(notes) {}
    DecodeOptions options;
    // A reference, unlike the options: the caller's notes must live as long as the reader.
    DecodeNotes& notes;
    // Declared before the reader, so that it is destroyed after it, the same order in which Rows
    // lets them go.
    std::unique_ptr<detail::ByteSource> source;
    std::unique_ptr<detail::FormatReader> reader;
};

PictureReader::PictureReader(const DecodeOptions& options, DecodeNotes& notes)
    : state_(std::make_unique<State>(options, notes)) {}

// Defined here, where State is complete, as the unique_ptr needs to delete it.
PictureReader::~PictureReader() = default;

PictureShape PictureReader::Start(TextFile& input) {
    state_->source = std::make_unique<detail::ByteSource>(input);
    state_->reader = Recognised(*state_->source, state_->options, state_->notes);
    return state_->reader->Start(*state_->source);
}

// Needs a Start before it and works once for each, since it drops the reader and the source at its
// end.
void PictureReader::Rows(GreyRowSink& sink) {
    state_->reader->Rows(*state_->source, sink);
    // The decoders' buffers go before the output is written.
    state_->reader.reset();
    state_->source.reset();
}

// Only PNG can have work done ahead of writing; for other formats the result is null. What comes
// back is meant for the ahead argument of Write.
std::unique_ptr<RowsAhead> PictureWriter::Ahead(PackedPicture& picture) {
    return format_ == OutputFormat::Png ? detail::PngCompressor(picture) : nullptr;
}

void PictureWriter::Write(TextFile& output, const PackedPicture& picture, std::string_view matrixTitle,
                          RowsAhead* ahead) {
    const bool twoLevels = colours_.empty() && (levels_.empty() || (levels_.size() == 2 && levels_[0] == 0 && levels_[1] == 255));
    switch (format_) {
        case OutputFormat::Ppm:
            if (twoLevels) {
                WritePlainPicture(output, picture, matrixTitle);
            } else {
                // Colours go before levels. One of the two is filled here, since empty levels
                // without colours count as two levels above.
                EncodePpmColours(output, picture, matrixTitle, colours_.empty() ? ColoursOf(levels_) : colours_, plain_);
            }
            return;
        // PGM and PBM take no notice of the colours; HoldsColours and HoldsLevels tell beforehand
        // what a format can carry.
        case OutputFormat::Pgm: EncodePgm(output, picture, matrixTitle, levels_); return;
        case OutputFormat::Pbm: EncodePbm(output, picture, matrixTitle, plain_); return;
        case OutputFormat::Pam: EncodePam(output, picture, matrixTitle, levels_, colours_); return;
        case OutputFormat::Png: {
            if (!colours_.empty()) {
                detail::EncodePng(output, picture, ahead, colours_);
                return;
            }
            // twoLevels has to be asked too, because PngGreyHolds refuses an empty list. Levels 0,
            // 128, 255 in 2 bits are three where the scale has four, so they go as colours with
            // three equal parts.
            const bool grey = twoLevels || PngGreyHolds(levels_, picture.BitsPerPixel());
            detail::EncodePng(output, picture, ahead, grey ? std::vector<std::uint8_t>{} : ColoursOf(levels_));
            return;
        }
    }
}

std::vector<std::uint8_t> LevelValues(int levels, bool inLight) {
    // At least two levels, so steps is never 0 and the divisions below hold.
    const auto steps = static_cast<std::uint32_t>(std::max(levels, 2) - 1);
    std::vector<std::uint8_t> values(steps + 1);
    const std::uint16_t* light = inLight ? detail::LinearLightOfBytes() : nullptr;
    for (std::uint32_t k = 0; k <= steps; ++k) {
        if (!inLight) {
            // k × 255 / steps rounded to nearest: three levels give 0, 512 / 4 = 128 and 255.
            values[k] = static_cast<std::uint8_t>((k * 510 + steps) / (2 * steps));
            continue;
        }
        // Here the levels are even steps of light, and each takes the byte whose light is nearest.
        // For the middle one of three the target is 32768, and the byte is 188 and not 128.
        const std::uint32_t target = (k * 131070 + steps) / (2 * steps);
        std::uint32_t best = 0;
        for (std::uint32_t sample = 1; sample < 256; ++sample) {
            const auto distance = [&](std::uint32_t s) {
                const std::int64_t d = std::int64_t{light[s]} - target;
                return d < 0 ? -d : d;
            };
            // Strictly nearer, so of two equally near bytes the darker one stays.
            if (distance(sample) < distance(best)) best = sample;
        }
        values[k] = static_cast<std::uint8_t>(best);
    }
    return values;
}

bool HoldsLevels(OutputFormat format, int levels) noexcept { return format != OutputFormat::Pbm || levels == 2; }

bool HoldsColours(OutputFormat format) noexcept {
    return format == OutputFormat::Png || format == OutputFormat::Ppm || format == OutputFormat::Pam;
}

// Keeps the order and the count, so the light of colour k's three parts stands at 3k, 3k + 1 and
// 3k + 2, as in the palette.
std::vector<std::uint16_t> PaletteLight(const std::vector<std::uint8_t>& colours) {
    const std::uint16_t* light = detail::LinearLightOfBytes();
    std::vector<std::uint16_t> result;
    for (const std::uint8_t value : colours) result.push_back(light[value]);
    return result;
}

}  // namespace tessary::picture
