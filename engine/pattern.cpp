#include "engine/pattern.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "engine/tiling.h"

namespace tessary {
namespace {

// Luminance's shares of red, green and blue in linear light (Rec. 709), in
// ten-thousandths: the weights of the distance between colours.
constexpr std::int64_t kWeights[3] = {2126, 7152, 722};
constexpr std::size_t kMostColours = 256;
// The mixes last worked out, by colour: a picture's neighbours often share one.
// Direct-mapped, so a look-up costs one probe; at most 2^18 of them (6 MiB), and
// no more than the picture has pixels.
constexpr int kMostKeptMixBits = 18;
constexpr int kLeastKeptMixBits = 8;

int KeptMixBits(std::int64_t pixels) {
    int bits = kLeastKeptMixBits;
    while (bits < kMostKeptMixBits && (std::int64_t{1} << bits) < pixels) ++bits;
    return bits;
}

std::int64_t Luminance(const std::array<std::int64_t, 3>& colour) {
    return kWeights[0] * colour[0] + kWeights[1] * colour[1] + kWeights[2] * colour[2];
}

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

PaletteMixer::PaletteMixer(const std::vector<std::uint16_t>& light) : count_(std::min(light.size() / 3, kMostColours)) {
    std::vector<std::array<std::int64_t, 3>> colours;
    for (std::size_t i = 0; i < count_; ++i) colours.push_back({light[3 * i], light[3 * i + 1], light[3 * i + 2]});
    for (const auto& colour : colours) {
        std::int64_t square = 0;
        for (int c = 0; c < 3; ++c) {
            square += kWeights[c] * colour[c] * colour[c];
            weighted_.push_back(2 * kWeights[c] * colour[c]);
        }
        squares_.push_back(square);
    }
    for (const auto& chosen : colours) {
        for (const auto& colour : colours) {
            std::int64_t product = 0;
            for (int c = 0; c < 3; ++c) product += kWeights[c] * chosen[c] * colour[c];
            doubleProducts_.push_back(2 * product);
        }
    }
    byLuminance_.resize(count_);
    std::iota(byLuminance_.begin(), byLuminance_.end(), std::uint8_t{0});
    std::stable_sort(byLuminance_.begin(), byLuminance_.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return Luminance(colours[a]) < Luminance(colours[b]); });
}

PaletteMixer::Mix PaletteMixer::MixOf(const std::uint16_t* rgb) const noexcept {
    const std::uint16_t* const colours[kBatch] = {rgb, rgb, rgb, rgb};
    Mix mixes[kBatch];
    MixesOf(colours, mixes);
    return mixes[0];
}

void PaletteMixer::MixesOf(const std::uint16_t* const* rgb, Mix* mixes) const noexcept {
    // distance[q][j] is colour j's distance from the target of the step for
    // colour q, less the target's weighted square; the target of step i is
    // (i + 1) times the colour less the candidates so far, so each step adds the
    // chosen one's products and takes off the colour's. The colours go side by
    // side, so that one's choice need not wait for another's.
    const std::size_t n = count_;
    std::int64_t distance[kBatch][kMostColours], step[kBatch][kMostColours];
    std::uint8_t times[kBatch][kMostColours];
    for (int q = 0; q < kBatch; ++q) {
        for (std::size_t j = 0; j < n; ++j) {
            times[q][j] = 0;
            const std::int64_t* w = &weighted_[3 * j];
            step[q][j] = w[0] * rgb[q][0] + w[1] * rgb[q][1] + w[2] * rgb[q][2];
            distance[q][j] = squares_[j] - step[q][j];
        }
    }
    for (int i = 0; i < kCandidates; ++i) {
        std::size_t best[kBatch];
        for (int q = 0; q < kBatch; ++q) {
            // The first of equals, without a branch on the comparison.
            std::size_t chosen = 0;
            std::int64_t nearest = distance[q][0];
            for (std::size_t j = 1; j < n; ++j) {
                const bool nearer = distance[q][j] < nearest;
                nearest = nearer ? distance[q][j] : nearest;
                chosen = nearer ? j : chosen;
            }
            best[q] = chosen;
        }
        for (int q = 0; q < kBatch; ++q) {
            ++times[q][best[q]];
            const std::int64_t* products = &doubleProducts_[best[q] * n];
            for (std::size_t j = 0; j < n; ++j) distance[q][j] += products[j] - step[q][j];
        }
    }
    for (int q = 0; q < kBatch; ++q) {
        std::size_t at = 0;
        for (const std::uint8_t colour : byLuminance_) {
            for (unsigned k = times[q][colour]; k > 0; --k) mixes[q][at++] = colour;
        }
    }
}

namespace {

using Mix = PaletteMixer::Mix;

// The mixes last worked out, by colour, each thread its own.
class KeptMixes {
public:
    explicit KeptMixes(int bits) : bits_(bits), slots_(std::size_t{1} << bits) {}

