#include "textio/memory_block.h"

#include <cstdlib>
#include <limits>

#include "textio/errors.h"

namespace tessary {

MemoryBlock MemoryBlock::Request(std::int64_t sizeInBytes) {
    MemoryBlock block;
    if (sizeInBytes == 0) return block;
    if (sizeInBytes < 0 || sizeInBytes > std::numeric_limits<std::int32_t>::max()) RaiseOutOfMemory();
    block.data_ = std::malloc(static_cast<std::size_t>(sizeInBytes));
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
