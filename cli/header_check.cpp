/*
 * Turns what picture::LookAtPlainHeader finds in the head into warning sentences and hands them
 * back in HeaderFindings; printing is left to the caller. The tests are independent, so one
 * picture can collect several warnings, in the order first line, comment count, maxval, colour,
 * further pictures. Only the last may need more than the head: the file is then searched here, or
 * the search is passed on through fileLookCopying.
 */
#include "cli/header_check.h"

namespace tessary::cli {
namespace {

// A count of 1 gives "1 comment line: give COMMENT_LINES 1 or auto"; 0 and 2 take the plural.
std::string Suggestion(std::int32_t commentLines) {
    const std::string count = std::to_string(commentLines);
    return "the picture has " + count + " comment line" + (commentLines == 1 ? "" : "s") + ": give COMMENT_LINES " +
           count + " or auto";
}

}  // namespace

HeaderFindings CheckHeader(std::string_view head, bool complete, std::optional<std::int32_t> commentCount,
                           const std::string* file, bool lookLater) {
    using picture::PlainHeader;
    const PlainHeader found = picture::LookAtPlainHeader(head, complete, commentCount);
    HeaderFindings findings;
    findings.commentLines = found.commentLines;
    findings.commentsCounted = found.commentsCounted;
    findings.pixels = found.pixels;
    if (found.firstLine) {
        findings.warnings.push_back("the first line is " + picture::ShownExcerpt(*found.firstLine) +
                                    ", not P3: this is not a plain PPM picture with P3 on a line of its own, and the "
                                    "output will be broken; convert it first (pnmtoplainpnm, or convert ... "
                                    "-compress none ppm:-)");
    }
    // The count suggested is the one found, not the one given: COMMENT_LINES 3 over two comment
    // lines ends in "give COMMENT_LINES 2 or auto".
    if (found.countMisfit == PlainHeader::CountMisfit::TooMany) {
        findings.warnings.push_back("line " + std::to_string(found.misfitLine) +
                                    " is copied as a comment line but does not start with '#'; " +
                                    Suggestion(found.commentLines));
    } else if (found.countMisfit == PlainHeader::CountMisfit::TooFew) {
        findings.warnings.push_back("line " + std::to_string(found.misfitLine) +
                                    " starts with '#' but is not copied as a comment line, so the size is read "
                                    "from it; " + Suggestion(found.commentLines));
    }
    if (found.maxval) {
        findings.warnings.push_back("the maxval is " + picture::ShownExcerpt(*found.maxval) +
                                    ", not 255: samples are compared with thresholds from 0 to 255 and the output keeps "
                                    "this maxval with samples 0 and 255; rescale first (pamdepth 255, or convert ... "
                                    "-depth 8)");
    }
    if (found.colour) {
        findings.warnings.push_back("the picture is in colour, but only the first (red) sample of each pixel "
                                    "counts; give --gray=luma to dither its luma");
    }
    // As the picture run says it: the classic run, too, reads only the first.
    const bool readThrough = !found.morePictures && file != nullptr && !complete && found.commentsCounted &&
                             !found.firstLine;
    // A given count wins even where it misfits, as it is the one the run will use. The found count
    // stands in for auto, and readThrough has made sure that it is known.
    const std::int32_t copying = commentCount.value_or(found.commentLines);
    if (readThrough && lookLater) {
        // readThrough already rules out a second picture seen in the head, so putting the search
        // off never loses a warning that is certain now.
        findings.fileLookCopying = copying;
    } else if (found.morePictures || (readThrough && picture::PlainFileHoldsMorePictures(*file, copying))) {
        findings.warnings.emplace_back(kMorePicturesWarning);
    }
    return findings;
}

}  // namespace tessary::cli
