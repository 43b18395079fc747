// JPEG through TurboJPEG, decoded straight to its luma (the Y of its YCbCr, the
// same weights as the grey rule's), or to RGB for the first sample. CMYK is
// refused: its grey would need a colour model this program does not have.
#include "picture/grey_rule.h"

#ifdef TESSARY_HAVE_JPEG
#include <turbojpeg.h>

#include <memory>
#include <new>
#include <string>
#include <vector>
#endif

namespace tessary::picture::detail {

#ifdef TESSARY_HAVE_JPEG
namespace {

struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

[[noreturn]] void Fail(tjhandle handle) {
    throw EPictureError(std::string("the JPEG picture cannot be read (") + tjGetErrorStr2(handle) + ")");
}

}  // namespace

bool HaveJpeg() noexcept { return true; }

GreyGrid DecodeJpeg(std::string_view bytes, const DecodeOptions& options, DecodeNotes& notes) {
    std::unique_ptr<void, HandleDeleter> owner(tjInitDecompress());
    tjhandle handle = owner.get();
    if (!handle) throw std::bad_alloc();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    if (tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colourSpace) != 0) Fail(handle);
    if (colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK) {
        throw EPictureError("the JPEG picture is CMYK, which has no grey here; convert it to RGB or grey first");
    }
    GreyGrid grid = GreyGrid::Request(width, height);
    // A damaged file is an error, not a picture with a grey rest; a file of
    // endless scans is refused instead of read for hours.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    const bool first = options.grey == DecodeOptions::Grey::First && colourSpace != TJCS_GRAY;
    if (!first) {
        if (tjDecompress2(handle, data, size, grid.Samples(), width, 0, height, TJPF_GRAY, flags) != 0) Fail(handle);
        if (options.linear) {
            std::uint8_t* sample = grid.Samples();
            for (std::int64_t i = 0; i < grid.PixelCount(); ++i, ++sample) *sample = kLinearLight[*sample];
        }
        return grid;
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(grid.PixelCount()) * 3);
    if (tjDecompress2(handle, data, size, rgb.data(), width, 0, height, TJPF_RGB, flags) != 0) Fail(handle);
    GreyRule rule(255, Layout{3}, options, notes);
    std::uint32_t samples[3];
    std::uint8_t* out = grid.Samples();
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        for (int c = 0; c < 3; ++c) samples[c] = rgb[i + c];
        *out++ = rule(samples);
    }
    return grid;
}

#else

bool HaveJpeg() noexcept { return false; }
GreyGrid DecodeJpeg(std::string_view, const DecodeOptions&, DecodeNotes&) { return {}; }

#endif

}  // namespace tessary::picture::detail
