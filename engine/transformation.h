// One transformation run: a plain PPM picture dithered with a threshold matrix
// into a two-level plain PPM picture, every stage logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/log_sink.h"

namespace tessary {

// Sounds the end-of-run signal; empty for none.
using BeepHook = std::function<void()>;

// The stages of a run whose length grows with the picture.
enum class RunStage { ReadingPicture, Dithering, WritingPicture };

// Told how far a stage has come, in percent (0 to 100). Each stage of a run with
// pixels reports 0 first and 100 last, and each percent at most once, so a run
// makes at most 303 calls; a run without pixels makes none. Empty for none.
using ProgressHook = std::function<void(RunStage stage, int percent)>;

// What a front end shows of a stage's progress, for instance "Dithering: 42%".
Bytes ProgressText(RunStage stage, int percent);

class TextFile;

// Told once, when every sample of the picture has been read, with the input
// standing right behind them: what follows the samples can be looked at there
// without reading the file again. It must not raise, and must leave no error
// code pending. Empty for none.
using SamplesReadHook = std::function<void(TextFile& input)>;

// The file of a run that a failure concerns, for an error that does not name its
// own: "Out of memory" for a size or a line read from that file.
enum class RunFile { None, Input, Output, Matrix };

// Raises the text layer's errors (Exception and its descendants) on failure; the
// log keeps what was appended before it, and no file is left open. On failure,
// `failedFile` (when given) tells the file the run was working on then: the
// picture while its header is copied, its grids requested and its pixels read,
// the matrix while it is read and scaled, the output while it is written; None
// before the files are open.
// `matrixText`, when given, is the matrix file's content, made on the fly: it
// is read as the file `matrixPath` would be, and that name is logged.
void RunTransformation(std::string_view inputPath, std::string_view outputPath,
                       std::string_view matrixPath, std::string_view commentCountText,
                       LogSink& log, const BeepHook& beep = {}, const ProgressHook& progress = {},
                       RunFile* failedFile = nullptr, const Bytes* matrixText = nullptr,
                       const SamplesReadHook& samplesRead = {});

}  // namespace tessary
