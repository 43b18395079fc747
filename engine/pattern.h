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

class PatternDither : public GreyRowSink {
public:
    // `light`: each colour's red, green and blue in linear light, 16 bits each
    // (2 to 256 colours); `wide` from ScaleWideThresholds. The picture's bits a
    // pixel hold the palette's indexes.
    PatternDither(const std::vector<std::uint16_t>& light, const ThresholdMatrix& wide, PackedPicture& picture,
                  const ProgressHook& progress, RowsAhead* ahead = nullptr);
    ~PatternDither() override;
    void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override;
    void Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override;
    void ColourRow(std::int32_t y, const std::uint16_t* rgb, std::int32_t count, std::int32_t first,
                   std::int32_t step) override;

    // How many candidates a colour's mix has.
    static constexpr int kCandidates = 16;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tessary
