#include "textio/memory_block.h"

#include <cstdlib>
#include <limits>

#include <sys/mman.h>

#include "textio/errors.h"

namespace tessary {
namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

MemoryBlock MemoryBlock::Request(std::int64_t sizeInBytes) {
    MemoryBlock block;
    if (sizeInBytes == 0) return block;
    if (sizeInBytes < 0 || sizeInBytes > std::numeric_limits<std::int32_t>::max()) RaiseOutOfMemory();
    const auto size = static_cast<std::size_t>(sizeInBytes);
    if (size >= kHugePage) {
        // A picture's grid: faulting it in 4 KiB pages costs more than reading
        // the picture, so it asks for huge pages.
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        block.data_ = std::aligned_alloc(kHugePage, rounded);
        if (block.data_ != nullptr) ::madvise(block.data_, rounded, MADV_HUGEPAGE);
    } else {
        block.data_ = std::malloc(size);
    }
    if (block.data_ == nullptr) RaiseOutOfMemory();
    return block;
}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = other.data_;
        other.data_ = nullptr;
    }
    return *this;
}

void MemoryBlock::Release() noexcept {
    std::free(data_);
    data_ = nullptr;
}

}  // namespace tessary
