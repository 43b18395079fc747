// The matrices that come with the program, by name: bayer8, blue64 and the
// rest, in a data folder found from the program's own place, so that MATRIX
// need not be a path.
#pragma once

#include <string_view>
#include <vector>

#include "textio/errors.h"

namespace tessary {

// The bundled matrices' names, each its file's name without ".txt".
const std::vector<std::string_view>& BundledMatrixNames();

// The folder that holds them (share/tessary/matrices beside the program's bin
// folder, installed or in the build tree); empty when it is not there.
Bytes BundledMatrixFolder();

// The file a MATRIX argument stands for: the argument itself when something of
// that name is there (a file in the working folder wins) or it is no bundled
// name; else the bundled matrix of that name, given with or without ".txt".
Bytes ResolveMatrix(const Bytes& given);

}  // namespace tessary
