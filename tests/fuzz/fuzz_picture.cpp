// The picture decoders on any bytes: netpbm and PAM by our own reader, PNG and
// JPEG through the glue around their libraries. A picture either decodes to a
// grid of its size or is refused with the module's error or "Out of memory";
// a decoded grid written as raw PGM reads back as itself; and the same bytes
// read from a file row by row, as a run reads them, give the same greys or the
// same refusal.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "picture/picture.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using namespace tessary;

// Each grey the rows give must be the grid's, each pixel once.
class CheckingSink : public GreyRowSink {
public:
    explicit CheckingSink(const GreyGrid* grid) : grid_(grid) {}
    void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first, std::int32_t step) override {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int64_t x = first + std::int64_t{i} * step;
            if (grid_ != nullptr) {
                fuzz::Require(y >= 0 && y < grid_->height && x >= 0 && x < grid_->width, "a row's pixel lies outside the picture");
                fuzz::Require(grid_->Samples()[std::int64_t{y} * grid_->width + x] == greys[i], "a row's grey differs from the grid's");
            }
        }
        pixels += count;
    }
    void Row(std::int32_t, const std::uint16_t*, std::int32_t, std::int32_t, std::int32_t) override {
        fuzz::Require(false, "16-bit greys where bytes were asked for");
    }
    std::int64_t pixels = 0;

private:
    const GreyGrid* grid_;
};

// The bytes from a file, read as a run reads them; whether that succeeded.
bool ReadAsARun(std::string_view bytes, picture::DecodeOptions options, const GreyGrid* grid) {
    const std::string path = fuzz::ScratchFile("picture");
    fuzz::WriteFile(path, std::string(bytes));
    TextFile file;
    file.Bind(path);
    file.OpenRead();
    CheckIo();
    picture::DecodeNotes notes;
    picture::PictureReader reader(options, notes);
    CheckingSink sink(grid);
    try {
        const PictureShape shape = reader.Start(file);
        fuzz::Require(!shape.wide, "16-bit greys where bytes were asked for");
        reader.Rows(sink);
    } catch (const picture::EPictureError&) {
        file.CloseText();
        return false;
    }
    file.CloseText();
    if (grid != nullptr) fuzz::Require(sink.pixels == grid->PixelCount(), "the rows do not cover the picture once");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
        fuzz::Require(!ReadAsARun(bytes, options, nullptr), "a picture refused whole is read row by row");
        return 0;
    } catch (const EOutOfMemory&) {
        return 0;
    }
    fuzz::Require(ReadAsARun(bytes, options, &grid), "a picture decoded whole is refused row by row");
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
