// The Pictures window on big pictures, offscreen, with the real main window:
//   preview PICTURE MATRIX... : seconds from a change of the matrix field to the
//     preview shown, for each matrix in turn, several rounds; prints the median
//     and the slowest.
//   answer INPUT OUTPUT : while the window reads the pair, a key event posted to
//     the main window every 10 ms, and the window repainted: the longest wait
//     for a key and the longest repaint, in milliseconds.
//   memory INPUT OUTPUT : the peak resident size once both are shown, in KiB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <sys/resource.h>

#include "ui/PictureView.h"
#include "ui/PicturesWindow.h"
#include "ui/StartUp.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Waits, processing events, until the view shows a picture or a reason; false
// when it gives a reason or a minute passes.
bool WaitShown(PictureView* view) {
    const auto start = Clock::now();
    for (;;) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!view->picture().isNull()) return true;
        const QString& message = view->message();
        if (!message.startsWith("Reading ") && !message.startsWith("Dithering ")) {
            std::fprintf(stderr, "pictures_window: %s\n", qPrintable(message));
            return false;
        }
        if (Since(start) > 60) return false;
    }
}

class KeyWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F13) {
            longest = std::max(longest, Since(posted));
            answered = true;
            return true;
        }
        return false;
    }
    Clock::time_point posted;
    double longest = 0;
    bool answered = true;
};

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: pictures_window preview PICTURE MATRIX... | answer INPUT OUTPUT | memory INPUT OUTPUT\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const Windows windows = StartUp();
    windows.main->show();
    QApplication::processEvents();
    const char* mode = argv[1];
    auto* edit1 = windows.main->findChild<QLineEdit*>("Edit1");
    auto* edit3 = windows.main->findChild<QLineEdit*>("Edit3");

    if (std::strcmp(mode, "preview") == 0) {
        edit1->setText(QString::fromLocal8Bit(argv[2]));
        windows.main->findChild<QAction*>("PicturesItem")->trigger();
        auto* pictures = windows.main->findChild<TPicturesWindow*>("PicturesWindow");
        auto* output = pictures->findChild<PictureView*>("OutputPicture");
        std::vector<double> times;
        for (int round = 0; round < 3; ++round) {
            for (int m = 3; m < argc; ++m) {
                const auto start = Clock::now();
                edit3->setText(QString::fromLocal8Bit(argv[m]));
                if (!WaitShown(output)) return 1;
                times.push_back(Since(start));
            }
        }
        std::sort(times.begin(), times.end());
        std::printf("%.3f %.3f\n", times[times.size() / 2], times.back());
        return 0;
    }

    const QString input = QString::fromLocal8Bit(argv[2]), output = QString::fromLocal8Bit(argv[3]);
    windows.main->findChild<QAction*>("PicturesItem")->trigger();
    auto* pictures = windows.main->findChild<TPicturesWindow*>("PicturesWindow");
    PictureView* views[] = {pictures->findChild<PictureView*>("InputPicture"),
                            pictures->findChild<PictureView*>("OutputPicture")};
    if (std::strcmp(mode, "answer") == 0) {
        KeyWatch watch;
        QWidget* target = windows.main->findChild<QLineEdit*>("Edit5");
        target->installEventFilter(&watch);
        double longestPaint = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!watch.answered) return;
            watch.answered = false;
            watch.posted = Clock::now();
            QApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier));
            const auto start = Clock::now();
            windows.main->repaint();
            longestPaint = std::max(longestPaint, Since(start));
        });
        probe.start(10);
        const auto start = Clock::now();
        pictures->showPictures(input, output);
        const bool shown = WaitShown(views[0]) && WaitShown(views[1]);
        const double seconds = Since(start);
        probe.stop();
        if (!shown) return 1;
        std::printf("%.1f %.1f %.2f\n", watch.longest * 1000, longestPaint * 1000, seconds);
        return 0;
    }
    pictures->showPictures(input, output);
    if (!WaitShown(views[0]) || !WaitShown(views[1])) return 1;
    // Painted once at 1:1 as well, as a user would look at it.
    pictures->setZoom(1);
    pictures->repaint();
    QApplication::processEvents();
    std::printf("%ld\n", PeakKiB());
    return 0;
}
