/*
 * Defines pthread_create for the whole executable and lets one process-wide flag choose between
 * refusing and forwarding each call. Objects share that flag and its count, so their lifetimes
 * must not overlap: the first to go ends the refusing for both.
 */
#include "tests/support/refused_threads.h"

#include <atomic>

#ifdef __GLIBC__
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#endif

namespace tessary::testing {
namespace {

std::atomic<bool> refusing{false};
std::atomic<int> refused{0};

}  // namespace

RefusedThreads::RefusedThreads() noexcept {
    // Cleared before the flag goes up, so that no refusal of this object is wiped from the count.
    refused = 0;
    refusing = true;
}

RefusedThreads::~RefusedThreads() { refusing = false; }

int RefusedThreads::Refused() const noexcept { return refused; }

#ifdef __GLIBC__
bool RefusedThreads::Possible() noexcept { return true; }
#else
bool RefusedThreads::Possible() noexcept { return false; }
#endif

}  // namespace tessary::testing

#ifdef __GLIBC__
// Found before the C library's by every caller in the process, std::thread's included.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT skips this definition; a plain lookup could find it again and recurse.
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (tessary::testing::refusing) {
        ++tessary::testing::refused;
        return EAGAIN;
    }
    return real(thread, attributes, start, argument);
}
#endif
