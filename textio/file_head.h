// The first bytes of a file, read as a run opens and reads it: for a look at a
// picture, a matrix or a small file before the run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "textio/errors.h"

namespace tessary {

// Up to `limit` bytes from the start of the file of that name (the empty name:
// standard input, as for a run), opened and read through TextFile, so that a
// name too long, the sharing rule and the system's failures refuse the look as
// they refuse the run; `complete` tells whether that is all of the file. None
// when it cannot be opened or read: `failure`, when given, then gets the error.
std::optional<Bytes> ReadHead(const std::string& path, std::size_t limit, bool& complete,
                              std::optional<EInOutError>* failure = nullptr);

}  // namespace tessary
