// Pictures in the formats people have, decoded row by row into the greys a run
// compares, and two-level results encoded back. The grey rule: a grey picture's
// sample, a colour picture's luma 0.299 R + 0.587 G + 0.114 B on the stored
// samples (or its first sample), scaled to 0-255 (0-65535 for a source of more
// than 8 bits) and rounded to nearest, transparency flattened onto white (or
// black), optionally in linear light.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/grey_run.h"
#include "engine/row_run.h"
#include "textio/errors.h"
#include "textio/text_file.h"

namespace tessary::picture {

// Dots an inch as pixels a metre, rounded to nearest: 72 dpi is 2835.
constexpr std::uint32_t PerMetreFromPerInch(std::uint32_t perInch) noexcept {
    return static_cast<std::uint32_t>((std::uint64_t{perInch} * 20000 + 254) / 508);
}

// A picture in a recognised format that cannot be read, with the reason.
class EPictureError : public Exception {
public:
    using Exception::Exception;
};

// Recognised by content. PlainPpm is netpbm's P3; Netpbm every other kind, PAM included.
enum class Format { Unknown, PlainPpm, Netpbm, Png, Jpeg };
// From the first bytes of a file (a few suffice).
Format Recognise(std::string_view head) noexcept;
// Whether this build reads the format; PNG and JPEG come from system libraries
// that not every build has.
bool CanRead(Format format) noexcept;

enum class OutputFormat { Ppm, Pgm, Pbm, Png, Pam };
bool CanWrite(OutputFormat format) noexcept;
// "PNG", "JPEG", ...: for messages.
std::string_view FormatName(Format format) noexcept;
// Why this build cannot read or write a format it lacks the library for.
Bytes CannotReadReason(Format format);
Bytes CannotWriteReason(OutputFormat format);

struct DecodeOptions {
    enum class Grey { Luma, First };
    Grey grey = Grey::Luma;
    bool blackBackground = false;  // transparency flattened onto black instead of white
    bool linear = false;           // the sRGB curve decoded, so that thresholds compare light
    // The samples as the plain PPM run compares them: a P3 picture's first
    // samples unscaled, those above 255 as 255. For a view of the run's input.
    bool asPlainRun = false;
    // Greys as a run compares them: 16-bit where the source holds more than 8
    // bits, and light decoded to 16 bits. Otherwise a byte each.
    bool precise = false;
    bool invert = false;  // the picture's negative: each grey turned about the middle, before its light
    // Colours in linear light for a palette, 16 bits a channel, instead of greys.
    bool colour = false;
};

// What a decoding noticed that the user should hear of.
struct DecodeNotes {
    bool colourIgnored = false;  // a colour picture read by its first sample
    bool morePictures = false;   // a netpbm file holding more than one picture: the first is read
};

// The whole picture from its bytes, a byte a grey whatever the source's depth:
// what a view shows. Raises EPictureError for a picture that cannot be read,
// EOutOfMemory for one over the plain PPM run's grid limit.
GreyGrid Decode(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes);

// A picture read from an opened input as a run reads it, row by row, in the
// format its first bytes show; only the bytes being decoded are held. Raises
// EPictureError for a picture that cannot be read, and the text layer's errors.
class PictureReader : public RowDecoder {
public:
    PictureReader(const DecodeOptions& options, DecodeNotes& notes);
    ~PictureReader() override;
    PictureShape Start(TextFile& input) override;
    void Rows(GreyRowSink& sink) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The dithered picture in the format. Two levels: PPM as the plain run writes
// it, raw PGM (P5), raw PBM (P4, or plain P1), a 1-bit grey PNG. More: raw PPM
// (P6; plain P3 for --plain), raw PGM, PNG grey of 2, 4 or 8 bits where its
// levels are the PNG's own, else a PNG of a grey palette at the fewest bits. The
// netpbm forms carry the run's comment line. Checks each write.
// The stored values of N levels, 0 to 255: evenly spaced, or evenly spaced in
// light (each the sample whose 16-bit light lies nearest, the lower on a tie).
std::vector<std::uint8_t> LevelValues(int levels, bool inLight);

// Whether a format holds pictures of that many levels (PBM: two), or colours
// (PNG and PPM).
bool HoldsLevels(OutputFormat format, int levels) noexcept;
bool HoldsColours(OutputFormat format) noexcept;

// Colours given as stored values (red, green, blue each) in linear light, 16 bits
// each: what a palette is matched in.
std::vector<std::uint16_t> PaletteLight(const std::vector<std::uint8_t>& colours);

class PictureWriter : public PackedEncoder {
public:
    // `levels`: the stored value of each level the picture's pixels hold; none
    // for the two levels 0 and 255.
    // `colours`: a palette's red, green and blue for each index; none for greys.
    explicit PictureWriter(OutputFormat format, bool plain = false, std::vector<std::uint8_t> levels = {},
                           std::vector<std::uint8_t> colours = {})
        : format_(format), plain_(plain), levels_(std::move(levels)), colours_(std::move(colours)) {}
    // A PNG's rows are compressed on a thread of their own as they come.
    std::unique_ptr<RowsAhead> Ahead(PackedPicture& picture) override;
    void Write(TextFile& output, const PackedPicture& picture, std::string_view matrixTitle, RowsAhead* ahead) override;

private:
    OutputFormat format_;
    bool plain_;
    std::vector<std::uint8_t> levels_;
    std::vector<std::uint8_t> colours_;
};

}  // namespace tessary::picture
