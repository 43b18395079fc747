#include "ui/PictureView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Whole division rounded down and up, for edges left or above the origin too.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int CeilDiv(int a, int b) { return -FloorDiv(-a, b); }

// The grey picture shrunk to `size`, each pixel the mean of the source pixels
// whose top left corner it covers. Done here, a byte a pixel: Qt's smooth
// scaling would first make a copy of four bytes a pixel.
QImage Shrunk(const QImage& image, QSize size) {
    QImage shrunk(size, QImage::Format_Grayscale8);
    if (shrunk.isNull()) return shrunk;
    const qint64 sourceWidth = image.width(), sourceHeight = image.height();
    std::vector<int> column(static_cast<std::size_t>(sourceWidth));
    for (qint64 x = 0; x < sourceWidth; ++x) column[static_cast<std::size_t>(x)] = static_cast<int>(x * size.width() / sourceWidth);
    std::vector<quint32> sums(static_cast<std::size_t>(size.width()));
    std::vector<quint32> counts(static_cast<std::size_t>(size.width()));
    qint64 sourceY = 0;
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
        for (; sourceY < sourceHeight && sourceY * size.height() / sourceHeight == y; ++sourceY) {
            const uchar* row = image.constScanLine(static_cast<int>(sourceY));
            for (qint64 x = 0; x < sourceWidth; ++x) {
                const auto to = static_cast<std::size_t>(column[static_cast<std::size_t>(x)]);
                sums[to] += row[x];
                ++counts[to];
            }
        }
        uchar* out = shrunk.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const quint32 count = counts[static_cast<std::size_t>(x)];
            out[x] = static_cast<uchar>(count != 0 ? (sums[static_cast<std::size_t>(x)] + count / 2) / count : 0);
        }
    }
    return shrunk;
}

}  // namespace

PictureView::PictureView(QWidget* parent) : QWidget(parent) {}

void PictureView::fitSize() {
    updateGeometry();
    if (factor > 0) resize(sizeHint());
    update();
}

void PictureView::setPicture(const QImage& picture) {
    image = picture;
    fitted = QImage();
    text.clear();
    fitSize();
}

void PictureView::setMessage(const QString& message) {
    image = QImage();
    fitted = QImage();
    text = message;
    fitSize();
}

void PictureView::setZoom(int zoom) {
    factor = zoom;
    fitted = QImage();
    fitSize();
}

bool PictureView::event(QEvent* event) {
    // On another screen the device pixels are another size: so is the enlarged view.
    if (event->type() == QEvent::ScreenChangeInternal) {
        fitted = QImage();
        fitSize();
    }
    return QWidget::event(event);
}

QSize PictureView::enlargedSize() const {
    const qreal ratio = devicePixelRatioF();
    return QSize(static_cast<int>(std::ceil(image.width() * factor / ratio)),
                 static_cast<int>(std::ceil(image.height() * factor / ratio)));
}

QSize PictureView::shownSize() const {
    if (image.isNull()) return QSize();
    if (factor > 0) return enlargedSize();
    return image.size().scaled(size(), Qt::KeepAspectRatio);
}

QSize PictureView::sizeHint() const {
    if (factor > 0 && !image.isNull()) return enlargedSize();
    return QSize(240, 180);
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (image.isNull()) {
        painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text);
        return;
    }
    // Drawn in device pixels, so that a picture pixel covers whole ones.
    const qreal ratio = devicePixelRatioF();
    painter.scale(1 / ratio, 1 / ratio);
    if (factor == 0) {
        // Scaled once for the size. Smaller than the picture, each shown pixel is the
        // mean of those it covers, so a fine dither shows its grey; larger, nearest
        // neighbour keeps the dots sharp.
        const QSize shown = shownSize();
        const QSize size(qRound(shown.width() * ratio), qRound(shown.height() * ratio));
        if (fitted.size() != size) {
            const bool shrinks = size.width() < image.width() || size.height() < image.height();
            fitted = shrinks ? Shrunk(image, size) : image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        }
        painter.drawImage(qRound((width() - shown.width()) / 2 * ratio), qRound((height() - shown.height()) / 2 * ratio),
                          fitted);
        return;
    }
    // Only the exposed part, enlarged: the painter would otherwise convert the
    // whole picture on every paint. Its device pixels, then every picture pixel
    // that touches them, rounded outwards.
    const QRect exposed = event->rect();
    const int left = static_cast<int>(std::floor(exposed.left() * ratio));
    const int top = static_cast<int>(std::floor(exposed.top() * ratio));
    const int right = static_cast<int>(std::ceil((exposed.right() + 1) * ratio));
    const int bottom = static_cast<int>(std::ceil((exposed.bottom() + 1) * ratio));
    const QRect source = QRect(QPoint(FloorDiv(left, factor), FloorDiv(top, factor)),
                               QPoint(CeilDiv(right, factor) - 1, CeilDiv(bottom, factor) - 1))
                             .intersected(image.rect());
    if (source.isEmpty()) return;
    painter.drawImage(QRect(source.topLeft() * factor, source.size() * factor), image.copy(source));
}