    // Dithers pixels `begin` to `end` of a row as PatternDither::ColourRow gives
    // them. Raises nothing: the run's thread never leaves a row the helper is on.
    void Dither(const PaletteMixer& mixer, std::uint8_t* row, int bits, const std::int32_t* thresholds,
                std::int32_t matrixWidth, const std::uint16_t* rgb, std::int32_t first, std::int32_t step,
                std::int32_t begin, std::int32_t end) noexcept {
        // Colours whose mixes are not kept wait until there are kBatch of them.
        Waiting waiting[PaletteMixer::kBatch];
        int waitingCount = 0;
        const auto settle = [&] {
            const std::uint16_t* colours[PaletteMixer::kBatch];
            for (int q = 0; q < PaletteMixer::kBatch; ++q) colours[q] = waiting[q < waitingCount ? q : 0].rgb;
            Mix mixes[PaletteMixer::kBatch];
            mixer.MixesOf(colours, mixes);
            for (int q = 0; q < waitingCount; ++q) {
                waiting[q].slot->colour = waiting[q].colour;
                waiting[q].slot->mix = mixes[q];
                PackedPicture::SetLevel(row, waiting[q].x, bits, mixes[q][waiting[q].candidate]);
            }
            waitingCount = 0;
        };
        std::int32_t column = static_cast<std::int32_t>((std::int64_t{first} + std::int64_t{begin} * step) % matrixWidth);
        for (std::int32_t i = begin; i < end; ++i, column += step) {
            const std::int32_t x = first + i * step;
            if (column >= matrixWidth) column %= matrixWidth;
            // The threshold's place from 0 to 65535 picks the candidate: the
            // darkest below the lowest threshold, the lightest above the highest.
            const std::int64_t threshold = std::clamp(thresholds[column], 0, 65535);
            const std::size_t candidate = static_cast<std::size_t>(threshold * PaletteMixer::kCandidates / 65536);
            const std::uint16_t* here = rgb + std::int64_t{i} * 3;
            const std::uint64_t colour = ColourKey(here);
            Slot& slot = slots_[SlotOf(colour)];
            // The slot of a colour a few pixels on is sent for now, so that it is
            // there when that pixel comes.
            if (i + kLookAhead < end) __builtin_prefetch(&slots_[SlotOf(ColourKey(here + 3 * kLookAhead))]);
            if (slot.colour == colour) {
                PackedPicture::SetLevel(row, x, bits, slot.mix[candidate]);
                continue;
            }
            waiting[waitingCount++] = {here, colour, &slot, x, candidate};
            if (waitingCount == PaletteMixer::kBatch) settle();
        }
        if (waitingCount > 0) settle();
    }

private:
    static constexpr std::int32_t kLookAhead = 8;
    static std::uint64_t ColourKey(const std::uint16_t* rgb) noexcept {
        return std::uint64_t{rgb[0]} << 32 | std::uint64_t{rgb[1]} << 16 | rgb[2];
    }
    std::size_t SlotOf(std::uint64_t colour) const noexcept {
        return static_cast<std::size_t>((colour * 0x9E3779B97F4A7C15u) >> (64 - bits_));
    }
    // No colour of 16 bits a channel has these bits set.
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    struct Slot {
        std::uint64_t colour = kNone;
        Mix mix{};
    };
    struct Waiting {
        const std::uint16_t* rgb;
        std::uint64_t colour;
        Slot* slot;
        std::int32_t x;
        std::size_t candidate;
    };
    int bits_;
    std::vector<Slot> slots_;
};

// Rows at least this wide are shared with a helper thread, when there is a
// second core: working out mixes is most of the run's time.
constexpr std::int32_t kSharedRowPixels = 1024;

}  // namespace

struct PatternDither::State {
    State(const std::vector<std::uint16_t>& light, const ThresholdMatrix& wide, PackedPicture& picture,
          const ProgressHook& progress, RowsAhead* ahead)
        : mixer(light), wide(wide), picture(picture), progress(progress, RunStage::Dithering, picture.PixelCount()),
          ahead(ahead), mine(KeptMixBits(picture.PixelCount())) {}

