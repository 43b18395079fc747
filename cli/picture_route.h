// Which run a picture takes: the classic run over a plain PPM picture written as
// plain PPM, or the run over a decoded picture; and that second run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "engine/log_sink.h"
#include "engine/transformation.h"
#include "picture/header_check.h"
#include "picture/picture.h"

namespace tessary::cli {

using picture::kHeadLimit;

// The first bytes of INPUT: a regular file's, or standard input's or a pipe's
// or device's, read ahead and handed to the run as it reads on. None for a pipe
// or device that takes the classic run, which reads it without a look.
struct InputHead {
    std::optional<std::string> bytes;
    bool complete = false;  // the bytes are the whole input
    // Why there are none where reading failed; the classic run meets the same
    // failure when it reads.
    std::optional<EInOutError> failure = std::nullopt;
};
InputHead LookAtInput(const Arguments& arguments);

// The classic run: a plain PPM picture (or one no decoder recognises) written as
// plain PPM, without --gray=luma or --linear.
bool TakesClassicRun(picture::Format input, const Arguments& arguments);

// The name a message gives INPUT.
std::string InputName(const Arguments& arguments);
// "tessary-cli: warning: INPUT: text", a line for standard error.
std::string WarningLine(const Arguments& arguments, std::string_view text);
// Where a front end's messages go.
using MessageSink = void (*)(std::string_view text) noexcept;
// What --strict says: after warnings, or for an input no decoder recognised.
std::string StrictReason(const Arguments& arguments, bool warned = true);

// Raised for --strict after a warning; the message says why.
class StrictFailure : public Exception {
public:
    using Exception::Exception;
};

// Decodes INPUT whole, warning of what the decoding noticed, then dithers and
// writes OUTPUT in its format. Raises the text layer's errors, EPictureError,
// StrictFailure.
void RunPictureTransformation(const Arguments& arguments, picture::Format input, LogSink& log,
                              const ProgressHook& progress, MessageSink tell, RunFile* failedFile);

}  // namespace tessary::cli
