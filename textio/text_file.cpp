#include "textio/text_file.h"

#include <cstring>

#include "textio/conversions.h"
#include "textio/os_file.h"
#include "textio/read_chunk.h"

namespace tessary {
namespace {

using detail::pendingIoCode;

// The file behind the pending code; kept beside it so that the code alone is
// what decides (a clean-up that restores an older code makes its source stale).
struct PendingSource {
    int code = 0;
    IoErrorSource source;
};
thread_local PendingSource pendingSource;

constexpr unsigned char kCR = 13;
constexpr unsigned char kLF = 10;

bool IsLineEnd(unsigned char byte) { return byte == kCR || byte == kLF; }

}  // namespace

void detail::RaisePendingIo() {
    const int code = pendingIoCode;
    pendingIoCode = 0;
    IoErrorSource source;
    if (pendingSource.code == code) source = std::move(pendingSource.source);
    pendingSource.code = 0;
    throw EInOutError(code, std::move(source));
}

// Any failure overwrites what was pending; success never clears it.
void TextFile::Record(int code) noexcept {
    pendingIoCode = code;
    pendingSource.code = code;
    pendingSource.source.writing = writing_;
    pendingSource.source.systemError = detail::TakeSystemError(code);
    try {
        pendingSource.source.fileName = name_;
    } catch (...) {
        pendingSource.code = 0;  // the error goes out without naming its file
    }
}

int PendingIoCode() noexcept { return pendingIoCode; }
void DiscardPendingIo() noexcept { pendingIoCode = 0; }

TextFile::TextFile() = default;
TextFile::~TextFile() { Release(); }

// Lets go of an open file in clean-up: the destructor, Bind, a failed run's
// unwinding. This is the one guard that keeps the codes of clean-up (a failed
// write-out, say) from surfacing in the next CheckIo: the pending code is left as
// it was.
void TextFile::Release() noexcept {
    if (state_ == State::Closed) return;
    const int saved = pendingIoCode;
    if (state_ == State::Writing && !writeFailed_) WriteOutBuffer();
    detail::CloseFile(std::move(os_));
    pendingIoCode = saved;
    state_ = State::Closed;
}

void TextFile::Bind(std::string_view path) {
    // A file this variable still holds would otherwise stay open and locked.
    Release();
    name_.assign(path.substr(0, std::min(path.size(), kMaxNameLength)));
    nameTooLong_ = path.size() > kMaxNameLength;
    bound_ = true;
    position_ = 0;
    fill_ = 0;
}

void TextFile::CloseOrRelease() {
    if (state_ == State::Closed) return;
    CloseText();
    if (state_ != State::Closed) {
        // The write-out failed (its code is recorded); let go of the file anyway.
        Release();
    }
}

bool TextFile::Open(bool forWriting) {
    CloseOrRelease();
    writing_ = forWriting;
    if (!bound_) {
        Record(io_code::kNotAssigned);
        return false;
    }
    position_ = 0;
    fill_ = 0;
    writeFailed_ = false;
    // Refused before anything is created or emptied.
    if (nameTooLong_) {
        Record(io_code::kNameTooLong);
        return false;
    }
    // The empty name stands for the standard stream of that direction.
    auto opened = forWriting ? (name_.empty() ? detail::OpenStandardOutput() : detail::OpenForWriting(name_))
                             : (name_.empty() ? detail::OpenStandardInput() : detail::OpenForReading(name_));
    if (opened.code != 0) {
        Record(opened.code);
        return false;
    }
    os_ = std::move(opened.file);
    return true;
}

void TextFile::OpenRead() {
    if (Open(false)) state_ = State::Reading;
}

void TextFile::OpenWrite() {
    if (!Open(true)) return;
    flush_ = os_->kind == detail::FileKind::CharDevice ? Flush::WriteOut : Flush::None;
    state_ = State::Writing;
}

unsigned char TextFile::Transfer() {
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return kEndMarker;
    }
    int code = 0;
    const long got = detail::ReadSome(*os_, buffer_, kTextBufferSize, code);
    if (got < 0) {
        // Nothing is kept: the next fetch asks the system again.
        Record(code);
        position_ = fill_ = 0;
        return kEndMarker;
    }
    position_ = 0;
    if (got == 0) {
        // The end marker stays in the buffer, so every later fetch meets it too.
        buffer_[0] = kEndMarker;
        fill_ = 1;
    } else {
        fill_ = static_cast<std::size_t>(got);
    }
    return buffer_[0];
}

