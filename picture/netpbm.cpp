// netpbm's formats: PBM, PGM, PPM (P1 to P6, plain and raw, any maxval from 1 to
// 65535) and PAM (P7) with the tuple types the grey rule knows, read a row at a
// time.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "picture/grey_rule.h"
#include "picture/header_check.h"
#include "textio/conversions.h"

namespace tessary::picture::detail {
namespace {


[[noreturn]] void Fail(const std::string& reason) { throw EPictureError(reason); }
[[noreturn]] void Truncated() { Fail("the picture ends before its last pixel"); }

// The header's and the plain rasters' tokens, read from the source a byte at a time.
class Scanner {
public:
    explicit Scanner(ByteSource& source) : source_(source) {}

    int Peek() { return source_.Peek(); }
    void Advance(std::size_t count) { source_.Skip(count); }

    // Blanks and comments from '#' to the end of the line.
    void SkipSpace() {
        for (int byte = Peek(); byte >= 0; byte = Peek()) {
            if (byte == '#') {
                while ((byte = Peek()) >= 0 && byte != '\n' && byte != '\r') Advance(1);
            } else if (IsSpace(byte)) {
                Advance(1);
            } else {
                return;
            }
        }
    }

    // A decimal number behind blanks and comments; values above the cap come out
    // as the cap + 1, so that limits can be told apart from misreadings.
    std::uint64_t Number(const char* what, std::uint64_t cap) {
        SkipSpace();
        int byte = Peek();
        if (byte < 0) Truncated();
        if (byte < '0' || byte > '9') Fail(std::string("the ") + what + " is no number");
        std::uint64_t value = 0;
        while ((byte = Peek()) >= '0' && byte <= '9') {
            value = std::min(value * 10 + static_cast<std::uint64_t>(byte - '0'), cap + 1);
            Advance(1);
        }
        return value;
    }

    // One plain PBM sample: a '0' or a '1', blanks around it optional.
    std::uint32_t Bit() {
        SkipSpace();
        const int byte = Peek();
        if (byte < 0) Truncated();
        Advance(1);
        if (byte != '0' && byte != '1') Fail("a plain PBM sample is neither 0 nor 1");
        return static_cast<std::uint32_t>(byte - '0');
    }

    // The one blank between a raw header and its raster. A '#' ends the last
    // token there too, as anywhere in the header: its comment runs to the end of
    // the line, and the line end is the blank.
    void EndOfHeader() {
        int byte = Peek();
        if (byte < 0) Truncated();
        if (byte == '#') {
            while ((byte = Peek()) >= 0 && byte != '\n' && byte != '\r') Advance(1);
            if (byte < 0) Truncated();
        } else if (!IsSpace(byte)) {
            Fail("the header does not end in a blank");
        }
        Advance(1);
    }

    // A word of the PAM header, up to a blank or a comment, cut at 64 bytes for the messages.
    std::string Word() {
        std::string word;
        for (int byte = Peek(); byte >= 0 && !IsSpace(byte) && byte != '#'; byte = Peek()) {
            if (word.size() < 64) word.push_back(static_cast<char>(byte));
            Advance(1);
        }
        return word;
    }
    std::string RestOfLine() {
        int byte;
        while ((byte = Peek()) == ' ' || byte == '\t') Advance(1);
        std::string rest;
        while ((byte = Peek()) >= 0 && byte != '\n') {
            if (rest.size() < 256) rest.push_back(static_cast<char>(byte));
            Advance(1);
        }
        while (!rest.empty() && IsSpace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
        if (byte >= 0) Advance(1);
        return rest;
    }

private:
    ByteSource& source_;
};

constexpr std::uint64_t kSizeCap = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t kMaxval = 65535;

struct Header {
    char kind = 0;  // '1' to '7'
    std::uint64_t width = 0, height = 0, maxval = 1;
    Layout layout;
    bool bitmap = false;  // PBM: 1 is black
    bool plain = false;
};

void CheckSize(const Header& header) {
    if (header.width == 0 || header.height == 0) Fail("the picture has no pixels");
    if (header.maxval == 0 || header.maxval > kMaxval) Fail("the maxval is not from 1 to 65535");
    // The formats' own limit here; as the plain PPM run says it.
    if (header.width > kSizeCap || header.height > kSizeCap) RaiseOutOfMemory();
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
        if (scanner.Peek() < 0) Truncated();
        const std::string word = scanner.Word();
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
            // Several TUPLTYPE lines make one type, joined by blanks; kept short.
            if (!tupleType.empty()) tupleType += ' ';
            if (tupleType.size() < 256) tupleType += scanner.RestOfLine();
            else scanner.RestOfLine();
        } else {
            Fail("the PAM header holds " + ShownExcerpt(word));
        }
    }
    if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval) Fail("the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL");
    int channels = 0;
    if (tupleType == "BLACKANDWHITE" || tupleType == "GRAYSCALE") channels = 1;
    else if (tupleType == "BLACKANDWHITE_ALPHA" || tupleType == "GRAYSCALE_ALPHA") channels = 2;
    else if (tupleType == "RGB") channels = 3;
    else if (tupleType == "RGB_ALPHA") channels = 4;
    else if (tupleType.empty() && depth >= 1 && depth <= 4) channels = static_cast<int>(depth);
    else Fail("the PAM tuple type " + ShownExcerpt(tupleType) + " is not one of BLACKANDWHITE, GRAYSCALE, RGB and their _ALPHA forms");
    if (depth != static_cast<std::uint64_t>(channels)) Fail("the PAM depth does not fit its tuple type");
    header.layout.channels = channels;
    return header;
}

