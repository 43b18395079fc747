#include "matrixgen/matrix_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tessary::matrixgen {
namespace {

// The squared distance from each cell centre to the nearest dot, on the torus:
// rings of cells around it, widening until no ring can hold a nearer one.
std::int64_t LargestSquaredGap(const std::vector<std::uint8_t>& dot, std::int32_t size) {
    std::int64_t largest = 0;
    const auto at = [&](std::int32_t r, std::int32_t c) {
        return dot[static_cast<std::size_t>(((r % size) + size) % size) * size + ((c % size) + size) % size] != 0;
    };
    for (std::int32_t r = 0; r < size; ++r) {
        for (std::int32_t c = 0; c < size; ++c) {
            std::int64_t best = INT64_MAX;
            for (std::int32_t ring = 0; ring <= size; ++ring) {
                if (static_cast<std::int64_t>(ring) * ring >= best) break;
                for (std::int32_t d = -ring; d <= ring; ++d) {
                    for (const auto& [dr, dc] : {std::pair{-ring, d}, std::pair{ring, d}, std::pair{d, -ring}, std::pair{d, ring}}) {
                        if (at(r + dr, c + dc)) best = std::min(best, std::int64_t{dr} * dr + std::int64_t{dc} * dc);
                    }
                }
            }
            largest = std::max(largest, best);
        }
    }
    return largest;
}

}  // namespace

PatternMeasure MeasureLevel(const std::vector<std::int32_t>& entries, std::int32_t size, std::int32_t level) {
    const std::int32_t cells = size * size;
    const bool lighter = 2 * level <= cells;
    std::vector<std::uint8_t> dot(static_cast<std::size_t>(cells));
    PatternMeasure measure;
    for (std::int32_t cell = 0; cell < cells; ++cell) {
        dot[static_cast<std::size_t>(cell)] = (entries[static_cast<std::size_t>(cell)] <= level) == lighter;
        measure.dots += dot[static_cast<std::size_t>(cell)];
    }
    if (measure.dots == 0 || measure.dots == cells) return measure;
    // The eight frequencies nearest 0: (±1, 0), (0, ±1), (±1, ±1).
    double power = 0;
    int count = 0;
    for (std::int32_t v = -1; v <= 1; ++v) {
        for (std::int32_t u = -1; u <= 1; ++u) {
            if (u == 0 && v == 0) continue;
            std::complex<double> sum = 0;
            for (std::int32_t cell = 0; cell < cells; ++cell) {
                if (!dot[static_cast<std::size_t>(cell)]) continue;
                const double phase = -2 * std::numbers::pi * (u * (cell % size) + v * (cell / size)) / size;
                sum += std::polar(1.0, phase);
            }
            power += std::norm(sum);
            ++count;
        }
    }
    // Dots placed independently: each frequency's power is dots × (1 − share).
    const double share = static_cast<double>(measure.dots) / cells;
    measure.lowPower = power / count / (measure.dots * (1 - share));
    // A hexagonal lattice of spacing a holds a dot for each √3/2 a² of area, and
    // its largest empty circle has the radius a / √3.
    const double spacing = std::sqrt(2.0 * cells / (std::sqrt(3.0) * measure.dots));
    measure.emptyCircle = std::sqrt(static_cast<double>(LargestSquaredGap(dot, size))) / (spacing / std::sqrt(3.0));
    return measure;
}

}  // namespace tessary::matrixgen
