// Error diffusion: each pixel becomes the level nearest its grey plus the error
// its neighbours passed on, and passes its own error on to the pixels after it,
// row by row. Whole numbers throughout, at 16-bit precision, so that every
// system gives the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/row_run.h"
#include "textio/errors.h"

namespace tessary {

// The kernels by name: floyd-steinberg, atkinson, jarvis-judice-ninke, stucki,
// burkes, sierra, two-row-sierra, sierra-lite.
std::optional<DiffusionKernel> KernelNamed(std::string_view name);
// Their names, in that order.
std::vector<std::string_view> KernelNames();

// A kernel file that cannot be read as one, with the reason.
class EKernelError : public Exception {
public:
    using Exception::Exception;
};

// Limits of a kernel file's numbers.
inline constexpr std::int32_t kMaxKernelSide = 16;
inline constexpr std::int32_t kMaxKernelWeight = 65535;

// A kernel from the text of a kernel file: a title line, then the width, the
// height and the divisor, then the rows of the weights; in the first row a '-'
// for each pixel before the pixel itself, and a '*' for it. Weights are 0 to
// 65535 and add up to at most the divisor. Lines end in CR LF, CR or LF; blanks
// and line ends between numbers do not matter. Raises EKernelError.
DiffusionKernel ParseKernel(std::string_view text);

// Diffuses the greys of the rows it is given, in order, into the picture's
// levels (2 to 256, evenly spaced); serpentine runs every other row from the
// right with the kernel mirrored. Rows that come out of order (an interlaced
// picture's passes) are kept whole and diffused at Finish.
class DiffusionDither : public GreyRowSink {
public:
    // With `paletteLight` (a palette's colours in linear light, 16 bits a
    // channel) the rows are colours, each pixel the palette colour nearest it
    // plus its error (by the distance PatternDither weighs), and each channel's
    // error handed on; `levels` is then the palette's size.
    DiffusionDither(const DiffusionKernel& kernel, PackedPicture& picture, int levels, bool serpentine,
                    const ProgressHook& progress, RowsAhead* ahead = nullptr,
                    const std::vector<std::uint16_t>& paletteLight = {});
    ~DiffusionDither() override;
    void Row(std::int32_t y, const std::uint8_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override;
    void Row(std::int32_t y, const std::uint16_t* greys, std::int32_t count, std::int32_t first,
             std::int32_t step) override;
    void ColourRow(std::int32_t y, const std::uint16_t* rgb, std::int32_t count, std::int32_t first,
                   std::int32_t step) override;
    // Diffuses what was kept; raises where rows are missing.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tessary
