#include "engine/pattern.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "engine/tiling.h"

namespace tessary {
namespace {

// Luminance's shares of red, green and blue in linear light (Rec. 709), in
// ten-thousandths: the weights of the distance between colours.
constexpr std::int64_t kWeights[3] = {2126, 7152, 722};
// Colours whose mixes are kept, at most; then the store starts again. What a
// colour's mix is never depends on it.
constexpr std::size_t kKeptMixes = std::size_t{1} << 18;

}  // namespace

std::size_t NearestColour(const std::vector<std::array<std::int64_t, 3>>& colours, const std::int64_t* target) {
    std::size_t best = 0;
    std::int64_t bestDistance = INT64_MAX;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::int64_t distance = 0;
        for (int c = 0; c < 3; ++c) {
            const std::int64_t d = target[c] - colours[i][c];
            distance += kWeights[c] * d * d;
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

struct PatternDither::State {
    using Mix = std::array<std::uint8_t, kCandidates>;

    State(const std::vector<std::uint16_t>& light, const ThresholdMatrix& wide, PackedPicture& picture,
          const ProgressHook& progress, RowsAhead* ahead)
        : wide(wide), picture(picture), progress(progress, RunStage::Dithering, picture.PixelCount()), ahead(ahead) {
        for (std::size_t i = 0; i + 2 < light.size(); i += 3) colours.push_back({light[i], light[i + 1], light[i + 2]});
        for (const auto& colour : colours) {
            luminance.push_back(kWeights[0] * colour[0] + kWeights[1] * colour[1] + kWeights[2] * colour[2]);
        }
    }

    // The candidates of a colour: each the palette colour nearest the colour plus
    // the error of those before, so that together they average to it as well as
    // the palette allows; then from dark to light.
    const Mix& MixOf(const std::uint16_t* rgb) {
        const std::uint64_t key = std::uint64_t{rgb[0]} << 32 | std::uint64_t{rgb[1]} << 16 | rgb[2];
        if (const auto found = mixes.find(key); found != mixes.end()) return found->second;
        if (mixes.size() >= kKeptMixes) mixes.clear();
        Mix mix{};
        std::int64_t error[3] = {0, 0, 0};
        for (int i = 0; i < kCandidates; ++i) {
            std::int64_t attempt[3];
            for (int c = 0; c < 3; ++c) attempt[c] = rgb[c] + error[c];
            const std::size_t chosen = NearestColour(colours, attempt);
            mix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(chosen);
            for (int c = 0; c < 3; ++c) error[c] += rgb[c] - colours[chosen][c];
        }
        std::stable_sort(mix.begin(), mix.end(), [&](std::uint8_t a, std::uint8_t b) { return luminance[a] < luminance[b]; });
        return mixes.emplace(key, mix).first->second;
    }

    void Colours(std::int32_t y, const std::uint16_t* rgb, std::int32_t count, std::int32_t first, std::int32_t step) {
        if (count <= 0) return;
        if (wide.height <= 0 || wide.width <= 0) throw EDivByZero();
        std::uint8_t* row = picture.Row(y);
        const int bits = picture.BitsPerPixel();
        const std::int32_t* thresholds = wide.entries.As<std::int32_t>() + static_cast<std::int64_t>(y % wide.height) * wide.width;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t x = first + i * step;
            // The threshold's place from 0 to 65535 picks the candidate: the
            // darkest below the lowest threshold, the lightest above the highest.
            const std::int64_t threshold = std::clamp(thresholds[x % wide.width], 0, 65535);
            const Mix& mix = MixOf(rgb + std::int64_t{i} * 3);
            PackedPicture::SetLevel(row, x, bits, mix[static_cast<std::size_t>(threshold * kCandidates / 65536)]);
        }
        done += count;
        progress.Update(done);
        if (ahead != nullptr && first == 0 && step == 1 && count == picture.Width() && y == rowsInOrder) ahead->Finished(++rowsInOrder);
    }

    const ThresholdMatrix& wide;
    PackedPicture& picture;
    detail::StageProgress progress;
    RowsAhead* ahead;
    std::vector<std::array<std::int64_t, 3>> colours;
    std::vector<std::int64_t> luminance;
    std::unordered_map<std::uint64_t, Mix> mixes;
    std::int64_t done = 0;
    std::int32_t rowsInOrder = 0;
};

PatternDither::PatternDither(const std::vector<std::uint16_t>& light, const ThresholdMatrix& wide,
                             PackedPicture& picture, const ProgressHook& progress, RowsAhead* ahead)
    : state_(std::make_unique<State>(light, wide, picture, progress, ahead)) {}

PatternDither::~PatternDither() = default;

void PatternDither::Row(std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t) {
    throw Exception("greys where colours were asked for");
}

void PatternDither::Row(std::int32_t, const std::uint16_t*, std::int32_t, std::int32_t, std::int32_t) {
    throw Exception("greys where colours were asked for");
}

void PatternDither::ColourRow(std::int32_t y, const std::uint16_t* rgb, std::int32_t count, std::int32_t first,
                              std::int32_t step) {
    state_->Colours(y, rgb, count, first, step);
}

}  // namespace tessary
