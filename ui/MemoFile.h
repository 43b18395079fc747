// Saving the memo: every line followed by CR LF, byte for byte.
#pragma once

#include <vector>

#include <QString>

#include "textio/errors.h"

// Raises Exception "Cannot create file <path>" when the file cannot be opened for
// writing, and "Stream write error" when fewer bytes reach it than the text holds.
void SaveLinesToFile(const std::vector<tessary::Bytes>& lines, const QString& path);
