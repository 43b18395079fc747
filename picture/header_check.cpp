#include "picture/header_check.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "engine/threshold_matrix.h"
#include "textio/text_file.h"

namespace tessary::picture {
namespace {

std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool CopiedCountCanBeRead(std::int32_t copied) {
    return copied >= 0 && copied < std::numeric_limits<std::int32_t>::max();
}

// Whether the next token starts with 'P', the start of another picture.
bool NextTokenStartsAPicture(TextFile& file) {
    const std::optional<unsigned char> next = file.PeekToken();
    return next && *next == 'P';
}

// Whether a token starting with 'P' follows the samples of the picture, read as
// the run reads them with `copied` comment lines: the start of another picture.
// Whatever the run would fail on (a token that is no number) finds none.
bool AnotherPictureFollows(TextFile& file, std::int32_t copied) {
    if (!CopiedCountCanBeRead(copied)) return false;
    for (std::int32_t i = 0; i <= copied; ++i) file.SkipLine();
    const std::int32_t width = file.ReadInteger();
    const std::int32_t height = file.ReadInteger();
    file.SkipLine();
    file.SkipLine();  // the maxval line
    if (PendingIoCode() != 0) return false;
    std::int64_t left = 0;
    try {
        left = GridEntryCount(width, height);
    } catch (const Exception&) {
        return false;  // the run fails for want of memory
    }
    std::vector<std::int32_t> firsts(4096);
    while (left > 0) {
        std::int64_t got = file.ReadTriples(firsts.data(), std::min<std::int64_t>(left, 4096));
        if (got == 0) {
            // The token the fast reading leaves to ReadInteger, unless the file ends first.
            if (!file.PeekToken()) return false;
            for (int sample = 0; sample < 3; ++sample) file.ReadInteger();
            if (PendingIoCode() != 0) return false;
            got = 1;
        }
        left -= got;
    }
    return NextTokenStartsAPicture(file);
}

// AnotherPictureFollows over an opened file, leaving no code pending.
bool AnotherPictureIn(TextFile& file, std::int32_t copied) {
    bool found = false;
    try {
        CheckIo();
        found = AnotherPictureFollows(file, copied);
        CheckIo();
    } catch (const Exception&) {
        found = false;
    }
    return found;
}

// Whether no byte 'P' stands behind the first `copied` + 1 lines (as SkipLine
// ends them), read by blocks: then no token starting with 'P' can follow the
// samples either, since they start behind those lines. Most pictures hold none,
// and finding that costs a pass at the speed of memchr instead of one parsing
// every token; any 'P', byte 26 among those lines or failure leaves the question
// to AnotherPictureFollows.
bool PastTheHeaderLinesNoByteIsP(const std::string& path, std::int32_t copied) {
    if (!CopiedCountCanBeRead(copied)) return false;
    bool clean = false;
    try {
        TextFile file;
        file.Bind(path);
        file.OpenRead();
        CheckIo();
        std::vector<unsigned char> block(64 * 1024);
        std::int64_t linesLeft = std::int64_t{copied} + 1;
        bool afterCR = false;
        for (;;) {
            const std::size_t got = file.ReadBlock(block.data(), block.size());
            CheckIo();
            if (got == 0) {
                clean = true;
                break;
            }
            const unsigned char* at = block.data();
            const unsigned char* const end = at + got;
            // An LF right after the CR that ended a line belongs to that line.
            if (afterCR && *at == '\n') ++at;
            afterCR = false;
            while (linesLeft > 0 && at != end) {
                const unsigned char byte = *at++;
                if (byte == kEndMarker) return false;
                if (byte == '\n' || byte == '\r') {
                    --linesLeft;
                    if (byte == '\r') {
                        if (at == end) afterCR = true;
                        else if (*at == '\n') ++at;
                    }
                }
            }
            if (at != end && std::memchr(at, 'P', static_cast<std::size_t>(end - at)) != nullptr) break;
        }
        file.CloseText();
        CheckIo();
    } catch (const Exception&) {
        return false;
    }
    return clean;
}

}  // namespace

std::string ShownExcerpt(std::string_view bytes) {
    std::string shown = "'";
    for (const char byte : bytes.substr(0, 24)) shown.push_back(byte >= 32 && byte < 127 ? byte : '?');
    if (bytes.size() > 24) shown += "...";
    return shown + "'";
}

PlainHeader LookAtPlainHeader(std::string_view head, bool complete, std::optional<std::int32_t> commentCount) {
    PlainHeader found;
    TextBytes reader(head, complete);
    const Bytes magic = reader.ReadLine();
    reader.SkipLine();
    if (reader.RanOut()) return found;
    if (TrimTrailingBlanks(magic) != "P3") {
        found.commentsCounted = true;
        found.firstLine = magic;
        return found;
    }

    // The comment lines as they are, then as the run will copy them.
    std::int32_t lines = 0;
    for (;;) {
        const Bytes line = reader.ReadLine();
        reader.SkipLine();
        if (reader.RanOut()) return found;
        if (!line.starts_with('#')) break;
        if (++lines == std::numeric_limits<std::int32_t>::max()) return found;
    }
    found.commentLines = lines;
    found.commentsCounted = true;
    const std::int32_t copied = commentCount.value_or(found.commentLines);
    // A negative count (or one that wraps the header count) copies not even the
    // first line; the run then fails on its own with a clear error.
    if (copied >= 0 && copied < std::numeric_limits<std::int32_t>::max()) {
        if (copied > found.commentLines) {
            found.countMisfit = PlainHeader::CountMisfit::TooMany;
            found.misfitLine = found.commentLines + 2;
        } else if (copied < found.commentLines) {
            found.countMisfit = PlainHeader::CountMisfit::TooFew;
            found.misfitLine = copied + 2;
        }
    }

    // A second picture where the run, copying that many lines, would meet one,
    // whether or not the real size below can be read.
    if (copied >= 0) {
        TextFile file;
        file.BindBytes({}, Bytes(head));
        file.OpenRead();
        found.morePictures = AnotherPictureIn(file, copied);
    }

    // Size and maxval where they really are, whatever the count says.
    TextBytes sized(head, complete);
    for (std::int32_t i = 0; i <= found.commentLines; ++i) sized.SkipLine();
    const auto width = sized.ReadInteger();
    const auto height = sized.ReadInteger();
    if (!width || !height || sized.RanOut()) return found;
    if (*width > 0 && *height > 0) found.pixels = std::int64_t{*width} * *height;
    sized.SkipLine();
    const Bytes maxvalLine = sized.ReadLine();
    const std::string_view maxval = TrimTrailingBlanks(maxvalLine);
    if (sized.RanOut()) return found;
    if (maxval != "255") found.maxval = Bytes(maxval);
    // The pixels at hand: a colour one means the picture is not grey.
    sized.SkipLine();
    for (;;) {
        const auto red = sized.ReadInteger(), green = sized.ReadInteger(), blue = sized.ReadInteger();
        if (!red || !green || !blue || sized.RanOut()) break;
        if (*red != *green || *green != *blue) {
            found.colour = true;
            break;
        }
        if (sized.AtEnd()) break;
    }
    return found;
}

bool PlainFileHoldsMorePictures(const std::string& path, std::int32_t copiedLines) {
    if (PastTheHeaderLinesNoByteIsP(path, copiedLines)) return false;
    TextFile file;
    file.Bind(path);
    file.OpenRead();
    return AnotherPictureIn(file, copiedLines);
}

bool MorePicturesBehindTheSamples(TextFile& input, std::int32_t copiedLines) noexcept {
    if (!CopiedCountCanBeRead(copiedLines)) return false;
    bool found = false;
    try {
        found = NextTokenStartsAPicture(input);
        CheckIo();
    } catch (const Exception&) {
        found = false;  // the code the peek left is cleared with it
    } catch (const std::bad_alloc&) {
        found = false;
    }
    return found;
}

}  // namespace tessary::picture
