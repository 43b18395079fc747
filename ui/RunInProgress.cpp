#include "ui/RunInProgress.h"

#include <QApplication>
#include <QEvent>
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
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    // Back to the hint, however the run ended.
    statusBar->showMessage(HintTracker::instance().hint());
}

void RunInProgress::report(tessary::RunStage stage, int percent) {
    statusBar->showMessage(QString::fromStdString(tessary::ProgressText(stage, percent)));
    // Paints, answers the window manager's pings and delivers input to the filter,
    // which drops it. A screen refresh apart is often enough, and keeps the run as
    // fast as one without a window.
    if (sinceEvents.isValid() && sinceEvents.elapsed() < kEventInterval) return;
    QCoreApplication::processEvents();
    sinceEvents.start();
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
