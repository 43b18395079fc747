// Allocations through operator new watched or made to fail, for the tests of one
// program that links tests/support/allocation_watch.cpp (which replaces the
// global operator new): a shortage of memory at any allocation on any thread,
// and the largest block a run asks for.
#pragma once

#include <cstddef>

namespace tessary::testing {

// While it lives, the first `allowed` allocations succeed and every later one,
// on any thread, fails with std::bad_alloc, as when a process reaches its limit.
class AllocationLimit {
public:
    explicit AllocationLimit(long allowed);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
    // Whether an allocation has been refused.
    bool Reached() const noexcept;
};

// While it lives, the size of the largest allocation made on any thread.
class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    std::size_t Bytes() const noexcept;
};

}  // namespace tessary::testing
