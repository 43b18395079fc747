#include "engine/diffusion.h"

#include <algorithm>

#include "engine/tiling.h"
#include "textio/errors.h"

namespace tessary {
namespace {

struct KernelEntry {
    const char* name;
    std::int32_t width, height, origin, divisor;
    std::vector<std::int32_t> weights;
};

// As their authors published them: the pixel itself is the origin of the first row.
const std::vector<KernelEntry>& Kernels() {
    static const std::vector<KernelEntry> kernels = {
        {"floyd-steinberg", 3, 2, 1, 16, {0, 0, 7, 3, 5, 1}},
        {"atkinson", 4, 3, 1, 8, {0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0}},
        {"jarvis-judice-ninke", 5, 3, 2, 48, {0, 0, 0, 7, 5, 3, 5, 7, 5, 3, 1, 3, 5, 3, 1}},
        {"stucki", 5, 3, 2, 42, {0, 0, 0, 8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1}},
        {"burkes", 5, 2, 2, 32, {0, 0, 0, 8, 4, 2, 4, 8, 4, 2}},
        {"sierra", 5, 3, 2, 32, {0, 0, 0, 5, 3, 2, 4, 5, 4, 2, 0, 2, 3, 2, 0}},
        {"two-row-sierra", 5, 2, 2, 16, {0, 0, 0, 4, 3, 1, 2, 3, 2, 1}},
        {"sierra-lite", 3, 2, 1, 4, {0, 0, 2, 1, 1, 0}},
    };
    return kernels;
}

// a / b rounded to nearest, halves away from zero, for b > 0.
std::int64_t RoundedQuotient(std::int64_t a, std::int64_t b) {
    return a >= 0 ? (2 * a + b) / (2 * b) : -((-2 * a + b) / (2 * b));
}

}  // namespace

std::optional<DiffusionKernel> KernelNamed(std::string_view name) {
    for (const KernelEntry& entry : Kernels()) {
        if (name == entry.name) {
            return DiffusionKernel{entry.name, entry.width, entry.height, entry.origin, entry.weights, entry.divisor};
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> KernelNames() {
    std::vector<std::string_view> names;
    for (const KernelEntry& entry : Kernels()) names.emplace_back(entry.name);
    return names;
}

struct DiffusionDither::State {
    State(const DiffusionKernel& kernel, PackedPicture& picture, int levels, bool serpentine,
          const ProgressHook& progress, RowsAhead* ahead)
        : kernel(kernel), picture(picture), levels(levels), serpentine(serpentine),
          progress(progress, RunStage::Dithering, picture.PixelCount()), ahead(ahead) {
        width = picture.Width();
        pad = std::max(kernel.origin, kernel.width - 1 - kernel.origin);
        errors.assign(static_cast<std::size_t>(kernel.height), std::vector<std::int32_t>(static_cast<std::size_t>(width + 2 * pad)));
        for (int k = 0; k < levels; ++k) values.push_back(static_cast<std::int32_t>(RoundedQuotient(std::int64_t{k} * 65535, levels - 1)));
        greys.resize(static_cast<std::size_t>(width));
    }

    // One row of 16-bit greys, the next in order.
    void Diffuse(std::int32_t y) {
        std::vector<std::int32_t>& here = errors[static_cast<std::size_t>(y % kernel.height)];
        const bool backwards = serpentine && y % 2 == 1;
        const int direction = backwards ? -1 : 1;
        const std::int64_t steps = levels - 1;
        std::uint8_t* row = picture.Row(y);
        const int bits = picture.BitsPerPixel();
        const unsigned mask = (1u << bits) - 1;
        for (std::int32_t i = 0; i < width; ++i) {
            const std::int32_t x = backwards ? width - 1 - i : i;
            const std::int64_t value = std::int64_t{greys[static_cast<std::size_t>(x)]} + here[static_cast<std::size_t>(x + pad)];
            // The nearest level, those past the ends held to them.
            const auto level = static_cast<unsigned>(std::clamp<std::int64_t>((value * steps * 2 + 65535) / 131070, 0, steps));
            const std::int64_t error = value - values[level];
            for (std::int32_t r = 0; r < kernel.height; ++r) {
                std::vector<std::int32_t>& below = errors[static_cast<std::size_t>((y + r) % kernel.height)];
                for (std::int32_t c = 0; c < kernel.width; ++c) {
                    const std::int32_t weight = kernel.weights[static_cast<std::size_t>(r * kernel.width + c)];
                    if (weight == 0) continue;
                    const std::int32_t to = x + (c - kernel.origin) * direction;
                    if (to < 0 || to >= width) continue;
                    below[static_cast<std::size_t>(to + pad)] += static_cast<std::int32_t>(RoundedQuotient(error * weight, kernel.divisor));
                }
            }
            const std::int64_t bit = std::int64_t{x} * bits;
            const int shift = 8 - bits - static_cast<int>(bit & 7);
            std::uint8_t& byte = row[bit >> 3];
            byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | level << shift);
        }
        std::fill(here.begin(), here.end(), 0);
        done += width;
        progress.Update(done);
        if (ahead != nullptr) ahead->Finished(y + 1);
    }

    template <class Grey>
    void Take(std::int32_t y, const Grey* from, std::int32_t count, std::int32_t first, std::int32_t step) {
        const std::uint32_t scale = sizeof(Grey) == 1 ? 257 : 1;
        if (!kept && first == 0 && step == 1 && count == width && y == nextRow) {
            for (std::int32_t x = 0; x < width; ++x) greys[static_cast<std::size_t>(x)] = static_cast<std::uint16_t>(from[x] * scale);
            Diffuse(nextRow++);
            return;
        }
        // Out of order: every grey kept, the picture diffused once it is in.
        if (!kept) {
            if (nextRow != 0) throw Exception("the picture's rows came out of order");
            kept = std::make_unique_for_overwrite<std::uint16_t[]>(static_cast<std::size_t>(picture.PixelCount()));
        }
        std::uint16_t* to = kept.get() + std::int64_t{y} * width;
        for (std::int32_t i = 0; i < count; ++i) to[first + std::int64_t{i} * step] = static_cast<std::uint16_t>(from[i] * scale);
    }

    const DiffusionKernel& kernel;
    PackedPicture& picture;
    int levels;
    bool serpentine;
    detail::StageProgress progress;
    RowsAhead* ahead;
    std::int32_t width = 0;
    std::int32_t pad = 0;
    std::vector<std::vector<std::int32_t>> errors;  // the rows from this one down, in turn
    std::vector<std::int32_t> values;               // each level at 16 bits
    std::vector<std::uint16_t> greys;
    std::unique_ptr<std::uint16_t[]> kept;
    std::int32_t nextRow = 0;
    std::int64_t done = 0;
};

DiffusionDither::DiffusionDither(const DiffusionKernel& kernel, PackedPicture& picture, int levels, bool serpentine,
                                 const ProgressHook& progress, RowsAhead* ahead)
    : state_(std::make_unique<State>(kernel, picture, levels, serpentine, progress, ahead)) {}

DiffusionDither::~DiffusionDither() = default;

void DiffusionDither::Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
                          std::int32_t step) {
    state_->Take(y, greys, count, first, step);
}

void DiffusionDither::Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
                          std::int32_t step) {
    state_->Take(y, greys, count, first, step);
}

void DiffusionDither::Finish() {
    State& s = *state_;
    if (!s.kept) return;
    for (std::int32_t y = 0; y < s.picture.Height(); ++y) {
        std::copy_n(s.kept.get() + std::int64_t{y} * s.width, s.width, s.greys.begin());
        s.Diffuse(y);
    }
    s.kept.reset();
}

}  // namespace tessary
