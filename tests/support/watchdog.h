// A bound on how long a test waits for work that could hang (a thread that
// misses a wake-up, say): the test fails within seconds instead of stalling
// until ctest's time-out. Not a measure of speed: the bound is generous.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace tessary::testing {

inline constexpr std::chrono::seconds kHangBound{5};

// What `work` gives, run on a thread of its own; nothing when it has not
// finished within `bound`. The thread is then left behind, blocked, with what it
// holds: `work` must own everything it uses (capture by value).
template <class Work>
auto FinishesWithin(std::chrono::seconds bound, Work work) -> std::optional<decltype(work())> {
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return result.get();
}

}  // namespace tessary::testing
