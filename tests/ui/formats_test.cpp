// The pictures people have, from the window: every format the command line
// reads takes its path, and a plain PPM header the run would misread is asked
// about before the run.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "engine/log_sink.h"
#include "engine/transformation.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/ui/window_fixture.h"
#include "ui/LogMemo.h"

using tessary::testing::ReadBytes;
using tessary::testing::WriteBytes;

namespace {

// Stands in where RunTransformation asks for a log sink. PlainRun compares only the output's
// bytes, so the log text is dropped.
class NoLog : public tessary::LogSink {
public:
    void Append(tessary::Bytes) override {}
};

// A small colour picture with a gradient and an edge, so that every format
// gives a pattern of both levels.
QImage Photo() {
    // The factors keep the samples within a byte without wrapping: x * 7 ends at 36 * 7 = 252 and
    // y * 11 at 22 * 11 = 242. Blue jumps from 40 to 220 at x = 18, which is the edge.
    QImage image(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 7, y * 11, x < 18 ? 40 : 220));
    }
    return image;
}

// Builds a binary netpbm picture: a header of three lines, then one byte a sample, row after row
// without padding. As 37 is odd, i * 37 % 256 takes all 256 values before it repeats, so the
// samples run through dark and bright. Channels must fit the magic, 3 for P6 and 1 for P5.
std::string RawPicture(const char* magic, int width, int height, int channels) {
    std::string bytes = std::string(magic) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int i = 0; i < width * height * channels; ++i) bytes.push_back(static_cast<char>(i * 37 % 256));
    return bytes;
}

}  // namespace

