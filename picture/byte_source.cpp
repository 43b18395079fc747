#include "picture/byte_source.h"

#include <algorithm>
#include <cstring>

#include "textio/errors.h"

namespace tessary::picture::detail {
namespace {

constexpr std::size_t kReadBlock = 256 * 1024;

}  // namespace

void ByteSource::ReadUpTo(std::size_t count) {
    // What is left moves to the front, so that the buffer holds what is being
    // decoded and never the bytes behind it.
    if (position_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + position_, end_ - position_);
        end_ -= position_;
        position_ = 0;
    }
    while (end_ < count && !atEnd_) {
        if (end_ == buffer_.size()) {
            // Doubled as it fills, never straight to the size asked for.
            buffer_.resize(std::max(kReadBlock, std::min(count, 2 * buffer_.size())));
        }
        data_ = buffer_.data();
        const std::size_t got = file_->ReadBlock(buffer_.data() + end_, buffer_.size() - end_);
        CheckIo();
        if (got == 0) atEnd_ = true;
        end_ += got;
    }
    data_ = buffer_.data();
}

std::size_t ByteSource::Read(void* target, std::size_t count) {
    auto* out = static_cast<unsigned char*>(target);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t part = std::min(count - done, kReadBlock);
        const std::size_t have = std::min(Fill(part), part);
        if (have == 0) break;
        std::memcpy(out + done, Data(), have);
        Skip(have);
        done += have;
    }
    return done;
}

}  // namespace tessary::picture::detail
