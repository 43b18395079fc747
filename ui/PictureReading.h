// What the Pictures window reads, and how: a picture's greys as the run compares
// them, or the run's dithering of them, row by row through the picture reader
// straight into a grey QImage of one byte a pixel. Each reading runs on a thread
// of the window's own and stops between rows once it is no longer wanted.
#pragma once

#include <atomic>

#include <QImage>
#include <QString>

namespace pictures {

// What a reading gives: the grey picture, or why there is none.
struct Outcome {
    QImage picture;  // Format_Grayscale8; null when there is none
    QString problem;
    bool firstSamples = false;  // a plain P3 picture, read as the plain run reads it
    bool stopped = false;       // dropped before its end: nothing to show
};

// The grey grid the run compares: a plain P3 picture's first samples as the plain
// run reads them (those below 0 as 0, above 255 as 255, missing ones 0), any
// other picture by the grey rule. Never reads anything but a regular file.
Outcome ReadAsTheRun(const QString& path, const std::atomic<bool>& stop);

// What Start would make of the picture with the matrix as the field holds it
// (a file, a bundled matrix's name or a matrix named by its making), made in
// memory and written nowhere; the reason in the run's words when it cannot be made.
Outcome PreviewOfTheRun(const QString& path, const QString& matrixField, const std::atomic<bool>& stop);

}  // namespace pictures
