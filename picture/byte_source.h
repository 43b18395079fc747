// The bytes of a picture, from memory or read from an opened file as a decoder
// asks for them: the buffer grows only as bytes arrive, so that what a header
// claims costs nothing before the data to fill it is there. Internal to picture.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "textio/text_file.h"

namespace tessary::picture::detail {

class ByteSource {
public:
    explicit ByteSource(std::string_view bytes) noexcept
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(bytes.size()) {}
    explicit ByteSource(TextFile& file) noexcept : file_(&file) {}

    // At least `count` bytes from here on, reading as needed; fewer only where the
    // input ends first. Raises the text layer's error of a failed read.
    std::size_t Fill(std::size_t count) {
        if (end_ - position_ < count && file_ != nullptr && !atEnd_) ReadUpTo(count);
        return end_ - position_;
    }
    const unsigned char* Data() const noexcept { return data_ + position_; }
    std::size_t Available() const noexcept { return end_ - position_; }
    void Skip(std::size_t count) noexcept { position_ += count; }
    // The next byte, or -1 at the end.
    int Peek() { return Fill(1) != 0 ? data_[position_] : -1; }
    // Whether every byte is already here: a picture in memory.
    bool InMemory() const noexcept { return file_ == nullptr; }
    // Up to `count` bytes copied out; fewer only at the end.
    std::size_t Read(void* target, std::size_t count);

private:
    void ReadUpTo(std::size_t count);

    TextFile* file_ = nullptr;
    std::vector<unsigned char> buffer_;
    const unsigned char* data_ = nullptr;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
};

}  // namespace tessary::picture::detail
