// The thresholds as byte samples meet them and the progress count that the runs
// share. Internal to the engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/threshold_matrix.h"
#include "engine/transformation.h"

namespace tessary::detail {

// Reports one stage to the progress hook, each percent once; costs one compare a
// step when there is no hook.
class StageProgress {
public:
    StageProgress(const ProgressHook& hook, RunStage stage, std::int64_t total)
        : hook_(hook), stage_(stage), total_(total) {
        if (!hook_ || total_ <= 0) {
            next_ = std::numeric_limits<std::int64_t>::max();
            return;
        }
        Report(0);
    }
    // `done` steps of the total are finished.
    void Update(std::int64_t done) {
        if (done >= next_) Report(done);
    }
    // The first count that reports again.
    std::int64_t Next() const { return next_; }

private:
    void Report(std::int64_t done) {
        const int percent = static_cast<int>(done * 100 / total_);
        hook_(stage_, percent);
        // The first count that reaches the next percent; none after 100.
        next_ = percent >= 100 ? std::numeric_limits<std::int64_t>::max() : ((percent + 1) * total_ + 99) / 100;
    }

    const ProgressHook& hook_;
    RunStage stage_;
    std::int64_t total_;
    std::int64_t next_ = 0;
};

// One matrix row's thresholds as byte samples meet them, repeated to a run of
// whole matrix rows long enough for vectors: a sample at least `least` and
// `passes` (no byte passes 255 or more, every byte passes a threshold below 0)
// is white. False when the run would be too long to be worth it.
constexpr std::int32_t kByteRunMax = 4096;
struct ByteThresholds {
    std::uint8_t least[kByteRunMax];
    std::uint8_t passes[kByteRunMax];
    std::int32_t length = 0;

    bool Set(const std::int32_t* thresholds, std::int32_t matrixWidth, std::int32_t pictureWidth) {
        const std::int64_t repeats = (std::int64_t{63} + matrixWidth) / matrixWidth;
        length = static_cast<std::int32_t>(std::min<std::int64_t>(pictureWidth, repeats * matrixWidth));
        if (length > kByteRunMax) return false;
        for (std::int32_t i = 0, column = 0; i < length; ++i) {
            const std::int32_t threshold = thresholds[column];
            least[i] = static_cast<std::uint8_t>(std::clamp(threshold + std::int64_t{1}, std::int64_t{0}, std::int64_t{255}));
            passes[i] = threshold < 255 ? 0xFF : 0;
            if (++column == matrixWidth) column = 0;
        }
        return true;
    }
    // Levels 255 or 0 for `count` samples, in place, against the run from `from`
    // on (from + count at most the length).
    void Apply(std::uint8_t* samples, std::int32_t count, std::int32_t from = 0) const {
        using Lanes = std::uint8_t __attribute__((vector_size(16)));
        const std::uint8_t* const lows = least + from;
        const std::uint8_t* const passing = passes + from;
        std::int32_t i = 0;
        for (; i + 16 <= count; i += 16) {
            Lanes sample, low, pass;
            std::memcpy(&sample, samples + i, sizeof sample);
            std::memcpy(&low, lows + i, sizeof low);
            std::memcpy(&pass, passing + i, sizeof pass);
            const Lanes level = reinterpret_cast<Lanes>(sample >= low) & pass;
            std::memcpy(samples + i, &level, sizeof level);
        }
        for (; i < count; ++i) samples[i] = samples[i] >= lows[i] ? passing[i] : 0;
    }
};

}  // namespace tessary::detail
