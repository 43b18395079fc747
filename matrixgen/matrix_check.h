// A look at a matrix file before a run: the mistakes that make a run go ahead
// with a wrong matrix, or fail without saying where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/errors.h"

namespace tessary::matrixgen {

struct MatrixFindings {
    Bytes title;
    // As the run reads them; entries the file lacks read as 0. Width × height
    // entries when the reading gets that far and the grid holds at most 2^20.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> entries;
    // The run's thresholds, row by row; none when the run could not scale them.
    std::vector<std::int32_t> thresholds;
    // Each says what is wrong, what the run makes of it and, where it helps,
    // what to do; none for a sound matrix.
    std::vector<std::string> findings;
};

// Reads up to `count` of the file's next bytes into `target`: how many, 0 at
// its end. May raise what its reading raises.
using MatrixBytes = std::function<std::size_t(char* target, std::size_t count)>;

// The file's bytes, read by the run's rules (lines end in CR LF, CR or LF; a
// byte 26 ends the file) as they come, in bounded memory whatever the size.
MatrixFindings CheckMatrixFile(const MatrixBytes& read);
// The same over the whole file's bytes in memory.
MatrixFindings CheckMatrixFile(std::string_view bytes);
// The same over the file of that name (the empty name: standard input), read
// through the text layer; raises its EInOutError when it cannot be read.
MatrixFindings CheckMatrixFileNamed(const std::string& path);

}  // namespace tessary::matrixgen
