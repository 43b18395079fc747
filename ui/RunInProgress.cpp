#include "ui/RunInProgress.h"

#include <cstdlib>
#include <exception>
#include <thread>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QStatusBar>
#include <QWidget>
#include <QWindow>

#include "ui/HintTracker.h"

RunInProgress::RunInProgress(QWidget* window, QStatusBar* statusBar) : window(window), statusBar(statusBar) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Application filters run newest first, so input is dropped before anything
    // else (the hint tracker included) sees it.
    qApp->installEventFilter(this);
}

RunInProgress::~RunInProgress() {
    // Input that arrived while the run ended is dropped like the rest.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    // Back to the hint, however the run ended.
    statusBar->showMessage(HintTracker::instance().hint());
}

void RunInProgress::run(const Job& job) {
    QEventLoop loop;
    waiting = &loop;
    std::exception_ptr error;
    // The hooks hand their work to this thread, in order, ahead of the end.
    const tessary::BeepHook beep = [this] {
        QMetaObject::invokeMethod(this, [] { QApplication::beep(); }, Qt::QueuedConnection);
    };
    const tessary::ProgressHook progress = [this](tessary::RunStage stage, int percent) {
        progressed = true;
        QMetaObject::invokeMethod(this, [this, stage, percent] { report(stage, percent); }, Qt::QueuedConnection);
    };
    std::thread worker([&] {
        try {
            job(beep, progress);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    waiting = nullptr;
    if (error) std::rethrow_exception(error);
}

void RunInProgress::report(tessary::RunStage stage, int percent) {
    statusBar->showMessage(QString::fromStdString(tessary::ProgressText(stage, percent)));
}

bool RunInProgress::belongsToWindow(QObject* object) const {
    if (object->isWidgetType()) return static_cast<QWidget*>(object)->window() == window;
    if (object->isWindowType()) return object == window->windowHandle();
    return false;
}

bool RunInProgress::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claimed, so that no short cut fires; the key itself is dropped below.
            if (!belongsToWindow(watched)) return false;
            event->accept();
            return true;
        case QEvent::Shortcut:
            return true;
        case QEvent::Close:
            if (!belongsToWindow(watched)) return false;
            if (waiting != nullptr && !progressed) {
                // Still opening its files, perhaps waiting for a FIFO's other end that
                // never comes: nothing is lost by ending here, and no thread can be
                // stopped inside the system's open.
                std::quick_exit(0);
            }
            event->ignore();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return belongsToWindow(watched);
        default:
            return false;
    }
}
