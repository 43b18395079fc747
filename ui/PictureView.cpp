#include "ui/PictureView.h"

#include <QPaintEvent>
#include <QPainter>

PictureView::PictureView(QWidget* parent) : QWidget(parent) {}

void PictureView::setPicture(const QImage& picture) {
    image = picture;
    fitted = QImage();
    text.clear();
    updateGeometry();
    if (factor > 0) resize(sizeHint());
    update();
}

void PictureView::setMessage(const QString& message) {
    image = QImage();
    fitted = QImage();
    text = message;
    updateGeometry();
    if (factor > 0) resize(sizeHint());
    update();
}

void PictureView::setZoom(int zoom) {
    factor = zoom;
    fitted = QImage();
    updateGeometry();
    if (factor > 0) resize(sizeHint());
    update();
}

QSize PictureView::shownSize() const {
    if (image.isNull()) return QSize();
    if (factor > 0) return image.size() * factor;
    return image.size().scaled(size(), Qt::KeepAspectRatio);
}

QSize PictureView::sizeHint() const {
    if (factor > 0 && !image.isNull()) return image.size() * factor;
    return QSize(240, 180);
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (image.isNull()) {
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text);
        return;
    }
    if (factor == 0) {
        // Scaled once for the size. Smaller than the picture, each shown pixel is the
        // mean of those it covers (Qt's smooth scaling averages areas when it shrinks),
        // so a fine dither shows its grey; larger, nearest neighbour keeps the dots sharp.
        const QSize size = shownSize();
        if (fitted.size() != size) {
            const bool shrinks = size.width() < image.width() || size.height() < image.height();
            fitted = image.scaled(size, Qt::IgnoreAspectRatio,
                                  shrinks ? Qt::SmoothTransformation : Qt::FastTransformation);
        }
        painter.drawImage((width() - size.width()) / 2, (height() - size.height()) / 2, fitted);
        return;
    }
    // Only the exposed part, enlarged: the painter would otherwise convert the
    // whole picture on every paint.
    const QRect source =
        QRect(event->rect().topLeft() / factor, event->rect().bottomRight() / factor).intersected(image.rect());
    if (source.isEmpty()) return;
    painter.drawImage(QRect(source.topLeft() * factor, source.size() * factor), image.copy(source));
}
