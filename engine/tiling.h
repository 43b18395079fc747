// The tiling loop and the progress count that both kinds of run share. Internal
// to the engine.
#pragma once

#include <cstdint>
#include <limits>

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

// Each sample of `origin` over the threshold on it, with the scaled matrix tiled
// over the picture from its top left corner, becomes 255 in `now`, any other 0.
// `now` may be `origin`: each sample is read before its place is written.
template <class Sample, class Level>
void TileThresholds(const Sample* origin, Level* now, std::int32_t width, std::int32_t height,
                    const ThresholdMatrix& matrix, StageProgress& progress) {
    // The matrix row and column are stepped along with the picture's instead of
    // being divided out at every pixel; the checks keep the remainder's errors.
    // Rows count from 0, so that none steps past the last of 2147483647.
    std::int32_t matrixRow = 0;
    for (std::int32_t row = 0; row < height; ++row) {
        if (matrix.height <= 0) throw EDivByZero();
        if (row > 0 && ++matrixRow == matrix.height) matrixRow = 0;
        if (width <= 0) continue;
        if (matrix.width <= 0) throw EDivByZero();
        const std::int32_t* thresholds = matrix.entries.As<std::int32_t>() + static_cast<std::int64_t>(matrixRow) * matrix.width;
        std::int32_t matrixColumn = 0;
        for (std::int32_t x = 0; x < width; ++x) {
            *now++ = static_cast<std::int32_t>(*origin++) > thresholds[matrixColumn] ? Level{255} : Level{0};
            if (++matrixColumn == matrix.width) matrixColumn = 0;
        }
        progress.Update((static_cast<std::int64_t>(row) + 1) * width);
    }
}

}  // namespace tessary::detail
