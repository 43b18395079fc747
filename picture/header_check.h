// A look at a plain PPM picture's header before the plain run, which copies the
// header positionally and never examines it: what that run would get wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textio/errors.h"
#include "textio/file_head.h"

namespace tessary {
class TextFile;
}

namespace tessary::picture {

struct PlainHeader {
    // The `#` lines right after the first line.
    std::int32_t commentLines = 0;
    // Whether commentLines is known: false when the comment lines run past the head.
    bool commentsCounted = false;
    // Width × height when both are positive and could be read.
    std::optional<std::int64_t> pixels;

    // The first line, when it is not P3 alone: the run then copies the wrong lines.
    std::optional<Bytes> firstLine;
    // The count the run uses copies a line that is no comment (too many), or reads
    // the size from a comment line (too few); the line concerned, counted from 1.
    enum class CountMisfit { None, TooMany, TooFew };
    CountMisfit countMisfit = CountMisfit::None;
    std::int32_t misfitLine = 0;
    // The maxval line as it stands, when it is not 255.
    std::optional<Bytes> maxval;
    // A pixel at hand whose three samples differ: only the first one counts.
    bool colour = false;
    // Another picture follows the first in the bytes at hand (a token starting
    // with 'P' behind its samples, read as the run reads them): the run reads
    // only the first. Not a misreading of the run's.
    bool morePictures = false;

    bool RunGoesWrong() const noexcept {
        return firstLine || countMisfit != CountMisfit::None || maxval || colour;
    }
};

// A finding's bytes as both front ends quote them: the first 24, each byte that
// is not printable ASCII as '?', "..." when there were more, in single quotes.
std::string ShownExcerpt(std::string_view bytes);

// `head` is the start of the file, `complete` whether it is the whole file;
// `commentCount` the count the run will use (none: the picture's own). Lines end
// as the text layer ends them: CR LF, CR or LF; a byte 26 ends the file. A head
// cut short before a finding can be made finds nothing.
PlainHeader LookAtPlainHeader(std::string_view head, bool complete, std::optional<std::int32_t> commentCount);

// Whether the plain PPM file of that name holds another picture behind the
// first, as morePictures says, read through the whole file with `copiedLines`
// comment lines copied as the run copies them. False when it cannot be read.
bool PlainFileHoldsMorePictures(const std::string& path, std::int32_t copiedLines);

// The same look made on the run's own reading, without reading the file again:
// `input` stands right behind the picture's samples, read by the run with
// `copiedLines` comment lines copied (SamplesReadHook). It leaves no code pending.
bool MorePicturesBehindTheSamples(TextFile& input, std::int32_t copiedLines) noexcept;

// The first bytes a look at a picture takes.
inline constexpr std::size_t kHeadLimit = 64 * 1024;

// A look at a picture's head reads it as the run will (textio/file_head.h).
using tessary::ReadHead;

}  // namespace tessary::picture
