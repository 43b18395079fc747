// The Pictures window: opened from the View menu and its short cut, both pictures
// after a run, the preview before it, the zoom steps in device pixels, scrolling
// together, following the fields, its own threads, unreadable files.
#include <atomic>
#include <cstdlib>
#include <new>

#ifndef _WIN32
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include "tests/support/files.h"
#include "tests/ui/window_fixture.h"
#include "ui/PictureView.h"
#include "ui/PicturesWindow.h"
#include "ui/StartUp.h"

using tessary::testing::WriteBytes;

// The largest single allocation through operator new while watched: a reading
// that held the whole file would make one of the file's size.
namespace {
std::atomic<bool> watchingNew{false};
std::atomic<std::size_t> largestNew{0};
}  // namespace

// Not inlined: GCC would otherwise see free() meet what operator new gave.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (watchingNew.load(std::memory_order_relaxed)) {
        std::size_t seen = largestNew.load(std::memory_order_relaxed);
        while (size > seen && !largestNew.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

class PicturesTest : public WindowFixture {
    Q_OBJECT

private:
    // Input first samples 10 200 100 30 / 0 255 128 60 / 90 91 140 141; with the
    // 2 × 2 matrix 0 2 / 3 1 (scaled 0 102 / 153 51) the output is white where a
    // sample is above its threshold.
    void RunWorkedExample() {
        WriteBytes(dir->Path("in.ppm"),
                   "P3\r\n# c\r\n4 3\r\n255\r\n10 10 10 200 200 200 100 100 100 30 30 30\r\n"
                   "0 0 0 255 255 255 128 128 128 60 60 60\r\n90 90 90 91 91 91 140 140 140 141 141 141\r\n");
        WriteBytes(dir->Path("m.txt"), "Two\r\n2 2\r\n0 2\r\n3 1\r\n");
        Find<QLineEdit>("Edit1")->setText(Path("in.ppm"));
        Find<QLineEdit>("Edit2")->setText(Path("out.ppm"));
        Find<QLineEdit>("Edit3")->setText(Path("m.txt"));
        Find<QPushButton>("StartBtn")->click();
    }
    TPicturesWindow* Pictures() const { return Window()->findChild<TPicturesWindow*>("PicturesWindow"); }
    PictureView* View(const char* name) const { return Pictures()->findChild<PictureView*>(name); }
    static QList<int> Row(const QImage& image, int y) {
        QList<int> row;
        for (int x = 0; x < image.width(); ++x) row << image.constScanLine(y)[x];
        return row;
    }
    // Waits for the background reading of a picture: shown, or why not.
    static bool Shown(PictureView* view) {
        return QTest::qWaitFor([view] {
            return !view->picture().isNull() ||
                   !(view->message().startsWith("Reading ") || view->message().startsWith("Dithering "));
        });
    }
    // A 60 × 40 Pattern as the picture read and written, in the Pictures window
    // opened from the View menu; its input pane.
    PictureView* ShowPattern() {
        WriteBytes(dir->Path("pattern.pgm"), Pattern(60, 40));
        Find<QAction>("PicturesItem")->trigger();
        Pictures()->showPictures(Path("pattern.pgm"), Path("pattern.pgm"));
        return View("InputPicture");
    }
    QLabel* Caption(const char* pane) const { return Pictures()->findChild<QLabel*>(QString(pane) + "Caption"); }
    // A picture whose every pixel differs from its neighbours: x × 7 + y × 3.
    static std::string Pattern(int width, int height) {
        std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) bytes += static_cast<char>((x * 7 + y * 3) % 256);
        }
        return bytes;
    }

