// Buffered text files: a 128-byte buffer, line and number reading, CR LF writing,
// and a pending error code that CheckIo turns into EInOutError. Bytes in memory
// are read by the same code (TextBytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "textio/errors.h"

namespace tessary {

namespace detail {
class OsFile;
}

// Error codes the layer records itself; the others come from the file services.
// They are Windows system error numbers on every platform (100 to 106 are the
// layer's own): users read them in "I/O error 32", and callers compare them.
namespace io_code {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kSharingViolation = 32;
inline constexpr int kNotAssigned = 102;
inline constexpr int kNotOpen = 103;
inline constexpr int kNotOpenForInput = 104;
inline constexpr int kNotOpenForOutput = 105;
inline constexpr int kInvalidNumericInput = 106;
inline constexpr int kDiskFull = 112;
inline constexpr int kInvalidName = 123;
inline constexpr int kNameTooLong = 206;
}  // namespace io_code

// Byte 26 (Ctrl-Z) ends a text file for every reading operation, as it marked
// the end of old text files; the bytes behind it are never read.
inline constexpr unsigned char kEndMarker = 26;

inline constexpr std::size_t kTextBufferSize = 128;
// The longest name a file variable holds: the Windows path limit. A longer path
// keeps its first 259 bytes as its name, but opening it fails with code 206:
// on a system with longer paths those bytes could name another file.
inline constexpr std::size_t kMaxNameLength = 259;

class TextFile {
public:
    enum class State { Closed, Reading, Writing };

    // Out of line: the file services' type is complete only in the layer.
    TextFile();
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Stores the first 259 bytes of the path (a longer one will not open); a file
    // still open is released first.
    void Bind(std::string_view path);
    // Binds the name to these bytes instead of a file (a matrix made on the fly):
    // opening for reading reads them as a file that holds them; opening for
    // writing fails as for a file that cannot be created.
    void BindBytes(std::string_view name, Bytes contents);
    void OpenRead();
    void OpenWrite();

    // The bytes up to the next CR, LF or end of file, which stay unread; at most
    // `most` of them, the rest of the line left unread too.
    Bytes ReadLine(std::size_t most = SIZE_MAX);
    // Moves past the next CR LF, CR or LF.
    void SkipLine();
    // One number token (0 at the end of the file).
    std::int32_t ReadInteger() {
        // The common token, up to 9 digits behind at most two blanks (a pixel's
        // samples stand one blank apart, lines end in CR LF), read here when the
        // buffer holds it and the byte after it; everything else (signs, "$", long
        // tokens, the end of the file) by ReadIntegerInGeneral, with the same result.
        if (state_ == State::Reading) {
            if (fill_ - position_ < kFastTokenBytes) TopUp();
            if (fill_ - position_ >= kFastTokenBytes) {
                const unsigned char* p = buffer_ + position_;
                for (int blanks = 0; blanks < 2 && *p <= 32 && *p != kEndMarker; ++blanks) ++p;
                const unsigned char* const first = p;
                std::int32_t value = 0;
                for (unsigned digit; (digit = *p - unsigned{'0'}) <= 9 && p - first < 9; ++p) {
                    value = value * 10 + static_cast<std::int32_t>(digit);
                }
                // At most buffer_[position_ + 11] was looked at.
                if (p != first && *p <= 32) {
                    position_ = static_cast<std::size_t>(p - buffer_);
                    return value;
                }
            }
        }
        return ReadIntegerInGeneral();
    }

    // The first byte of the next token, left unread with the blanks before it
    // skipped; none at the end of the file (or where reading fails, recorded).
    std::optional<unsigned char> PeekToken();

    // Up to `count` groups of three number tokens, the first of each stored in
    // `first`: as many groups as can be read at once from the bytes read ahead,
    // where every token is plain decimal digits (at most 8) between blanks. The
    // file is then where that many groups of ReadInteger would have left it, with
    // nothing recorded; the group it stopped before is for ReadInteger to read.
    std::int64_t ReadTriples(std::int32_t* first, std::int64_t count);
    // The same, for first tokens that fit a byte: it also stops before a group
    // whose first token is above 255.
    std::int64_t ReadByteTriples(std::uint8_t* first, std::int64_t count);

    // Up to `count` bytes as they stand, for a file read by blocks alone (no line
    // ends, no end marker); 0 at the end of the file. A failure is recorded for
    // CheckIo and gives 0.
    std::size_t ReadBlock(unsigned char* target, std::size_t count);

