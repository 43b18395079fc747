// How blue a matrix's patterns are: for the dots of one share of the cells, the
// power of its lowest frequencies against white noise's, and the largest circle
// with no dot against the one a hexagonal lattice of as many dots leaves.
#pragma once

#include <cstdint>
#include <vector>

namespace tessary::matrixgen {

struct PatternMeasure {
    std::int32_t dots = 0;    // the pattern's dots: the lighter cells up to half, the darker ones past it
    double lowPower = 0;      // the power over 0 < |f| <= √2 cycles a tile, over white noise's of as many dots
    double emptyCircle = 0;   // the largest distance from a cell centre to the nearest dot, over the lattice's
};

// The pattern of the `level` lowest entries of a size × size matrix of entries
// 1 to size² (each once): those cells while they are no more than half, the
// others once they are more.
PatternMeasure MeasureLevel(const std::vector<std::int32_t>& entries, std::int32_t size, std::int32_t level);

}  // namespace tessary::matrixgen
