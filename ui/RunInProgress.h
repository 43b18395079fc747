// A job from the main window, a run or saving the memo. It goes on a thread of
// its own while this thread keeps the window painted and answering the window
// system; the window takes no input meanwhile (clicks, keys and short cuts are
// dropped, up to the job's very end, so nothing starts a second one), and its
// status bar shows how far a run has come; afterwards it shows the hint of the
// control under the pointer.
//
// The ways to close the window stay open: the close box, the Exit button, Alt+X
// and File > Exit (the File menu opens with every item but Exit disabled, the
// other menus not at all). A close request asks whether to quit now; Yes ends the
// program at once, as the job may wait for ever (a FIFO's other end, a stalled
// writer), No and Cancel let the job go on.
#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QString>

#include "engine/transformation.h"

class QAbstractButton;
class QAction;
class QMenuBar;
class QStatusBar;
class QWidget;

class RunInProgress : public QObject {
    Q_OBJECT

public:
    // The window and what of it stays open to the user.
    struct Window {
        QWidget* window = nullptr;
        QStatusBar* statusBar = nullptr;
        QAbstractButton* exitButton = nullptr;  // clicked, it closes the window
        QAction* exitItem = nullptr;            // in a menu of the window's menu bar, with its short cut
    };
    // The question a close request asks while a run is under way, and while the
    // memo is being saved.
    static const char* const kRunQuestion;
    static const char* const kSaveQuestion;

    explicit RunInProgress(const Window& window, const QString& question = kRunQuestion);
    ~RunInProgress() override;

    // Whether a job is under way in any window: while one is, a quit cannot wait.
    static bool underWay();
    // The window tests put a counter in place of the system's beep at a run's
    // end, which leaves nothing they could read; an empty function puts the
    // system's beep back.
    static void replaceBeep(std::function<void()> beep);

    using Job = std::function<void(const tessary::BeepHook& beep, const tessary::ProgressHook& progress)>;
    // Runs the job on its own thread and waits for it here; an error it raises is
    // raised again here.
    void run(const Job& job);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(tessary::RunStage stage, int percent);
    void showStatus();
    bool belongsToWindow(QObject* object) const;
    bool isWayOut(QObject* object) const;
    bool opensWayOut(const QEvent* event) const;
    void closeMenusButExit();
    void askToQuit();

    Window busy;
    QString question;
    QMenuBar* menuBar = nullptr;
    QAction* exitMenu = nullptr;  // the menu bar's item that opens the exit item's menu
    // The menu items disabled for the job, to be enabled again after it.
    std::vector<QAction*> disabled;
    std::function<void()> previousHintHandler;
    QString progressText;
    bool asking = false;
};
