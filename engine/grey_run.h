// A whole picture's greys, one byte a pixel: what a view of a run's input shows.
#pragma once

#include <cstdint>

#include "engine/threshold_matrix.h"
#include "textio/memory_block.h"

namespace tessary {

// Grey samples 0 to 255, one byte a pixel, row-major; after dithering 0 or 255.
struct GreyGrid {
    std::int32_t width = 0;
    std::int32_t height = 0;
    MemoryBlock samples;  // none when there are no pixels

    std::int64_t PixelCount() const noexcept { return width > 0 && height > 0 ? std::int64_t{width} * height : 0; }
    std::uint8_t* Samples() const noexcept { return samples.As<std::uint8_t>(); }
    // A grid of that size; EOutOfMemory where the plain PPM run's grid would not fit.
    static GreyGrid Request(std::int32_t width, std::int32_t height);
};

}  // namespace tessary