// Each test writes its inputs into the fixture's directory, sets up a ModalDriver for the boxes it
// expects, and then starts the window's action. The driver has to exist before the click or
// trigger, because a modal box holds that call until it is answered. What the window wrote and
// logged is checked afterwards, against the command line's run or against PlainRun.
class FormatsTest : public WindowFixture {
    Q_OBJECT

private:
    QLineEdit* Field(const char* name) const { return Find<QLineEdit>(name); }
    std::vector<tessary::Bytes> MemoLines() const { return Window()->logMemo()->lines(); }
    std::string Matrix() const { return TESSARY_EXAMPLES "/bayer8.txt"; }
    // Types a whole run into the window. The memo is cleared too, so that MemoLines afterwards
    // holds this run's lines and none of the case before.
    void Fill(const std::string& input, const std::string& output, const QString& count = "1") {
        Field("Edit1")->setText(Path(input.c_str()));
        Field("Edit2")->setText(Path(output.c_str()));
        Field("Edit3")->setText(QString::fromStdString(Matrix()));
        Field("Edit5")->setText(count);
        Window()->clearMemo();
    }
    // The output of the plain run over the input with that count.
    std::string PlainRun(const std::string& input, const char* count) const {
        // Calls the engine directly, with no window and no question asked, so the count is used
        // just as given. Every call writes the same expected.ppm, which is why the bytes are
        // returned and not the path.
        NoLog log;
        const std::string output = dir->Path("expected.ppm");
        tessary::RunTransformation(dir->Path(input.c_str()), output, Matrix(), count, log);
        return ReadBytes(output);
    }

private slots:
    // The window's output and log are tessary-cli's for the same files: one path
    // for both. The output's format is the one its name says.
    void everyFormatReadTakesThePictureRunOfTheCommandLine() {
        const QImage photo = Photo();
        QVERIFY(photo.save(Path("photo.jpg"), "JPEG", 90));
        QVERIFY(photo.convertToFormat(QImage::Format_ARGB32).save(Path("photo.png"), "PNG"));
        WriteBytes(dir->Path("raw.ppm"), RawPicture("P6", 13, 7, 3));
        WriteBytes(dir->Path("grey.pgm"), RawPicture("P5", 13, 7, 1));
        // The PGM header "P5\n13 7\n255\n" is 3 + 5 + 4 = 12 bytes, so substr(12) leaves the 91
        // samples to follow the PAM header. Another size or maxval in the RawPicture call would
        // need another offset.
        WriteBytes(dir->Path("grey.pam"),
                   "P7\nWIDTH 13\nHEIGHT 7\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n" +
                       RawPicture("P5", 13, 7, 1).substr(12));
        WriteBytes(dir->Path("plain.ppm"), "P3\n# c\n3 2\n255\n10 10 10 200 200 200 90 90 90 0 0 0 255 255 255 128 128 128\n");
        struct Case {
            const char* input;
            const char* output;
            const char* magic;  // the written picture's first bytes
        };
        // The output names cover both plain and binary formats, and "out.PNG" shows that the
        // ending counts in capitals too. out.ppm is written by two cases, so each case has to read
        // its output before the next one runs.
        const Case cases[] = {{"photo.jpg", "out.ppm", "P3\r\n"}, {"photo.png", "out.png", "\x89PNG"},
                              {"raw.ppm", "out.pbm", "P4\n"},     {"grey.pgm", "out.pgm", "P5\n"},
                              {"grey.pam", "out.ppm", "P3\r\n"},  {"plain.ppm", "out.PNG", "\x89PNG"}};
        for (const Case& c : cases) {
            Fill(c.input, c.output);
            ModalDriver driver({});
            Find<QPushButton>("StartBtn")->click();
            // None of these inputs may raise a box. plain.ppm is the one with a plain header, and
            // its single comment line fits the count "1" that Fill types by default.
            QCOMPARE(driver.Answered(), 0);
            const std::string written = ReadBytes(dir->Path(c.output));
            QVERIFY2(written.starts_with(c.magic), c.input);

            // The prefix goes in front so that the ending stays, as the ending decides the format
            // written.
            const std::string cliOutput = dir->Path((std::string("cli-") + c.output).c_str());
            // No count is passed here while the window has "1" typed, so the outputs agree only if
            // the command line's default comes to the same.
            const auto cli = tessary::testing::RunProgram(
                tessary::testing::ProgramCommand(TESSARY_CLI, {dir->Path(c.input), cliOutput, Matrix()}),
                tessary::testing::kNullDevice, *dir);
            QCOMPARE(cli.status, 0);
            QVERIFY2(written == ReadBytes(cliOutput), c.input);
            std::string windowLog;
            for (std::size_t i = 0; i < MemoLines().size(); ++i) {
                // The third line names the output picture, and the two runs write to different
                // paths. It is replaced by the line for the command line's path so that the rest
                // can be compared as one text.
                windowLog += (i == 2 ? "Now picture: " + cliOutput : MemoLines()[i]) + "\n";
            }
            QCOMPARE(windowLog, cli.out);
            QVERIFY(windowLog.find("Transformation successful !\n \n") != std::string::npos);
        }
    }

