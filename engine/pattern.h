// Ordered dithering to any palette, by pattern: for each colour the mix of
// palette colours that comes nearest it is worked out (a candidate list made as
// error diffusion would make it, one colour at a time, each chosen nearest the
// colour plus the error so far), ordered by luminance, and the threshold on the
// pixel picks one of them. Colours are compared in linear light with the
// channels weighted by their share of luminance. Whole numbers throughout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/row_run.h"

namespace tessary {

// The index of the colour nearest `target` (red, green, blue in linear light,
// 16 bits, perhaps past 0 to 65535), by the squared distance with each channel
// weighted by its share of luminance; the first of equals.
std::size_t NearestColour(const std::vector<std::array<std::int64_t, 3>>& colours, const std::int64_t* target);

// The candidate mixes of one palette.
class PaletteMixer {
public:
    // How many candidates a colour's mix has.
    static constexpr int kCandidates = 16;
    using Mix = std::array<std::uint8_t, kCandidates>;

    // `light`: each colour's red, green and blue in linear light, 16 bits each
    // (2 to 256 colours).
    explicit PaletteMixer(const std::vector<std::uint16_t>& light);

    // The mix of a colour (red, green, blue in linear light): candidate i is the
    // colour nearest (by NearestColour) the colour plus the error of candidates
    // 0 to i-1; then ordered by luminance, equals by their place in the palette.
    Mix MixOf(const std::uint16_t* rgb) const noexcept;
    // The mixes of kBatch colours at once, rgb after rgb: the same as MixOf for
    // each, but the work of one overlaps the others'.
    static constexpr int kBatch = 4;
    void MixesOf(const std::uint16_t* const* rgb, Mix* mixes) const noexcept;

private:
    std::size_t count_;
    // A colour's distance from a target, less the target's own weighted square
    // (the same for every colour), is its weighted square less twice the
    // weighted product with the target; and the target moves each step by the
    // colour itself less the chosen one. So the distances are kept, not worked out
    // again: these are the parts they are made of.
    std::vector<std::int64_t> squares_;        // each colour's weighted square
    std::vector<std::int64_t> weighted_;       // each colour's channels times their weights, doubled
    std::vector<std::int64_t> doubleProducts_; // twice the weighted product of each pair, a row a chosen colour
    std::vector<std::uint8_t> byLuminance_;    // the colours from dark to light
};

class PatternDither : public GreyRowSink {
public:
    // `light` as PaletteMixer takes it; `wide` from ScaleWideThresholds. The
    // picture's bits a pixel hold the palette's indexes.
    PatternDither(const std::vector<std::uint16_t>& light, const ThresholdMatrix& wide, PackedPicture& picture,
                  const ProgressHook& progress, RowsAhead* ahead = nullptr);
    ~PatternDither() override;
    void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override;
    void Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override;
    void ColourRow(std::int32_t y, const std::uint16_t* rgb, std::int32_t count, std::int32_t first,
                   std::int32_t step) override;

    static constexpr int kCandidates = PaletteMixer::kCandidates;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tessary