    void WriteText(std::string_view text);
    // Whole lines, each ending in CR LF: as WriteText and then FlushText of each
    // line, stopping at a failed write.
    void WriteLines(std::string_view lines);
    void WriteLineEnd();
    void FlushText();
    void CloseText();

    State GetState() const noexcept { return state_; }
    const Bytes& Name() const noexcept { return name_; }

private:
    friend class TextBytes;

    template <class First>
    std::int64_t ReadTriplesInto(First* first, std::int64_t count);
    // Reaching the real end puts an end marker in the buffer, so every later read
    // meets it again.
    // Two blanks, nine digits and the byte that ends them.
    static constexpr std::size_t kFastTokenBytes = 12;

    enum class Flush { None, WriteOut };

    // Records a failure of this file as the pending code, with the file it concerns.
    void Record(int code) noexcept;
    // Opens the bytes for reading, as a file that holds them.
    void OpenBytes(std::string_view bytes);
    void CloseOrRelease();
    // The steps both openings share; false when nothing was opened.
    bool Open(bool forWriting);
    void Release() noexcept;
    // The next unread byte without consuming it; the end marker at the end of the
    // file or when the fetch fails.
    unsigned char Peek() {
        if (position_ < fill_) return buffer_[position_];
        return Transfer();
    }
    void Advance() noexcept {
        if (buffer_[position_] != kEndMarker) ++position_;
    }
    unsigned char Transfer();
    // Moves the unread bytes to the front of the buffer and fills the rest from
    // what the file services have read ahead already; asks the system nothing.
    void TopUp() noexcept;
    bool WriteOutBuffer();
    // One buffer's worth (or the rest at the end) to the file services; a failure
    // is recorded and loses the bytes.
    bool WriteBlock(const unsigned char* bytes, std::size_t count);
    // Whole buffers' worth, as WriteBlock of each in turn would write them.
    bool WriteWholeBuffers(const unsigned char* bytes, std::size_t count);
    bool WriteOutGathered();
    // Any token, byte by byte.
    std::int32_t ReadIntegerInGeneral();

    Bytes name_;
    std::optional<Bytes> contents_;  // what BindBytes gave
    bool bound_ = false;
    bool writing_ = false;  // the direction of the last opening
    bool nameTooLong_ = false;
    // A write of this file has failed since it was opened: releasing it then
    // leaves the buffer unwritten, so no bytes land behind the lost ones.
    bool writeFailed_ = false;
    State state_ = State::Closed;
    Flush flush_ = Flush::None;
    std::unique_ptr<detail::OsFile> os_;
    std::size_t position_ = 0;
    std::size_t fill_ = 0;
    unsigned char buffer_[kTextBufferSize] = {};
};

// Bytes in memory read as TextFile reads a file that holds them: for a look at the
// start of a file before a run reads it.
class TextBytes {
public:
    // `complete`: the bytes are the whole file, not only its start.
    TextBytes(std::string_view bytes, bool complete);

    Bytes ReadLine() { return file_.ReadLine(); }
    void SkipLine() { file_.SkipLine(); }
    // One number token as TextFile reads it; none where that fails. The pending
    // code stays as it was.
    std::optional<std::int32_t> ReadInteger();
    // Whether reading has come to the end marker or to the end of the bytes; the
    // look at what follows the bytes counts for RanOut.
    bool AtEnd() { return file_.Peek() == kEndMarker; }
    // Whether reading went past the bytes while the file goes on behind them:
    // what it gave from there is not what the file holds.
    bool RanOut() const;

private:
    TextFile file_;
    bool complete_;
};

namespace detail {
// The pending error code of this thread; 0 when nothing is pending.
inline thread_local constinit int pendingIoCode = 0;
[[noreturn]] void RaisePendingIo();
}  // namespace detail

// Raises EInOutError for the pending code of this thread and clears it. Inline:
// the engine checks after every token.
inline void CheckIo() {
    if (detail::pendingIoCode != 0) detail::RaisePendingIo();
}
// The pending code of this thread, 0 when nothing is pending.
int PendingIoCode() noexcept;

// Process-wide: whether an empty file name stands for the process's standard
// input and output. Off for the window, which has no standard streams.
void UseStandardStreams(bool enabled) noexcept;

}  // namespace tessary
