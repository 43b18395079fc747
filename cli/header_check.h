// A look at a picture file's header before the run, for warnings the run itself
// never gives: the engine copies the header positionally and never examines it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

// `head` is the start of the file, `complete` whether it is the whole file;
// `commentCount` the count the run will use (none for auto). Lines end as the
// text layer ends them: CR LF, CR or LF; a byte 26 ends the file.
HeaderFindings CheckHeader(std::string_view head, bool complete, std::optional<std::int32_t> commentCount);

// Up to `limit` bytes from the start of a regular file; `complete` tells whether
// that is all of it. None when the file cannot be read.
std::optional<std::string> ReadHead(const std::string& path, std::size_t limit, bool& complete);

}  // namespace tessary::cli
