/*
 * Runs a job on a worker thread while a nested event loop on the calling thread keeps the window
 * alive. The constructor sets up the busy state (wait cursor, disabled menu items, hint handler,
 * application-wide event filter) and the destructor undoes it, so the object must outlast its run
 * call. The job's beeps, its progress and its end are posted to the calling thread as queued
 * events. Meanwhile the filter drops the window's input and turns a close request into the quit
 * question.
 */
#include "ui/RunInProgress.h"

#include <exception>
#include <thread>
#include <utility>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QWidget>
#include <QWindow>

#include "ui/Controls.h"
#include "ui/HintTracker.h"
#include "ui/Quitting.h"

namespace {

// Counts live objects rather than running threads: it falls only at the end of the destructor, so
// underWay still holds while the last input is being dropped.
int jobsUnderWay = 0;

std::function<void()>& BeepReplacement() {
    static std::function<void()> replacement;
    return replacement;
}

}  // namespace

const char* const RunInProgress::kRunQuestion = "A run is in progress. Quit now?";
const char* const RunInProgress::kSaveQuestion = "The memo is being saved. Quit now?";

RunInProgress::RunInProgress(const Window& window, const QString& question) : busy(window), question(question) {
    ++jobsUnderWay;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    closeMenusButExit();
    // Progress stays in the status bar; only an open menu shows its item's hint.
    HintTracker& hints = HintTracker::instance();
    previousHintHandler = hints.hintHandler();
    hints.setHintHandler([this] { showStatus(); });
    // Application filters run newest first, so input is dropped before anything
    // else (the hint tracker included) sees it.
    qApp->installEventFilter(this);
}

RunInProgress::~RunInProgress() {
    // Input that arrived while the job ended is dropped like the rest.
    QCoreApplication::processEvents();
    // Only after the events above are handled: with the filter gone sooner, waiting clicks and
    // keys would reach the window.
    qApp->removeEventFilter(this);
    for (QAction* item : disabled) item->setEnabled(true);
    QApplication::restoreOverrideCursor();
    HintTracker& hints = HintTracker::instance();
    hints.setHintHandler(previousHintHandler);
    // The pointer moved unseen meanwhile: the hint of what is under it now,
    // however the job ended.
    hints.refresh();
    busy.statusBar->showMessage(hints.hint());
    --jobsUnderWay;
}

bool RunInProgress::underWay() { return jobsUnderWay > 0; }

void RunInProgress::replaceBeep(std::function<void()> beep) { BeepReplacement() = std::move(beep); }

void RunInProgress::run(const Job& job) {
    QEventLoop loop;
    std::exception_ptr error;
    // The hooks hand their work to this thread, in order, ahead of the end.
    const tessary::BeepHook beep = [this] {
        QMetaObject::invokeMethod(this, [] {
            if (BeepReplacement()) {
                BeepReplacement()();
            } else {
                QApplication::beep();
            }
        }, Qt::QueuedConnection);
    };
    const tessary::ProgressHook progress = [this](tessary::RunStage stage, int percent) {
        // Stage and percent are captured by value, as the hook may have returned before the call
        // runs.
        QMetaObject::invokeMethod(this, [this, stage, percent] { report(stage, percent); }, Qt::QueuedConnection);
    };
    std::thread worker([&] {
        try {
            job(beep, progress);
        } catch (...) {
            error = std::current_exception();
        }
        // Posted after an exception too, or the loop would never end. Being queued, it also works
        // when the job ends before exec has started: the loop finds it waiting.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The error is read only after the join, when the worker can no longer be writing it.
    worker.join();
    if (error) std::rethrow_exception(error);
}

void RunInProgress::report(tessary::RunStage stage, int percent) {
    progressText = QString::fromStdString(tessary::ProgressText(stage, percent));
    showStatus();
}

// Called for new progress and for a changed hint alike, so the choice between the two is made
// afresh each time.
void RunInProgress::showStatus() {
    const QString& hint = HintTracker::instance().hint();
    const bool menuOpen = QApplication::activePopupWidget() != nullptr;
    busy.statusBar->showMessage(menuOpen && !hint.isEmpty() ? hint : progressText);
}

void RunInProgress::closeMenusButExit() {
    // Unless the Exit item is found in a menu of a menu bar, no item is disabled and menuBar stays
    // null.
    if (busy.exitItem == nullptr) return;
    QMenu* menu = nullptr;
    for (QObject* owner : busy.exitItem->associatedObjects()) {
        if ((menu = qobject_cast<QMenu*>(owner)) != nullptr) break;
    }
    if (menu == nullptr) return;
    exitMenu = menu->menuAction();
    for (QObject* owner : exitMenu->associatedObjects()) {
        if ((menuBar = qobject_cast<QMenuBar*>(owner)) != nullptr) break;
    }
    if (menuBar == nullptr) return;
    auto disable = [this](QAction* item) {
        // An item that was disabled already is not listed, so the destructor does not enable it by
        // mistake.
        if (item == busy.exitItem || item == exitMenu || !item->isEnabled()) return;
        item->setEnabled(false);
        disabled.push_back(item);
    };
    for (QAction* top : menuBar->actions()) {
        disable(top);
        if (top->menu() == nullptr) continue;
        for (QAction* item : top->menu()->actions()) disable(item);
    }
}

// Compares top-level windows, so a dialog, being a window of its own, keeps its input while the
// busy window's is dropped.
bool RunInProgress::belongsToWindow(QObject* object) const {
    if (object->isWidgetType()) return static_cast<QWidget*>(object)->window() == busy.window;
    if (object->isWindowType()) return object == busy.window->windowHandle();
    return false;
}

bool RunInProgress::isWayOut(QObject* object) const {
    return object != nullptr && (object == busy.exitButton || object == busy.exitItem ||
                                 (menuBar != nullptr && object == menuBar));
}

// The cast is unchecked, so only key events may come here. With a menu text of "&File", the
// mnemonic compared is Alt+F.
bool RunInProgress::opensWayOut(const QEvent* event) const {
    const QKeySequence pressed(static_cast<const QKeyEvent*>(event)->keyCombination());
    if (busy.exitItem != nullptr && pressed == busy.exitItem->shortcut()) return true;
    return exitMenu != nullptr && menuBar != nullptr && pressed == QKeySequence::mnemonic(exitMenu->text());
}

void RunInProgress::askToQuit() {
    // More close requests can arrive while the question is open; they are dropped here instead of
    // opening a second box.
    if (asking) return;
    asking = true;
    // The job goes on meanwhile; should it end, the answer still counts.
    const bool quit = Confirm(busy.window, "QuitBox", question);
    asking = false;
    // Returns only when a replacement is set; the job then goes on.
    if (quit) QuitAtOnce();
}

bool RunInProgress::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claimed, so that no short cut fires but Alt+X and the Exit item's
            // menu; the key itself is dropped below.
            if (!belongsToWindow(watched) || opensWayOut(event)) return false;
            event->accept();
            return true;
        case QEvent::Shortcut:
            return !isWayOut(watched);
        case QEvent::Close:
            if (!belongsToWindow(watched)) return false;
            event->ignore();
            askToQuit();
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
            return belongsToWindow(watched) && !isWayOut(watched);
        default:
            return false;
    }
}
