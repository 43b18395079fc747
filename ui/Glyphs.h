// The window's pictures, painted in code: the speed-button glyphs (20 × 20 with a
// disabled image), the program icon and the About picture.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace glyphs {

QIcon OpenFolder();
QIcon Floppy();
QIcon Door();
// The program's icon, size × size pixels in the 16 standard colours: the one
// drawing behind the window icon, the About picture and the installed icons.
QImage ProgramPicture(int size);
// The window icon: ProgramPicture at 32 × 32 and 16 × 16.
QIcon Program();
inline constexpr int kAboutIconSize = 48;
// 78 × 50, 24-bit: ProgramPicture(kAboutIconSize) at 0, 1.
QPixmap AboutPicture();

}  // namespace glyphs
