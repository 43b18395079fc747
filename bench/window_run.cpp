// The window's run against the engine's: the real main window's Start command
// (offscreen, with its progress display and event processing) and a direct
// RunTransformation call in the same default 128-byte write-out mode, which is
// what tessary-cli does. Several runs each, alternating; prints the medians and
// their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include "engine/transformation.h"
#include "ui/LogMemo.h"
#include "ui/StartUp.h"

namespace {

class DiscardingLog : public tessary::LogSink {
public:
    void Append(tessary::Bytes) override {}
};

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: window_run PICTURE MATRIX OUTPUT_FOLDER RUNS\n", stderr);
        return 2;
    }
    const std::string picture = argv[1], matrix = argv[2], folder = argv[3];
    const int runs = std::max(1, std::atoi(argv[4]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const Windows windows = StartUp();
    windows.main->show();
    QApplication::processEvents();

    // A failed run would wait in its error box: say so and stop instead.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            std::fputs("window_run: the window's run failed or asked something\n", stderr);
            for (const QLabel* label : box->findChildren<QLabel*>()) std::fprintf(stderr, "  %s\n", qPrintable(label->text()));
            std::exit(1);
        }
    });
    watchdog.start(100);

    const std::string windowOutput = folder + "/out-window.ppm", engineOutput = folder + "/out-engine.ppm";
    windows.main->findChild<QLineEdit*>("Edit1")->setText(QString::fromLocal8Bit(picture.c_str()));
    windows.main->findChild<QLineEdit*>("Edit2")->setText(QString::fromLocal8Bit(windowOutput.c_str()));
    windows.main->findChild<QLineEdit*>("Edit3")->setText(QString::fromLocal8Bit(matrix.c_str()));
    auto* start = windows.main->findChild<QPushButton*>("StartBtn");

    auto runWindow = [&] {
        const double seconds = Seconds([&] {
            start->click();
            QApplication::processEvents();  // the memo and status bar catch up, as they would
        });
        if (windows.main->logMemo()->lines().back() != " ") {
            std::fputs("window_run: the window's run did not complete\n", stderr);
            std::exit(1);
        }
        windows.main->logMemo()->clearLines();
        return seconds;
    };
    auto runEngine = [&] {
        return Seconds([&] {
            DiscardingLog log;
            tessary::RunTransformation(picture, engineOutput, matrix, "1", log);
        });
    };
    // One of each to warm the caches; then in the order ABBA, each run starting
    // with no write-back of the previous one's output pending.
    runWindow();
    runEngine();
    std::vector<double> windowTimes, engineTimes;
    for (int run = 0; run < runs; ++run) {
        const bool windowFirst = run % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            ::sync();
            if ((turn == 0) == windowFirst) {
                windowTimes.push_back(runWindow());
            } else {
                engineTimes.push_back(runEngine());
            }
        }
    }
    const double window = Median(windowTimes), engine = Median(engineTimes);
    std::printf("  %-40s %6.2f\n  %-40s %6.2f\n", "window (Start command, offscreen)", window,
                "engine (RunTransformation, 128-byte)", engine);
    std::printf("Ratio window to engine: %.3f (%s 1.1)\n", window / engine, window / engine <= 1.1 ? "within" : "above");
    return 0;
}