void TextFile::TopUp() noexcept {
    const std::size_t rest = fill_ - position_;
    std::memmove(buffer_, buffer_ + position_, rest);
    position_ = 0;
    fill_ = rest + detail::TakeReadAhead(*os_, buffer_ + rest, kTextBufferSize - rest);
}

Bytes TextFile::ReadLine() {
    Bytes line;
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return line;
    }
    for (;;) {
        if (position_ == fill_ && Transfer() == kEndMarker && position_ == fill_) break;
        // Take the run of ordinary bytes in the buffer at once.
        const unsigned char* start = buffer_ + position_;
        const unsigned char* end = buffer_ + fill_;
        const unsigned char* stop = start;
        while (stop != end && !IsLineEnd(*stop) && *stop != kEndMarker) ++stop;
        line.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
        position_ += static_cast<std::size_t>(stop - start);
        if (stop != end) break;
    }
    return line;
}

void TextFile::SkipLine() {
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return;
    }
    for (;;) {
        const unsigned char byte = Peek();
        if (byte == kEndMarker) return;
        Advance();
        if (byte == kLF) return;
        if (byte == kCR) break;
    }
    if (Peek() == kLF) Advance();
}

std::int32_t TextFile::ReadIntegerInGeneral() {
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return 0;
    }
    unsigned char byte = Peek();
    while (byte <= 32) {
        if (byte == kEndMarker) return 0;
        Advance();
        byte = Peek();
    }
    // At most 32 bytes make a token; a longer run is read as several tokens.
    char token[32];
    std::size_t length = 0;
    do {
        token[length++] = static_cast<char>(byte);
        Advance();
    } while (length < sizeof token && (byte = Peek()) > 32);
    std::int32_t value = 0;
    if (!ParseIntegerToken(std::string_view(token, length), value)) {
        Record(io_code::kInvalidNumericInput);
        return 0;
    }
    return value;
}

std::size_t TextFile::ReadBlock(unsigned char* target, std::size_t count) {
    if (state_ != State::Reading) {
        Record(io_code::kNotOpenForInput);
        return 0;
    }
    std::size_t done = 0;
    while (done < count) {
        int code = 0;
        const long got = detail::ReadSome(*os_, target + done, count - done, code);
        if (got < 0) {
            Record(code);
            return 0;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool TextFile::WriteOutBuffer() {
    if (position_ == 0) return true;
    int code = 0;
    const bool written = detail::WriteAll(*os_, buffer_, position_, code);
    // The bytes of a failed write are lost; the buffer is empty either way.
    position_ = 0;
    if (!written) {
        writeFailed_ = true;
        Record(code);
    }
    return written;
}

// What the file services gathered for larger writes goes out too.
bool TextFile::WriteOutGathered() {
    int code = 0;
    if (detail::WriteOutGathered(*os_, code)) return true;
    writeFailed_ = true;
    Record(code);
    return false;
}

void TextFile::WriteText(std::string_view text) {
    if (state_ != State::Writing) {
        Record(io_code::kNotOpenForOutput);
        return;
    }
    while (!text.empty()) {
        const std::size_t room = kTextBufferSize - position_;
        const std::size_t count = std::min(room, text.size());
        std::memcpy(buffer_ + position_, text.data(), count);
        position_ += count;
        text.remove_prefix(count);
        if (position_ == kTextBufferSize && !WriteOutBuffer()) return;
    }
}

void TextFile::WriteLineEnd() {
    WriteText("\r\n");
    FlushText();
}

void TextFile::FlushText() {
    switch (state_) {
        case State::Closed:
            Record(io_code::kNotOpen);
            return;
        case State::Reading:
            return;
        case State::Writing:
            if (flush_ == Flush::WriteOut) WriteOutBuffer();
            return;
    }
}

void TextFile::CloseText() {
    if (state_ == State::Closed) {
        Record(io_code::kNotOpen);
        return;
    }
    // A failed write-out keeps the file open for writing.
    if (state_ == State::Writing && !(WriteOutBuffer() && WriteOutGathered())) return;
    state_ = State::Closed;
    const int code = detail::CloseFile(std::move(os_));
    if (code != 0) Record(code);
}

}  // namespace tessary