Header ReadHeader(ByteSource& source, Scanner& scanner) {
    if (source.Fill(2) < 2 || source.Data()[0] != 'P' || source.Data()[1] < '1' || source.Data()[1] > '7') {
        Fail("this is no netpbm picture");
    }
    const char kind = static_cast<char>(source.Data()[1]);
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

class NetpbmRows : public FormatReader {
public:
    NetpbmRows(const DecodeOptions& options, DecodeNotes& notes) : options_(options), notes_(notes) {}

    PictureShape Start(ByteSource& source) override {
        Scanner scanner(source);
        header_ = ReadHeader(source, scanner);
        CheckSize(header_);
        const std::uint64_t bytesPerSample = header_.maxval > 255 ? 2 : 1;
        rowBytes_ = header_.kind == '4' ? (header_.width + 7) / 8
                                        : header_.width * static_cast<std::uint64_t>(header_.layout.channels) * bytesPerSample;
        asPlainRun_ = options_.asPlainRun && header_.kind == '3';
        effective_ = options_;
        if (asPlainRun_) {
            effective_.grey = DecodeOptions::Grey::First;
            effective_.precise = false;
        }
        PictureShape shape;
        shape.width = static_cast<std::int32_t>(header_.width);
        shape.height = static_cast<std::int32_t>(header_.height);
        // A bitmap's two levels are the same at any depth.
        shape.wide = !header_.bitmap && WideGreys(static_cast<std::uint32_t>(header_.maxval), effective_);
        wide_ = shape.wide;
        return shape;
    }

    void Rows(ByteSource& source, GreyRowSink& sink) override {
        // A picture in memory is found short before a row is decoded: a raw
        // raster has its exact size, a plain one at least a byte a sample.
        const std::uint64_t samples = header_.width * header_.height * static_cast<std::uint64_t>(header_.layout.channels);
        if (source.InMemory() && source.Available() < (header_.plain ? samples : rowBytes_ * header_.height)) Truncated();
        // The plain run compares the samples as they stand: a maxval of 255 here
        // makes the rule pass them on, those above it as 255. A bitmap's samples
        // go on as 0 black and 1 white.
        const std::uint32_t maxval = header_.bitmap ? 1 : asPlainRun_ ? 255 : static_cast<std::uint32_t>(header_.maxval);
        ToneStage tone(static_cast<std::int32_t>(header_.width), maxval, header_.layout, effective_, notes_, wide_, sink);
        ReadRows(source, tone);
        // Whether more than blanks follow the first picture: the start of another.
        int byte;
        while ((byte = source.Peek()) >= 0 && IsSpace(byte)) source.Skip(1);
        if (byte == 'P' && source.Fill(2) >= 2) notes_.morePictures = true;
    }

private:
    // Each row's samples as the file holds them: raw bytes where they lie, raw
    // 16-bit samples in the machine's order, plain ones as read, bitmaps as
    // 0 (black) and 1.
    void ReadRows(ByteSource& source, ToneStage& tone) {
        const Header& header = header_;
        const auto width = static_cast<std::int32_t>(header.width);
        const auto height = static_cast<std::int32_t>(header.height);
        const auto samples = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.layout.channels);
        const std::size_t rowBytes = static_cast<std::size_t>(rowBytes_);
        const bool twoBytes = header.maxval > 255;
        const bool inBytes = header.bitmap || (!header.plain && !twoBytes);
        const auto bytes = inBytes && header.kind != '5' && header.kind != '6' && header.kind != '7'
                               ? RowBuffer<std::uint8_t>(samples) : nullptr;
        const auto words = !inBytes ? RowBuffer<std::uint16_t>(samples) : nullptr;
        Scanner scanner(source);
        SampleRow row;
        row.count = width;
        for (std::int32_t y = 0; y < height; ++y) {
            row.y = y;
            if (header.plain) {
                if (header.bitmap) {
                    for (std::int32_t x = 0; x < width; ++x) bytes[static_cast<std::size_t>(x)] = scanner.Bit() ? 0 : 1;
                    row.bytes = bytes.get();
                } else {
                    for (std::size_t i = 0; i < samples; ++i) {
                        words[i] = static_cast<std::uint16_t>(std::min(scanner.Number("sample", kMaxval), kMaxval));
                    }
                    row.words = words.get();
                }
                tone.Row(row);
                continue;
            }
            if (source.Fill(rowBytes) < rowBytes) Truncated();
            const unsigned char* at = source.Data();
            if (header.kind == '4') {
                for (std::int32_t x = 0; x < width; ++x) bytes[static_cast<std::size_t>(x)] = (at[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 1;
                row.bytes = bytes.get();
            } else if (!twoBytes) {
                row.bytes = at;
            } else {
                for (std::size_t i = 0; i < samples; ++i) words[i] = static_cast<std::uint16_t>(at[2 * i] << 8 | at[2 * i + 1]);
                row.words = words.get();
            }
            tone.Row(row);
            source.Skip(rowBytes);
        }
    }

    DecodeOptions options_;
    DecodeOptions effective_;
    DecodeNotes& notes_;
    Header header_;
    std::uint64_t rowBytes_ = 0;
    bool asPlainRun_ = false;
    bool wide_ = false;
};

}  // namespace

std::unique_ptr<FormatReader> NetpbmReader(const DecodeOptions& options, DecodeNotes& notes) {
    return std::make_unique<NetpbmRows>(options, notes);
}

}  // namespace tessary::picture::detail
