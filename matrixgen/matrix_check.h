// A look at a matrix file before a run: the mistakes that make a run go ahead
// with a wrong matrix, or fail without saying where.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/errors.h"

namespace tessary::matrixgen {

struct MatrixFindings {
    Bytes title;
    // As the run reads them; entries the file lacks read as 0. Width × height
    // entries when the reading gets that far and the grid is not absurdly large.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> entries;
    // The run's thresholds, row by row; none when the run could not scale them.
    std::vector<std::int32_t> thresholds;
    // Each says what is wrong, what the run makes of it and, where it helps,
    // what to do; none for a sound matrix.
    std::vector<std::string> findings;
};

// The whole file's bytes, read by the run's rules (lines end in CR LF, CR or
// LF; a byte 26 ends the file).
MatrixFindings CheckMatrixFile(std::string_view bytes);

}  // namespace tessary::matrixgen
