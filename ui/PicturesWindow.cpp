/*
 * Shows a run's input picture beside its output or a preview of it. Paths and a mode are recorded
 * first; refresh turns them into one content per pane, bring skips a pane that already has its
 * content, and start puts a reading on a pool thread. The outcome comes back as a queued call to
 * deliver on the window's own thread, where the widgets are touched. A stop flag ends unwanted
 * work, a ticket in each pane rejects late outcomes, and readingsLock guards the list of readings
 * under way.
 */
#include "ui/PicturesWindow.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/PictureView.h"

namespace {

const char* const kNothingChosen = "No file chosen yet.";
const char* const kNoMatrixChosen = "No matrix chosen yet: the preview needs one.";
const char* const kInputCaption = "Picture read";
const char* const kFirstSamplesCaption = "Picture read (first samples)";
const char* const kGreyCaption = "Picture read (grey)";
const char* const kOutputCaption = "Picture written";
const char* const kPreviewCaption = "Preview";
const char* const kPreviewOf = "Preview: %1 with %2";
const char* const kNamed = "%1: %2";
const char* const kReading = "Reading %1 ...";
const char* const kMakingPreview = "Dithering %1 with %2 ...";
const char* const kNotWritten = "The run failed: %1 was not written.";

struct ZoomStep {
    int factor;
    const char* name;
    const char* caption;
    const char* hint;
};
const ZoomStep kZoomSteps[] = {{0, "FitZoom", "Fit", "Fit both pictures to their views"},
                               {1, "Zoom1", "1:1", "One picture pixel a screen pixel"},
                               {2, "Zoom2", "2\u00d7", "Enlarge both pictures twice"},
                               {4, "Zoom4", "4\u00d7", "Enlarge both pictures four times"},
                               {8, "Zoom8", "8\u00d7", "Enlarge both pictures eight times"}};

// A file as a caption names it: its name without the folder.
QString Name(const QString& path) {
    // A path that ends in a slash has an empty file name, so "scans/" is captioned whole.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

TPicturesWindow::TPicturesWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("PicturesWindow");
    setWindowTitle("Pictures");
    resize(820, 460);
    // Threads of the window's own: Qt paints with its global pool, which a long
    // reading must never hold. One a pane.
    threads = new QThreadPool(this);
    threads->setObjectName("PictureReadings");
    threads->setMaxThreadCount(2);

    auto* zoomRow = new QHBoxLayout;
    zoomButtons = new QButtonGroup(this);
    for (const ZoomStep& step : kZoomSteps) {
        auto* button = new QToolButton(this);
        button->setObjectName(step.name);
        button->setText(QString::fromUtf8(step.caption));
        button->setStatusTip(step.hint);
        button->setToolTip(step.hint);
        button->setCheckable(true);
        // The factor is the button's id, so idClicked hands setZoom its argument directly.
        zoomButtons->addButton(button, step.factor);
        zoomRow->addWidget(button);
    }
    zoomRow->addStretch();
    connect(zoomButtons, &QButtonGroup::idClicked, this, &TPicturesWindow::setZoom);

    input = buildPane("InputPicture");
    output = buildPane("OutputPicture");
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
    caption(input, nullptr);
    caption(output, nullptr);
    input.view->setMessage(kNothingChosen);
    output.view->setMessage(kNothingChosen);
    setZoom(0);

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

TPicturesWindow::~TPicturesWindow() {
    // The readings stop at their next row; their outcomes are dropped with the window.
    stopReadings();
}

TPicturesWindow::Pane TPicturesWindow::buildPane(const char* name) {
    Pane pane;
    pane.caption = new QLabel(this);
    pane.caption->setObjectName(QString(name) + "Caption");
    // A long file name is cut, not made the window's least width.
    pane.caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pane.area = new QScrollArea(this);
    pane.area->setObjectName(QString(name) + "Area");
    pane.area->setAlignment(Qt::AlignCenter);
    pane.view = new PictureView;
    pane.view->setObjectName(name);
    pane.area->setWidget(pane.view);
    return pane;
}

// Coupling both ways does not loop: setValue emits valueChanged only when the value really
// changes, so the echo dies out.
void TPicturesWindow::keepScrollingTogether() {
    auto couple = [](QScrollBar* a, QScrollBar* b) {
        connect(a, &QScrollBar::valueChanged, b, &QScrollBar::setValue);
        connect(b, &QScrollBar::valueChanged, a, &QScrollBar::setValue);
    };
    couple(input.area->horizontalScrollBar(), output.area->horizontalScrollBar());
    couple(input.area->verticalScrollBar(), output.area->verticalScrollBar());
}

// Keeps the point at the centre of the input view in place across a zoom. With a view 400 wide, a
// viewport 200 wide and the bar at 50, the centre is (50 + 100) / 400 = 0.375; at twice the size,
// 800 wide, the bar goes to 0.375 * 800 - 100 = 200.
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
    // Checking a button by code emits no idClicked, so this does not call setZoom again.
    if (QAbstractButton* button = zoomButtons->button(factor)) button->setChecked(true);
    for (Pane* pane : {&input, &output}) {
        // Fitted, the view is as large as the area; enlarged, as large as the picture.
        pane->area->setWidgetResizable(factor == 0);
        pane->view->setZoom(factor);
    }
    if (factor == 0) return;
    // The other pane follows through the coupled scroll bars.
    const QSize after = input.view->size();
    // Set only after both views have been resized: a scroll bar clamps to its range, and the old
    // one may be too short.
    area->horizontalScrollBar()->setValue(qRound(centre.x() * after.width() - area->viewport()->width() / 2.0));
    area->verticalScrollBar()->setValue(qRound(centre.y() * after.height() - area->viewport()->height() / 2.0));
}

// Starts no reading itself. The edits are kept as plain pointers and must outlive their use here,
// as refresh reads the matrix field each time. A second call would add further connections beside
// the first ones.
void TPicturesWindow::follow(QLineEdit* inputEdit, QLineEdit* outputEdit, QLineEdit* matrixEdit) {
    inputField = inputEdit;
    outputField = outputEdit;
    matrixField = matrixEdit;
    auto changed = [this] {
        // A changed field is a run not yet made: its preview, not an earlier run's picture.
        inputPath = inputField->text();
        outputPath = outputField->text();
        mode = Mode::Preview;
        // Not forced, so while previewing, an edit to the output field restarts nothing: neither
        // pane's content depends on it.
        refresh(false);
    };
    for (QLineEdit* edit : {inputEdit, outputEdit, matrixEdit}) connect(edit, &QLineEdit::textChanged, this, changed);
    inputPath = inputField->text();
    outputPath = outputField->text();
}

void TPicturesWindow::showPictures(const QString& inputFile, const QString& outputFile) {
    showRun(inputFile, outputFile, Mode::Written);
}

void TPicturesWindow::showFailedRun(const QString& inputFile, const QString& outputFile) {
    showRun(inputFile, outputFile, Mode::Failed);
}

// The paths come from the run, not from the fields, and stay until a field is edited, which goes
// back to the preview.
void TPicturesWindow::showRun(const QString& inputFile, const QString& outputFile, Mode after) {
    inputPath = inputFile;
    outputPath = outputFile;
    mode = after;
    held = false;
    // The input was read to its end by the run, or stopped for it: afresh.
    refresh(true);
}

void TPicturesWindow::reread() {
    held = false;
    refresh(true);
}

// Blocks the caller until the pool's threads are idle. From then on refresh does nothing, until
// showRun or reread lifts the hold.
void TPicturesWindow::stopReadings() {
    held = true;
    {
        const std::lock_guard<std::mutex> lock(readingsLock);
        for (const std::shared_ptr<Reading>& reading : underWay) reading->stop = true;
    }
    // The lock must be released before this wait: each task takes it to leave underWay, and
    // waiting with it held could go on for ever.
    threads->waitForDone();
}

void TPicturesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The files may have changed while the window was closed.
    refresh(true);
}

void TPicturesWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A closed window reads nothing; opened again, it reads afresh.
    for (Pane* pane : {&input, &output}) {
        if (pane->reading) {
            dropReading(*pane);
            pane->complete = false;
        }
    }
}

void TPicturesWindow::refresh(bool again) {
    // While hidden or held, only the paths and the mode are kept; the next forced refresh that
    // gets past this line brings the panes up to them.
    if (!isVisible() || held) return;
    using Kind = Content::Kind;
    const QString matrix = matrixField != nullptr ? matrixField->text() : QString();
    Content in, out;
    if (!inputPath.isEmpty()) in = {Kind::Picture, inputPath, {}};
    switch (mode) {
        case Mode::Written:
            if (!outputPath.isEmpty()) out = {Kind::Picture, outputPath, {}};
            break;
        // After a failed run the output is not read, even if an older file lies at that path.
        case Mode::Failed: out = {Kind::NotWritten, outputPath, {}}; break;
        case Mode::Preview:
            // Nothing with a path: the picture is there, the matrix not yet.
            out = inputPath.isEmpty() || matrix.isEmpty() ? Content{Kind::Nothing, inputPath, {}}
                                                          : Content{Kind::Preview, inputPath, matrix};
            break;
    }
    bring(input, in, again);
    bring(output, out, again);
}

