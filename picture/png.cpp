// PNG through libspng: every colour type and bit depth, read as 16-bit RGBA
// (which scales each sample exactly) and put through the grey rule; written as
// 1-bit grey.
#include "picture/grey_rule.h"

#ifdef TESSARY_HAVE_PNG
#include <spng.h>

#include <memory>
#include <new>
#include <string>
#include <vector>
#endif

namespace tessary::picture::detail {

#ifdef TESSARY_HAVE_PNG
namespace {

// Ancillary chunks (text, ICC profiles) are not wanted; these bound what a file
// can make the library hold.
constexpr std::size_t kChunkLimit = 64 * 1024 * 1024;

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
    if (code == SPNG_EOF) throw EPictureError("the picture ends before its last pixel");
    throw EPictureError(std::string("the PNG picture cannot be read (") + spng_strerror(code) + ")");
}

void Check(int code) {
    if (code != 0) Fail(code);
}

// Puts 16-bit RGBA pixels through the rule, into one row of the grid.
void GreyRow(const std::uint16_t* pixels, std::uint32_t width, GreyRule& rule, std::uint8_t* out) {
    std::uint32_t samples[4];
    for (std::uint32_t x = 0; x < width; ++x, pixels += 4) {
        for (int c = 0; c < 4; ++c) samples[c] = pixels[c];
        out[x] = rule(samples);
    }
}

int WriteToFile(spng_ctx*, void* user, void* data, std::size_t length) {
    auto& output = *static_cast<TextFile*>(user);
    output.WriteText(std::string_view(static_cast<const char*>(data), length));
    return PendingIoCode() != 0 ? SPNG_IO_ERROR : 0;
}

}  // namespace

bool HavePng() noexcept { return true; }

GreyGrid DecodePng(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes) {
    Context context = NewContext(0);
    spng_ctx* png = context.get();
    Check(spng_set_chunk_limits(png, kChunkLimit, kChunkLimit));
    Check(spng_set_png_buffer(png, bytes.data(), bytes.size()));
    spng_ihdr header{};
    Check(spng_get_ihdr(png, &header));
    // Deflate packs at most 1032 bytes into one: a file too short to hold its
    // pixels is refused before anything of its size is requested.
    std::size_t rawSize = 0;
    Check(spng_decoded_image_size(png, SPNG_FMT_PNG, &rawSize));
    if (rawSize / 1032 > bytes.size()) Fail(SPNG_EOF);
    GreyGrid grid = GreyGrid::Request(static_cast<std::int32_t>(header.width), static_cast<std::int32_t>(header.height));
    // RGBA for every kind: equal samples for grey, full alpha where there is no
    // transparency, so that one rule gives every kind its grey exactly.
    GreyRule rule(65535, Layout{4}, options, notes);
    const bool grey = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE || header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    DecodeNotes ignored;
    GreyRule greyRule(65535, Layout{4}, options, ignored);
    GreyRule& used = grey ? greyRule : rule;
    const std::size_t rowSize = std::size_t{header.width} * 4;
    std::uint8_t* out = grid.Samples();
    if (header.interlace_method == 0) {
        Check(spng_decode_image(png, nullptr, 0, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
        std::vector<std::uint16_t> row(rowSize);
        for (std::uint32_t y = 0; y < header.height; ++y, out += header.width) {
            const int code = spng_decode_row(png, row.data(), rowSize * 2);
            if (code != 0 && !(code == SPNG_EOI && y + 1 == header.height)) Fail(code);
            GreyRow(row.data(), header.width, used, out);
        }
    } else {
        // Interlaced rows come in passes: the whole picture at once.
        std::size_t size = 0;
        Check(spng_decoded_image_size(png, SPNG_FMT_RGBA16, &size));
        std::vector<std::uint16_t> image(size / 2);
        Check(spng_decode_image(png, image.data(), size, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS));
        for (std::uint32_t y = 0; y < header.height; ++y, out += header.width) {
            GreyRow(image.data() + rowSize * y, header.width, used, out);
        }
    }
    // The rest of the file to its end chunk: a file cut short behind the pixels
    // is cut short all the same.
    Check(spng_decode_chunks(png));
    return grid;
}

void EncodePng(TextFile& output, const GreyGrid& picture) {
    Context context = NewContext(SPNG_CTX_ENCODER);
    spng_ctx* png = context.get();
    const auto width = static_cast<std::uint32_t>(picture.width);
    const auto height = static_cast<std::uint32_t>(picture.height);
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 1;
    header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    int code = spng_set_png_stream(png, WriteToFile, &output);
    if (code == 0) code = spng_set_ihdr(png, &header);
    if (code == 0) code = spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    std::vector<unsigned char> row((width + 7) / 8);
    const std::uint8_t* pixel = picture.Samples();
    for (std::uint32_t y = 0; y < height && code == 0; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            if (*pixel++ != 0) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
        code = spng_encode_row(png, row.data(), row.size());
        if (code == SPNG_EOI && y + 1 == height) code = 0;
    }
    CheckIo();
    if (code != 0) throw EPictureError(std::string("the PNG picture cannot be written (") + spng_strerror(code) + ")");
}

#else

bool HavePng() noexcept { return false; }
GreyGrid DecodePng(std::string_view, const DecodeOptions&, DecodeNotes&) { return {}; }
void EncodePng(TextFile&, const GreyGrid&) {}

#endif

}  // namespace tessary::picture::detail
