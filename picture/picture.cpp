#include "picture/picture.h"

#include <cstring>
#include <memory>
#include <new>

#include "picture/grey_rule.h"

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

}  // namespace detail

namespace {

bool IsSpace(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f'; }

constexpr std::size_t kReadBlock = 1 << 20;
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 32;

void WriteChecked(TextFile& output, std::string_view text) {
    output.WriteText(text);
    CheckIo();
}

void WriteNetpbmHeader(TextFile& output, std::string_view magic, const GreyGrid& picture, std::string_view title,
                       bool withMaxval) {
    Bytes header(magic);
    header += '\n';
    header += TessaryComment(title);
    header += '\n';
    header += std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
    if (withMaxval) header += "255\n";
    WriteChecked(output, header);
}

void EncodePbm(TextFile& output, const GreyGrid& picture, std::string_view title, bool plain) {
    WriteNetpbmHeader(output, plain ? "P1" : "P4", picture, title, false);
    const std::uint8_t* pixel = picture.Samples();
    const std::int64_t width = picture.PixelCount() > 0 ? picture.width : 0;
    const std::int64_t height = picture.PixelCount() > 0 ? picture.height : 0;
    Bytes row;
    for (std::int64_t y = 0; y < height; ++y) {
        row.clear();
        if (plain) {
            // At most 70 characters a line, as netpbm writes them.
            for (std::int64_t x = 0; x < width; ++x) {
                row += *pixel++ == 0 ? '1' : '0';
                if ((x + 1) % 70 == 0 || x + 1 == width) row += '\n';
            }
        } else {
            row.assign(static_cast<std::size_t>((width + 7) / 8), '\0');
            for (std::int64_t x = 0; x < width; ++x) {
                if (*pixel++ == 0) row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            }
        }
        WriteChecked(output, row);
    }
}

void EncodePgm(TextFile& output, const GreyGrid& picture, std::string_view title) {
    WriteNetpbmHeader(output, "P5", picture, title, true);
    const std::int64_t count = picture.PixelCount();
    const char* samples = reinterpret_cast<const char*>(picture.Samples());
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t part = std::min<std::int64_t>(count - done, kReadBlock);
        WriteChecked(output, std::string_view(samples + done, static_cast<std::size_t>(part)));
        done += part;
    }
}

}  // namespace

Format Recognise(std::string_view head) noexcept {
    if (head.size() >= 8 && head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Format::Png;
    if (head.size() >= 3 && head.substr(0, 3) == "\xff\xd8\xff") return Format::Jpeg;
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && IsSpace(head[2])) {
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

Bytes CannotWriteReason(OutputFormat) {
    return "PNG pictures cannot be written by this build, which has no PNG library; write PBM or PGM instead";
}

GreyGrid Decode(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes) {
    const Format format = Recognise(bytes);
    if (format != Format::Unknown && !CanRead(format)) {
        throw EPictureError(CannotReadReason(format));
    }
    switch (format) {
        case Format::PlainPpm:
        case Format::Netpbm: return detail::DecodeNetpbm(bytes, options, notes);
        case Format::Png: return detail::DecodePng(bytes, options, notes);
        case Format::Jpeg: return detail::DecodeJpeg(bytes, options, notes);
        case Format::Unknown: break;
    }
    throw EPictureError("this is no picture in a format Tessary reads (netpbm, PAM, PNG, JPEG)");
}

GreyGrid ReadPicture(TextFile& input, const DecodeOptions& options, DecodeNotes& notes, std::int64_t sizeHint) {
    // Room for the whole file at once when its size is known (one byte more, to
    // see its end), growing by doubling otherwise; never cleared before reading.
    std::size_t capacity = sizeHint > 0 ? static_cast<std::size_t>(sizeHint) + 1 : kReadBlock;
    if (capacity > kMaxFileBytes) RaiseOutOfMemory();
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t fill = 0;
    for (;;) {
        if (fill == capacity) {
            // Past what a run's grids could take, in any format: refused before it fills memory.
            if (capacity >= kMaxFileBytes) RaiseOutOfMemory();
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), bytes.get(), fill);
            bytes = std::move(larger);
            capacity *= 2;
        }
        const std::size_t got = input.ReadBlock(reinterpret_cast<unsigned char*>(bytes.get() + fill), capacity - fill);
        CheckIo();
        if (got == 0) break;
        fill += got;
    }
    return Decode(std::string_view(bytes.get(), fill), options, notes);
}

void Encode(TextFile& output, const GreyGrid& picture, std::string_view matrixTitle, OutputFormat format, bool plain) {
    switch (format) {
        case OutputFormat::Ppm: WritePlainPicture(output, picture, matrixTitle); return;
        case OutputFormat::Pgm: EncodePgm(output, picture, matrixTitle); return;
        case OutputFormat::Pbm: EncodePbm(output, picture, matrixTitle, plain); return;
        case OutputFormat::Png: detail::EncodePng(output, picture); return;
    }
}

}  // namespace tessary::picture
