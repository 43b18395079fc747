// The kernel file reader on any bytes: a kernel it reads keeps every promise of
// the format (its sizes, the pixel's place, nothing handed back, weights within
// the divisor) and diffuses a small picture of every level; anything else is
// refused with the reader's error.
#include <cstdint>
#include <string>

#include "engine/diffusion.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessary;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DiffusionKernel kernel;
    try {
        kernel = ParseKernel(text);
    } catch (const EKernelError&) {
        return 0;
    }
    fuzz::Require(kernel.width >= 1 && kernel.width <= kMaxKernelSide && kernel.height >= 1 &&
                      kernel.height <= kMaxKernelSide, "a kernel's size outside its limits");
    fuzz::Require(kernel.weights.size() == static_cast<std::size_t>(kernel.width * kernel.height), "weights of another count");
    fuzz::Require(kernel.origin >= 0 && kernel.origin < kernel.width, "the pixel outside its row");
    std::int64_t sum = 0;
    for (std::int32_t c = 0; c <= kernel.origin; ++c) fuzz::Require(kernel.weights[static_cast<std::size_t>(c)] == 0, "error handed back");
    for (const std::int32_t weight : kernel.weights) {
        fuzz::Require(weight >= 0 && weight <= kMaxKernelWeight, "a weight outside its limits");
        sum += weight;
    }
    fuzz::Require(kernel.divisor >= 1 && sum <= kernel.divisor, "weights past the divisor");
    // Every grey from black to white, diffused to two and to five levels.
    for (const int levels : {2, 5}) {
        PackedPicture picture(17, 15, BitsForLevels(levels));
        DiffusionDither dither(kernel, picture, levels, (size & 1) != 0, {});
        std::uint8_t row[17];
        for (std::int32_t y = 0; y < 15; ++y) {
            for (std::int32_t x = 0; x < 17; ++x) row[x] = static_cast<std::uint8_t>((x * 15 + y * 17) % 256);
            dither.Row(y, row, 17, 0, 1);
        }
        dither.Finish();
        for (std::int32_t y = 0; y < 15; ++y) {
            for (std::int32_t x = 0; x < 17; ++x) {
                fuzz::Require(PackedPicture::Level(picture.Row(y), x, picture.BitsPerPixel()) < static_cast<unsigned>(levels),
                              "a level past the last");
            }
        }
    }
    return 0;
}
