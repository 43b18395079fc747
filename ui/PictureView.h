// One picture of the Pictures window, grey, one byte a pixel: fitted to the view
// or enlarged by a whole factor with nearest-neighbour scaling, in device pixels
// (1:1 is one picture pixel a device pixel at any screen scale); or, when there
// is no picture to show, the reason in its place.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class PictureView : public QWidget {
    Q_OBJECT

public:
    explicit PictureView(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);  // Format_Grayscale8
    void setMessage(const QString& message);
    // 0 fits the picture to the view; 1, 2, 4 or 8 enlarge it that many times.
    void setZoom(int factor);

    const QImage& picture() const { return image; }
    const QString& message() const { return text; }
    int zoom() const { return factor; }
    // The picture's size as shown, in the widget's own (device-independent)
    // pixels; empty when there is none.
    QSize shownSize() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The enlarged size, in the widget's pixels, for the screen's device pixel ratio.
    QSize enlargedSize() const;
    void fitSize();

    QImage image;
    QImage fitted;  // the picture at the fitted size, made when that size changes
    QString text;
    int factor = 0;
};