void TPicturesWindow::bring(Pane& pane, const Content& content, bool again) {
    // Unforced, a pane is skipped when it already shows or is reading the same content. An edited
    // matrix thus restarts the preview but not the input picture.
    if (!again && pane.content == content && (pane.complete || pane.reading)) return;
    pane.content = content;
    start(pane);
}

void TPicturesWindow::dropReading(Pane& pane) {
    // The flag alone is not enough: the task may have passed its last check of it and queued its
    // outcome already.
    if (pane.reading) pane.reading->stop = true;
    pane.reading.reset();
    ++pane.ticket;  // an outcome on its way is dropped
}

void TPicturesWindow::start(Pane& pane) {
    using Kind = Content::Kind;
    dropReading(pane);
    pane.complete = true;
    caption(pane, nullptr);
    // A copy for the task, since bring may give the pane new content while the task still runs.
    const Content content = pane.content;
    switch (content.kind) {
        case Kind::Nothing:
            // In the output pane, Nothing with a path means that the picture is chosen and only
            // the matrix is missing.
            pane.view->setMessage(content.path.isEmpty() || &pane == &input ? kNothingChosen : kNoMatrixChosen);
            return;
        case Kind::NotWritten: pane.view->setMessage(QString(kNotWritten).arg(content.path)); return;
        case Kind::Picture: pane.view->setMessage(QString(kReading).arg(content.path)); break;
        case Kind::Preview:
            pane.view->setMessage(QString(kMakingPreview).arg(content.path, content.matrix));
            break;
    }
    pane.complete = false;
    auto reading = std::make_shared<Reading>();
    pane.reading = reading;
    const unsigned ticket = pane.ticket;
    Pane* target = &pane;
    {
        const std::lock_guard<std::mutex> lock(readingsLock);
        // Entered before the task starts, because the task erases its own entry: if it found none,
        // erase would be given end(), which is undefined.
        underWay.push_back(reading);
    }
    // At most two tasks run at once; a further one waits in the pool until a thread is free. The
    // pointers to the window and its pane stay valid because the destructor waits for the tasks.
    threads->start([this, reading, ticket, target, content] {
        // Nothing may leave a thread's task: the readings catch their failures.
        try {
            const pictures::Outcome outcome =
                content.kind == Kind::Preview ? pictures::PreviewOfTheRun(content.path, content.matrix, reading->stop)
                                              : pictures::ReadAsTheRun(content.path, reading->stop);
            {
                const std::lock_guard<std::mutex> lock(readingsLock);
                underWay.erase(std::find(underWay.begin(), underWay.end(), reading));
            }
            if (reading->stop || outcome.stopped) return;
            // Widgets may be used only on the GUI thread, so the outcome is copied into a queued
            // call there. Qt drops that call if the window is destroyed first.
            QMetaObject::invokeMethod(
                this, [this, target, ticket, outcome] { deliver(target, ticket, outcome); }, Qt::QueuedConnection);
        } catch (...) {
        }
    });
}

void TPicturesWindow::deliver(Pane* pane, unsigned ticket, const pictures::Outcome& outcome) {
    // A reading started at ticket 4 is out of date once dropReading has made it 5, even if its
    // outcome arrives afterwards.
    if (ticket != pane->ticket) return;
    pane->reading.reset();
    // Set after a failure too, so an unforced refresh does not try the same content again.
    pane->complete = true;
    if (outcome.picture.isNull()) {
        pane->view->setMessage(outcome.problem);
    } else {
        pane->view->setPicture(outcome.picture);
    }
    caption(*pane, &outcome);
}

// The outcome is null until a reading has been delivered; only the input pane's caption depends on
// it.
void TPicturesWindow::caption(Pane& pane, const pictures::Outcome* outcome) {
    using Kind = Content::Kind;
    const Content& content = pane.content;
    QString text;
    if (&pane == &input) {
        // Until the picture is read, the caption does not say how it was read.
        const char* how = kInputCaption;
        if (outcome != nullptr && !outcome->picture.isNull()) how = outcome->firstSamples ? kFirstSamplesCaption : kGreyCaption;
        // Giving arg both values at once fills the places in one pass, so a "%1" inside a file
        // name stays as it is.
        text = content.kind == Kind::Nothing ? how : QString(kNamed).arg(how, Name(content.path));
    } else if (content.kind == Kind::Preview) {
        text = QString(kPreviewOf).arg(Name(content.path), Name(content.matrix));
    } else if (mode == Mode::Preview && content.kind == Kind::Nothing) {
        text = kPreviewCaption;
    } else {
        // A failed run is captioned like a written one; an empty path leaves the bare caption.
        text = content.path.isEmpty() ? QString(kOutputCaption) : QString(kNamed).arg(kOutputCaption, Name(content.path));
    }
    pane.caption->setText(text);
    pane.caption->setToolTip(content.path);
}
