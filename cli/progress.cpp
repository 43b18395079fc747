#include "cli/progress.h"

#include <algorithm>
#include <string_view>

#include "textio/process_setup.h"

namespace tessary::cli {
namespace {

constexpr std::int64_t kShownFromPixels = 1'000'000;
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// How long a run of unknown size goes before it shows its progress.
constexpr auto kUnknownSizeDelay = std::chrono::milliseconds(500);

}  // namespace

ProgressLine::ProgressLine(bool enabled, std::optional<std::int64_t> pixels)
    : enabled_(enabled && (!pixels || *pixels >= kShownFromPixels)),
      delay_(pixels ? Clock::duration::zero() : std::chrono::duration_cast<Clock::duration>(kUnknownSizeDelay)) {}

void ProgressLine::Update(RunStage stage, int percent) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < delay_) return;
    // A new stage is shown at once, the same stage a few times a second.
    if (shownStage_ == stage && now - shownAt_ < kRedrawInterval) return;
    std::string text = ProgressText(stage, percent);
    const std::size_t length = text.size();
    if (length < shownLength_) text.append(shownLength_ - length, ' ');
    tessary::WriteToStandardStream(StandardStream::Error, "\r" + text);
    shownLength_ = length;
    shownStage_ = stage;
    shownAt_ = now;
}

void ProgressLine::Erase() {
    if (shownLength_ == 0) return;
    // In pieces, without memory of its own: the destructor erases too.
    constexpr std::string_view kBlanks = "                                ";
    tessary::WriteToStandardStream(StandardStream::Error, "\r");
    for (std::size_t left = shownLength_; left > 0; left -= std::min(left, kBlanks.size())) {
        tessary::WriteToStandardStream(StandardStream::Error, kBlanks.substr(0, std::min(left, kBlanks.size())));
    }
    tessary::WriteToStandardStream(StandardStream::Error, "\r");
    shownLength_ = 0;
    shownStage_.reset();
}

ProgressHook ProgressLine::Hook() {
    if (!enabled_) return {};
    return [this](RunStage stage, int percent) { Update(stage, percent); };
}

}  // namespace tessary::cli
