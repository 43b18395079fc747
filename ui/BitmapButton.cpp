/*
 * The mark is painted after the base class has finished, so it lies over the button's own drawing.
 */
#include "ui/BitmapButton.h"

#include <QPainter>

BitmapButton::BitmapButton(const QIcon& glyph, const QString& caption, QWidget* parent)
    : QPushButton(glyph, caption, parent) {}

void BitmapButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    QPen dots(palette().color(QPalette::ButtonText), 1, Qt::DotLine);
    painter.setPen(dots);
    // drawRect covers one pixel more than its size, so -5 leaves 4 pixels right and below too.
    painter.drawRect(rect().adjusted(4, 4, -5, -5));
}
