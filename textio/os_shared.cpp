// The parts of the file services that are the same on every system: the
// write-out size and the gathering of writes, the identity registry behind the
// sharing rule, the note of the system's own error, standard streams found
// absent, the release of a file, and the environment. Only the system calls they
// make differ.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <new>
#include <utility>
#include <vector>

#include "textio/detail/os_file.h"
#include "textio/detail/read_chunk.h"
#include "textio/process_setup.h"
#include "textio/text_file.h"

namespace tessary::detail {
namespace {

std::atomic<std::size_t> writeOutSize{kTextBufferSize};
// Bit n set: standard stream n was absent at start and holds the null device now.
std::atomic<unsigned> absentStreams{0};

struct SystemError {
    int error = 0;
    int code = 0;
};
thread_local SystemError lastSystemError;

struct Claim {
    std::uint64_t id;
    FileIdentity identity;
    bool writing;
    bool standardStream;
};

std::mutex claimsMutex;
std::vector<Claim> claims;
std::uint64_t lastClaimId = 0;

}  // namespace

int TakeSystemError(int code) noexcept {
    const SystemError last = std::exchange(lastSystemError, {});
    return last.code == code ? last.error : 0;
}

void NoteSystemError(int systemError, int code) noexcept { lastSystemError = {systemError, code}; }

std::size_t WriteOutSize() noexcept { return writeOutSize.load(std::memory_order_relaxed); }

OsFile::OsFile() noexcept : missing_(true) {}

OsFile::OsFile(NativeHandle handle, FileKind kind, bool standardStream) noexcept
    : handle_(handle), kind_(kind), standardStream_(standardStream) {}

bool OsFile::WriteOutGathered(int& code) {
    const std::size_t count = gatheredFill_;
    gatheredFill_ = 0;
    return count == 0 || WriteNow(*this, gathered_.get(), count, code);
}

bool OsFile::GathersWrites() const noexcept {
    return kind_ != FileKind::CharDevice && WriteOutSize() > kTextBufferSize;
}

bool OsFile::WriteAll(const unsigned char* bytes, std::size_t count, int& code) {
    // A terminal shows each line as it is flushed; files and pipes take larger
    // writes when the front end asked for them.
    if (!GathersWrites()) return WriteNow(*this, bytes, count, code);
    const std::size_t size = WriteOutSize();
    if (!gathered_) {
        gathered_.reset(new (std::nothrow) unsigned char[size]);
        if (!gathered_) return WriteNow(*this, bytes, count, code);
        gatheredSize_ = size;
    }
    if (gatheredFill_ + count > gatheredSize_ && !WriteOutGathered(code)) return false;
    if (count >= gatheredSize_) return WriteNow(*this, bytes, count, code);
    std::memcpy(gathered_.get() + gatheredFill_, bytes, count);
    gatheredFill_ += count;
    return true;
}

bool OsFile::WriteBuffers(const unsigned char* bytes, std::size_t count, int& code) {
    while (count > 0) {
        // The buffers that still fit in the gathering, copied together.
        const std::size_t fit =
            gathered_ && GathersWrites() ? (gatheredSize_ - gatheredFill_) / kTextBufferSize * kTextBufferSize : 0;
        if (fit > 0) {
            const std::size_t taken = std::min(count, fit);
            std::memcpy(gathered_.get() + gatheredFill_, bytes, taken);
            gatheredFill_ += taken;
            bytes += taken;
            count -= taken;
            continue;
        }
        // One as ever: it writes out the gathering first, starts one, or goes at once.
        if (!WriteAll(bytes, kTextBufferSize, code)) return false;
        bytes += kTextBufferSize;
        count -= kTextBufferSize;
    }
    return true;
}

int ClaimIdentity(NativeHandle handle, bool writing, bool standardStream, std::uint64_t& claim) {
    claim = 0;
    FileIdentity identity;
    if (!IdentityOf(handle, identity)) return 0;
    const std::lock_guard lock(claimsMutex);
    for (const Claim& other : claims) {
        if (other.identity.volume == identity.volume && other.identity.file == identity.file &&
            (writing || other.writing || standardStream || other.standardStream)) {
            return io_code::kSharingViolation;
        }
    }
    claim = ++lastClaimId;
    claims.push_back({claim, identity, writing, standardStream});
    return 0;
}

void ReleaseClaim(std::uint64_t claim) noexcept {
    if (claim == 0) return;
    const std::lock_guard lock(claimsMutex);
    std::erase_if(claims, [claim](const Claim& entry) { return entry.id == claim; });
}

bool StandardStreamPresent(int stream) noexcept {
    return stream < 0 || stream > 2 || (absentStreams.load(std::memory_order_relaxed) & (1u << stream)) == 0;
}

void NoteAbsentStream(int stream) noexcept { absentStreams.fetch_or(1u << stream, std::memory_order_relaxed); }

// Without CloseFile (an opening that fails half way, say): nothing is written.
OsFile::~OsFile() {
    chunkReader_.reset();
    ReleaseClaim(claim_);
    CloseOwnedHandle();
}

int OsFile::Close() noexcept {
    int code = 0;
    chunkReader_.reset();
    // What is still gathered goes out even when the file is only being let go of.
    WriteOutGathered(code);
    ReleaseClaim(std::exchange(claim_, 0));
    const int closeCode = CloseOwnedHandle();
    return closeCode != 0 ? closeCode : code;
}

PeekedInput& PeekedStandardInput() noexcept {
    static PeekedInput peeked;
    return peeked;
}

void OsFile::KeepPeeked(std::unique_ptr<PeekedInput> peeked) noexcept { peeked_ = std::move(peeked); }

namespace {

// The named stream a front end looked at, open, with what the look read.
struct HeldInput {
    std::string name;
    std::unique_ptr<OsFile> file;
};

HeldInput& HeldNamedInput() noexcept {
    static HeldInput held;
    return held;
}

}  // namespace

std::unique_ptr<OsFile> TakeHeldInput(const std::string& name) noexcept {
    HeldInput& held = HeldNamedInput();
    if (!held.file || held.name != name) return nullptr;
    return std::move(held.file);
}

int CloseFile(std::unique_ptr<OsFile> file) noexcept { return file->Close(); }

// The C library's, the same on every system; the one variable read is a name
// in ASCII.
std::optional<std::string> EnvironmentValue(const char* name) {
    const char* const value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace tessary::detail

namespace tessary {

void SetWriteOutSize(std::size_t bytes) noexcept {
    detail::writeOutSize.store(std::max(bytes, kTextBufferSize), std::memory_order_relaxed);
}

bool StandardStreamPresent(StandardStream stream) noexcept {
    return detail::StandardStreamPresent(static_cast<int>(stream));
}

StandardStreamHold::StandardStreamHold(StandardStream stream) noexcept {
    const int index = static_cast<int>(stream);
    detail::NativeHandle handle{};
    if (!detail::StandardStreamPresent(index) || !detail::StandardHandle(index, handle)) return;
    try {
        detail::ClaimIdentity(handle, true, true, claim_);
    } catch (...) {
        claim_ = 0;  // without room to note it, the stream is simply not held
    }
}

namespace {

// Reads `file` onto `bytes` until they hold `limit` bytes or the file ends
// (`ended`, which also stops it before the first read), then takes what the
// system's chunk held beyond them, in order. False where a read failed, which
// `failure` then holds for the file `name`: the run meets it again when it reads on.
bool ReadOnto(detail::OsFile& file, Bytes& bytes, std::size_t limit, bool& ended, const std::string& name,
              std::optional<EInOutError>* failure) {
    bool read = true;
    unsigned char block[detail::kChunkSize];
    while (!ended && bytes.size() < limit) {
        int code = 0;
        const long got = detail::ReadSome(file, block, std::min(sizeof block, limit - bytes.size()), code);
        if (got < 0) {
            read = false;
            const int systemError = detail::TakeSystemError(code);
            if (failure != nullptr) failure->emplace(code, IoErrorSource{name, false, systemError});
            break;
        }
        if (got == 0) {
            ended = true;
            break;
        }
        bytes.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(got));
    }
    for (std::size_t got; (got = file.TakeReadAhead(block, sizeof block)) > 0;) {
        bytes.append(reinterpret_cast<const char*>(block), got);
    }
    return read;
}

}  // namespace

std::optional<Bytes> PeekStandardInput(std::size_t limit, bool& complete, std::optional<EInOutError>* failure) {
    complete = false;
    detail::OpenResult opened = detail::OpenStandardInput();
    if (opened.code != 0 || opened.file->IsMissingStream()) return std::nullopt;
    detail::PeekedInput& peeked = detail::PeekedStandardInput();
    // What an earlier look kept comes first; set aside while the system is read.
    Bytes bytes = peeked.bytes.substr(peeked.position);
    bool ended = peeked.ended;
    peeked = {};
    const bool failed = !ReadOnto(*opened.file, bytes, limit, ended, {}, failure);
    peeked.ended = ended;
    complete = peeked.ended && bytes.size() <= limit;
    Bytes head = bytes.substr(0, std::min(bytes.size(), limit));
    peeked.bytes = std::move(bytes);
    if (failed) return std::nullopt;
    return head;
}

std::optional<Bytes> PeekNamedInput(const std::string& path, std::size_t limit, bool& complete,
                                    std::optional<EInOutError>* failure) {
    complete = false;
    detail::OpenResult opened = detail::OpenForReading(path);
    if (opened.code != 0) {
        // Nothing is held: the run's own opening meets the failure.
        const int systemError = detail::TakeSystemError(opened.code);
        if (failure != nullptr) failure->emplace(opened.code, IoErrorSource{path, false, systemError});
        return std::nullopt;
    }
    auto peeked = std::make_unique<detail::PeekedInput>();
    const bool failed = !ReadOnto(*opened.file, peeked->bytes, limit, peeked->ended, path, failure);
    complete = peeked->ended && peeked->bytes.size() <= limit;
    Bytes head = peeked->bytes.substr(0, std::min(peeked->bytes.size(), limit));
    opened.file->KeepPeeked(std::move(peeked));
    detail::HeldInput& held = detail::HeldNamedInput();
    if (held.file) detail::CloseFile(std::move(held.file));
    held.name = path;
    held.file = std::move(opened.file);
    if (failed) return std::nullopt;
    return head;
}

StandardStreamHold::~StandardStreamHold() { detail::ReleaseClaim(claim_); }

int WriteToStandardStream(StandardStream stream, std::string_view bytes) noexcept {
    const int index = static_cast<int>(stream);
    detail::NativeHandle handle{};
    detail::FileKind kind = detail::FileKind::Disk;
    if (!detail::StandardStreamPresent(index) || !detail::StandardStreamToWrite(index, handle, kind)) return 0;
    detail::OsFile file(handle, kind, true);
    int code = 0;
    if (detail::WriteNow(file, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), code)) return 0;
    const int systemError = detail::TakeSystemError(code);
    // Every failed write notes the system's number; the code is the last resort.
    return systemError != 0 ? systemError : code;
}

int WriteAskedForToStandardStream(StandardStream stream, std::string_view bytes) noexcept {
    if (!detail::StandardStreamPresent(static_cast<int>(stream))) return detail::ClosedStreamError();
    return WriteToStandardStream(stream, bytes);
}

namespace {

bool StreamIdentity(StandardStream stream, detail::FileIdentity& identity) noexcept {
    const int index = static_cast<int>(stream);
    detail::NativeHandle handle{};
    return detail::StandardStreamPresent(index) && detail::StandardHandle(index, handle) &&
           detail::IdentityOf(handle, identity);
}

bool SameFile(const detail::FileIdentity& first, const detail::FileIdentity& second) noexcept {
    return first.volume == second.volume && first.file == second.file;
}

}  // namespace

bool StandardStreamIsFile(StandardStream stream, const std::string& path) noexcept {
    detail::FileIdentity streamFile, pathFile;
    return StreamIdentity(stream, streamFile) && detail::IdentityOfPath(path, pathFile) && SameFile(streamFile, pathFile);
}

bool StandardStreamsAreOneFile(StandardStream first, StandardStream second) noexcept {
    detail::FileIdentity firstFile, secondFile;
    return StreamIdentity(first, firstFile) && StreamIdentity(second, secondFile) && SameFile(firstFile, secondFile);
}

}  // namespace tessary
