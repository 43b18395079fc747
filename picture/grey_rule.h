// The grey value of one pixel from its stored samples. Internal to picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/row_run.h"
#include "picture/byte_source.h"
#include "picture/picture.h"

namespace tessary::picture::detail {

// The sRGB curve decoded, 0-255 to 0-255 rounded to nearest: a fixed table, so
// that every system gets the same values. What a view shows.
extern const std::uint8_t kLinearLight[256];
// The sRGB curve decoded at 16 bits, 0-65535 to 0-65535, each value the exact
// light rounded to nearest (worked out in whole numbers); made on first use.
const std::uint16_t* LinearLight16();
// The same values of the 256 8-bit samples (s × 257), without making all 65536.
const std::uint16_t* LinearLightOfBytes();

// How the samples of a pixel are laid out.
struct Layout {
    int channels = 1;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
    bool Colour() const noexcept { return channels >= 3; }
    bool Alpha() const noexcept { return channels == 2 || channels == 4; }
};

// Whether a run compares this source's greys at 16 bits: a source of more than
// 8 bits, or light decoded, where the options ask for the run's precision.
inline bool WideGreys(std::uint32_t maxval, const DecodeOptions& options) noexcept {
    return options.precise && (maxval > 255 || options.linear);
}

// Exact integers throughout: the luma's weights in thousandths, the alpha
// flattening and the scaling to 0-255 (or 0-65535 for wide greys) in one
// fraction, rounded once.
class GreyRule {
public:
    // `wide` as WideGreys says for the source (whose samples may come widened).
    GreyRule(std::uint32_t maxval, Layout layout, const DecodeOptions& options, DecodeNotes& notes, bool wide)
        : maxval_(maxval), layout_(layout), luma_(layout.Colour() && options.grey == DecodeOptions::Grey::Luma),
          linear_(options.linear), invert_(options.invert), wide_(wide), notes_(notes) {
        weight_ = luma_ ? 1000 : 1;
        background_ = options.blackBackground ? 0 : maxval;
        denominator_ = std::uint64_t{weight_} * maxval * (layout.Alpha() ? maxval : 1);
        watchColour_ = layout.Colour() && !luma_;
        top_ = wide_ ? 65535 : 255;
        // A single 8-bit sample's grey is a multiple of 257: its light is one of 256.
        bytesOnly_ = maxval == 255 && layout.channels == 1;
        if (wide_ && linear_) light16_ = bytesOnly_ ? LinearLightOfBytes() : LinearLight16();
    }

    // `s` holds the pixel's samples in layout order; the grey is 0 to 255, or 0
    // to 65535 for wide greys.
    std::uint32_t operator()(const std::uint32_t* s) noexcept {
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
        // value ≤ 1000 × 65535², so twice it times 65535 stays below 2^64.
        auto grey = static_cast<std::uint32_t>((value * 2 * top_ + denominator_) / (2 * denominator_));
        if (invert_) grey = static_cast<std::uint32_t>(top_) - grey;
        if (!linear_) return grey;
        if (!wide_) return kLinearLight[grey];
        return light16_[bytesOnly_ ? grey / 257 : grey];
    }

private:
    std::uint32_t Clamp(std::uint32_t sample) const noexcept { return sample > maxval_ ? maxval_ : sample; }

    std::uint32_t maxval_;
    Layout layout_;
    bool luma_;
    bool linear_;
    bool invert_;
    bool wide_;
    bool watchColour_;
    DecodeNotes& notes_;
    std::uint32_t weight_ = 1;
    std::uint32_t background_ = 0;
    std::uint64_t denominator_ = 1;
    std::uint64_t top_ = 255;
    const std::uint16_t* light16_ = nullptr;
    bool bytesOnly_ = false;
};

// A row of samples as a file holds them: pixel x's samples at x × channels of
// `bytes` (8 bits each) or of `words` (16 bits, in the machine's order). The row
// gives the pixels (first + i × step, y) for i < count: every pixel of row y, or
// an interlaced pass's.
struct SampleRow {
    std::int32_t y = 0;
    std::int32_t count = 0;
    std::int32_t first = 0;
    std::int32_t step = 1;
    const std::uint8_t* bytes = nullptr;
    const std::uint16_t* words = nullptr;
};

// The tone stage: rows of samples of one layout and maxval turned into the greys
// a run compares, by the grey rule, and handed to the dithering. A single sample
// a pixel is looked up; 8-bit greys that are the samples themselves are handed on
// where they lie.
class ToneStage {
public:
    ToneStage(std::int32_t width, std::uint32_t maxval, Layout layout, const DecodeOptions& options, DecodeNotes& notes,
              bool wide, GreyRowSink& sink);
    void Row(const SampleRow& row);

private:
    template <class Grey>
    void Tone(const SampleRow& row, Grey* greys);
    const std::vector<std::uint32_t>& Table(bool words);

    GreyRule rule_;
    Layout layout_;
    std::uint32_t maxval_;
    bool wide_;
    GreyRowSink& sink_;
    std::vector<std::uint32_t> fromBytes_;  // the grey of each 8-bit sample, those above the maxval as the maxval
    std::vector<std::uint32_t> fromWords_;  // and of each 16-bit one
    bool bytesAsGreys_ = false;
    std::int64_t pixelsToned_ = 0;
    // Colours for a palette: each channel's light, by sample where there is no alpha.
    void Colours(const SampleRow& row);
    std::uint32_t ChannelLight(std::uint64_t numerator, std::uint64_t denominator) const;
    bool colour_ = false;
    bool invert_ = false;
    std::uint32_t background_ = 0;
    std::vector<std::uint16_t> channelLight_;
    std::unique_ptr<std::uint16_t[]> rgb_;
    std::unique_ptr<std::uint8_t[]> narrow_;
    std::unique_ptr<std::uint16_t[]> widened_;
};

// A row's buffer of the width a header gives, not cleared: its pages cost
// nothing until decoded pixels are written into them.
template <class T>
std::unique_ptr<T[]> RowBuffer(std::size_t count) {
    return std::make_unique_for_overwrite<T[]>(count);
}

// One format's decoder over the bytes of a picture.
class FormatReader {
public:
    virtual ~FormatReader() = default;
    virtual PictureShape Start(ByteSource& source) = 0;
    virtual void Rows(ByteSource& source, GreyRowSink& sink) = 0;
};

// The netpbm family, PAM included, read by our own code; PNG and JPEG through
// their libraries.
std::unique_ptr<FormatReader> NetpbmReader(const DecodeOptions& options, DecodeNotes& notes);
std::unique_ptr<FormatReader> PngReader(const DecodeOptions& options, DecodeNotes& notes);
std::unique_ptr<FormatReader> JpegReader(const DecodeOptions& options, DecodeNotes& notes);
// The PNG's compression, begun as the rows come (none where the build has no
// PNG), and the PNG written with what it has done: grey of the picture's bits a
// pixel, or of a palette where `palette` holds its colours (red, green, blue each).
std::unique_ptr<RowsAhead> PngCompressor(PackedPicture& picture);
void EncodePng(TextFile& output, const PackedPicture& picture, RowsAhead* ahead,
               const std::vector<std::uint8_t>& palette = {});
bool HavePng() noexcept;
bool HaveJpeg() noexcept;

}  // namespace tessary::picture::detail
