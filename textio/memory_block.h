// Memory blocks for the grids: requested and released explicitly, and released
// in any case when the block goes out of scope.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessary {

class MemoryBlock {
public:
    MemoryBlock() = default;
    // A block of the given size in bytes; none for 0. Raises EOutOfMemory when the
    // request cannot be met or the size does not fit in 32-bit signed arithmetic.
    static MemoryBlock Request(std::int64_t sizeInBytes);

    MemoryBlock(MemoryBlock&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;
    ~MemoryBlock() { Release(); }

    void Release() noexcept;
    bool IsNone() const noexcept { return data_ == nullptr; }

    template <class T>
    T* As() const noexcept {
        return static_cast<T*>(data_);
    }

private:
    void* data_ = nullptr;
};

// Memory freed inside the allocator's heaps given back to the system, where the
// allocator keeps it otherwise: glibc keeps a large block freed in the middle of
// a heap, so that a run that frees the blocks of rows as it goes would hold as
// much as if it had freed none. Nothing elsewhere.
void GiveBackFreedMemory() noexcept;

}  // namespace tessary
