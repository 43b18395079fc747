// A file in the system's temporary folder for data a run cannot hold in memory
// (a progressive JPEG's coefficients): written and read at any offset, and gone
// once closed, or once the process ends however it ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/errors.h"

namespace tessary {

class ScratchFile {
public:
    // Raises EInOutError (the folder named) when none can be made.
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // All `count` bytes, or EInOutError (a full disk: code 112).
    void Write(std::uint64_t offset, const void* bytes, std::size_t count);
    // All `count` bytes, written before; EInOutError when they cannot be read.
    void Read(std::uint64_t offset, void* bytes, std::size_t count);
    // The folder it lies in, for messages.
    const Bytes& Folder() const noexcept { return folder_; }

private:
    [[noreturn]] void Fail(bool writing) const;
    Bytes folder_;
    std::intptr_t handle_ = -1;
};

}  // namespace tessary
