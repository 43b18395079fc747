// Warnings about a plain PPM picture's header before the run, which the run
// itself never gives: the engine copies the header positionally.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/header_check.h"

namespace tessary::cli {

struct HeaderFindings {
    // The `#` lines right after the first line.
    std::int32_t commentLines = 0;
    // Whether commentLines is known: false when the comment lines run past the head.
    bool commentsCounted = false;
    // Width × height when both are positive and could be read; for progress.
    std::optional<std::int64_t> pixels;
    // Each says what is wrong and what to do about it.
    std::vector<std::string> warnings;
    // Set when the file is still to be read through for another picture
    // (lookLater asked for it): with this many comment lines copied. Its
    // warning, MorePicturesWarning, would come after the others.
    std::optional<std::int32_t> fileLookCopying;
};

// The warning of a file that holds another picture behind the first.
inline constexpr std::string_view kMorePicturesWarning = "the file holds more than one picture; only the first is dithered";

// The picture layer's look at the header (picture/header_check.h), in words for
// the command line. `commentCount` is the count the run will use (none for auto).
// `file`, the regular file the head comes from, is read through when the head is
// not the whole of it, to find whether another picture follows the first; with
// `lookLater` that is left to the caller (fileLookCopying).
HeaderFindings CheckHeader(std::string_view head, bool complete, std::optional<std::int32_t> commentCount,
                           const std::string* file = nullptr, bool lookLater = false);

}  // namespace tessary::cli
