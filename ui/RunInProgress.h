// A run from the main window. While it lasts the window takes no input (clicks,
// keys, short cuts and close requests are dropped, so nothing starts meanwhile)
// but keeps painting and answering the window system, and its status bar shows
// how far the run has come; afterwards the status bar shows the hint again.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "engine/transformation.h"

class QStatusBar;
class QWidget;

class RunInProgress : public QObject {
    Q_OBJECT

public:
    RunInProgress(QWidget* window, QStatusBar* statusBar);
    ~RunInProgress() override;

    // The engine's progress hook: shows the stage and lets the window catch up.
    void report(tessary::RunStage stage, int percent);
    tessary::ProgressHook hook() {
        return [this](tessary::RunStage stage, int percent) { report(stage, percent); };
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToWindow(QObject* object) const;

    static constexpr qint64 kEventInterval = 16;  // milliseconds

    QWidget* window;
    QStatusBar* statusBar;
    QElapsedTimer sinceEvents;
};
