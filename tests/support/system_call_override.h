// Points one entry of the text layer's system-call table elsewhere while it
// lives, and back when it goes:
//   const SystemCallOverride read(detail::systemCalls.read, InterruptedRead);
#pragma once

#include <utility>

#include "textio/detail/system_calls.h"

namespace tessary::testing {

template <class Call>
class SystemCallOverride {
public:
    SystemCallOverride(Call& entry, Call replacement) noexcept : entry_(entry), saved_(std::exchange(entry, replacement)) {}
    ~SystemCallOverride() { entry_ = saved_; }
    SystemCallOverride(const SystemCallOverride&) = delete;
    SystemCallOverride& operator=(const SystemCallOverride&) = delete;

private:
    Call& entry_;
    Call saved_;
};

}  // namespace tessary::testing
