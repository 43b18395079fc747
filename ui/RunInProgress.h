// A run from the main window. The engine runs on a thread of its own while this
// thread keeps the window painted and answering the window system; the window
// takes no input meanwhile (clicks, keys, short cuts and close requests are
// dropped, up to the run's very end, so nothing starts a second run), and its
// status bar shows how far the run has come; afterwards it shows the hint again.
//
// One exception: a close request while the run is still opening its files (it
// may wait for a FIFO's other end for ever) ends the program at once.
#pragma once

#include <atomic>
#include <functional>

#include <QObject>

#include "engine/transformation.h"

class QEventLoop;
class QStatusBar;
class QWidget;

class RunInProgress : public QObject {
    Q_OBJECT

public:
    RunInProgress(QWidget* window, QStatusBar* statusBar);
    ~RunInProgress() override;

    using Job = std::function<void(const tessary::BeepHook& beep, const tessary::ProgressHook& progress)>;
    // Runs the job on its own thread and waits for it here; an error it raises is
    // raised again here.
    void run(const Job& job);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(tessary::RunStage stage, int percent);
    bool belongsToWindow(QObject* object) const;

    QWidget* window;
    QStatusBar* statusBar;
    QEventLoop* waiting = nullptr;
    std::atomic<bool> progressed{false};
};
