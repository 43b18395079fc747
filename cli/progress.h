// The one-line progress indicator on a terminal's standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/transformation.h"

namespace tessary::cli {

class ProgressLine {
public:
    // Shown only when `enabled`; for a picture of known size only above about a
    // megapixel, for one of unknown size once the run has taken a moment.
    ProgressLine(bool enabled, std::optional<std::int64_t> pixels);
    ~ProgressLine() { Erase(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(RunStage stage, int percent);
    // Clears the line, so that other output starts on a clean line.
    void Erase();
    ProgressHook Hook();

private:
    using Clock = std::chrono::steady_clock;

    bool enabled_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point shownAt_{};
    Clock::duration delay_{};
    std::size_t shownLength_ = 0;
    std::optional<RunStage> shownStage_;
};

}  // namespace tessary::cli
