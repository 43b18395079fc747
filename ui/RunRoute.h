// Which run Start takes for the chosen files, and the question asked before a
// plain PPM run whose header the run would misread.
#pragma once

#include <optional>
#include <string>

#include <QString>

#include "picture/header_check.h"
#include "picture/picture.h"

class QWidget;

struct RunRoute {
    // The plain PPM run, as it always was; otherwise the run over the decoded picture.
    bool plain = true;
    tessary::picture::Format input = tessary::picture::Format::Unknown;
    tessary::picture::OutputFormat output = tessary::picture::OutputFormat::Ppm;
    // The input's first bytes, where it is a regular file that could be read.
    std::optional<std::string> head;
    bool headComplete = false;
};

// Looks at the input's first bytes (a regular file's only: a FIFO's bytes belong
// to the run) and at the output's name. Raises the text layer's Exception when no
// run can take them.
RunRoute ChooseRoute(const std::string& inputPath, const std::string& outputPath);

// Before a plain run: when the header does not fit the comment count or the run's
// reading of samples, asks in a Confirm box. The count to run with (the count that
// fits, or the one typed), or none when the user cancels.
std::optional<QString> ConfirmHeader(QWidget* owner, const QString& inputPath, const RunRoute& route,
                                     const QString& typedCount);
