// Pictures in the formats people have, decoded into the grid of grey samples a
// run compares, and two-level results encoded back. The grey rule: a grey
// picture's sample, a colour picture's luma 0.299 R + 0.587 G + 0.114 B on the
// stored samples (or its first sample), scaled to 0-255 and rounded to nearest,
// transparency flattened onto white (or black), optionally in linear light.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/grey_run.h"
#include "textio/errors.h"
#include "textio/text_file.h"

namespace tessary::picture {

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

enum class OutputFormat { Ppm, Pgm, Pbm, Png };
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
};

// What a decoding noticed that the user should hear of.
struct DecodeNotes {
    bool colourIgnored = false;  // a colour picture read by its first sample
    bool morePictures = false;   // a netpbm file holding more than one picture: the first is read
};

// The whole picture from its bytes. Raises EPictureError for a picture that
// cannot be read, EOutOfMemory for one over the run's grid limit.
GreyGrid Decode(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes);
// The whole of an opened input, read by blocks, then decoded; `sizeHint`, the
// file's size where it is known (0 otherwise), saves growing the buffer.
GreyGrid ReadPicture(TextFile& input, const DecodeOptions& options, DecodeNotes& notes, std::int64_t sizeHint = 0);

// The two-level picture (samples 0 and 255) in the format: PPM as the plain run
// writes it, raw PGM (P5), raw PBM (P4, or plain P1), a 1-bit grey PNG. The
// netpbm forms carry the run's comment line. Checks each write.
void Encode(TextFile& output, const GreyGrid& picture, std::string_view matrixTitle, OutputFormat format,
            bool plain = false);

}  // namespace tessary::picture
