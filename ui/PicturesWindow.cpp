#include "ui/PicturesWindow.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "ui/PictureView.h"

namespace {

const char* const kNothingChosen = "No file chosen yet.";
const char* const kNotWritten = "The run failed: %1 was not written.";

struct ZoomStep {
    int factor;
    const char* name;
    const char* caption;
};
const ZoomStep kZoomSteps[] = {{0, "FitZoom", "Fit"},
                               {1, "Zoom1", "1:1"},
                               {2, "Zoom2", "2\u00d7"},
                               {4, "Zoom4", "4\u00d7"},
                               {8, "Zoom8", "8\u00d7"}};

}  // namespace

TPicturesWindow::TPicturesWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("PicturesWindow");
    setWindowTitle("Pictures");
    // Qt refuses pictures over 128 MB of pixels by default; any picture the run can
    // dither should show.
    QImageReader::setAllocationLimit(0);
    resize(820, 460);

    auto* zoomRow = new QHBoxLayout;
    zoomButtons = new QButtonGroup(this);
    for (const ZoomStep& step : kZoomSteps) {
        auto* button = new QToolButton(this);
        button->setObjectName(step.name);
        button->setText(QString::fromUtf8(step.caption));
        button->setCheckable(true);
        zoomButtons->addButton(button, step.factor);
        zoomRow->addWidget(button);
    }
    zoomRow->addStretch();
    connect(zoomButtons, &QButtonGroup::idClicked, this, &TPicturesWindow::setZoom);

    input = buildPane("InputPicture", "Picture read (first samples)");
    output = buildPane("OutputPicture", "Picture written");
    auto* panes = new QHBoxLayout;
    for (Pane* pane : {&input, &output}) {
        auto* column = new QVBoxLayout;
        column->addWidget(pane->caption);
        column->addWidget(pane->area, 1);
        panes->addLayout(column, 1);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(zoomRow);
    layout->addLayout(panes, 1);
    keepScrollingTogether();
    setZoom(0);
}

TPicturesWindow::Pane TPicturesWindow::buildPane(const char* name, const QString& caption) {
    Pane pane;
    pane.caption = new QLabel(caption, this);
    pane.area = new QScrollArea(this);
    pane.area->setObjectName(QString(name) + "Area");
    pane.area->setAlignment(Qt::AlignCenter);
    pane.view = new PictureView;
    pane.view->setObjectName(name);
    pane.area->setWidget(pane.view);
    pane.reading = new QFutureWatcher<Reading>(this);
    connect(pane.reading, &QFutureWatcherBase::finished, this, [this, view = pane.view, watcher = pane.reading] {
        if (watcher->future().resultCount() == 0) return;  // no reading: nothing chosen
        const Reading reading = watcher->result();
        if (reading.picture.isNull()) {
            view->setMessage(reading.problem);
        } else {
            view->setPicture(reading.picture);
        }
    });
    return pane;
}

void TPicturesWindow::keepScrollingTogether() {
    auto couple = [](QScrollBar* a, QScrollBar* b) {
        connect(a, &QScrollBar::valueChanged, b, &QScrollBar::setValue);
        connect(b, &QScrollBar::valueChanged, a, &QScrollBar::setValue);
    };
    couple(input.area->horizontalScrollBar(), output.area->horizontalScrollBar());
    couple(input.area->verticalScrollBar(), output.area->verticalScrollBar());
}

void TPicturesWindow::setZoom(int factor) {
    // The picture point at the view's centre, as a share of the picture; fitted,
    // the picture's own centre.
    QScrollArea* area = input.area;
    const QSize before = input.view->size();
    QPointF centre(0.5, 0.5);
    if (input.view->zoom() > 0 && !before.isEmpty()) {
        centre = {(area->horizontalScrollBar()->value() + area->viewport()->width() / 2.0) / before.width(),
                  (area->verticalScrollBar()->value() + area->viewport()->height() / 2.0) / before.height()};
    }
    if (QAbstractButton* button = zoomButtons->button(factor)) button->setChecked(true);
    for (Pane* pane : {&input, &output}) {
        // Fitted, the view is as large as the area; enlarged, as large as the picture.
        pane->area->setWidgetResizable(factor == 0);
        pane->view->setZoom(factor);
    }
    if (factor == 0) return;
    // The other pane follows through the coupled scroll bars.
    const QSize after = input.view->size();
    area->horizontalScrollBar()->setValue(qRound(centre.x() * after.width() - area->viewport()->width() / 2.0));
    area->verticalScrollBar()->setValue(qRound(centre.y() * after.height() - area->viewport()->height() / 2.0));
}

void TPicturesWindow::showPictures(const QString& inputPath, const QString& outputPath) {
    read(input, inputPath);
    read(output, outputPath);
}

void TPicturesWindow::showFailedRun(const QString& inputPath, const QString& outputPath) {
    read(input, inputPath);
    output.reading->setFuture(QFuture<Reading>());  // an earlier reading is dropped
    output.view->setMessage(QString(kNotWritten).arg(outputPath));
}

void TPicturesWindow::read(Pane& pane, const QString& path) {
    // A reading still under way finishes in the background; its result is dropped
    // because the watcher now watches the new one.
    if (path.isEmpty()) {
        pane.reading->setFuture(QFuture<Reading>());
        pane.view->setMessage(kNothingChosen);
        return;
    }
    pane.view->setMessage("Reading " + path + " ...");
    pane.reading->setFuture(QtConcurrent::run(&TPicturesWindow::readFirstSamples, path));
}

TPicturesWindow::Reading TPicturesWindow::readFirstSamples(const QString& path) {
    QImageReader reader(path, "ppm");
    QImage rgb;
    if (!reader.read(&rgb)) return {QImage(), "Cannot show " + path + ": " + reader.errorString()};
    QImage grey(rgb.size(), QImage::Format_Grayscale8);
    rgb = std::move(rgb).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* samples = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) out[x] = static_cast<uchar>(qRed(samples[x]));
    }
    return {grey, QString()};
}
