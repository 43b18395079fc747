/*
 * Judges a run from its arguments, the recognised input format and the head, and puts the result
 * in words without printing or opening anything. CheckPictureRun stops at the first obstacle, the
 * output's before the input's, while UnusedArguments gathers all it finds. Both take `classic` as
 * the caller decided it and do not work it out again, so the two calls need the same answer.
 */
#include "cli/picture_checks.h"

namespace tessary::cli {

std::optional<std::string> CheckPictureRun(const Arguments& arguments, const InputHead& head, picture::Format input,
                                           bool classic) {
    const picture::OutputFormat format = OutputFormatOf(arguments);
    if (!picture::CanWrite(format)) {
        return (arguments.output == "-" ? std::string("standard output") : arguments.output) + ": " +
               picture::CannotWriteReason(format);
    }
    // Unknown passes here because the classic run may still take such an input; the other runs are
    // refused further down.
    if (input != picture::Format::Unknown && !picture::CanRead(input)) {
        return InputName(arguments) + ": " + picture::CannotReadReason(input);
    }
    // Has to come after the format tests, which bind the classic run too, and before the Unknown
    // test, which would refuse what that run accepts.
    if (classic) return std::nullopt;
    if (input == picture::Format::Unknown) {
        // Without head bytes, Unknown only means that nothing was looked at, so the message asks
        // for another way in and does not call the input no picture.
        if (!head.bytes) {
            return InputName(arguments) +
                   ": only a regular file or - can be looked at to find its format; give it as - (standard input)";
        }
        return InputName(arguments) +
               ": this is no picture in a format tessary-cli reads (netpbm, PAM, PNG, JPEG); only a plain PPM OUTPUT "
               "takes it as it is";
    }
    return std::nullopt;
}

std::vector<UnusedArgument> UnusedArguments(const Arguments& arguments, bool classic) {
    std::vector<UnusedArgument> unused;
    const picture::OutputFormat format = OutputFormatOf(arguments);
    // PBM and PPM of more levels have plain forms; the others are written as ever.
    const char* noPlainForm = format == picture::OutputFormat::Png   ? "PNG"
                              : format == picture::OutputFormat::Pgm ? "PGM"
                              : format == picture::OutputFormat::Pam ? "PAM"
                                                                     : nullptr;
    // Independent of the test below: --plain and COMMENT_LINES with a PNG output give two entries,
    // in that order.
    if (arguments.plain && noPlainForm) {
        unused.push_back({arguments.output == "-" ? std::string("standard output") : arguments.output,
                          std::string("--plain writes plain PBM and PPM only; this ") + noPlainForm +
                              " OUTPUT is written as it would be without it"});
    }
    // Only the classic run copies comment lines by count; a picture read by its
    // format finds its comments itself.
    if (!classic && arguments.commentLines) {
        // Filed under the input, whose comments the count is about; the --plain warning names the
        // output.
        unused.push_back({InputName(arguments),
                          "COMMENT_LINES counts the comment lines of a plain PPM picture written as plain PPM (the "
                          "classic run); this run reads the picture by its format, and the count goes unused"});
    }
    return unused;
}

}  // namespace tessary::cli