    // A header the plain run would misread is named in a Confirm box before any
    // file is opened; the run is then the plain run for the count chosen.
    void aHeaderTheRunWouldMisreadIsAskedAbout() {
        // Four grey pixels, 10, 200, 90 and 30, with the header's size and maxval lines. The files
        // built on it differ only in their comment lines: none, two or one.
        const std::string grey = "4 1\n255\n10 10 10 200 200 200 90 90 90 30 30 30\n";
        WriteBytes(dir->Path("nocomment.ppm"), "P3\n" + grey);  // as ImageMagick and netpbm write it
        WriteBytes(dir->Path("two.ppm"), "P3\n# a\n# b\n" + grey);
        WriteBytes(dir->Path("colour.ppm"), "P3\n# c\n2 1\n255\n10 0 0 200 9 9\n");
        WriteBytes(dir->Path("fifteen.ppm"), "P3\n# c\n2 1\n15\n1 1 1 14 14 14\n");
        WriteBytes(dir->Path("oneline.ppm"), "P3 2 1 255\n1 1 1 14 14 14\n");
        WriteBytes(dir->Path("fits.ppm"), "P3\n# c\n" + grey);
        struct Case {
            const char* input;
            const char* count;
            QStringList found;   // what the box says, in part; empty for no box
            const char* fitting;  // the fitting count's button, or none
            const char* answer;   // the button pressed
            const char* ranWith;  // the count of the run, or none for no run
        };
        const Case cases[] = {
            {"nocomment.ppm", "1", {"Line 2 is copied as a comment line but does not start with '#'", "has 0 comment lines"},
             "Run with Comment 0", "Run with Comment 0", "0"},
            {"nocomment.ppm", "1", {"Line 2 is copied"}, "Run with Comment 0", "Run as typed", "1"},
            {"nocomment.ppm", "1", {"Line 2 is copied"}, "Run with Comment 0", "Cancel", nullptr},
            {"two.ppm", "1", {"Line 3 starts with '#' but is not copied", "has 2 comment lines"}, "Run with Comment 2",
             "Run with Comment 2", "2"},
            {"colour.ppm", "1", {"in colour: only the first (red) sample"}, nullptr, "Run as typed", "1"},
            {"fifteen.ppm", "1", {"The maxval is '15', not 255"}, nullptr, "Run as typed", "1"},
            {"oneline.ppm", "0", {"The first line is 'P3 2 1 255', not P3 on a line of its own"}, nullptr, "Cancel",
             nullptr},
            {"fits.ppm", "1", {}, nullptr, nullptr, "1"},
            // A count that is no number is the run's to refuse.
            {"nocomment.ppm", "x", {}, nullptr, nullptr, nullptr},
        };
        for (const Case& c : cases) {
            const QString trace = QString("%1 %2 %3").arg(c.input, c.count, c.answer ? c.answer : "-");
            // An output left by the case before would spoil the check after Cancel: the second
            // case writes out.ppm and the third expects that there is none.
            QFile::remove(Path("out.ppm"));
            Fill(c.input, "out.ppm", c.count);
            QString text, title;
            QStringList buttons;
            QString error;
            std::vector<ModalDriver::Action> actions;
            if (!c.found.isEmpty()) {
                // The box is only recorded here, before the button is pressed, since the press
                // closes it. The comparisons come after the click, because a failing QCOMPARE
                // inside the lambda would leave the lambda and not the test.
                actions.push_back([&](QWidget* modal) {
                    auto* box = qobject_cast<QMessageBox*>(modal);
                    if (box == nullptr) return;
                    text = box->text();
                    title = box->windowTitle();
                    for (QAbstractButton* button : box->buttons()) buttons << button->text();
                    ClickButton(c.answer)(modal);
                });
            }
            // Only the count "x" comes here: no question about the header, but a message that
            // refuses the count.
            if (c.ranWith == nullptr && c.found.isEmpty()) actions.push_back(ReadMessage(error));
            ModalDriver driver(actions);
            Find<QPushButton>("StartBtn")->click();
            // One box is expected for a question or a refusal, and none for fits.ppm, whose action
            // list is empty.
            QVERIFY2(driver.Answered() == static_cast<int>(actions.size()), qPrintable(trace));
            if (!c.found.isEmpty()) {
                QCOMPARE(title, QString("Confirm"));
                QVERIFY2(text.contains(Path(c.input)), qPrintable(text));
                for (const QString& part : c.found) QVERIFY2(text.contains(part), qPrintable(trace + ": " + text));
                QCOMPARE(buttons.contains(c.fitting ? c.fitting : "Run with Comment"), c.fitting != nullptr);
                QVERIFY(buttons.contains("Run as typed") && buttons.contains("Cancel"));
            }
            if (c.ranWith == nullptr) {
                if (!c.found.isEmpty()) {
                    // Cancelled: nothing opened, nothing logged.
                    QVERIFY2(!QFile::exists(Path("out.ppm")), qPrintable(trace));
                    QVERIFY(MemoLines().empty());
                } else {
                    QCOMPARE(error, QString("'x' is not a valid integer value."));
                }
                continue;
            }
            // The expected picture comes from the count chosen in the box, not the one typed:
            // two.ppm is typed with 1, answered with "Run with Comment 2" and compared with a
            // plain run for 2.
            QVERIFY2(ReadBytes(dir->Path("out.ppm")) == PlainRun(c.input, c.ranWith), qPrintable(trace));
            // A count chosen in the box is left in the field, so "1" becomes "0" after "Run with
            // Comment 0"; "Run as typed" leaves it alone.
            QCOMPARE(Field("Edit5")->text(), QString(c.ranWith));
            QCOMPARE(MemoLines().back(), tessary::Bytes(" "));
        }
    }

