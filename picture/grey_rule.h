// The grey value of one pixel from its stored samples. Internal to picture.
#pragma once

#include <cstdint>

#include "picture/picture.h"

namespace tessary::picture::detail {

// The sRGB curve decoded, 0-255 to 0-255 rounded to nearest: a fixed table, so
// that every system gets the same values.
extern const std::uint8_t kLinearLight[256];

// How the samples of a pixel are laid out.
struct Layout {
    int channels = 1;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
    bool Colour() const noexcept { return channels >= 3; }
    bool Alpha() const noexcept { return channels == 2 || channels == 4; }
};

// Exact integers throughout: the luma's weights in thousandths, the alpha
// flattening and the scaling to 0-255 in one fraction, rounded once.
class GreyRule {
public:
    GreyRule(std::uint32_t maxval, Layout layout, const DecodeOptions& options, DecodeNotes& notes)
        : maxval_(maxval), layout_(layout), luma_(layout.Colour() && options.grey == DecodeOptions::Grey::Luma),
          linear_(options.linear), notes_(notes) {
        weight_ = luma_ ? 1000 : 1;
        background_ = options.blackBackground ? 0 : maxval;
        denominator_ = std::uint64_t{weight_} * maxval * (layout.Alpha() ? maxval : 1);
        watchColour_ = layout.Colour() && !luma_;
    }

    // `s` holds the pixel's samples in layout order.
    std::uint8_t operator()(const std::uint32_t* s) noexcept {
        std::uint64_t value;
        if (luma_) {
            value = 299u * Clamp(s[0]) + 587u * Clamp(s[1]) + 114u * Clamp(s[2]);
        } else {
            value = Clamp(s[0]);
            if (watchColour_ && (s[0] != s[1] || s[1] != s[2])) notes_.colourIgnored = true;
        }
        if (layout_.Alpha()) {
            const std::uint64_t alpha = Clamp(s[layout_.channels - 1]);
            value = value * alpha + std::uint64_t{weight_} * background_ * (maxval_ - alpha);
        }
        const auto grey = static_cast<std::uint8_t>((value * 510 + denominator_) / (2 * denominator_));
        return linear_ ? kLinearLight[grey] : grey;
    }

private:
    std::uint32_t Clamp(std::uint32_t sample) const noexcept { return sample > maxval_ ? maxval_ : sample; }

    std::uint32_t maxval_;
    Layout layout_;
    bool luma_;
    bool linear_;
    bool watchColour_;
    DecodeNotes& notes_;
    std::uint32_t weight_ = 1;
    std::uint32_t background_ = 0;
    std::uint64_t denominator_ = 1;
};

// The netpbm family, PAM included, read by our own code.
GreyGrid DecodeNetpbm(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes);
GreyGrid DecodePng(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes);
GreyGrid DecodeJpeg(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes);
void EncodePng(TextFile& output, const GreyGrid& picture);
bool HavePng() noexcept;
bool HaveJpeg() noexcept;

}  // namespace tessary::picture::detail
