#include "textio/memory_block.h"

#include <cstdlib>
#include <limits>

#ifdef __linux__
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "textio/errors.h"

namespace tessary {
namespace {

#ifdef __linux__
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void* Allocate(std::size_t size) {
    if (size < kHugePage) return std::malloc(size);
    // A picture's grid: faulting it in 4 KiB pages costs more than reading the
    // picture, so it asks for huge pages.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* data = std::aligned_alloc(kHugePage, rounded);
    if (data != nullptr) ::madvise(data, rounded, MADV_HUGEPAGE);
    return data;
}
#else
// Large pages on Windows need a privilege that users rarely hold.
void* Allocate(std::size_t size) { return std::malloc(size); }
#endif

}  // namespace

MemoryBlock MemoryBlock::Request(std::int64_t sizeInBytes) {
    MemoryBlock block;
    if (sizeInBytes == 0) return block;
    if (sizeInBytes < 0 || sizeInBytes > std::numeric_limits<std::int32_t>::max()) RaiseOutOfMemory();
    block.data_ = Allocate(static_cast<std::size_t>(sizeInBytes));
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

void GiveBackFreedMemory() noexcept {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}  // namespace tessary
