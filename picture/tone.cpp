/*
 * Turns rows of picture samples into what a sink takes: greys in 8 or 16 bits, or RGB triples of
 * linear light when colour is asked for. The constructor settles the mode and sizes the row
 * buffers once, and Row then sends each row down the colour, wide or narrow path. Lookup tables
 * stand in for the per-pixel rule where one sample decides the result. Results lie in the order
 * the row is walked, so the sink gets the first column and the step along with them.
 */
#include <algorithm>

#include "picture/grey_rule.h"

namespace tessary::picture::detail {

ToneStage::ToneStage(std::int32_t width, std::uint32_t maxval, Layout layout, const DecodeOptions& options,
                     DecodeNotes& notes, bool wide, GreyRowSink& sink)
    : rule_(maxval, layout, options, notes, wide), layout_(layout), maxval_(maxval), wide_(wide), sink_(sink) {
    // Every row buffer is sized from this, so no later row may count more pixels than the width
    // given here.
    const auto count = static_cast<std::size_t>(std::max(width, 0));
    if (options.colour) {
        colour_ = true;
        invert_ = options.invert;
        // In the picture's own sample units, so that it can be mixed with samples directly.
        background_ = options.blackBackground ? 0 : maxval;
        rgb_ = RowBuffer<std::uint16_t>(count * 3);
        // With alpha the light depends on two samples, so no table by single sample is made.
        if (!layout.Alpha()) {
            channelLight_.resize(std::size_t{maxval} + 1);
            // Needs invert_ already set, since ChannelLight reads it.
            for (std::uint32_t sample = 0; sample <= maxval; ++sample) channelLight_[sample] = static_cast<std::uint16_t>(ChannelLight(sample, maxval));
        }
        return;
    }
    if (wide) {
        widened_ = RowBuffer<std::uint16_t>(count);
    } else {
        narrow_ = RowBuffer<std::uint8_t>(count);
    }
    if (layout.channels == 1 && !wide) {
        const std::vector<std::uint32_t>& table = Table(false);
        bytesAsGreys_ = true;
        // Holds only if all 256 bytes map to themselves. With a maxval below 255 it fails, as
        // maxval and maxval + 1 share one clamped entry.
        for (std::uint32_t sample = 0; sample < 256; ++sample) bytesAsGreys_ = bytesAsGreys_ && table[sample] == sample;
    }
}

const std::vector<std::uint32_t>& ToneStage::Table(bool words) {
    std::vector<std::uint32_t>& table = words ? fromWords_ : fromBytes_;
    // Built on first use; empty means not built yet.
    if (table.empty()) {
        table.resize(words ? 65536 : 256);
        for (std::uint32_t sample = 0; sample < table.size(); ++sample) {
            const std::uint32_t value = std::min(sample, maxval_);
            const std::uint32_t pixel[4] = {value, value, value, 0};
            table[sample] = rule_(pixel);
        }
    }
    return table;
}

template <class Grey>
void ToneStage::Tone(const SampleRow& row, Grey* greys) {
    const int channels = layout_.channels;
    // A table of all 65536 words pays only once as many pixels have come.
    pixelsToned_ += row.count;
    // The count runs across rows: at 1000 pixels a row, word samples go through the rule for 65
    // rows and the table is built on the 66th.
    if (channels == 1 && (row.bytes != nullptr || pixelsToned_ > 65536)) {
        const std::uint32_t* look = Table(row.words != nullptr).data();
        if (row.bytes != nullptr) {
            for (std::int32_t i = 0; i < row.count; ++i) greys[i] = static_cast<Grey>(look[row.bytes[row.first + std::int64_t{i} * row.step]]);
        } else {
            for (std::int32_t i = 0; i < row.count; ++i) greys[i] = static_cast<Grey>(look[row.words[row.first + std::int64_t{i} * row.step]]);
        }
        return;
    }
    std::uint32_t pixel[4];
    for (std::int32_t i = 0; i < row.count; ++i) {
        const std::int64_t at = (row.first + std::int64_t{i} * row.step) * channels;
        for (int c = 0; c < channels; ++c) pixel[c] = row.bytes != nullptr ? row.bytes[at + c] : row.words[at + c];
        greys[i] = static_cast<Grey>(rule_(pixel));
    }
}

// numerator / denominator of white, scaled to 16 bits and rounded, turned about
// the middle for the negative, as light.
std::uint32_t ToneStage::ChannelLight(std::uint64_t numerator, std::uint64_t denominator) const {
    // Adding half the divisor rounds to nearest: 128 of 255 gives 16777215 / 510 = 32896, which is
    // 128 * 257. The negative of that, 32639, is 127 * 257, so 8-bit samples stay multiples of
    // 257.
    auto value = static_cast<std::uint32_t>((numerator * 2 * 65535 + denominator) / (2 * denominator));
    if (invert_) value = 65535 - value;
    // Multiples of 257 (an 8-bit sample's) are found among 256 values.
    return value % 257 == 0 ? LinearLightOfBytes()[value / 257] : LinearLight16()[value];
}

void ToneStage::Colours(const SampleRow& row) {
    const int channels = layout_.channels;
    std::uint16_t* out = rgb_.get();
    // With maxval 255 the table has 256 entries, so no byte needs clamping.
    if (row.bytes != nullptr && channels == 3 && maxval_ == 255) {
        // 8-bit RGB, the most common: each sample's light looked up as it stands.
        const std::uint16_t* light = channelLight_.data();
        for (std::int32_t i = 0; i < row.count; ++i, out += 3) {
            const std::uint8_t* sample = row.bytes + (row.first + std::int64_t{i} * row.step) * 3;
            out[0] = light[sample[0]];
            out[1] = light[sample[1]];
            out[2] = light[sample[2]];
        }
        sink_.ColourRow(row.y, rgb_.get(), row.count, row.first, row.step);
        return;
    }
    for (std::int32_t i = 0; i < row.count; ++i, out += 3) {
        const std::int64_t at = (row.first + std::int64_t{i} * row.step) * channels;
        std::uint32_t sample[4];
        for (int c = 0; c < channels; ++c) {
            // The clamp keeps the index inside channelLight_ and maxval_ - alpha from wrapping
            // below zero.
            sample[c] = std::min<std::uint32_t>(row.bytes != nullptr ? row.bytes[at + c] : row.words[at + c], maxval_);
        }
        const std::uint32_t rgb[3] = {sample[0], layout_.Colour() ? sample[1] : sample[0], layout_.Colour() ? sample[2] : sample[0]};
        if (!layout_.Alpha()) {
            for (int c = 0; c < 3; ++c) out[c] = channelLight_[rgb[c]];
            continue;
        }
        // Flattened onto the background, in one fraction rounded once.
        const std::uint64_t alpha = sample[channels - 1];
        const std::uint64_t denominator = std::uint64_t{maxval_} * maxval_;
        for (int c = 0; c < 3; ++c) {
            // For maxval 255, sample 200 at alpha 128 on white is (200 * 128 + 255 * 127) / 65025,
            // or 58440 in 16 bits. The negative is taken after the mix, so it turns the background
            // too.
            out[c] = static_cast<std::uint16_t>(ChannelLight(rgb[c] * alpha + std::uint64_t{background_} * (maxval_ - alpha), denominator));
        }
    }
    sink_.ColourRow(row.y, rgb_.get(), row.count, row.first, row.step);
}

void ToneStage::Row(const SampleRow& row) {
    if (colour_) {
        Colours(row);
        return;
    }
    if (wide_) {
        Tone(row, widened_.get());
        sink_.Row(row.y, widened_.get(), row.count, row.first, row.step);
        return;
    }
    // Only a forward row already lies in the order the sink expects; any other step has to be
    // gathered into narrow_ first.
    if (bytesAsGreys_ && row.bytes != nullptr && row.step == 1) {
        // The samples are the greys: dithered where they lie.
        sink_.Row(row.y, row.bytes + row.first, row.count, row.first, 1);
        return;
    }
    Tone(row, narrow_.get());
    sink_.Row(row.y, narrow_.get(), row.count, row.first, row.step);
}

}  // namespace tessary::picture::detail
