// netpbm's formats: PBM, PGM, PPM (P1 to P6, plain and raw, any maxval from 1 to
// 65535) and PAM (P7) with the tuple types the grey rule knows.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>
#include <algorithm>

#include "picture/grey_rule.h"

namespace tessary::picture::detail {
namespace {

bool IsSpace(unsigned char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f'; }

[[noreturn]] void Fail(const std::string& reason) { throw EPictureError(reason); }
[[noreturn]] void Truncated() { Fail("the picture ends before its last pixel"); }

class Scanner {
public:
    explicit Scanner(std::string_view bytes) : bytes_(bytes) {}

    bool AtEnd() const { return position_ >= bytes_.size(); }
    std::size_t Position() const { return position_; }
    std::size_t Left() const { return bytes_.size() - position_; }
    unsigned char Byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }

    // Blanks and comments from '#' to the end of the line.
    void SkipSpace() {
        while (!AtEnd()) {
            const unsigned char byte = Byte(position_);
            if (byte == '#') {
                while (!AtEnd() && Byte(position_) != '\n' && Byte(position_) != '\r') ++position_;
            } else if (IsSpace(byte)) {
                ++position_;
            } else {
                return;
            }
        }
    }

    // A decimal number behind blanks and comments; values above the cap come out
    // as the cap + 1, so that limits can be told apart from misreadings.
    std::uint64_t Number(const char* what, std::uint64_t cap) {
        SkipSpace();
        if (AtEnd()) Truncated();
        if (Byte(position_) < '0' || Byte(position_) > '9') Fail(std::string("the ") + what + " is no number");
        std::uint64_t value = 0;
        while (!AtEnd() && Byte(position_) >= '0' && Byte(position_) <= '9') {
            value = std::min(value * 10 + (Byte(position_) - '0'), cap + 1);
            ++position_;
        }
        return value;
    }

    // One plain PBM sample: a '0' or a '1', blanks around it optional.
    std::uint32_t Bit() {
        SkipSpace();
        if (AtEnd()) Truncated();
        const unsigned char byte = Byte(position_++);
        if (byte != '0' && byte != '1') Fail("a plain PBM sample is neither 0 nor 1");
        return byte - '0';
    }

    // The one blank between a raw header and its raster.
    void EndOfHeader() {
        if (AtEnd()) Truncated();
        if (!IsSpace(Byte(position_))) Fail("the header does not end in a blank");
        ++position_;
    }

    std::string_view Word() {
        const std::size_t start = position_;
        while (!AtEnd() && !IsSpace(Byte(position_))) ++position_;
        return bytes_.substr(start, position_ - start);
    }
    void SkipBlanksOnLine() {
        while (!AtEnd() && (Byte(position_) == ' ' || Byte(position_) == '\t')) ++position_;
    }
    std::string_view RestOfLine() {
        SkipBlanksOnLine();
        const std::size_t start = position_;
        while (!AtEnd() && Byte(position_) != '\n') ++position_;
        std::string_view rest = bytes_.substr(start, position_ - start);
        while (!rest.empty() && IsSpace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
        if (!AtEnd()) ++position_;
        return rest;
    }
    void Advance(std::size_t count) { position_ += count; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

constexpr std::uint64_t kSizeCap = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t kMaxval = 65535;

struct Header {
    char kind = 0;  // '1' to '7'
    std::uint64_t width = 0, height = 0, maxval = 1;
    Layout layout;
    bool bitmap = false;        // PBM: 1 is black
    bool plain = false;
};

void CheckSize(const Header& header) {
    if (header.width == 0 || header.height == 0) Fail("the picture has no pixels");
    if (header.maxval == 0 || header.maxval > kMaxval) Fail("the maxval is not from 1 to 65535");
    // Over the grid limit, whatever the file holds: as the plain PPM run says it.
    if (header.width > kSizeCap || header.height > kSizeCap) RaiseOutOfMemory();
    GridEntryCount(static_cast<std::int32_t>(header.width), static_cast<std::int32_t>(header.height));
}

Header ReadPamHeader(Scanner& scanner) {
    Header header;
    header.kind = '7';
    std::uint64_t depth = 0;
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
    std::string tupleType;
    scanner.EndOfHeader();
    for (;;) {
        scanner.SkipSpace();
        if (scanner.AtEnd()) Truncated();
        const std::string_view word = scanner.Word();
        if (word == "ENDHDR") {
            // The raster starts behind the end of this line.
            scanner.RestOfLine();
            break;
        }
        if (word == "WIDTH") {
            header.width = scanner.Number("width", kSizeCap);
            haveWidth = true;
        } else if (word == "HEIGHT") {
            header.height = scanner.Number("height", kSizeCap);
            haveHeight = true;
        } else if (word == "DEPTH") {
            depth = scanner.Number("depth", 16);
            haveDepth = true;
        } else if (word == "MAXVAL") {
            header.maxval = scanner.Number("maxval", kMaxval);
            haveMaxval = true;
        } else if (word == "TUPLTYPE") {
            // Several TUPLTYPE lines make one type, joined by blanks.
            if (!tupleType.empty()) tupleType += ' ';
            tupleType += scanner.RestOfLine();
        } else {
            Fail("the PAM header holds '" + std::string(word.substr(0, 24)) + "'");
        }
    }
    if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval) Fail("the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL");
    int channels = 0;
    if (tupleType == "BLACKANDWHITE" || tupleType == "GRAYSCALE") channels = 1;
    else if (tupleType == "BLACKANDWHITE_ALPHA" || tupleType == "GRAYSCALE_ALPHA") channels = 2;
    else if (tupleType == "RGB") channels = 3;
    else if (tupleType == "RGB_ALPHA") channels = 4;
    else if (tupleType.empty() && depth >= 1 && depth <= 4) channels = static_cast<int>(depth);
    else Fail("the PAM tuple type '" + tupleType.substr(0, 24) + "' is not one of BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms");
    if (depth != static_cast<std::uint64_t>(channels)) Fail("the PAM depth does not fit its tuple type");
    header.layout.channels = channels;
    return header;
}

Header ReadHeader(Scanner& scanner) {
    if (scanner.Left() < 2 || scanner.Byte(0) != 'P' || scanner.Byte(1) < '1' || scanner.Byte(1) > '7') {
        Fail("this is no netpbm picture");
    }
    const char kind = static_cast<char>(scanner.Byte(1));
    scanner.Advance(2);
    if (kind == '7') return ReadPamHeader(scanner);
    Header header;
    header.kind = kind;
    header.plain = kind <= '3';
    header.bitmap = kind == '1' || kind == '4';
    header.layout.channels = (kind == '3' || kind == '6') ? 3 : 1;
    header.width = scanner.Number("width", kSizeCap);
    header.height = scanner.Number("height", kSizeCap);
    if (!header.bitmap) header.maxval = scanner.Number("maxval", kMaxval);
    if (!header.plain) scanner.EndOfHeader();
    return header;
}

// Whether more than blanks follow the first picture: the start of another.
bool AnotherPicture(Scanner& scanner) {
    while (!scanner.AtEnd() && IsSpace(scanner.Byte(scanner.Position()))) scanner.Advance(1);
    return scanner.Left() >= 2 && scanner.Byte(scanner.Position()) == 'P';
}

}  // namespace

GreyGrid DecodeNetpbm(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes) {
    Scanner scanner(bytes);
    const Header header = ReadHeader(scanner);
    CheckSize(header);
    const int channels = header.layout.channels;
    const std::uint64_t samples = header.width * header.height * static_cast<std::uint64_t>(channels);
    // Found short before any grid is requested: a raw raster has its exact size,
    // a plain one at least a byte a sample.
    const std::uint64_t bytesPerSample = header.maxval > 255 ? 2 : 1;
    const std::uint64_t rowBytes = header.kind == '4' ? (header.width + 7) / 8 : header.width * channels * bytesPerSample;
    const std::uint64_t needed = header.plain ? samples : rowBytes * header.height;
    if (scanner.Left() < needed) Truncated();

    const bool asPlainRun = options.asPlainRun && header.kind == '3';
    DecodeOptions effective = options;
    if (asPlainRun) effective.grey = DecodeOptions::Grey::First;
    // The plain run compares the samples as they stand: a maxval of 255 here
    // makes the rule pass them on, those above it as 255.
    GreyRule rule(asPlainRun ? 255 : static_cast<std::uint32_t>(header.maxval), header.layout, effective, notes);
    GreyGrid grid = GreyGrid::Request(static_cast<std::int32_t>(header.width), static_cast<std::int32_t>(header.height));
    std::uint8_t* out = grid.Samples();
    std::uint32_t pixel[4] = {};
    std::vector<std::uint8_t> table;
    if (!header.plain && channels == 1) {
        table.resize(header.maxval + 1);
        for (std::uint32_t sample = 0; sample <= header.maxval; ++sample) {
            pixel[0] = sample;
            table[sample] = rule(pixel);
        }
    }
    const std::uint64_t width = header.width;
    for (std::uint64_t y = 0; y < header.height; ++y) {
        if (header.kind == '4') {
            const std::size_t row = scanner.Position();
            for (std::uint64_t x = 0; x < width; ++x) {
                *out++ = (scanner.Byte(row + x / 8) >> (7 - x % 8) & 1) ? 0 : 255;
            }
            scanner.Advance(rowBytes);
            continue;
        }
        if (header.plain) {
            for (std::uint64_t x = 0; x < width; ++x) {
                if (header.bitmap) {
                    *out++ = scanner.Bit() ? 0 : 255;
                    continue;
                }
                for (int c = 0; c < channels; ++c) {
                    pixel[c] = static_cast<std::uint32_t>(scanner.Number("sample", kMaxval));
                }
                *out++ = rule(pixel);
            }
            continue;
        }
        const std::size_t row = scanner.Position();
        std::size_t at = row;
        if (!table.empty()) {
            // One grey sample a pixel: looked up, a byte or two at a time.
            for (std::uint64_t x = 0; x < width; ++x, at += bytesPerSample) {
                const std::uint32_t sample = bytesPerSample == 1 ? scanner.Byte(at) : scanner.Byte(at) << 8 | scanner.Byte(at + 1);
                *out++ = table[std::min<std::uint32_t>(sample, static_cast<std::uint32_t>(header.maxval))];
            }
            scanner.Advance(rowBytes);
            continue;
        }
        for (std::uint64_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                if (bytesPerSample == 1) {
                    pixel[c] = scanner.Byte(at++);
                } else {
                    pixel[c] = static_cast<std::uint32_t>(scanner.Byte(at)) << 8 | scanner.Byte(at + 1);
                    at += 2;
                }
            }
            *out++ = rule(pixel);
        }
        scanner.Advance(rowBytes);
    }
    // PAM's black and white is 0 black, 1 white, as any grey; the rule scales it.
    if (AnotherPicture(scanner)) notes.morePictures = true;
    return grid;
}

}  // namespace tessary::picture::detail
