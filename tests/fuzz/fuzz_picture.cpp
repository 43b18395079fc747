// The picture decoders on any bytes: netpbm and PAM by our own reader, PNG and
// JPEG through the glue around their libraries. A picture either decodes to a
// grid of its size or is refused with the module's error or "Out of memory";
// a decoded grid written as raw PGM reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessary;
    if (size == 0) return 0;
    // The first byte picks the options, the rest is the file.
    picture::DecodeOptions options;
    options.grey = (data[0] & 1) ? picture::DecodeOptions::Grey::First : picture::DecodeOptions::Grey::Luma;
    options.blackBackground = (data[0] & 2) != 0;
    options.linear = (data[0] & 4) != 0;
    options.asPlainRun = (data[0] & 8) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    picture::DecodeNotes notes;
    GreyGrid grid;
    try {
        grid = picture::Decode(bytes, options, notes);
    } catch (const picture::EPictureError&) {
        return 0;
    } catch (const EOutOfMemory&) {
        return 0;
    }
    if (grid.width <= 0 || grid.height <= 0 || grid.samples.IsNone()) std::abort();
    const auto count = static_cast<std::size_t>(grid.PixelCount());
    std::string pgm = "P5\n" + std::to_string(grid.width) + " " + std::to_string(grid.height) + "\n255\n";
    pgm.append(reinterpret_cast<const char*>(grid.Samples()), count);
    picture::DecodeNotes again;
    const GreyGrid back = picture::Decode(pgm, {}, again);
    if (back.width != grid.width || back.height != grid.height ||
        std::string_view(reinterpret_cast<const char*>(back.Samples()), count) !=
            std::string_view(reinterpret_cast<const char*>(grid.Samples()), count) ||
        again.morePictures) {
        std::abort();
    }
    return 0;
}
