// The Pictures window: the input picture (the grey the dithering compares) and,
// beside it, a preview of what Start will make or, after a run, the picture
// written, zooming and scrolling together. Every picture is read on the window's
// own threads, row by row with the picture reader the runs use, so that what
// shows is what the run saw, and the main window never waits for a reading.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <QImage>
#include <QString>
#include <QWidget>

#include "ui/PictureReading.h"

class PictureView;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QScrollArea;
class QThreadPool;

class TPicturesWindow : public QWidget {
    Q_OBJECT

public:
    explicit TPicturesWindow(QWidget* parent = nullptr);
    // Stops the readings under way and waits for them: between two rows.
    ~TPicturesWindow() override;

    // Follows the picture, output and matrix fields: a change of any of them
    // while the window is open shows the input afresh and a preview beside it.
    void follow(QLineEdit* input, QLineEdit* output, QLineEdit* matrix);

    // Reads both pictures afresh, the second as the picture written; what an
    // earlier call is still reading is dropped.
    void showPictures(const QString& inputPath, const QString& outputPath);
    // After a failed run: the input afresh, and in place of the output the word
    // that it was not written (what a failed run leaves is no picture to show).
    void showFailedRun(const QString& inputPath, const QString& outputPath);
    // Reads what the window shows afresh (the files may have changed).
    void reread();
    // 0 fits both pictures to their views; 1, 2, 4 or 8 enlarge them.
    void setZoom(int factor);

    // A reading holds its file while it reads, and a run must find its output
    // free to write: stops every reading and waits for it (a row at most). No
    // reading starts again until the next showPictures, showFailedRun or reread.
    // Safe from any thread.
    void stopReadings();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What a pane shows; a pane reads again when this changes.
    struct Content {
        enum class Kind { Nothing, Picture, Preview, NotWritten };
        Kind kind = Kind::Nothing;
        QString path;
        QString matrix;
        bool operator==(const Content&) const = default;
    };
    struct Reading {
        std::atomic<bool> stop{false};
    };
    struct Pane {
        QLabel* caption = nullptr;
        QScrollArea* area = nullptr;
        PictureView* view = nullptr;
        Content content;
        bool complete = false;   // the content is shown, or why it cannot be
        unsigned ticket = 0;     // of the reading whose outcome is awaited
        std::shared_ptr<Reading> reading;
    };
    enum class Mode { Preview, Written, Failed };

    Pane buildPane(const char* name);
    void keepScrollingTogether();
    // Brings both panes to what the fields and the mode ask for; `again` reads
    // even what is shown already.
    void refresh(bool again);
    // What a run read and wrote, read afresh: the run has changed or stopped them.
    void showRun(const QString& inputFile, const QString& outputFile, Mode after);
    void bring(Pane& pane, const Content& content, bool again);
    void start(Pane& pane);
    void deliver(Pane* pane, unsigned ticket, const pictures::Outcome& outcome);
    void caption(Pane& pane, const pictures::Outcome* outcome);
    void dropReading(Pane& pane);

    Pane input, output;
    QButtonGroup* zoomButtons = nullptr;
    QLineEdit* inputField = nullptr;
    QLineEdit* outputField = nullptr;
    QLineEdit* matrixField = nullptr;
    // What the panes show when no field is followed, and after a run.
    QString inputPath, outputPath;
    Mode mode = Mode::Preview;
    std::atomic<bool> held{false};  // stopReadings was called: nothing starts until told
    QThreadPool* threads = nullptr;
    std::mutex readingsLock;  // the readings under way, for stopReadings from another thread
    std::vector<std::shared_ptr<Reading>> underWay;
};
