// Threshold matrices of the classic kinds and blue noise, and their file text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "textio/errors.h"

namespace tessary::matrixgen {

enum class Kind { Bayer, Cluster, Line, Blue, Threshold };

struct Request {
    Kind kind = Kind::Bayer;
    std::int32_t size = 0;   // N; unused for Threshold
    std::int32_t angle = 0;  // degrees: 0 or 45 for Cluster, 0, 45 or 90 for Line
    std::uint64_t seed = 1;  // Blue only
    // Threshold only: the grey (0 to 254) at and below which every pixel is
    // black, as --level gave it; -1 for the classic 1 × 1 matrix at mid-grey.
    std::int32_t level = -1;
    std::int32_t wideLevel = -1;  // the same for 16-bit greys, 0 to 65535; -1 for none
    Bytes levelText{};
};

struct Matrix {
    Bytes title;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> entries;  // row by row, 1 to width × height
};

// What is wrong with the request, in words for the user; empty when it can be made.
std::string RequestProblem(const Request& request);

// The matrix, for a request without a problem. Every kind but a threshold holds
// each of the entries 1 to width × height once, so the thresholds lie evenly
// between 0 and 255; a threshold holds one entry in every cell, the smallest
// matrix whose threshold is the level.
Matrix Generate(const Request& request);

// The file: the title line, the size line, one line a row, CR LF line ends.
Bytes MatrixFileText(const Matrix& matrix);

}  // namespace tessary::matrixgen
