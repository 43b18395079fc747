#include "tests/support/allocation_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// -1: no limit; otherwise how many more allocations succeed.
std::atomic<long> allocationsLeft{-1};
std::atomic<bool> refused{false};
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

}  // namespace

// Not inlined: GCC would otherwise see free() meet what operator new gave.
[[gnu::noinline]] void* operator new(std::size_t size) {
    for (long left = allocationsLeft.load(std::memory_order_relaxed); left >= 0;) {
        if (left == 0) {
            refused.store(true, std::memory_order_relaxed);
            throw std::bad_alloc();
        }
        if (allocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) break;
    }
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
// Every other form of the plain ones through it, so that all are watched and
// each block is given back as it was taken, with the sanitizers too.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace tessary::testing {

AllocationLimit::AllocationLimit(long allowed) {
    refused.store(false);
    allocationsLeft.store(allowed);
}

AllocationLimit::~AllocationLimit() { allocationsLeft.store(-1); }

bool AllocationLimit::Reached() const noexcept { return refused.load(); }

LargestAllocation::LargestAllocation() {
    largest.store(0);
    watching.store(true);
}

LargestAllocation::~LargestAllocation() { watching.store(false); }

std::size_t LargestAllocation::Bytes() const noexcept { return largest.load(); }

}  // namespace tessary::testing