private slots:
    void theViewMenuAndTheShortCutOpenTheWindow() {
        auto* view = Find<QMenu>("ViewMenu");
        QCOMPARE(view->title(), QString("&View"));
        const QList<QAction*> items = view->actions();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0]->objectName(), QString("PicturesItem"));
        QCOMPARE(items[0]->text(), QString("&Pictures"));
        QCOMPARE(items[0]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_P));
        QVERIFY(Pictures() == nullptr);
        QTest::keyClick(Find("Edit5"), Qt::Key_P, Qt::AltModifier);
        QVERIFY(Pictures() != nullptr && Pictures()->isVisible());
        QVERIFY(!Pictures()->isModal());
        QCOMPARE(Pictures()->windowTitle(), QString("Pictures"));
        Pictures()->close();
        items[0]->trigger();
        QVERIFY(Pictures()->isVisible());
        // Nothing chosen yet: each view says why it shows nothing.
        QVERIFY(View("InputPicture")->picture().isNull());
        QCOMPARE(View("InputPicture")->message(), QString("No file chosen yet."));
        // The main window still takes commands.
        QVERIFY(Find<QPushButton>("StartBtn")->isEnabled());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void bothPicturesAfterARunAndRefreshedByTheNext() {
        RunWorkedExample();
        Find<QAction>("PicturesItem")->trigger();
        PictureView* input = View("InputPicture");
        PictureView* output = View("OutputPicture");
        QVERIFY(Shown(input) && Shown(output));
        QCOMPARE(input->picture().format(), QImage::Format_Grayscale8);
        QCOMPARE(input->picture().size(), QSize(4, 3));
        QCOMPARE(Row(input->picture(), 0), (QList<int>{10, 200, 100, 30}));
        QCOMPARE(Row(input->picture(), 2), (QList<int>{90, 91, 140, 141}));
        QCOMPARE(Row(output->picture(), 0), (QList<int>{255, 255, 255, 0}));
        QCOMPARE(Row(output->picture(), 1), (QList<int>{0, 255, 0, 255}));
        QCOMPARE(Row(output->picture(), 2), (QList<int>{255, 0, 255, 255}));

        // A threshold of 0 everywhere: the next run makes every pixel but the 0 white.
        WriteBytes(dir->Path("m.txt"), "Zero\r\n1 1\r\n0\r\n");
        Find<QPushButton>("StartBtn")->click();
        QVERIFY(QTest::qWaitFor([&] { return Row(output->picture(), 1) == QList<int>{0, 255, 255, 255}; }));
        QCOMPARE(Row(output->picture(), 0), (QList<int>{255, 255, 255, 255}));
    }

    void zoomStepsAndScrollingTogether() {
        RunWorkedExample();
        Find<QAction>("PicturesItem")->trigger();
        PictureView* input = View("InputPicture");
        PictureView* output = View("OutputPicture");
        QVERIFY(Shown(input) && Shown(output));
        // Fitted at first: as large as the view allows, keeping the shape.
        auto* area = Pictures()->findChild<QScrollArea*>("InputPictureArea");
        const QSize fitted = input->shownSize();
        QVERIFY(fitted.width() == area->viewport()->width() || fitted.height() == area->viewport()->height());
        QVERIFY(fitted.width() > 4 && qAbs(fitted.width() * 3 - fitted.height() * 4) <= 4);
        for (auto [button, factor] : {std::pair{"Zoom1", 1}, {"Zoom2", 2}, {"Zoom4", 4}, {"Zoom8", 8}}) {
            Pictures()->findChild<QToolButton*>(button)->click();
            QCOMPARE(input->zoom(), factor);
            QCOMPARE(output->zoom(), factor);
            QCOMPARE(input->size(), QSize(4, 3) * factor);
            QCOMPARE(output->size(), QSize(4, 3) * factor);
        }
        // Enlarged, each source pixel covers factor × factor screen pixels.
        const QImage shown = input->grab(QRect(0, 0, 16, 8)).toImage();
        QCOMPARE(qRed(shown.pixel(0, 0)), 10);
        QCOMPARE(qRed(shown.pixel(7, 7)), 10);
        QCOMPARE(qRed(shown.pixel(8, 0)), 200);

        // A larger picture scrolls, and both views scroll together.
        std::string big = "P3\n# c\n400 300\n255\n";
        for (int i = 0; i < 400 * 300; ++i) big += "7 7 7\n";
        WriteBytes(dir->Path("big.ppm"), big);
        Pictures()->showPictures(Path("big.ppm"), Path("big.ppm"));
        QVERIFY(QTest::qWaitFor([&] { return input->picture().width() == 400 && output->picture().width() == 400; }));
        auto* other = Pictures()->findChild<QScrollArea*>("OutputPictureArea");
        area->horizontalScrollBar()->setValue(123);
        area->verticalScrollBar()->setValue(45);
        QCOMPARE(other->horizontalScrollBar()->value(), 123);
        QCOMPARE(other->verticalScrollBar()->value(), 45);
        Pictures()->findChild<QToolButton*>("FitZoom")->click();
        QCOMPARE(input->zoom(), 0);
        QCOMPARE(output->zoom(), 0);
        // Once the scroll bars have gone, the picture fits the view.
        QVERIFY(QTest::qWaitFor([&] { return input->shownSize().width() <= area->viewport()->width(); }));
    }

    // Fitted smaller than the picture, each shown pixel averages those it covers:
    // a fine checkerboard shows grey, not a coarse pattern.
    void aShrunkenViewShowsTheMeanOfThePixels() {
        std::string board = "P3\n# c\n800 600\n255\n";
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) board += (x + y) % 2 ? "255 0 0\n" : "0 0 0\n";
        }
        WriteBytes(dir->Path("board.ppm"), board);
        Find<QAction>("PicturesItem")->trigger();
        PictureView* input = View("InputPicture");
        Pictures()->showPictures(Path("board.ppm"), Path("board.ppm"));
        QVERIFY(QTest::qWaitFor([&] { return input->picture().width() == 800; }));
        const QSize shown = input->shownSize();
        QVERIFY(shown.width() < 800);
        const QImage view = input->grab().toImage();
        const QPoint origin((input->width() - shown.width()) / 2, (input->height() - shown.height()) / 2);
        int darkest = 255, lightest = 0;
        for (int y = 2; y < shown.height() - 2; y += 3) {
            for (int x = 2; x < shown.width() - 2; x += 3) {
                const int grey = qRed(view.pixel(origin + QPoint(x, y)));
                darkest = std::min(darkest, grey);
                lightest = std::max(lightest, grey);
            }
        }
        QVERIFY2(darkest >= 110 && lightest <= 145, qPrintable(QString("%1 to %2").arg(darkest).arg(lightest)));
        // At 1:1 every pixel is itself.
        Pictures()->findChild<QToolButton*>("Zoom1")->click();
        const QImage exact = input->grab(QRect(0, 0, 4, 1)).toImage();
        QCOMPARE(qRed(exact.pixel(0, 0)), 0);
        QCOMPARE(qRed(exact.pixel(1, 0)), 255);
    }

    // Zooming keeps the picture point at the view's centre in place.
    void zoomingKeepsTheCentre() {
        std::string big = "P3\n# c\n400 300\n255\n";
        for (int i = 0; i < 400 * 300; ++i) big += "7 7 7\n";
        WriteBytes(dir->Path("big.ppm"), big);
        Find<QAction>("PicturesItem")->trigger();
        PictureView* input = View("InputPicture");
        Pictures()->showPictures(Path("big.ppm"), Path("big.ppm"));
        QVERIFY(QTest::qWaitFor([&] { return input->picture().width() == 400; }));
        auto* area = Pictures()->findChild<QScrollArea*>("InputPictureArea");
        auto centre = [&] {
            return QPointF((area->horizontalScrollBar()->value() + area->viewport()->width() / 2.0) / input->zoom(),
                           (area->verticalScrollBar()->value() + area->viewport()->height() / 2.0) / input->zoom());
        };
        Pictures()->findChild<QToolButton*>("Zoom2")->click();
        QVERIFY(qAbs(centre().x() - 200) <= 1 && qAbs(centre().y() - 150) <= 1);  // from fitted: the middle
        area->horizontalScrollBar()->setValue(530 - area->viewport()->width() / 2);
        area->verticalScrollBar()->setValue(410 - area->viewport()->height() / 2);
        const QPointF before = centre();
        for (const char* step : {"Zoom4", "Zoom8", "Zoom2"}) {
            Pictures()->findChild<QToolButton*>(step)->click();
            QVERIFY2((centre() - before).manhattanLength() <= 1, step);
        }
    }

    // After a failed run the output view says so, instead of the earlier picture.
    void aFailedRunSaysThePictureWasNotWritten() {
        RunWorkedExample();
        Find<QAction>("PicturesItem")->trigger();
        PictureView* output = View("OutputPicture");
        QVERIFY(Shown(output) && !output->picture().isNull());
        WriteBytes(dir->Path("m.txt"), "Broken\r\nx 2\r\n");
        QString error;
        ModalDriver driver({ReadMessage(error)});
        Find<QPushButton>("StartBtn")->click();
        QVERIFY(!error.isEmpty());
        QVERIFY(output->picture().isNull());
        QCOMPARE(output->message(), "The run failed: " + Path("out.ppm") + " was not written.");
    }

    // The input view shows the grey grid the run compares: a plain P3 picture's
    // first samples as they stand, whatever its maxval, those above 255 as white;
    // any other picture by the grey rule, scaled to 0-255.
    void theInputViewShowsWhatTheRunCompares() {
        Find<QAction>("PicturesItem")->trigger();
        PictureView* input = View("InputPicture");
        auto* caption = Pictures()->findChild<QLabel*>("InputPictureCaption");
        const struct {
            const char* name;
            std::string bytes;
            QList<int> shown;
            const char* caption;
        } cases[] = {
            {"ramp.ppm", "P3\n5 1\n15\n0 9 9 5 9 9 10 9 9 15 9 9 300 9 9\n", {0, 5, 10, 15, 255},
             "Picture read (first samples): ramp.ppm"},
            {"ramp.pgm", std::string("P5\n5 1\n15\n\x00\x05\x0a\x0f\x0f", 15), {0, 85, 170, 255, 255},
             "Picture read (grey): ramp.pgm"},
        };
        for (const auto& c : cases) {
            WriteBytes(dir->Path(c.name), c.bytes);
            Pictures()->showPictures(Path(c.name), Path(c.name));
            QVERIFY2(Shown(input), c.name);
            QVERIFY2(!input->picture().isNull(), qPrintable(input->message()));
            QCOMPARE(input->picture().format(), QImage::Format_Grayscale8);
            QCOMPARE(Row(input->picture(), 0), c.shown);
            QCOMPARE(caption->text(), QString(c.caption));
        }
    }

    // A picture that cannot be shown says why in the reader's own words.
    void aFileThatCannotBeShownSaysWhy() {
        Find<QAction>("PicturesItem")->trigger();
        PictureView* input = View("InputPicture");
        PictureView* output = View("OutputPicture");
        const struct {
            const char* name;
            const char* bytes;  // none: no such file
            const char* reason;
        } cases[] = {
            {"bad.ppm", "P3\r\nnot a size\r\n", "Invalid numeric input."},
            {"bad.pgm", "P5\r\nnot a size\r\n", "the width is no number."},
            {"short.pgm", "P5\n2 2\n255\n\x01\x02", "the picture ends before its last pixel."},
            {"text.txt", "hello\n", "this is no picture in a format Tessary reads (netpbm, PAM, PNG, JPEG)"},
            {"missing.ppm", nullptr, "File not found."},
        };
        for (const auto& c : cases) {
            if (c.bytes != nullptr) WriteBytes(dir->Path(c.name), c.bytes);
            Pictures()->showPictures(Path(c.name), Path(c.name));
            QVERIFY(Shown(input) && Shown(output));
            QVERIFY(input->picture().isNull() && output->picture().isNull());
            const QString expected = "Cannot show " + Path(c.name) + ": " + c.reason;
            QCOMPARE(input->message(), expected);
            QCOMPARE(output->message(), expected);
        }
    }
    // Qt paints with its global thread pool: the readings never wait for it, nor
    // it for them. With its threads all busy (nothing is painted meanwhile, as
    // painting would wait for them), both pictures are read all the same.
    void theReadingsRunOnThreadsOfTheirOwn() {
        RunWorkedExample();
        QThreadPool* global = QThreadPool::globalInstance();
        QSemaphore release;
        const int busy = global->maxThreadCount();
        for (int i = 0; i < busy; ++i) global->start([&release] { release.acquire(); });
        Find<QAction>("PicturesItem")->trigger();
        auto* readings = Pictures()->findChild<QThreadPool*>("PictureReadings");
        const bool done = readings != nullptr && readings->waitForDone(10000);
        release.release(busy);
        global->waitForDone();
        QVERIFY(done);
        QVERIFY(Shown(View("InputPicture")) && Shown(View("OutputPicture")));
        QVERIFY(!View("InputPicture")->picture().isNull() && !View("OutputPicture")->picture().isNull());
    }

    // The row pipeline holds a byte a pixel, never the file: no allocation near
    // the file's size while the views and the preview read a picture of six
    // bytes a pixel.
    void aReadingHoldsOneByteAPixelNotTheFile() {
        std::string big = "P3\n# c\n600 400\n255\n";
        for (int i = 0; i < 600 * 400; ++i) big += "7 7 7\n";
        WriteBytes(dir->Path("big.ppm"), big);
        WriteBytes(dir->Path("m.txt"), "Two\r\n2 2\r\n0 2\r\n3 1\r\n");
        Find<QAction>("PicturesItem")->trigger();
        for (bool preview : {false, true}) {
            largestNew = 0;
            watchingNew = true;
            if (preview) {
                Find<QLineEdit>("Edit1")->setText(Path("big.ppm"));
                Find<QLineEdit>("Edit3")->setText(Path("m.txt"));
            } else {
                Pictures()->showPictures(Path("big.ppm"), Path("big.ppm"));
            }
            const bool shown = Shown(View("InputPicture")) && Shown(View("OutputPicture"));
            watchingNew = false;
            QVERIFY(shown);
            QVERIFY2(largestNew < big.size() / 4, qPrintable(QString::number(largestNew)));
            for (const char* name : {"InputPicture", "OutputPicture"}) {
                const QImage& picture = View(name)->picture();
                QVERIFY2(!picture.isNull(), qPrintable(View(name)->message()));
                QCOMPARE(picture.format(), QImage::Format_Grayscale8);
                QCOMPARE(picture.sizeInBytes(), qsizetype{600 * 400});
            }
        }
    }

    // Before Start the right pane shows what Start will make, by the run's own
    // dithering, whatever names the matrix; after it, the picture written; a
    // change of the fields gives a preview again. Nothing is written for it.
    void thePreviewIsWhatStartMakes() {
        RunWorkedExample();
        Find<QAction>("PicturesItem")->trigger();
        PictureView* output = View("OutputPicture");
        WriteBytes(dir->Path("m4.txt"), "Four\r\n2 2\r\n1 3\r\n4 2\r\n");
        std::string ramp = "P3\n# c\n16 4\n255\n";
        for (int i = 0; i < 64; ++i) ramp += std::to_string(i * 4) + " " + std::to_string(i * 4) + " " + std::to_string(i * 4) + "\n";
        WriteBytes(dir->Path("ramp.ppm"), ramp);
        for (const char* picture : {"in.ppm", "ramp.ppm"}) {
            for (const QString& matrix : {Path("m4.txt"), QString("bayer2"), QString("threshold:level=40%"),
                                          QString("cluster:4")}) {
                QFile::remove(Path("out.ppm"));
                Find<QLineEdit>("Edit1")->setText(Path(picture));
                Find<QLineEdit>("Edit3")->setText(matrix);
                QVERIFY(Shown(output));
                QVERIFY2(!output->picture().isNull(), qPrintable(output->message()));
                QCOMPARE(Caption("OutputPicture")->text(),
                         QString("Preview: %1 with %2").arg(picture, QFileInfo(matrix).fileName()));
                QVERIFY(!QFile::exists(Path("out.ppm")));
                const QImage preview = output->picture();
                Find<QPushButton>("StartBtn")->click();
                QVERIFY(QTest::qWaitFor([&] { return Caption("OutputPicture")->text() == "Picture written: out.ppm"; }));
                QVERIFY(Shown(output));
                QCOMPARE(output->picture(), preview);
            }
        }
        // A raw PGM by the grey rule: the worked example's greys give its output.
        WriteBytes(dir->Path("in.pgm"), std::string("P5\n4 3\n255\n\x0a\xc8\x64\x1e\x00\xff\x80\x3c\x5a\x5b\x8c\x8d", 23));
        Find<QLineEdit>("Edit3")->setText(Path("m.txt"));
        Find<QLineEdit>("Edit1")->setText(Path("in.pgm"));
        QVERIFY(Shown(output));
        QCOMPARE(Row(output->picture(), 0), (QList<int>{255, 255, 255, 0}));
        QCOMPARE(Row(output->picture(), 1), (QList<int>{0, 255, 0, 255}));
        QCOMPARE(Row(output->picture(), 2), (QList<int>{255, 0, 255, 255}));
        QCOMPARE(Caption("OutputPicture")->text(), QString("Preview: in.pgm with m.txt"));
    }

    // A preview that cannot be made says why as the run does.
    void aPreviewThatCannotBeMadeSaysWhyInTheRunsWords() {
        RunWorkedExample();
        Find<QAction>("PicturesItem")->trigger();
        PictureView* output = View("OutputPicture");
        WriteBytes(dir->Path("broken.txt"), "Broken\r\nx 2\r\n");
        for (const QString& matrix : {Path("broken.txt"), Path("missing.txt"), QString("blue:7,seed=x")}) {
            Find<QLineEdit>("Edit3")->setText(matrix);
            QVERIFY(Shown(output));
            QString error;
            ModalDriver driver({ReadMessage(error)});
            Find<QPushButton>("StartBtn")->click();
            QVERIFY(!error.isEmpty());
            Find<QLineEdit>("Edit3")->setText("");
            Find<QLineEdit>("Edit3")->setText(matrix);
            QVERIFY(Shown(output));
            QVERIFY(output->picture().isNull());
            QCOMPARE(output->message(), "No preview: " + error);
        }
    }

    // Enlarged and scrolled anywhere, every exposed device pixel is its picture
    // pixel: no background seams where an exposed edge falls inside one.
    void enlargedViewsHaveExactEdgesWhereverExposed() {
        PictureView* input = ShowPattern();
        QVERIFY(Shown(input));
        const QImage picture = input->picture();
        for (const char* step : {"Zoom1", "Zoom2", "Zoom4", "Zoom8"}) {
            Pictures()->findChild<QToolButton*>(step)->click();
            const int factor = input->zoom();
            for (const QRect exposed : {QRect(6, 6, 10, 10), QRect(1, 3, 7, 5), QRect(13, 9, 31, 17)}) {
                const QImage shown = input->grab(exposed).toImage();
                const qreal ratio = shown.devicePixelRatio();
                for (int y = 0; y < shown.height(); ++y) {
                    for (int x = 0; x < shown.width(); ++x) {
                        const int px = (qRound(exposed.x() * ratio) + x) / factor;
                        const int py = (qRound(exposed.y() * ratio) + y) / factor;
                        if (px >= picture.width() || py >= picture.height()) continue;  // beyond it: the background
                        QVERIFY2(qRed(shown.pixel(x, y)) == qGray(picture.pixel(px, py)),
                                 qPrintable(QString("%1 at %2,%3 of %4,%5").arg(step).arg(x).arg(y).arg(exposed.x()).arg(exposed.y())));
                    }
                }
            }
        }
    }

    // 1:1 is one picture pixel a device pixel at any screen scale (the test runs
    // again at QT_SCALE_FACTOR=2), 2x two, and so on.
    void theZoomStepsCountDevicePixels() {
        PictureView* input = ShowPattern();
        QVERIFY(Shown(input));
        const QImage picture = input->picture();
        for (auto [step, factor] : {std::pair{"Zoom1", 1}, {"Zoom2", 2}, {"Zoom4", 4}}) {
            Pictures()->findChild<QToolButton*>(step)->click();
            const QImage shown = input->grab().toImage();
            QCOMPARE(shown.size(), picture.size() * factor);
            for (int y = 0; y < shown.height(); y += 3) {
                for (int x = 0; x < shown.width(); x += 5) {
                    QVERIFY2(qRed(shown.pixel(x, y)) == qGray(picture.pixel(x / factor, y / factor)), step);
                }
            }
        }
    }

    // The window follows the fields while open, and its captions name the files.
    void theWindowFollowsTheFields() {
        RunWorkedExample();
        Find<QAction>("PicturesItem")->trigger();
        PictureView* input = View("InputPicture");
        PictureView* output = View("OutputPicture");
        QVERIFY(Shown(input) && Shown(output));
        QCOMPARE(Caption("InputPicture")->text(), QString("Picture read (first samples): in.ppm"));
        QCOMPARE(Caption("OutputPicture")->text(), QString("Picture written: out.ppm"));
        WriteBytes(dir->Path("other.pgm"), Pattern(5, 2));
        Find<QLineEdit>("Edit1")->setText(Path("other.pgm"));
        QVERIFY(Shown(input) && Shown(output));
        QCOMPARE(input->picture().size(), QSize(5, 2));
        QCOMPARE(Caption("InputPicture")->text(), QString("Picture read (grey): other.pgm"));
        QCOMPARE(output->picture().size(), QSize(5, 2));
        QCOMPARE(Caption("OutputPicture")->text(), QString("Preview: other.pgm with m.txt"));
        // Another output is another run to come: its preview, not the old run's picture.
        Find<QLineEdit>("Edit1")->setText(Path("in.ppm"));
        Find<QPushButton>("StartBtn")->click();
        QVERIFY(QTest::qWaitFor([&] { return Caption("OutputPicture")->text() == "Picture written: out.ppm"; }));
        Find<QLineEdit>("Edit2")->setText(Path("next.ppm"));
        QCOMPARE(Caption("OutputPicture")->text(), QString("Preview: in.ppm with m.txt"));
        // Closed, it reads nothing; opened again, what the fields say now.
        Pictures()->close();
        Find<QLineEdit>("Edit1")->setText("");
        Find<QAction>("PicturesItem")->trigger();
        QVERIFY(input->picture().isNull());
        QCOMPARE(input->message(), QString("No file chosen yet."));
        QCOMPARE(Caption("InputPicture")->text(), QString("Picture read"));
    }

    // A FIFO gives its bytes once, to whoever reads first: the window leaves it
    // to the run, and no reader holds it open.
    void aFifoIsLeftForTheRun() {
#ifdef _WIN32
        QSKIP("Windows has no FIFO that a path names");
#else
        const std::string fifo = dir->Path("in.fifo");
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        WriteBytes(dir->Path("m.txt"), "Two\r\n2 2\r\n0 2\r\n3 1\r\n");
        Find<QLineEdit>("Edit3")->setText(Path("m.txt"));
        Find<QLineEdit>("Edit1")->setText(Path("in.fifo"));
        Find<QAction>("PicturesItem")->trigger();
        PictureView* input = View("InputPicture");
        PictureView* output = View("OutputPicture");
        QVERIFY(Shown(input) && Shown(output));
        const QString reason = Path("in.fifo") + " is no regular file: only a run reads it.";
        QCOMPARE(input->message(), reason);
        QCOMPARE(output->message(), "No preview: " + reason);
        // With no reader, opening to write without waiting fails.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        QCOMPARE(writer, -1);
#endif
    }

    void escapeAndControlWCloseTheWindow() {
        for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            Find<QAction>("PicturesItem")->trigger();
            QVERIFY(Pictures()->isVisible());
            QApplication::setActiveWindow(Pictures());
            QTRY_COMPARE(QApplication::activeWindow(), Pictures());
            QTest::keySequence(Pictures()->findChild<QScrollArea*>("InputPictureArea"), keys);
            QVERIFY2(!Pictures()->isVisible(), qPrintable(keys.toString()));
        }
    }

    // A P3 picture shows as the plain run reads it: first samples as they stand
    // (below 0 as 0, above 255 as 255), missing ones 0, the maxval line unread.
    void aPlainPictureShowsAsThePlainRunReadsIt() {
        Find<QAction>("PicturesItem")->trigger();
        PictureView* input = View("InputPicture");
        const struct {
            const char* bytes;
            QList<int> shown;
        } cases[] = {
            {"P3\n# c\n4 1\n255\n-5 0 0 300 0 0 70000 1 1 12 0 0\n", {0, 255, 255, 12}},
            {"P3\n# c\n4 1\n255\n9 0 0 8 0 0\n", {9, 8, 0, 0}},
            {"P3\n# c\n4 1\nabc\n1 0 0 2 0 0 3 0 0 4 0 0\n", {1, 2, 3, 4}},
        };
        for (const auto& c : cases) {
            WriteBytes(dir->Path("p.ppm"), c.bytes);
            Pictures()->showPictures(Path("p.ppm"), Path("p.ppm"));
            QVERIFY(Shown(input));
            QVERIFY2(!input->picture().isNull(), qPrintable(input->message()));
            QCOMPARE(Row(input->picture(), 0), c.shown);
        }
        // The run's own output of a picture with maxval abc: it copies that line.
        WriteBytes(dir->Path("in.ppm"), "P3\r\n# c\r\n2 1\r\nabc\r\n10 0 0 200 0 0\r\n");
        WriteBytes(dir->Path("m.txt"), "Two\r\n2 2\r\n0 2\r\n3 1\r\n");
        Find<QLineEdit>("Edit1")->setText(Path("in.ppm"));
        Find<QLineEdit>("Edit2")->setText(Path("out.ppm"));
        Find<QLineEdit>("Edit3")->setText(Path("m.txt"));
        ModalDriver asTyped({ClickButton("Run as typed")});  // the maxval is asked about
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(asTyped.Answered(), 1);
        QVERIFY(QTest::qWaitFor([&] { return Caption("OutputPicture")->text() == "Picture written: out.ppm"; }));
        QVERIFY(Shown(View("OutputPicture")));
        QCOMPARE(Row(View("OutputPicture")->picture(), 0), (QList<int>{255, 255}));
    }

    // The run finds the picture the window reads free to write: the window's
    // readings stop for it. Run twice onto the output the window reads.
    void aRunWritesOverThePictureTheWindowReads() {
        std::string big = "P3\n# c\n1600 1200\n255\n";
        for (int i = 0; i < 1600 * 1200; ++i) big += "100 100 100\n";
        WriteBytes(dir->Path("in.ppm"), big);
        WriteBytes(dir->Path("m.txt"), "Two\r\n2 2\r\n0 2\r\n3 1\r\n");
        Find<QLineEdit>("Edit1")->setText(Path("in.ppm"));
        Find<QLineEdit>("Edit2")->setText(Path("out.ppm"));
        Find<QLineEdit>("Edit3")->setText(Path("m.txt"));
        Find<QAction>("PicturesItem")->trigger();
        for (int run = 0; run < 3; ++run) {
            QString error;
            ModalDriver driver({ReadMessage(error)});
            Find<QPushButton>("StartBtn")->click();  // the window then reads out.ppm
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        QVERIFY(Shown(View("OutputPicture")));
        QCOMPARE(View("OutputPicture")->picture().size(), QSize(1600, 1200));
    }

};

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
