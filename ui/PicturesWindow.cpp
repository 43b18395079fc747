#include "ui/PicturesWindow.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "picture/picture.h"
#include "textio/errors.h"
#include "textio/text_file.h"
#include "ui/LogMemo.h"
#include "ui/PictureView.h"

namespace {

const char* const kNothingChosen = "No file chosen yet.";
const char* const kInputCaption = "Picture read";
const char* const kFirstSamplesCaption = "Picture read (first samples)";
const char* const kGreyCaption = "Picture read (grey)";
const char* const kCannotShow = "Cannot show %1: %2";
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

    input = buildPane("InputPicture", kInputCaption);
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
    pane.caption->setObjectName(QString(name) + "Caption");
    pane.area = new QScrollArea(this);
    pane.area->setObjectName(QString(name) + "Area");
    pane.area->setAlignment(Qt::AlignCenter);
    pane.view = new PictureView;
    pane.view->setObjectName(name);
    pane.area->setWidget(pane.view);
    pane.reading = new QFutureWatcher<Reading>(this);
    const bool isInput = name == std::string_view("InputPicture");
    connect(pane.reading, &QFutureWatcherBase::finished, this,
            [isInput, label = pane.caption, view = pane.view, watcher = pane.reading] {
                if (watcher->future().resultCount() == 0) return;  // no reading: nothing chosen
                const Reading reading = watcher->result();
                if (reading.picture.isNull()) {
                    view->setMessage(reading.problem);
                } else {
                    view->setPicture(reading.picture);
                    if (isInput) label->setText(reading.firstSamples ? kFirstSamplesCaption : kGreyCaption);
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

QList<QFuture<TPicturesWindow::Reading>> TPicturesWindow::readingsUnderWay() const {
    return {input.reading->future(), output.reading->future()};
}

void TPicturesWindow::read(Pane& pane, const QString& path) {
    // A reading still under way finishes in the background; its result is dropped
    // because the watcher now watches the new one.
    // Until the picture is read, the caption does not say how it was read.
    if (&pane == &input) pane.caption->setText(kInputCaption);
    if (path.isEmpty()) {
        pane.reading->setFuture(QFuture<Reading>());
        pane.view->setMessage(kNothingChosen);
        return;
    }
    pane.view->setMessage("Reading " + path + " ...");
    pane.reading->setFuture(QtConcurrent::run(&TPicturesWindow::readAsTheRun, path));
}

namespace {

// The whole file as bytes. The file is closed before decoding, so that it is
// held only while its bytes are read.
tessary::Bytes ReadWholeFile(const QString& path) {
    tessary::TextFile file;
    file.Bind(tessary::Bytes(QFile::encodeName(path).toStdString()));
    file.OpenRead();
    tessary::CheckIo();
    const qint64 size = QFileInfo(path).size();
    tessary::Bytes bytes(size > 0 ? static_cast<std::size_t>(size) + 1 : std::size_t{1} << 20, '\0');
    std::size_t fill = 0;
    for (;;) {
        if (fill == bytes.size()) bytes.resize(bytes.size() * 2);
        auto* space = reinterpret_cast<unsigned char*>(bytes.data()) + fill;
        const std::size_t got = file.ReadBlock(space, bytes.size() - fill);
        tessary::CheckIo();
        if (got == 0) break;
        fill += got;
    }
    file.CloseText();
    tessary::CheckIo();
    bytes.resize(fill);
    return bytes;
}

}  // namespace

TPicturesWindow::Reading TPicturesWindow::readAsTheRun(const QString& path) {
    // Nothing may leave a task of the thread pool: every failure becomes the reason shown.
    tessary::Bytes reason;
    try {
        Reading reading;
        tessary::GreyGrid grid;
        {
            const tessary::Bytes bytes = ReadWholeFile(path);
            reading.firstSamples = tessary::picture::Recognise(bytes) == tessary::picture::Format::PlainPpm;
            tessary::picture::DecodeOptions options;
            options.asPlainRun = true;
            tessary::picture::DecodeNotes notes;
            grid = tessary::picture::Decode(bytes, options, notes);
        }
        // One byte a pixel, copied a row at a time: the grid's rows are not padded
        // as the picture's may be.
        QImage grey(grid.width, grid.height, QImage::Format_Grayscale8);
        if (grey.isNull()) tessary::RaiseOutOfMemory();
        const std::uint8_t* row = grid.Samples();
        for (int y = 0; y < grid.height; ++y, row += grid.width) std::memcpy(grey.scanLine(y), row, grid.width);
        reading.picture = std::move(grey);
        return reading;
    } catch (const tessary::Exception& error) {
        reason = error.Message();
    } catch (const std::bad_alloc&) {
        reason = tessary::EOutOfMemory().Message();
    } catch (const std::exception& error) {
        reason = error.what();
    }
    return {QImage(), QString(kCannotShow).arg(path, LogMemo::decode(tessary::MessageWithPeriod(reason)))};
}