    ~State() {
        if (!helper.joinable()) return;
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        helper.join();
    }

    void Colours(std::int32_t y, const std::uint16_t* rgb, std::int32_t count, std::int32_t first, std::int32_t step) {
        if (count <= 0) return;
        if (wide.height <= 0 || wide.width <= 0) throw EDivByZero();
        std::uint8_t* row = picture.Row(y);
        const int bits = picture.BitsPerPixel();
        const std::int32_t* thresholds = wide.entries.As<std::int32_t>() + static_cast<std::int64_t>(y % wide.height) * wide.width;
        // The helper takes the row's second half from a whole byte on, so that no
        // byte is written by both.
        const std::int32_t half = step == 1 ? (first + count / 2) / 8 * 8 - first : 0;
        if (half <= 0 || count < kSharedRowPixels || !StartHelper()) {
            mine.Dither(mixer, row, bits, thresholds, wide.width, rgb, first, step, 0, count);
        } else {
            {
                const std::lock_guard lock(mutex);
                job = {row, bits, thresholds, rgb, first, step, half, count};
                ++posted;
            }
            changed.notify_all();
            mine.Dither(mixer, row, bits, thresholds, wide.width, rgb, first, step, 0, half);
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return finished == posted || failure; });
            // The helper's failure is the run's, raised here on the run's thread.
            if (failure) std::rethrow_exception(failure);
        }
        done += count;
        progress.Update(done);
        if (ahead != nullptr && first == 0 && step == 1 && count == picture.Width() && y == rowsInOrder) ahead->Finished(++rowsInOrder);
    }

    bool StartHelper() {
        if (helper.joinable()) return true;
        if (helperRefused || std::thread::hardware_concurrency() < 2) return false;
        try {
            helper = std::thread([this] { Help(); });
            return true;
        } catch (const std::system_error&) {
            // No thread to be had: this one does it all.
            helperRefused = true;
            return false;
        }
    }

    // Whatever stops the helper (no memory for its mixes, say) is handed to the
    // run's thread, which waits for it, and the helper ends.
    void Help() noexcept {
        try {
            HelpOrRaise();
        } catch (...) {
            {
                const std::lock_guard lock(mutex);
                failure = std::current_exception();
            }
            changed.notify_all();
        }
    }

    void HelpOrRaise() {
        KeptMixes theirs(KeptMixBits(picture.PixelCount()));
        std::uint64_t seen = 0;
        for (;;) {
            Job work;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stopping || posted != seen; });
                if (stopping) return;
                work = job;
                seen = posted;
            }
            theirs.Dither(mixer, work.row, work.bits, work.thresholds, wide.width, work.rgb, work.first, work.step,
                          work.begin, work.end);
            {
                const std::lock_guard lock(mutex);
                finished = seen;
            }
            changed.notify_all();
        }
    }

    struct Job {
        std::uint8_t* row = nullptr;
        int bits = 1;
        const std::int32_t* thresholds = nullptr;
        const std::uint16_t* rgb = nullptr;
        std::int32_t first = 0, step = 1, begin = 0, end = 0;
    };

    const PaletteMixer mixer;
    const ThresholdMatrix& wide;
    PackedPicture& picture;
    detail::StageProgress progress;
    RowsAhead* ahead;
    KeptMixes mine;
    std::int64_t done = 0;
    std::int32_t rowsInOrder = 0;

    std::thread helper;
    bool helperRefused = false;
    std::mutex mutex;
    std::condition_variable changed;
    Job job;
    std::uint64_t posted = 0, finished = 0;
    bool stopping = false;
    std::exception_ptr failure;  // what stopped the helper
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
