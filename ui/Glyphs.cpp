#include "ui/Glyphs.h"

#include <algorithm>

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>

namespace glyphs {
namespace {

// The 16 standard colours the glyphs and the icon are drawn in.
const QColor kBlack(0, 0, 0), kMaroon(128, 0, 0), kGreen(0, 128, 0), kOlive(128, 128, 0), kNavy(0, 0, 128),
    kGray(128, 128, 128), kSilver(192, 192, 192), kLime(0, 255, 0), kYellow(255, 255, 0), kBlue(0, 0, 255),
    kWhite(255, 255, 255);

constexpr int kGlyphSize = 20;

QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The disabled image: the shape in grey with a white shadow, as disabled glyphs look.
QPixmap Disabled(const QImage& normal) {
    QImage out = Blank(normal.width(), normal.height());
    for (int y = 0; y < normal.height(); ++y) {
        for (int x = 0; x < normal.width(); ++x) {
            if (qAlpha(normal.pixel(x, y)) == 0) continue;
            if (x + 1 < out.width() && y + 1 < out.height() && qAlpha(out.pixel(x + 1, y + 1)) == 0) {
                out.setPixel(x + 1, y + 1, kWhite.rgb());
            }
            out.setPixel(x, y, kGray.rgb());
        }
    }
    return QPixmap::fromImage(out);
}

QIcon Glyph(const QImage& normal) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    icon.addPixmap(Disabled(normal), QIcon::Disabled);
    return icon;
}

}  // namespace

QIcon OpenFolder() {
    QImage image = Blank(kGlyphSize, kGlyphSize);
    QPainter p(&image);
    p.setPen(kBlack);
    p.setBrush(kOlive);
    p.drawRect(1, 4, 14, 12);  // back of the folder
    p.drawRect(1, 3, 5, 1);    // its tab
    QPainterPath front;
    front.moveTo(4, 8);
    front.lineTo(19, 8);
    front.lineTo(15, 16);
    front.lineTo(1, 16);
    front.closeSubpath();
    p.setBrush(kYellow);
    p.drawPath(front);
    return Glyph(image);
}

QIcon Floppy() {
    QImage image = Blank(kGlyphSize, kGlyphSize);
    QPainter p(&image);
    p.setPen(kBlack);
    p.setBrush(kNavy);
    p.drawRect(2, 2, 15, 15);
    p.setBrush(kWhite);
    p.drawRect(5, 2, 9, 6);  // label
    p.setBrush(kSilver);
    p.drawRect(6, 11, 7, 6);  // shutter
    p.fillRect(10, 12, 2, 4, kNavy);
    return Glyph(image);
}

QIcon Door() {
    QImage image = Blank(kGlyphSize, kGlyphSize);
    QPainter p(&image);
    p.setPen(kBlack);
    p.setBrush(kGreen);
    p.drawRect(4, 0, 11, 4);  // the sign above the door
    p.fillRect(6, 2, 7, 1, kLime);
    p.setBrush(kSilver);
    p.drawRect(3, 6, 13, 13);  // frame
    QPainterPath door;         // standing open toward the viewer
    door.moveTo(4, 7);
    door.lineTo(11, 9);
    door.lineTo(11, 19);
    door.lineTo(4, 18);
    door.closeSubpath();
    p.setBrush(kMaroon);
    p.drawPath(door);
    p.fillRect(9, 13, 1, 2, kYellow);  // handle
    return Glyph(image);
}

namespace {

// A grey ramp dithered with a 4 × 4 ordered matrix: what the program does.
void PaintDitheredRamp(QPainter& p, const QRect& area, const QColor& ink, const QColor& paper) {
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const int level = x * 17 / area.width();
            p.setPen(level > kBayer[y % 4][x % 4] ? paper : ink);
            p.drawPoint(area.left() + x, area.top() + y);
        }
    }
}

QImage ProgramDrawing(int size) {
    QImage image = Blank(size, size);
    QPainter p(&image);
    p.fillRect(0, 0, size, size, kNavy);
    PaintDitheredRamp(p, QRect(2, 2, size - 4, size - 4), kBlack, kWhite);
    p.setPen(kYellow);
    p.drawRect(0, 0, size - 1, size - 1);
    return image;
}

}  // namespace

QImage ProgramPicture(int size) {
    // Past 63 pixels a one-pixel dither would read as a flat grey: the 32-pixel
    // picture is enlarged by whole pixels instead.
    const int cell = std::max(1, size / 32);
    const QImage drawing = ProgramDrawing(size / cell);
    return cell == 1 ? drawing : drawing.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QIcon Program() {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(ProgramPicture(32)));
    icon.addPixmap(QPixmap::fromImage(ProgramPicture(16)));
    return icon;
}

QPixmap AboutPicture() {
    // The program's icon on the dialog's own background, so that the box shows
    // the same picture as the menu and the window.
    QImage image(78, 50, QImage::Format_RGB888);
    image.fill(QGuiApplication::palette().color(QPalette::Window));
    QPainter p(&image);
    p.drawImage(0, 1, ProgramPicture(kAboutIconSize));
    return QPixmap::fromImage(image);
}

}  // namespace glyphs
