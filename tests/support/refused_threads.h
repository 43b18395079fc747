// While one lives, every new thread of the process is refused as a system out
// of them refuses it (EAGAIN), so that a test sees what a helper thread's caller
// does without it. The tests' own pthread_create stands before the C library's:
// glibc only, and only in an executable that lists refused_threads.cpp itself.
#pragma once

namespace tessary::testing {

class RefusedThreads {
public:
    RefusedThreads() noexcept;
    ~RefusedThreads();
    RefusedThreads(const RefusedThreads&) = delete;
    RefusedThreads& operator=(const RefusedThreads&) = delete;
    // Whether threads can be refused here at all.
    static bool Possible() noexcept;
    // The threads refused since this one was made.
    int Refused() const noexcept;
};

}  // namespace tessary::testing
