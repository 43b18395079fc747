// The window's pictures, painted in code: the speed-button glyphs (20 × 20 with a
// disabled image), the program icon and the About picture.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace glyphs {

QIcon OpenFolder();
QIcon Floppy();
QIcon Door();
// 32 × 32 and 16 × 16, in the 16 standard colours.
QIcon Program();
// 78 × 50, 24-bit.
QPixmap AboutPicture();

}  // namespace glyphs
