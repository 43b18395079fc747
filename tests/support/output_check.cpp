/*
 * Judges a run by its text alone: CheckRunOutput walks a finished output from the header to the
 * last pixel and returns the first thing that does not fit, while IsRunFailureMessage compares an
 * error text with the accepted forms. Both read numbers through ParseInt, and neither keeps state
 * between calls.
 */
#include "tests/support/output_check.h"

#include <charconv>
#include <vector>

namespace tessary::testing {
namespace {

// The number must fill the whole text: "12" passes, while "", "12 ", "+12" and values beyond 32
// bits fail.
bool ParseInt(const std::string& text, std::int32_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

std::string CheckRunOutput(const std::string& output, std::int32_t headerLineCount) {
    // Split at CR LF; what follows the last CR LF is the partial pixel line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(output.substr(start, end - start));
    }
    // Empty when the output ends in CR LF, which is right for a pixel count divisible by six.
    const std::string tail = output.substr(start);
    std::size_t next = headerLineCount > 0 ? static_cast<std::size_t>(headerLineCount) : 0;
    if (lines.size() < next + 3) return "fewer lines than the header needs";
    for (std::size_t i = 0; i < next; ++i) {
        // The split used up each CR LF pair, so what can be left here is a lone CR or LF.
        if (lines[i].find_first_of("\r\n") != std::string::npos) return "a header line holds a line end";
    }
    if (!lines[next].starts_with("# TESSARY !!! - ") || !lines[next].ends_with(" ")) return "comment line";
    const std::string& size = lines[next + 1];
    const auto blank = size.find(' ');
    std::int32_t width = 0, height = 0;
    // For "640 480 " the first blank is at 3, and the height is the 8 - 3 - 2 = 3 characters from
    // 4. For "640 " the count wraps, but the text from 4 is empty and fails to parse.
    if (blank == std::string::npos || size.back() != ' ' || !ParseInt(size.substr(0, blank), width) ||
        !ParseInt(size.substr(blank + 1, size.size() - blank - 2), height)) {
        return "size line: " + size;
    }
    next += 3;  // past the maxval line
    // Multiplied in 64 bits, as 100000 by 100000 does not fit in 32. A zero or negative side means
    // no pixels.
    const std::int64_t pixels = width > 0 && height > 0 ? std::int64_t{width} * height : 0;
    // Each pixel ends in a blank, the last one too: "255 255 255 0 0 0 " moves from 0 to 12 to 18
    // and counts 2.
    auto pixelsIn = [](const std::string& text, std::int64_t& count) {
        std::size_t at = 0;
        count = 0;
        while (at < text.size()) {
            if (text.compare(at, 12, "255 255 255 ") == 0) {
                at += 12;
            } else if (text.compare(at, 6, "0 0 0 ") == 0) {
                at += 6;
            } else {
                return false;
            }
            ++count;
        }
        return true;
    };
    std::int64_t seen = 0;
    for (; next < lines.size(); ++next) {
        std::int64_t count = 0;
        // Lines break after six pixels, not at the end of an image row: 7 by 2 gives 14 pixels, so
        // two full lines and a tail of two.
        if (!pixelsIn(lines[next], count) || count != 6) return "pixel line " + std::to_string(next);
        seen += count;
    }
    std::int64_t partial = 0;
    if (!pixelsIn(tail, partial) || partial >= 6) return "last pixel line";
    if (seen + partial != pixels) {
        return "pixel count " + std::to_string(seen + partial) + " for " + std::to_string(pixels);
    }
    return {};
}

bool IsRunFailureMessage(const std::string& message) {
    static const char* const fixed[] = {"File not found", "Invalid filename", "Too many open files", "File access denied",
                                        "Invalid numeric input", "Out of memory", "Division by zero",
                                        "Invalid floating point operation"};
    for (const char* text : fixed) {
        if (message == text) return true;
    }
    std::int32_t code = 0;
    // The prefix is 10 characters long, and all that follows must be a number, as in "I/O error
    // 112".
    if (message.starts_with("I/O error ") && ParseInt(message.substr(10), code)) return true;
    return message.starts_with("'") && message.ends_with("' is not a valid integer value");
}

}  // namespace tessary::testing
