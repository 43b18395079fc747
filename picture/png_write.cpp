// The dithered picture as a PNG of grey or of a grey palette. Its rows are deflated by libdeflate
// in pieces of about 256 KiB as they are finished, on a thread of their own
// beside the decoding (or, where no thread can be had, at the end), and the rest
// on both threads at the end, before the output is created. Each piece is a
// deflate stream of its own; all but the last are made to run on into the next
// (the last-block bit cleared, an empty stored block behind to end on a byte),
// so that together they are the one zlib stream a PNG holds, each piece an IDAT
// chunk. A piece's rows are given back once it is compressed, so that the
// pieces take the place of the rows they hold. The chunks around them are
// written here; they are a few bytes each.
#include "picture/grey_rule.h"
#include "textio/memory_block.h"

#ifdef TESSARY_HAVE_PNG
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace tessary::picture::detail {

#ifdef TESSARY_HAVE_PNG
namespace {

// Small enough that what the compressing holds beside the rows (each thread's
// piece twice and its compressor's 650 KiB) is a few MiB; large enough that
// the file comes out as small as from one stream.
constexpr std::size_t kPieceBytes = 256 * 1024;
// Files no larger than zlib's default level gives, in a third of its time.
constexpr int kLevel = 6;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using DeflateCompressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

DeflateCompressor NewCompressor() {
    DeflateCompressor compressor(libdeflate_alloc_compressor(kLevel));
    if (!compressor) throw std::bad_alloc();
    return compressor;
}

struct Piece {
    std::vector<unsigned char> deflated;  // exactly its bytes, so that the pieces held cost what they hold
    std::uint32_t adler = 1;
    std::size_t rawLength = 0;
};

// What a thread compresses with, kept from one piece to the next: its rows with
// their filter bytes, and room for the most their deflating can give.
struct Workspace {
    DeflateCompressor compressor;
    std::vector<unsigned char> raw;
    std::vector<unsigned char> deflated;
};

// A failure of the writer itself: it concerns the output, not the picture read.
[[noreturn]] void CannotWrite(const char* why) {
    throw Exception(std::string("the PNG picture cannot be written (") + why + ")");
}

// Clears the last-block bit of a complete raw deflate stream and ends it with an
// empty stored block, so that another stream can follow from its next byte. The
// blocks are found by inflating it, a block at a time, as zlib's gzjoin does.
void MakeJoinable(std::vector<unsigned char>& stream) {
    z_stream inflater{};
    if (inflateInit2(&inflater, -15) != Z_OK) throw std::bad_alloc();
    inflater.next_in = stream.data();
    inflater.avail_in = static_cast<uInt>(stream.size());
    unsigned char scratch[1 << 15];
    // In bits: where the last block's header starts (the first block starts the
    // stream), and where the last block ends.
    std::size_t lastHeader = 0;
    std::size_t end = 0;
    int code;
    do {
        inflater.next_out = scratch;
        inflater.avail_out = sizeof scratch;
        code = inflate(&inflater, Z_BLOCK);
        // At the end of a block: before the last one, the next header starts
        // here; after it (64: the last block), the stream ends here.
        if (code == Z_OK && (inflater.data_type & 128) != 0) {
            const std::size_t at = (stream.size() - inflater.avail_in) * 8 - static_cast<std::size_t>(inflater.data_type & 7);
            ((inflater.data_type & 64) != 0 ? end : lastHeader) = at;
        }
    } while (code == Z_OK);
    inflateEnd(&inflater);
    // zlib takes its window on the first block: a shortage, not a fault of the data.
    if (code == Z_MEM_ERROR) throw std::bad_alloc();
    if (code != Z_STREAM_END || end == 0) CannotWrite("its compressed data does not read back");
    stream[lastHeader / 8] &= static_cast<unsigned char>(~(1u << (lastHeader % 8)));
    // Three 0 bits (not last, stored), zeros to the byte's end, then LEN 0 and NLEN.
    stream.resize((end + 3 + 7) / 8, 0);
    if (end % 8 != 0) stream[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
    for (const unsigned char byte : {0x00, 0x00, 0xFF, 0xFF}) stream.push_back(byte);
}

class Compressor : public RowsAhead {
public:
    explicit Compressor(PackedPicture& picture) : picture_(picture) {
        const std::int64_t rawRow = picture.RowBytes() + 1;
        rowsPerPiece_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(kPieceBytes / rawRow, 1, std::max(picture.Height(), 1)));
        pieceCount_ = static_cast<std::size_t>(std::max<std::int64_t>(1, (std::int64_t{picture.Height()} + rowsPerPiece_ - 1) / rowsPerPiece_));
        // One piece is done at the end, by the writer; more have a thread of their
        // own where one can be had, and are all done at the end where none can.
        if (pieceCount_ > 1) {
            try {
                worker_ = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
            }
        }
    }

    ~Compressor() override {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    void Finished(std::int32_t count) override {
        finished_.store(count, std::memory_order_release);
        if (worker_.joinable() && (count % rowsPerPiece_ == 0 || count == picture_.Height())) {
            {
                const std::lock_guard lock(mutex_);
            }
            wake_.notify_one();
        }
    }

    // Every piece compressed, this thread helping; raises what the work raised,
    // again when asked again.
    void Complete() override {
        if (!completed_) {
            completed_ = true;
            {
                const std::lock_guard lock(mutex_);
                finished_.store(picture_.Height(), std::memory_order_release);
            }
            wake_.notify_all();
            Workspace workspace;
            for (;;) {
                const std::size_t index = next_.fetch_add(1);
                if (index >= pieceCount_) break;
                CompressGuarded(index, workspace);
            }
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return done_ == pieceCount_; });
        }
        if (failure_) std::rethrow_exception(failure_);
    }

    // The compressed pieces in order, once Complete has returned; the writer
    // empties each once it is written.
    std::deque<Piece>& Pieces() noexcept { return pieces_; }

private:
    std::int32_t EndRow(std::size_t index) const {
        return static_cast<std::int32_t>(std::min<std::int64_t>(picture_.Height(), static_cast<std::int64_t>(index + 1) * rowsPerPiece_));
    }

    // The pieces in order, each once its rows are finished.
    void Work() {
        Workspace workspace;
        for (;;) {
            std::size_t index = next_.load();
            if (index >= pieceCount_) return;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || finished_.load(std::memory_order_acquire) >= EndRow(index); });
                if (stop_) return;
            }
            if (!next_.compare_exchange_strong(index, index + 1)) continue;
            CompressGuarded(index, workspace);
        }
    }

    void CompressGuarded(std::size_t index, Workspace& workspace) {
        try {
            if (!workspace.compressor) workspace.compressor = NewCompressor();
            Compress(index, workspace);
        } catch (...) {
            Fail(std::current_exception());
            return;
        }
        bool released = false;
        {
            const std::lock_guard lock(mutex_);
            ++done_;
            // The rows of the pieces done from the first on are read no more.
            pieceDone_.resize(std::max(pieceDone_.size(), index + 1));
            pieceDone_[index] = true;
            const std::size_t before = releasedPieces_;
            while (releasedPieces_ < pieceDone_.size() && pieceDone_[releasedPieces_]) ++releasedPieces_;
            released = releasedPieces_ != before;
            picture_.ReleaseRowsBefore(static_cast<std::int32_t>(std::min<std::int64_t>(
                picture_.Height(), static_cast<std::int64_t>(releasedPieces_) * rowsPerPiece_)));
            if (done_ == pieceCount_) wake_.notify_all();
        }
        if (released) GiveBackFreedMemory();
    }

    void Fail(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = failure;
        ++done_;
        if (done_ == pieceCount_) wake_.notify_all();
    }

    // A filter byte (none) before each row, then deflated into the workspace,
    // and the piece given exactly what came out.
    void Compress(std::size_t index, Workspace& workspace) {
        const std::int32_t first = static_cast<std::int32_t>(std::min<std::int64_t>(picture_.Height(), static_cast<std::int64_t>(index) * rowsPerPiece_));
        const std::int32_t end = EndRow(index);
        const auto rowBytes = static_cast<std::size_t>(picture_.RowBytes());
        std::vector<unsigned char>& raw = workspace.raw;
        raw.resize(static_cast<std::size_t>(end - first) * (rowBytes + 1));
        unsigned char* at = raw.data();
        for (std::int32_t y = first; y < end; ++y, at += rowBytes + 1) {
            *at = 0;
            std::memcpy(at + 1, picture_.Row(y), rowBytes);
        }
        Piece* taken = nullptr;
        {
            // Made as their rows come, not for the height a header claims.
            const std::lock_guard lock(mutex_);
            if (pieces_.size() <= index) pieces_.resize(index + 1);
            taken = &pieces_[index];
        }
        Piece& piece = *taken;
        piece.rawLength = raw.size();
        piece.adler = libdeflate_adler32(1, raw.data(), raw.size());
        libdeflate_compressor& compressor = *workspace.compressor;
        std::vector<unsigned char>& deflated = workspace.deflated;
        deflated.resize(libdeflate_deflate_compress_bound(&compressor, raw.size()));
        const std::size_t length = libdeflate_deflate_compress(&compressor, raw.data(), raw.size(), deflated.data(), deflated.size());
        if (length == 0) CannotWrite("the compressor ran out of room");
        deflated.resize(length);
        if (index + 1 < pieceCount_) MakeJoinable(deflated);
        piece.deflated.assign(deflated.begin(), deflated.end());
    }

    PackedPicture& picture_;
    std::int32_t rowsPerPiece_ = 1;
    std::size_t pieceCount_ = 1;
    std::deque<Piece> pieces_;  // grown under the mutex; a piece stays where it is
    std::atomic<std::int32_t> finished_{0};
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool completed_ = false;
    std::size_t done_ = 0;
    std::vector<bool> pieceDone_;
    std::size_t releasedPieces_ = 0;
    std::exception_ptr failure_;
    std::thread worker_;
};

