// Pattern dithering to a palette against a model worked out here from the
// definition: each candidate the colour nearest the colour plus the error so far,
// by the weighted squared distance, the first of equals; then dark to light.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "engine/pattern.h"
#include "tests/support/allocation_watch.h"

namespace tessary {
namespace {

using Light = std::vector<std::uint16_t>;
using Mix = PaletteMixer::Mix;

constexpr long long kWeights[3] = {2126, 7152, 722};

Mix ModelMix(const Light& light, const std::uint16_t* rgb) {
    const std::size_t count = light.size() / 3;
    std::vector<int> chosen;
    long long error[3] = {0, 0, 0};
    for (int i = 0; i < PaletteMixer::kCandidates; ++i) {
        std::size_t best = 0;
        long long bestDistance = -1;
        for (std::size_t j = 0; j < count; ++j) {
            long long distance = 0;
            for (int c = 0; c < 3; ++c) {
                const long long d = rgb[c] + error[c] - light[3 * j + static_cast<std::size_t>(c)];
                distance += kWeights[c] * d * d;
            }
            if (bestDistance < 0 || distance < bestDistance) bestDistance = distance, best = j;
        }
        chosen.push_back(static_cast<int>(best));
        for (int c = 0; c < 3; ++c) error[c] += rgb[c] - light[3 * best + static_cast<std::size_t>(c)];
    }
    const auto luminance = [&](int j) {
        long long sum = 0;
        for (int c = 0; c < 3; ++c) sum += kWeights[c] * light[3 * static_cast<std::size_t>(j) + static_cast<std::size_t>(c)];
        return sum;
    };
    std::sort(chosen.begin(), chosen.end(), [&](int a, int b) {
        return luminance(a) != luminance(b) ? luminance(a) < luminance(b) : a < b;
    });
    Mix mix{};
    std::copy(chosen.begin(), chosen.end(), mix.begin());
    return mix;
}

Light FromHex(std::initializer_list<std::uint32_t> colours) {
    // Not the sRGB curve: any 16-bit values will do for the arithmetic.
    Light light;
    for (const std::uint32_t colour : colours) {
        for (const int shift : {16, 8, 0}) light.push_back(static_cast<std::uint16_t>(((colour >> shift) & 255) * 257));
    }
    return light;
}

std::vector<Light> Palettes() {
    std::mt19937 random(7);
    Light many;
    for (int i = 0; i < 256 * 3; ++i) many.push_back(static_cast<std::uint16_t>(random()));
    return {
        FromHex({0x000000, 0xFFFFFF}),
        FromHex({0x000000, 0xFFFFFF, 0xFF0000, 0xFFFF00, 0x0000FF, 0x00FF00}),
        FromHex({0x0F380F, 0x306230, 0x8BAC0F, 0x9BBC0F}),
        // Twice the same colour, and two of one luminance: the order of equals.
        FromHex({0x808080, 0x000000, 0x808080, 0xFFFFFF}),
        {0, 0, 10000, 7152, 0, 0, 2126, 0, 0, 722 * 3, 0, 0, 65535, 65535, 65535},
        many,
    };
}

std::vector<std::array<std::uint16_t, 3>> Colours(const Light& light) {
    std::vector<std::array<std::uint16_t, 3>> colours = {{0, 0, 0}, {65535, 65535, 65535}, {65535, 0, 0}, {32768, 32768, 32768}};
    // Each palette colour and the midpoints of pairs, where distances tie.
    for (std::size_t i = 0; i + 2 < light.size() && i < 48; i += 3) {
        colours.push_back({light[i], light[i + 1], light[i + 2]});
        colours.push_back({static_cast<std::uint16_t>((light[i] + light[(i + 3) % light.size()]) / 2),
                           static_cast<std::uint16_t>((light[i + 1] + light[(i + 4) % light.size()]) / 2),
                           static_cast<std::uint16_t>((light[i + 2] + light[(i + 5) % light.size()]) / 2)});
    }
    std::mt19937 random(11);
    for (int i = 0; i < 400; ++i) {
        colours.push_back({static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
                           static_cast<std::uint16_t>(random())});
    }
    return colours;
}

TEST(PaletteMixerTest, EachMixIsTheModelsAloneAndInBatches) {
    for (const Light& light : Palettes()) {
        SCOPED_TRACE(light.size() / 3);
        const PaletteMixer mixer(light);
        const auto colours = Colours(light);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            ASSERT_EQ(mixer.MixOf(colours[i].data()), ModelMix(light, colours[i].data())) << "colour " << i;
        }
        for (std::size_t i = 0; i + PaletteMixer::kBatch <= colours.size(); i += PaletteMixer::kBatch) {
            const std::uint16_t* batch[PaletteMixer::kBatch];
            for (int q = 0; q < PaletteMixer::kBatch; ++q) batch[q] = colours[i + static_cast<std::size_t>(q)].data();
            Mix mixes[PaletteMixer::kBatch];
            mixer.MixesOf(batch, mixes);
            for (int q = 0; q < PaletteMixer::kBatch; ++q) ASSERT_EQ(mixes[q], ModelMix(light, batch[q])) << "colour " << i + q;
        }
    }
}

// Rows of many colours, few repeated, in order and as interlaced passes give
// them, wide enough to be shared between threads and of widths that split
// inside a byte: every pixel is the model's candidate for its threshold.
TEST(PatternDitherTest, EveryPixelIsItsThresholdsCandidate) {
    const Light light = FromHex({0x000000, 0xFFFFFF, 0xFF0000, 0xFFFF00, 0x0000FF, 0x00FF00, 0x808080});
    ThresholdMatrix wide;
    wide.width = 5, wide.height = 3;
    wide.entries = MemoryBlock::Request(15 * 4);
    const std::int32_t thresholds[15] = {-1, 0, 4095, 4096, 65535, 65536, 30000, 12345, 8191, 8192, 50000, 61439, 61440, 2, 40000};
    std::copy(thresholds, thresholds + 15, wide.entries.As<std::int32_t>());
    std::mt19937 random(3);
    for (const std::int32_t width : {7, 1023, 1024, 2047, 3001}) {
        for (const bool inPasses : {false, true}) {
            SCOPED_TRACE(::testing::Message() << width << (inPasses ? " in passes" : ""));
            const std::int32_t height = 4;
            std::vector<std::uint16_t> rgb(static_cast<std::size_t>(width) * height * 3);
            // Runs of a colour, as pictures have, among colours met once.
            for (std::size_t i = 0; i < rgb.size(); i += 3) {
                for (int c = 0; c < 3; ++c) rgb[i + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(i % 9 < 6 && i > 3 ? rgb[i - 3 + static_cast<std::size_t>(c)] : random());
            }
            PackedPicture picture(width, height, 4);
            {
                PatternDither dither(light, wide, picture, {});
                for (std::int32_t y = 0; y < height; ++y) {
                    const std::uint16_t* row = &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3];
                    if (!inPasses) {
                        dither.ColourRow(y, row, width, 0, 1);
                        continue;
                    }
                    for (const std::int32_t first : {1, 0}) {
                        std::vector<std::uint16_t> pass;
                        for (std::int32_t x = first; x < width; x += 2) pass.insert(pass.end(), row + 3 * x, row + 3 * x + 3);
                        dither.ColourRow(y, pass.data(), static_cast<std::int32_t>(pass.size() / 3), first, 2);
                    }
                }
            }
            const PaletteMixer mixer(light);
            for (std::int32_t y = 0; y < height; ++y) {
                for (std::int32_t x = 0; x < width; ++x) {
                    const std::uint16_t* colour = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
                    const long long threshold = std::clamp(thresholds[(y % 3) * 5 + x % 5], 0, 65535);
                    ASSERT_EQ(PackedPicture::Level(picture.Row(y), x, 4), ModelMix(light, colour)[static_cast<std::size_t>(threshold * 16 / 65536)])
                        << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

// Memory that runs short at any allocation from the first row on, on the run's
// thread or the helper's (its kept mixes, say), fails the rows on the run's
// thread with the shortage, as the run's guard reports it; the process goes on.
TEST(PatternDitherTest, AShortageOfMemoryOnEitherThreadReachesTheRunsThread) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no helper thread";
    const Light light = FromHex({0x000000, 0xFFFFFF, 0xFF0000, 0xFFFF00, 0x0000FF, 0x00FF00});
    ThresholdMatrix wide;
    wide.width = wide.height = 1;
    wide.entries = MemoryBlock::Request(4);
    *wide.entries.As<std::int32_t>() = 30000;
    const std::int32_t width = 4096, height = 3;
    std::vector<std::uint16_t> rgb(static_cast<std::size_t>(width) * 3);
    std::mt19937 random(5);
    for (std::uint16_t& channel : rgb) channel = static_cast<std::uint16_t>(random());
    int failed = 0;
    for (long allowed = 0;; ++allowed) {
        PackedPicture picture(width, height, 4);
        PatternDither dither(light, wide, picture, {});
        bool shortage = false;
        {
            const testing::AllocationLimit limit(allowed);
            try {
                for (std::int32_t y = 0; y < height; ++y) dither.ColourRow(y, rgb.data(), width, 0, 1);
            } catch (const std::bad_alloc&) {
                shortage = true;
            } catch (const EOutOfMemory&) {
                shortage = true;
            }
            if (!limit.Reached()) break;
        }
        ASSERT_TRUE(shortage) << "an allocation failed after " << allowed << ", but the rows went on";
        ++failed;
    }
    EXPECT_GT(failed, 1);
}

}  // namespace
}  // namespace tessary
