// One transformation run: a plain PPM picture dithered with a threshold matrix
// into a two-level plain PPM picture, every stage logged.
#pragma once

#include <functional>
#include <string_view>

#include "engine/log_sink.h"

namespace tessary {

// Sounds the end-of-run signal; empty for none.
using BeepHook = std::function<void()>;

// Raises the text layer's errors (Exception and its descendants) on failure; the
// log keeps what was appended before it, and no file is left open.
void RunTransformation(std::string_view inputPath, std::string_view outputPath,
                       std::string_view matrixPath, std::string_view commentCountText,
                       LogSink& log, const BeepHook& beep = {});

}  // namespace tessary
