// The run over a picture in any format read: decoded row by row, dithered, and
// written in the output's format. Both front ends take this path for what is not
// a plain PPM picture written as plain PPM.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "engine/palette.h"
#include "engine/row_run.h"
#include "picture/picture.h"

namespace tessary::picture {

// The format a written picture takes from its name: .pbm, .pgm, .png or .pam
// (in any case); any other name plain PPM.
OutputFormat OutputFormatForName(std::string_view path) noexcept;

// Whether a picture takes the plain PPM run: one in plain PPM, or one no decoder
// recognises, written as plain PPM. Every other takes this run.
constexpr bool TakesPlainRun(Format input, OutputFormat output) noexcept {
    return (input == Format::Unknown || input == Format::PlainPpm) && output == OutputFormat::Ppm;
}

struct PictureRun {
    // Paths as the text layer takes them: empty for a standard stream.
    std::string_view input, output, matrix;
    Format inputFormat = Format::Unknown;
    OutputFormat outputFormat = OutputFormat::Ppm;
    bool plain = false;  // plain netpbm text where the format has it
    // None: a plain PPM picture by its first samples, as the plain run compares
    // them, so that it gives one pattern in every format; any other by its luma.
    std::optional<DecodeOptions::Grey> grey;
    bool blackBackground = false;
    bool linear = false;
    bool invert = false;
    int levels = 2;
    const Palette* palette = nullptr;
    std::optional<std::uint32_t> dpi;  // instead of the picture's own density
    std::optional<RowRunSettings::Threshold> threshold;
    std::optional<DiffusionKernel> diffusion;
    bool serpentine = true;
    const std::optional<Bytes>* matrixText = nullptr;  // the matrix file's content, made on the fly
    // Told what the decoding noticed once every row is in, before the output is
    // created; may raise to stop the run there.
    std::function<void(const DecodeNotes&)> noticed;
};

// Raises the text layer's errors and EPictureError; `failedFile` as for
// RunTransformation. The log is the run's, "Transformation successful !" last.
void RunPictureTransformation(const PictureRun& run, LogSink& log, const ProgressHook& progress = {},
                              RunFile* failedFile = nullptr);

}  // namespace tessary::picture
