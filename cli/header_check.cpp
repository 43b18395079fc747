#include "cli/header_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include "textio/text_file.h"

namespace tessary::cli {
namespace {

std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A short printable excerpt of the bytes, for a message.
std::string Shown(std::string_view text) {
    std::string shown;
    for (const char byte : text.substr(0, 24)) {
        shown.push_back(byte >= 32 && byte < 127 ? byte : '?');
    }
    if (text.size() > 24) shown += "...";
    return "'" + shown + "'";
}

std::string Suggestion(std::int32_t commentLines) {
    const std::string count = std::to_string(commentLines);
    return "the picture has " + count + " comment line" + (commentLines == 1 ? "" : "s") + ": give COMMENT_LINES " +
           count + " or auto";
}

}  // namespace

HeaderFindings CheckHeader(std::string_view head, bool complete, std::optional<std::int32_t> commentCount) {
    HeaderFindings findings;
    TextBytes reader(head, complete);
    const Bytes magic = reader.ReadLine();
    reader.SkipLine();
    if (reader.RanOut()) return findings;
    if (TrimTrailingBlanks(magic) != "P3") {
        findings.commentsCounted = true;
        findings.warnings.push_back("the first line is " + Shown(magic) +
                                    ", not P3: this is not a plain PPM picture with P3 on a line of its own, and the "
                                    "output will be broken; convert it first (pnmtoplainpnm, or convert ... "
                                    "-compress none ppm:-)");
        return findings;
    }

    // The comment lines as they are, then as the run will copy them.
    std::int32_t lines = 0;
    for (;;) {
        const Bytes line = reader.ReadLine();
        reader.SkipLine();
        if (reader.RanOut()) return findings;
        if (!line.starts_with('#')) break;
        if (++lines == std::numeric_limits<std::int32_t>::max()) return findings;
    }
    findings.commentLines = lines;
    findings.commentsCounted = true;
    const std::int32_t copied = commentCount.value_or(findings.commentLines);
    // A negative count (or one that wraps the header count) copies not even the
    // first line; the run then fails on its own with a clear error.
    if (copied >= 0 && copied < std::numeric_limits<std::int32_t>::max()) {
        if (copied > findings.commentLines) {
            findings.warnings.push_back("line " + std::to_string(findings.commentLines + 2) +
                                        " is copied as a comment line but does not start with '#'; " +
                                        Suggestion(findings.commentLines));
        } else if (copied < findings.commentLines) {
            findings.warnings.push_back("line " + std::to_string(copied + 2) +
                                        " starts with '#' but is not copied as a comment line, so the size is read "
                                        "from it; " + Suggestion(findings.commentLines));
        }
    }

    // Size and maxval where they really are, whatever the count says.
    TextBytes sized(head, complete);
    for (std::int32_t i = 0; i <= findings.commentLines; ++i) sized.SkipLine();
    const auto width = sized.ReadInteger();
    const auto height = sized.ReadInteger();
    if (!width || !height || sized.RanOut()) return findings;
    if (*width > 0 && *height > 0) findings.pixels = std::int64_t{*width} * *height;
    sized.SkipLine();
    const Bytes maxvalLine = sized.ReadLine();
    const std::string_view maxval = TrimTrailingBlanks(maxvalLine);
    if (sized.RanOut()) return findings;
    if (maxval != "255") {
        findings.warnings.push_back("the maxval is " + Shown(maxval) +
                                    ", not 255: samples are compared with thresholds from 0 to 255 and the output keeps "
                                    "this maxval with samples 0 and 255; rescale first (pamdepth 255, or convert ... "
                                    "-depth 8)");
    }
    // The pixels at hand: a colour one means the picture is not grey.
    sized.SkipLine();
    for (;;) {
        const auto red = sized.ReadInteger(), green = sized.ReadInteger(), blue = sized.ReadInteger();
        if (!red || !green || !blue || sized.RanOut()) break;
        if (*red != *green || *green != *blue) {
            findings.warnings.push_back("the picture is in colour, but only the first (red) sample of each pixel "
                                        "counts; give --gray=luma to dither its luma");
            break;
        }
        if (sized.AtEnd()) break;
    }
    return findings;
}

std::optional<std::string> ReadHead(const std::string& path, std::size_t limit, bool& complete) {
    // The path is UTF-8 on every system; through a UTF-8 path the bytes stay as
    // they are on POSIX and reach Windows as UTF-16, not in its code page.
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!file) return std::nullopt;
    // Grown a piece at a time, so that a small file costs its own size, not the limit's.
    constexpr std::size_t kPiece = 64 * 1024;
    std::string head;
    while (head.size() < limit && file) {
        const std::size_t held = head.size();
        head.resize(std::min(limit, held + kPiece));
        file.read(head.data() + held, static_cast<std::streamsize>(head.size() - held));
        head.resize(held + static_cast<std::size_t>(file.gcount()));
    }
    complete = head.size() < limit || file.peek() == std::ifstream::traits_type::eof();
    if (file.bad()) return std::nullopt;
    return head;
}

}  // namespace tessary::cli