std::string BigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A chunk whose data is the parts given, one after another.
void WriteChunk(TextFile& output, std::string_view type, std::initializer_list<std::string_view> parts) {
    std::size_t length = 0;
    for (const std::string_view part : parts) length += part.size();
    if (length > 0x7FFFFFFF) CannotWrite("a chunk is too long");
    output.WriteText(BigEndian(static_cast<std::uint32_t>(length)));
    output.WriteText(type);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    for (const std::string_view part : parts) {
        // zlib takes no data at all as a request for its starting value.
        if (part.empty()) continue;
        output.WriteText(part);
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(part.data()), part.size());
    }
    output.WriteText(BigEndian(static_cast<std::uint32_t>(crc)));
    CheckIo();
}

std::string_view View(const std::vector<unsigned char>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::unique_ptr<RowsAhead> PngCompressor(PackedPicture& picture) { return std::make_unique<Compressor>(picture); }

void EncodePng(TextFile& output, const PackedPicture& picture, RowsAhead* ahead, const std::vector<std::uint8_t>& palette) {
    std::unique_ptr<RowsAhead> own;
    if (ahead == nullptr) {
        own = PngCompressor(const_cast<PackedPicture&>(picture));
        ahead = own.get();
    }
    auto& compressor = static_cast<Compressor&>(*ahead);
    compressor.Complete();
    std::deque<Piece>& pieces = compressor.Pieces();
    output.WriteText(std::string_view("\x89PNG\r\n\x1a\n", 8));
    CheckIo();
    // Grey, or palette colour, of the picture's depth; not interlaced.
    std::string header = BigEndian(static_cast<std::uint32_t>(picture.Width())) +
                         BigEndian(static_cast<std::uint32_t>(picture.Height()));
    header += static_cast<char>(picture.BitsPerPixel());
    header += std::string(palette.empty() ? "\x00" : "\x03", 1) + std::string(3, '\0');
    WriteChunk(output, "IHDR", {header});
    if (!palette.empty()) {
        std::string entries;
        for (const std::uint8_t value : palette) entries += static_cast<char>(value);
        WriteChunk(output, "PLTE", {entries});
    }
    if (picture.densityX != 0 && picture.densityY != 0) {
        WriteChunk(output, "pHYs", {BigEndian(picture.densityX) + BigEndian(picture.densityY) + "\x01"});
    }
    std::uint32_t adler = 1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        adler = static_cast<std::uint32_t>(adler32_combine(adler, pieces[i].adler, static_cast<z_off_t>(pieces[i].rawLength)));
        const bool first = i == 0, last = i + 1 == pieces.size();
        const std::string trailer = last ? BigEndian(adler) : std::string();
        WriteChunk(output, "IDAT", {first ? std::string_view("\x78\x9c", 2) : std::string_view(), View(pieces[i].deflated), trailer});
        std::vector<unsigned char>().swap(pieces[i].deflated);
    }
    WriteChunk(output, "IEND", {});
}

#else

std::unique_ptr<RowsAhead> PngCompressor(PackedPicture&) { return nullptr; }
void EncodePng(TextFile&, const PackedPicture&, RowsAhead*, const std::vector<std::uint8_t>&) {}

#endif

}  // namespace tessary::picture::detail
