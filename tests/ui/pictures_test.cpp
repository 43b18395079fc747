// The Pictures window: opened from the View menu and its short cut, both pictures
// after a run, the zoom steps, scrolling together, refreshing, unreadable files.
#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "tests/support/files.h"
#include "tests/ui/window_fixture.h"
#include "ui/PictureView.h"
#include "ui/PicturesWindow.h"
#include "ui/StartUp.h"

using tessary::testing::WriteBytes;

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
    // Waits for the background reading of both pictures.
    static bool Shown(PictureView* view) {
        return QTest::qWaitFor([view] { return !view->picture().isNull() || view->message().startsWith("Cannot"); });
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
             "Picture read (first samples)"},
            {"ramp.pgm", std::string("P5\n5 1\n15\n\x00\x05\x0a\x0f\x0f", 15), {0, 85, 170, 255, 255},
             "Picture read (grey)"},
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
            {"bad.ppm", "P3\r\nnot a size\r\n", "the width is no number."},
            {"short.ppm", "P3\n2 2\n255\n1 2 3 4 5 6\n", "the picture ends before its last pixel."},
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
};

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
