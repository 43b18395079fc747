// PNG through libspng, read a row at a time from the input as it is decoded, its
// samples as stored where that is exact and otherwise as 16-bit RGBA (which
// scales each sample exactly), put through the grey rule; interlaced pictures
// pass by pass, each pixel to its place. Written as 1-bit grey.
#include "picture/grey_rule.h"

#ifdef TESSARY_HAVE_PNG
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>
#endif

namespace tessary::picture::detail {

#ifdef TESSARY_HAVE_PNG
namespace {

// The ancillary chunks the reader uses; every other one (text, ICC profiles,
// Exif, ones unknown) is skipped as it streams by, its CRC checked, and never
// reaches the library, which would hold it. What does reach it is small: these
// bound it all the same.
constexpr std::size_t kChunkLimit = 1024 * 1024;
bool Wanted(const unsigned char* type) noexcept {
    if ((type[0] & 0x20) == 0) return true;  // critical
    for (const char* name : {"pHYs", "tRNS", "sBIT"}) {
        if (std::memcmp(type, name, 4) == 0) return true;
    }
    return false;
}

std::uint32_t BigEndian32(const unsigned char* bytes) noexcept {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

Context NewContext(int flags) {
    Context context(spng_ctx_new(flags));
    if (!context) throw std::bad_alloc();
    return context;
}

[[noreturn]] void Fail(int code) {
    if (code == SPNG_EOF || code == SPNG_IO_EOF) throw EPictureError("the picture ends before its last pixel");
    throw EPictureError(std::string("the PNG picture cannot be read (") + spng_strerror(code) + ")");
}

// Where each pass of Adam7 interlacing starts along a row, and its step.
constexpr std::int32_t kPassFirst[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::int32_t kPassStep[7] = {8, 8, 4, 4, 2, 2, 1};

class PngRows : public FormatReader {
public:
    PngRows(const DecodeOptions& options, DecodeNotes& notes) : options_(options), notes_(notes) {}

    PictureShape Start(ByteSource& source) override {
        source_ = &source;
        context_ = NewContext(0);
        spng_ctx* png = context_.get();
        Check(spng_set_chunk_limits(png, kChunkLimit, kChunkLimit));
        Check(spng_set_png_stream(png, ReadFromSource, this));
        Check(spng_get_ihdr(png, &header_));
        PictureShape shape;
        shape.width = static_cast<std::int32_t>(header_.width);
        shape.height = static_cast<std::int32_t>(header_.height);
        shape.wide = WideGreys(header_.bit_depth == 16 ? 65535 : 255, options_);
        // Its physical size, where it gives one in pixels a metre.
        spng_phys physical{};
        const int physCode = spng_get_phys(png, &physical);
        if (physCode == 0 && physical.unit_specifier == 1) {
            shape.densityX = physical.ppu_x;
            shape.densityY = physical.ppu_y;
        } else if (physCode != SPNG_ECHUNKAVAIL && physCode != 0) {
            Check(physCode);
        }
        wide_ = shape.wide;
        return shape;
    }

    void Rows(ByteSource& source, GreyRowSink& sink) override {
        spng_ctx* png = context_.get();
        if (source.InMemory()) {
            // Deflate packs at most 1032 bytes into one: a picture in memory too
            // short to hold its pixels is refused before a row is decoded.
            std::size_t rawSize = 0;
            Check(spng_decoded_image_size(png, SPNG_FMT_PNG, &rawSize));
            if (rawSize / 1032 > source.Available()) Fail(SPNG_EOF);
        }
        spng_trns transparency{};
        const bool trns = Present(spng_get_trns(png, &transparency));
        spng_sbit significant{};
        const bool sbit = Present(spng_get_sbit(png, &significant));
        const int type = header_.color_type;
        const bool grey = type == SPNG_COLOR_TYPE_GRAYSCALE || type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
        // The samples as they are stored wherever that is exact: grey of up to 8
        // bits unpacked to bytes, and any kind of 8 or 16 bits without a palette.
        // Palettes, transparent colours and significant-bit scaling go through
        // the library's 16-bit RGBA.
        Kind kind{SPNG_FMT_RGBA16, 4, 65535, SPNG_DECODE_TRNS};
        if (!trns && !sbit && type == SPNG_COLOR_TYPE_GRAYSCALE && header_.bit_depth <= 8) {
            kind = {SPNG_FMT_G8, 1, 255, 0};
        } else if (!trns && !sbit && type != SPNG_COLOR_TYPE_INDEXED && header_.bit_depth >= 8) {
            const int channels = type == SPNG_COLOR_TYPE_GRAYSCALE ? 1 : type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                               : type == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4;
            kind = {SPNG_FMT_PNG, channels, header_.bit_depth == 16 ? 65535u : 255u, 0};
        }
        ReadRows(sink, grey, kind);
        // The rest of the file to its end chunk: a file cut short behind the pixels
        // is cut short all the same.
        Check(spng_decode_chunks(png));
        // The library takes a file that ends within the end chunk's CRC as whole:
        // cut short there, it is cut short all the same.
        if (ranShort_) Fail(SPNG_EOF);
    }

private:
    // What the library is asked to decode to, and how the rule reads it.
    struct Kind {
        int format;
        int channels;
        std::uint32_t maxval;
        int flags;
    };

    bool Present(int code) {
        if (code == SPNG_ECHUNKAVAIL) return false;
        Check(code);
        return true;
    }

    void ReadRows(GreyRowSink& sink, bool grey, const Kind& kind) {
        spng_ctx* png = context_.get();
        const std::uint32_t width = header_.width;
        Check(spng_decode_image(png, nullptr, 0, kind.format, kind.flags | SPNG_DECODE_PROGRESSIVE));
        // A grey picture's samples are no colour to warn of.
        DecodeNotes ignored;
        ToneStage tone(static_cast<std::int32_t>(width), kind.maxval, Layout{kind.channels}, options_,
                       grey ? ignored : notes_, wide_, sink);
        const bool twoBytes = kind.maxval > 255;
        const std::size_t rowSize = std::size_t{width} * static_cast<std::size_t>(kind.channels) * (twoBytes ? 2 : 1);
        // 16-bit samples come in the machine's order, as stored or made.
        const auto row = RowBuffer<std::uint16_t>((rowSize + 1) / 2);
        SampleRow samples;
        if (twoBytes) {
            samples.words = row.get();
        } else {
            samples.bytes = reinterpret_cast<const std::uint8_t*>(row.get());
        }
        for (;;) {
            spng_row_info info{};
            if (spng_get_row_info(png, &info) == SPNG_EOI) break;
            const int code = spng_decode_row(png, row.get(), rowSize);
            if (code != 0 && code != SPNG_EOI) Check(code);
            const int pass = header_.interlace_method != 0 ? info.pass : 6;
            samples.y = static_cast<std::int32_t>(info.row_num);
            samples.first = kPassFirst[pass];
            samples.step = kPassStep[pass];
            samples.count = static_cast<std::int32_t>((std::int64_t{width} - samples.first + samples.step - 1) / samples.step);
            tone.Row(samples);
            if (code == SPNG_EOI) break;
        }
    }

    // The library reads through this; a failed read's error waits for the call
    // that made it to return, since no exception may cross the library.
    static int ReadFromSource(spng_ctx*, void* user, void* target, std::size_t length) {
        auto& self = *static_cast<PngRows*>(user);
        try {
            return self.ReadPassed(static_cast<unsigned char*>(target), length);
        } catch (...) {
            self.readFailure_ = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    // The file's bytes less the chunks not wanted. The signature and the first
    // chunk always pass, so that the library judges what starts the file.
    int ReadPassed(unsigned char* target, std::size_t length) {
        while (length > 0) {
            if (passLeft_ == 0) {
                const int skipped = SkipUnwanted();
                if (skipped != 0) return skipped;
            }
            const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(passLeft_, length));
            const std::size_t got = source_->Read(target, part);
            if (got < part) {
                ranShort_ = true;
                return SPNG_IO_EOF;
            }
            passLeft_ -= got;
            target += got;
            length -= got;
        }
        return 0;
    }

    // At the start of a chunk: the chunks not wanted are read through, and the
    // next one is let pass whole.
    int SkipUnwanted() {
        for (;;) {
            // What is no whole chunk header passes as it is: the library finds it short.
            if (source_->Fill(8) < 8) {
                passLeft_ = ~std::uint64_t{0};
                return 0;
            }
            const std::uint32_t length = BigEndian32(source_->Data());
            const unsigned char* type = source_->Data() + 4;
            // An over-long chunk is for the library to refuse.
            if (!chunkPassed_ || Wanted(type) || length > 0x7FFFFFFF) {
                chunkPassed_ = true;
                passLeft_ = std::uint64_t{length} + 12;
                return 0;
            }
            uLong crc = crc32(0, type, 4);
            source_->Skip(8);
            for (std::uint64_t left = length; left > 0;) {
                const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 16));
                const std::size_t have = std::min(source_->Fill(part), part);
                if (have == 0) {
                    ranShort_ = true;
                    return SPNG_IO_EOF;
                }
                crc = crc32_z(crc, source_->Data(), have);
                source_->Skip(have);
                left -= have;
            }
            if (source_->Fill(4) < 4) {
                ranShort_ = true;
                return SPNG_IO_EOF;
            }
            const bool intact = BigEndian32(source_->Data()) == crc;
            source_->Skip(4);
            // Refused as the library refuses a damaged chunk; raised here, since
            // the library turns any code of ours into its own I/O error.
            if (!intact) Fail(SPNG_ECHUNK_CRC);
        }
    }

    void Check(int code) {
        if (code == 0) return;
        if (readFailure_) std::rethrow_exception(std::exchange(readFailure_, nullptr));
        Fail(code);
    }

    DecodeOptions options_;
    DecodeNotes& notes_;
    ByteSource* source_ = nullptr;
    Context context_;
    spng_ihdr header_{};
    bool wide_ = false;
    std::exception_ptr readFailure_;
    bool ranShort_ = false;  // a read met the end of the file
    std::uint64_t passLeft_ = 8;  // bytes the library is given before the next chunk, the signature first
    bool chunkPassed_ = false;
};

}  // namespace

bool HavePng() noexcept { return true; }

std::unique_ptr<FormatReader> PngReader(const DecodeOptions& options, DecodeNotes& notes) {
    return std::make_unique<PngRows>(options, notes);
}

#else

bool HavePng() noexcept { return false; }
std::unique_ptr<FormatReader> PngReader(const DecodeOptions&, DecodeNotes&) { return nullptr; }

#endif

}  // namespace tessary::picture::detail
