// The Pictures window: the input picture (the grey the dithering compares) and
// the output picture side by side, zooming and scrolling together. Both are read
// in the background with the picture reader the runs use, so that what shows is
// what the run saw.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QString>
#include <QWidget>

class PictureView;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QScrollArea;

class TPicturesWindow : public QWidget {
    Q_OBJECT

public:
    explicit TPicturesWindow(QWidget* parent = nullptr);

    // Reads both pictures afresh; what an earlier call is still reading is dropped.
    void showPictures(const QString& inputPath, const QString& outputPath);
    // After a failed run: the input afresh, and in place of the output the word
    // that it was not written (what a failed run leaves is no picture to show).
    void showFailedRun(const QString& inputPath, const QString& outputPath);
    // 0 fits both pictures to their views; 1, 2, 4 or 8 enlarge them.
    void setZoom(int factor);

    // What a reading gives: the grey picture, or why there is none.
    struct Reading {
        QImage picture;
        QString problem;
        bool firstSamples = false;  // a plain P3 picture, read as the plain run compares it
    };
    // The readings under way. A reading holds its file while it reads, and a run
    // must find its output free to write: the run waits for them on its thread.
    QList<QFuture<Reading>> readingsUnderWay() const;
    // The grey grid the run compares: a plain P3 picture's first samples as they
    // stand (those above 255 as 255), any other picture by the grey rule.
    static Reading readAsTheRun(const QString& path);

private:
    struct Pane {
        QLabel* caption = nullptr;
        QScrollArea* area = nullptr;
        PictureView* view = nullptr;
        QFutureWatcher<Reading>* reading = nullptr;
    };

    Pane buildPane(const char* name, const QString& caption);
    void read(Pane& pane, const QString& path);
    void keepScrollingTogether();

    Pane input, output;
    QButtonGroup* zoomButtons = nullptr;
};