    // What no run can take is refused before any file is opened.
    void anInputNoRunCanTakeIsRefusedBeforeAnyFile() {
        WriteBytes(dir->Path("notes.txt"), "not a picture\n");
        Fill("notes.txt", "out.png");
        QString error;
        ModalDriver driver({ReadMessage(error)});
        Find<QPushButton>("StartBtn")->click();
        QVERIFY2(error.startsWith(Path("notes.txt") + ": this is no picture in a format Tessary reads"),
                 qPrintable(error));
        QVERIFY(!QFile::exists(Path("out.png")));
        QVERIFY(MemoLines().empty());

        // A picture the decoder refuses is named.
        WriteBytes(dir->Path("cut.png"), std::string("\x89PNG\r\n\x1a\n", 8) + "short");
        // The file has the full eight-byte PNG signature and then no valid chunk, so it passes for
        // a PNG by its first bytes and fails only in decoding.
        Fill("cut.png", "out.ppm");
        ModalDriver again({ReadMessage(error)});
        Find<QPushButton>("StartBtn")->click();
        // Had no second box come, error would still hold the message about notes.txt and this
        // would fail. Only the path is compared, as the rest is the decoder's wording.
        QVERIFY2(error.startsWith(Path("cut.png") + ": "), qPrintable(error));
        QVERIFY(!QFile::exists(Path("out.ppm")));
    }

    // The picture dialogs' fourth filter lists every format read, in any case.
    void thePicturesFilterListsEveryFormatRead() {
        // The filter goes by name, so one byte of content is enough. h.txt and i.gif are there to
        // be left out.
        for (const char* name : {"a.ppm", "b.PGM", "c.pbm", "d.pam", "e.png", "f.JPG", "g.jpeg", "h.txt", "i.gif"}) {
            WriteBytes(dir->Path(name), "x");
        }
        QStringList listed;
        ModalDriver driver({[&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            dialog->setDirectory(QString::fromStdString(dir->Root().string()));
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            types->setCurrentIndex(3);
            QTest::qWait(0);
            // Changing the combo's index from code does not send its activated signal, so the
            // filter is also selected through the dialog, which applies it to the list. Index 3 is
            // the fourth filter.
            dialog->selectNameFilter(dialog->nameFilters().value(3));
            auto* model = dialog->findChild<QFileSystemModel*>();
            const QModelIndex root = model->index(QString::fromStdString(dir->Root().string()));
            // QFileSystemModel reads a directory in the background, so the rows arrive some time
            // after setDirectory. The short wait that follows lets the remaining rows and the
            // filter settle.
            QVERIFY(QTest::qWaitFor([&] { return model->rowCount(root) > 0; }, 3000));
            QTest::qWait(50);
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QModelIndex index = model->index(row, 0, root);
                // The model can either hide the names a filter rejects or show them disabled.
                // Skipping disabled rows gives the same list both ways.
                if (!model->flags(index).testFlag(Qt::ItemIsEnabled)) continue;
                listed << index.data().toString();
            }
            // Closes the dialog with no file chosen, which lets trigger() return.
            dialog->reject();
        }});
        Find<QAction>("FileOpenItem")->trigger();
        // The first letters all differ, so sorting gives one fixed order whatever order the model
        // used and whatever the case of the endings.
        listed.sort();
        QCOMPARE(listed, QStringList({"a.ppm", "b.PGM", "c.pbm", "d.pam", "e.png", "f.JPG", "g.jpeg"}));
    }
};

int main(int argc, char** argv) {
    // Must come before the test object, since no widget may be made without a QApplication.
    QApplication application(argc, argv);
    FormatsTest test;
    // Runs the private slots as tests and returns the number of failures, so the exit status is
    // zero only when all pass.
    return QTest::qExec(&test, argc, argv);
}
#include "formats_test.moc"
