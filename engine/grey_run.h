// A run over a picture that a front end decodes itself: the same matrix, the
// same scaling, the same tiling and the same log as the plain PPM run, over a
// grid of one byte a pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/log_sink.h"
#include "engine/threshold_matrix.h"
#include "engine/transformation.h"
#include "textio/memory_block.h"
#include "textio/text_file.h"

namespace tessary {

// Grey samples 0 to 255, one byte a pixel, row-major; after dithering 0 or 255.
struct GreyGrid {
    std::int32_t width = 0;
    std::int32_t height = 0;
    MemoryBlock samples;  // none when there are no pixels

    std::int64_t PixelCount() const noexcept { return width > 0 && height > 0 ? std::int64_t{width} * height : 0; }
    std::uint8_t* Samples() const noexcept { return samples.As<std::uint8_t>(); }
    // A grid of that size; EOutOfMemory where the plain PPM run's grid would not fit.
    static GreyGrid Request(std::int32_t width, std::int32_t height);
};

// Each sample over the threshold on it becomes 255, any other 0, in place.
void DitherGrey(GreyGrid& picture, const ThresholdMatrix& scaledMatrix, const ProgressHook& progress = {});

// The comment line a written picture carries: "# TESSARY !!! - ", the title, " ".
Bytes TessaryComment(std::string_view matrixTitle);

// The two-level picture as the plain PPM run writes its own: P3, the comment
// line, the size line, 255, six pixels a line, CR LF line ends. Checks each write.
void WritePlainPicture(TextFile& output, const GreyGrid& picture, std::string_view matrixTitle);

// Reads the picture from the opened input (the whole of it), raising on failure.
using GreyDecoder = std::function<GreyGrid(TextFile& input)>;
// Writes the two-level picture to the created output, checking each write.
using GreyEncoder = std::function<void(TextFile& output, const GreyGrid& picture, std::string_view matrixTitle)>;

// Opens the input and decodes it, opens the matrix, logs, reads and scales the
// matrix, dithers, and only then creates the output and encodes into it: a
// failure before that leaves the output as it was. The input and the matrix stay
// open until the output is created, so the sharing rule holds as in the plain
// PPM run. Raises the text layer's errors, and whatever the decoder raises;
// `failedFile` as for RunTransformation (the input while it is decoded).
void RunGreyTransformation(std::string_view inputPath, std::string_view outputPath, std::string_view matrixPath,
                           const GreyDecoder& decode, const GreyEncoder& encode, LogSink& log,
                           const ProgressHook& progress = {}, RunFile* failedFile = nullptr);

}  // namespace tessary
