// The file and memo commands, and a run from the window.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <QWindow>
#include <QHeaderView>

#include <atomic>
#include <chrono>
#include <memory>
#include <csignal>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/bundled_matrices.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/ui/window_fixture.h"
#include "ui/LogoMain.h"
#include "ui/LogMemo.h"
#include "ui/Quitting.h"
#include "ui/RunInProgress.h"
#include "ui/StartUp.h"

using tessary::testing::ReadBytes;
using tessary::testing::WriteBytes;

namespace {

// The folder the test points XDG_CONFIG_HOME at: empty when the test starts.
QString& ConfigurationFolder() {
    static QString folder;
    return folder;
}

// Where Qt keeps its file dialog's state for the user: a file of the configuration
// folder, or the user's registry on Windows. Read and written here directly, as
// the program must not.
std::unique_ptr<QSettings> UsersQtSettings() {
#ifdef _WIN32
    return std::make_unique<QSettings>(R"(HKEY_CURRENT_USER\Software\QtProject\OrganizationDefaults)",
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(ConfigurationFolder() + "/QtProject.conf", QSettings::IniFormat);
#endif
}

QVariantMap AllOf(QSettings& settings) {
    QVariantMap all;
    for (const QString& key : settings.allKeys()) all.insert(key, settings.value(key));
    return all;
}

// Counts the paint events of the widgets it is installed on.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

class CommandsTest : public WindowFixture {
    Q_OBJECT

private:
    QLineEdit* Field(const char* name) const { return Find<QLineEdit>(name); }
    void Trigger(const char* item) { Find<QAction>(item)->trigger(); }
    // A path of the scratch folder as Qt's dialogs have it ('/' on every system),
    // and as the window shows one chosen there (the system's separators).
    QString InDialog(const char* name) const { return QDir::fromNativeSeparators(Path(name)); }
    QString Chosen(const char* name) const { return QDir::toNativeSeparators(Path(name)); }
    std::vector<tessary::Bytes> MemoLines() const { return Window()->logMemo()->lines(); }
    // Writes a small picture and matrix and fills the three fields with them.
    void FillFields(const std::string& title = "Two") {
        WriteBytes(dir->Path("in.ppm"), "P3\r\n# c\r\n3 1\r\n255\r\n10 10 10 200 200 200 90 90 90\r\n");
        WriteBytes(dir->Path("m.txt"), title + "\r\n2 1\r\n0 1\r\n");
        Field("Edit1")->setText(Path("in.ppm"));
        Field("Edit2")->setText(Path("out.ppm"));
        Field("Edit3")->setText(Path("m.txt"));
    }
    std::vector<tessary::Bytes> ExpectedLog(const std::string& title = "Two") const {
        return {"",
                "Now transformation:",
                "Origin picture: " + dir->Path("in.ppm"),
                "Now picture: " + dir->Path("out.ppm"),
                "Matrix file: " + dir->Path("m.txt"),
                title,
                "2 1",
                " 0 1",
                "Multiply matrix:",
                " 0 85",
                "Transformation successful !",
                " "};
    }

#ifdef _WIN32
    // Windows has no FIFO that a path names: a named pipe that this test serves
    // stalls the run the same way.
    struct StalledRun {
        std::unique_ptr<tessary::testing::StalledPipe> pipe;
        void Finish() {
            if (pipe != nullptr) pipe->Finish("200 0 0 90 0 0\r\n");
        }
    };
    void StallRun(StalledRun& run) {
        FillFields();
        run.pipe = std::make_unique<tessary::testing::StalledPipe>("P3\r\n# c\r\n3 1\r\n255\r\n10 0 0 ");
        Field("Edit1")->setText(QString::fromStdString(run.pipe->Path()));
    }
#else
    // A run whose picture comes from a FIFO that this test holds open: it stalls
    // half way through the picture until Finish writes the rest.
    struct StalledRun {
        int writer = -1;
        ~StalledRun() { Finish(); }
        void Finish() {
            if (writer < 0) return;
            const char rest[] = "200 0 0 90 0 0\r\n";
            (void)!::write(writer, rest, sizeof rest - 1);
            ::close(writer);
            writer = -1;
        }
    };
    void StallRun(StalledRun& run) {
        FillFields();
        const std::string fifo = dir->Path("in.fifo");
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        // Open for both, so that neither this open nor the run's waits.
        run.writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        QVERIFY(run.writer >= 0);
        const char half[] = "P3\r\n# c\r\n3 1\r\n255\r\n10 0 0 ";
        QCOMPARE(::write(run.writer, half, sizeof half - 1), ssize_t(sizeof half - 1));
        Field("Edit1")->setText(Path("in.fifo"));
    }
#endif
    // Each way of closing the window, as the user takes it.
    void RequestClose(const QString& way) {
        if (way == "close box") {
            Window()->windowHandle()->close();  // what the window system delivers
        } else if (way == "Exit button") {
            QTest::mouseClick(Find("ExitBtn"), Qt::LeftButton);
        } else if (way == "Alt+X") {
            QTest::keyClick(Find("Edit5"), Qt::Key_X, Qt::AltModifier);
        } else if (way == "File > Exit") {
            QTest::keyClick(Find("Edit5"), Qt::Key_F, Qt::AltModifier);
            auto* file = Find<QMenu>("FileMenu");
            QVERIFY(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == file; }));
            QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(Find<QAction>("FileExitItem")).center());
        }
    }

private slots:
    void startWithAllFieldsFilledRunsAtOnce() {
        FillFields();
        ModalDriver driver({});
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(driver.Answered(), 0);
        QCOMPARE(MemoLines(), ExpectedLog());
        QCOMPARE(Window()->logMemo()->toPlainText().split('\n').size(), 12);
        QCOMPARE(ReadBytes(dir->Path("out.ppm")),
                 std::string("P3\r\n# c\r\n# TESSARY !!! - Two \r\n3 1 \r\n255\r\n255 255 255 255 255 255 255 255 255 "));
    }

    void startWithEmptyFieldsAsksForEachInOrderAndRunsAnyway() {
        QString error;
        ModalDriver driver({CancelDialog(), CancelDialog(), CancelDialog(), ReadMessage(error)});
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(driver.Seen(), (QStringList{"OpenDialog", "SaveDialog", "OpenDialog1", "ErrorBox"}));
        QCOMPARE(error, QString("I/O error 105."));
        QVERIFY(Field("Edit1")->text().isEmpty());
        // Only the empty fields are asked for; chosen paths stay.
        FillFields();
        Field("Edit2")->clear();
        ModalDriver second({ChooseFile(Path("out.ppm"))});
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(second.Seen(), QStringList{"SaveDialog"});
        QCOMPARE(Field("Edit2")->text(), Path("out.ppm"));
        QCOMPARE(MemoLines().back(), tessary::Bytes(" "));
    }

    void overwriteIsAskedOnceWhenChoosing() {
        FillFields();
        WriteBytes(dir->Path("old.ppm"), "old");
        Field("Edit2")->clear();
        QString question, title, error;
        QStringList buttons;
        QMessageBox::Icon icon{};
        bool yesIsDefault = false, cancelOnEscape = false, owned = false;
        ModalDriver driver({ChooseFile(Path("old.ppm")), [&](QWidget* modal) {
                                auto* box = qobject_cast<QMessageBox*>(modal);
                                owned = box->windowHandle()->transientParent() == Window()->windowHandle();
                                question = box->text();
                                title = box->windowTitle();
                                icon = box->icon();
                                for (auto* button : box->buttons()) buttons << button->text();
                                yesIsDefault = box->defaultButton() && box->defaultButton()->text() == "&Yes";
                                cancelOnEscape = box->escapeButton() && box->escapeButton()->text() == "Cancel";
                                ClickButton("&No")(modal);
                            },
                            ReadMessage(error)});
        // No: the field stays empty, and Start runs with the empty output path.
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(error, QString("I/O error 105."));
        QCOMPARE(question, "OK to overwrite " + Path("old.ppm"));
        QCOMPARE(title, QString("Confirm"));
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(buttons.size(), 3);
        QVERIFY(buttons.contains("&Yes") && buttons.contains("&No") && buttons.contains("Cancel"));
        QVERIFY(yesIsDefault);
        QVERIFY(cancelOnEscape);
        QVERIFY2(owned, "a window manager could minimise the box alone");
        QVERIFY(Field("Edit2")->text().isEmpty());
        QCOMPARE(ReadBytes(dir->Path("old.ppm")), std::string("old"));

        // Yes fills the field; the next Start writes over the file without asking.
        ModalDriver yes({ChooseFile(Path("old.ppm")), ClickButton("&Yes")});
        Find<QAction>("FileSaveAsItem")->trigger();
        QCOMPARE(Field("Edit2")->text(), Path("old.ppm"));
        ModalDriver none({});
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(none.Answered(), 0);
        QVERIFY(ReadBytes(dir->Path("old.ppm")).starts_with("P3\r\n"));
    }

    void dialogsAddTheirDefaultExtensionAndRememberTheirPath() {
        struct Case {
            const char* trigger;
            const char* dialog;
            const char* field;
            const char* chosen;
        };
        const Case cases[] = {{"FileOpenItem", "OpenDialog", "Edit1", "picture.ppm"},
                              {"FileSaveItem", "SaveDialog", "Edit2", "picture.ppm"},
                              {"OpenTreshold1", "OpenDialog1", "Edit3", "picture"}};
        for (const auto& c : cases) {
            ModalDriver driver({ChooseFile(Path("picture"))});
            Trigger(c.trigger);
            QCOMPARE(driver.Seen(), QStringList{c.dialog});
            QCOMPARE(Field(c.field)->text(), Path(c.chosen));
        }
        // Each dialog offers its own last path again, and cancelling keeps the field.
        for (const auto& c : cases) {
            QString offered;
            ModalDriver driver({[&](QWidget* modal) {
                offered = qobject_cast<QFileDialog*>(modal)->selectedFiles().value(0);
                CancelDialog()(modal);
            }});
            Trigger(c.trigger);
            QCOMPARE(offered, InDialog(c.chosen));
            QCOMPARE(Field(c.field)->text(), Path(c.chosen));
        }
        ModalDriver memo({ChooseFile(Path("memo"))});
        Trigger("SaveMemo1");
        QCOMPARE(ReadBytes(dir->Path("memo.txt")), std::string("\r\n"));
    }

    // A name longer than the file system holds: Qt greys out the button, and the
    // name box says why.
    void aTooLongNameSaysWhy() {
        QString longWhy, shortWhy;
        bool acceptable = true;
        ModalDriver driver({[&](QWidget* modal) {
            auto* name = modal->findChild<QLineEdit*>("fileNameEdit");
            name->setText(QString(256, QChar(u'x')));
            longWhy = name->toolTip();
            acceptable = modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->isEnabled();
            name->setText(QString(255, QChar(u'x')));
            shortWhy = name->toolTip();
            CancelDialog()(modal);
        }});
        Trigger("SaveMemo1");
        QVERIFY(!acceptable);
        QCOMPARE(longWhy, QString("A file name can hold at most 255 bytes."));
        QCOMPARE(shortWhy, QString());
    }

    // A path in a folder that does not exist comes back as it was, not relative.
    void aPathInAMissingFolderIsOfferedAsItWas() {
        const QString missing = Path("gone/deeper/x.txt");
        ModalDriver driver({ChooseFile(missing)});
        Trigger("OpenTreshold1");
        QCOMPARE(Field("Edit3")->text(), Chosen("gone/deeper/x.txt"));
        QString offered;
        ModalDriver again({[&](QWidget* modal) {
            offered = qobject_cast<QFileDialog*>(modal)->selectedFiles().value(0);
            ChooseFile(modal->findChild<QLineEdit*>("fileNameEdit")->text())(modal);
        }});
        Trigger("OpenTreshold1");
        QCOMPARE(offered, InDialog("gone/deeper/x.txt"));
        QCOMPARE(Field("Edit3")->text(), Chosen("gone/deeper/x.txt"));
    }

    // A picture given on the command line: every dialog opens in its folder, but
    // the matrix dialog, which opens among the bundled matrices.
    void theDialogsOpenInTheFolderOfAGivenPicture() {
        QVERIFY(QDir().mkpath(Path("sub")));
        Window()->openWith(Path("sub/pic.ppm"));
        QCOMPARE(Field("Edit1")->text(), Chosen("sub/pic.ppm"));
        const QString matrices = QString::fromUtf8(tessary::BundledMatrixFolder());
        QVERIFY(QFileInfo::exists(matrices + "/bayer8.txt"));
        for (const char* item : {"FileOpenItem", "FileSaveItem", "OpenTreshold1", "SaveMemo1"}) {
            QString folder;
            ModalDriver driver({[&](QWidget* modal) {
                folder = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
                CancelDialog()(modal);
            }});
            Trigger(item);
            QCOMPARE(folder, std::string_view(item) == "OpenTreshold1" ? QDir(matrices).absolutePath() : InDialog("sub"));
        }
    }

    // The command line make run gives: the three fields filled, relative names made
    // whole, and one Start runs with no dialog. A matrix that is no file of the
    // working folder stays as typed, for the run to find among the bundled ones.
    void theCommandLineFillsTheFieldsForOneStart_data() {
        QTest::addColumn<QString>("matrix");
        QTest::addColumn<bool>("isFileHere");
        QTest::newRow("a file here") << "m.txt" << true;
        QTest::newRow("a bundled name") << "bayer8" << false;
    }
    void theCommandLineFillsTheFieldsForOneStart() {
        QFETCH(QString, matrix);
        QFETCH(bool, isFileHere);
        const QString shown = isFileHere ? Chosen("m.txt") : matrix;
        const QString examples = TESSARY_EXAMPLES;
        WriteBytes(dir->Path("m.txt"), "Bayer 8x8\r\n2 1\r\n1 2\r\n");
        const QString working = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir->Path(""))));
        QCommandLineParser arguments;
        DescribeArguments(arguments);
        const bool parsed =
            arguments.parse({"tessary", "--output", "out.ppm", "--matrix=" + matrix, examples + "/sample.ppm"});
        FillFromCommandLine(arguments, *Window());
        QVERIFY(QDir::setCurrent(working));
        QVERIFY2(parsed, qPrintable(arguments.errorText()));
        QCOMPARE(Field("Edit1")->text(), QDir::toNativeSeparators(QFileInfo(examples + "/sample.ppm").absoluteFilePath()));
        QCOMPARE(Field("Edit2")->text(), Chosen("out.ppm"));
        QCOMPARE(Field("Edit3")->text(), shown);
        ModalDriver driver({});
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir->Path(""))));
        Find<QPushButton>("StartBtn")->click();
        QVERIFY(QDir::setCurrent(working));
        QCOMPARE(driver.Answered(), 0);
        QCOMPARE(MemoLines().back(), tessary::Bytes(" "));
        QCOMPARE(MemoLines()[MemoLines().size() - 2], tessary::Bytes("Transformation successful !"));
        QVERIFY(ReadBytes(dir->Path("out.ppm")).rfind("P3\r\n# Tessary sample", 0) == 0);
    }

    // Looking among the bundled matrices and cancelling moves no other dialog there.
    void aMatrixDialogOnlyLookedAtMovesNoOtherDialog() {
        const auto folderOf = [&](const char* item) {
            QString folder;
            ModalDriver driver({[&](QWidget* modal) {
                folder = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
                CancelDialog()(modal);
            }});
            Trigger(item);
            return folder;
        };
        // A picture chosen here: the dialogs that have none of their own follow it.
        {
            ModalDriver driver({ChooseFile(Path("here.ppm"))});
            Trigger("FileOpenItem");
        }
        QCOMPARE(folderOf("OpenTreshold1"), QDir(QString::fromUtf8(tessary::BundledMatrixFolder())).absolutePath());
        QCOMPARE(folderOf("FileSaveItem"), QFileInfo(Path("here.ppm")).absolutePath());
        QCOMPARE(folderOf("SaveMemo1"), QFileInfo(Path("here.ppm")).absolutePath());
    }

    // A bundled matrix by its name, with or without .txt, and one named by its
    // making run as their file does; a file of that name in the working folder
    // comes first.
    void aBundledMatrixRunsByItsName() {
        const QString examples = TESSARY_EXAMPLES;
        Field("Edit1")->setText(examples + "/sample.ppm");
        Field("Edit2")->setText(Path("by-path.ppm"));
        Field("Edit3")->setText(examples + "/bayer8.txt");
        Find<QPushButton>("StartBtn")->click();
        const QString working = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir->Path(""))));
        for (const char* name : {"bayer8", "bayer8.txt", "bayer:8"}) {
            Field("Edit2")->setText(Path("by-name.ppm"));
            Field("Edit3")->setText(name);
            Find<QPushButton>("StartBtn")->click();
            QCOMPARE(ReadBytes(dir->Path("by-name.ppm")), ReadBytes(dir->Path("by-path.ppm")));
        }
        WriteBytes(dir->Path("bayer8"), "Two\r\n2 1\r\n1 2\r\n");
        Field("Edit3")->setText("bayer8");
        Find<QPushButton>("StartBtn")->click();
        QVERIFY(ReadBytes(dir->Path("by-name.ppm")).find("# TESSARY !!! - Two") != std::string::npos);
        QVERIFY(QDir::setCurrent(working));
    }

    void aRefusedPathIsOfferedAgain() {
        WriteBytes(dir->Path("taken.ppm"), "x");
        ModalDriver driver({ChooseFile(Path("taken.ppm")), ClickButton("Cancel")});
        Trigger("FileSaveAsItem");
        QVERIFY(Field("Edit2")->text().isEmpty());
        QString offered;
        ModalDriver again({[&](QWidget* modal) {
            offered = qobject_cast<QFileDialog*>(modal)->selectedFiles().value(0);
            CancelDialog()(modal);
        }});
        Trigger("FileSaveItem");
        QCOMPARE(offered, InDialog("taken.ppm"));
    }

    void dialogsShowThePlainCaptionsAndFilterByTheirPatterns() {
        for (const char* name : {"big.txt", "big.ppm"}) WriteBytes(dir->Path(name), std::string(263000, 'x'));
        const QStringList picture{"All Files (*.*)", "Portable Pix Map (ppm)", "Text file (txt)",
                                  "Pictures (ppm, pgm, pbm, pnm, pam, png, jpg, jpeg)"};
        const QStringList text{"All Files (*.*)", "Text file (txt)"};
        struct Case {
            const char* trigger;
            QStringList captions;
            int selected;
        };
        const Case cases[] = {{"FileOpenItem", picture, 1},
                              {"FileSaveItem", picture, 1},
                              {"OpenTreshold1", picture, 2},
                              {"SaveMemo1", text, 1}};
        for (const auto& c : cases) {
            QStringList captions;
            int selected = -1;
            QSize size;
            bool anyFile = false, asksNoOverwrite = false, sizeFits = false;
            ModalDriver driver({[&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                dialog->setDirectory(QString::fromStdString(dir->Root().string()));
                // The size column shows a size in full.
                auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
                const QString listed = Path(types->currentText().contains("ppm") ? "big.ppm" : "big.txt");
                auto* model = dialog->findChild<QFileSystemModel*>();
                auto* details = dialog->findChild<QTreeView*>("treeView");
                sizeFits = QTest::qWaitFor([&] {
                    const QString sizeText = model->index(listed, 1).data().toString();
                    return !sizeText.isEmpty() &&
                           details->header()->sectionSize(1) > details->fontMetrics().horizontalAdvance(sizeText);
                }, 3000);
                for (int i = 0; i < types->count(); ++i) captions << types->itemText(i);
                selected = types->currentIndex();
                size = dialog->size();
                anyFile = dialog->fileMode() == QFileDialog::AnyFile;
                asksNoOverwrite = dialog->testOption(QFileDialog::DontConfirmOverwrite);
                dialog->reject();
            }});
            Trigger(c.trigger);
            QCOMPARE(captions, c.captions);
            QCOMPARE(selected, c.selected);
            QVERIFY(anyFile && asksNoOverwrite);
            // Wide enough for the detail columns (the offscreen screen is 800 wide).
            QVERIFY2(size.width() >= 780, qPrintable(QString::number(size.width())));
            QVERIFY(sizeFits);
        }
    }

    // "All Files (*.*)" lists files without a dot and leaves a typed name as it is.
    void allFilesShowsEveryFileAndKeepsTheTypedName() {
        WriteBytes(dir->Path("README"), "no dot");
        struct Case {
            const char* trigger;
            const char* typed;
        };
        for (const Case& c : {Case{"SaveMemo1", "memo1.txt"}, Case{"FileSaveItem", "picture.ppm"},
                              Case{"OpenTreshold1", "README"}}) {
            QString nameAfterSwitch;
            bool listsReadme = false;
            ModalDriver driver({[&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                dialog->setDirectory(QString::fromStdString(dir->Root().string()));
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                name->setText(c.typed);
                auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
                types->setFocus();
                QTest::keyClick(types, Qt::Key_Home);  // as a user picks the first entry
                nameAfterSwitch = name->text();
                auto* model = dialog->findChild<QFileSystemModel*>();
                listsReadme = QTest::qWaitFor([&] { return model->index(Path("README")).isValid(); }, 3000);
                QMetaObject::invokeMethod(dialog, "accept");
            }});
            Trigger(c.trigger);
            QCOMPARE(nameAfterSwitch, QString(c.typed));
            QVERIFY2(listsReadme, c.trigger);
        }
        QCOMPARE(ReadBytes(dir->Path("memo1.txt")), std::string("\r\n"));
        QVERIFY(!QFile::exists(Path("memo1.*")));
        QCOMPARE(Field("Edit2")->text(), Path("picture.ppm"));
        QCOMPARE(Field("Edit3")->text(), Path("README"));
        // The filter chosen is offered again next time.
        QString offered;
        ModalDriver again({[&](QWidget* modal) {
            offered = modal->findChild<QComboBox*>("fileTypeCombo")->currentText();
            CancelDialog()(modal);
        }});
        Trigger("SaveMemo1");
        QCOMPARE(offered, QString("All Files (*.*)"));
    }

    // The list is drawn from names and kinds alone: a file's contents are never
    // read for its icon or type, so no special file can block the dialog.
    void theDialogsReadNoFileToDrawTheirList() {
        WriteBytes(dir->Path("picture"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        for (const char* item : {"FileOpenItem", "FileSaveItem", "OpenTreshold1", "SaveMemo1"}) {
            QString type;
            ModalDriver driver({[&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                dialog->setDirectory(QString::fromStdString(dir->Root().string()));
                dialog->findChild<QComboBox*>("fileTypeCombo")->setCurrentIndex(0);
                dialog->setNameFilter("All (*)");
                auto* model = dialog->findChild<QFileSystemModel*>();
                (void)QTest::qWaitFor([&] { return !model->index(Path("picture"), 2).data().toString().isEmpty(); },
                                      3000);
                type = model->index(Path("picture"), 2).data().toString();
                dialog->reject();
            }});
            Trigger(item);
            QCOMPARE(type, QString("File"));
        }
    }

    // Each dialog offers again the filter last chosen in an accepted opening, and
    // a cancelled opening changes nothing: every entry of every dialog.
    void eachDialogOffersItsLastChosenFilterAgain_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("first");
        QTest::newRow("OpenDialog") << "FileOpenItem" << 3 << 1;
        QTest::newRow("SaveDialog") << "FileSaveItem" << 3 << 1;
        QTest::newRow("OpenDialog1") << "OpenTreshold1" << 3 << 2;
        QTest::newRow("SaveDialog2") << "SaveMemo1" << 2 << 1;
    }
    void eachDialogOffersItsLastChosenFilterAgain() {
        QFETCH(QString, trigger);
        QFETCH(int, entries);
        QFETCH(int, first);
        const QByteArray item = trigger.toUtf8();
        // Picks an entry as a user does, from the keyboard; -1 leaves it.
        auto open = [&](int pick, bool accept, const QString& name) {
            int offered = -1;
            ModalDriver driver({[&](QWidget* modal) {
                auto* types = modal->findChild<QComboBox*>("fileTypeCombo");
                offered = types->currentIndex();
                if (pick >= 0) {
                    types->setFocus();
                    QTest::keyClick(types, Qt::Key_Home);
                    for (int i = 0; i < pick; ++i) QTest::keyClick(types, Qt::Key_Down);
                }
                if (accept) {
                    ChooseFile(name)(modal);
                } else {
                    CancelDialog()(modal);
                }
            }});
            Trigger(item.constData());
            return offered;
        };
        int expected = first;
        for (int pick = 0; pick < entries; ++pick) {
            const QString name = Path(qPrintable(QString("f%1.txt").arg(pick)));
            QCOMPARE(open(pick, true, name), expected);
            expected = pick;
            QCOMPARE(open((pick + 1) % entries, false, {}), expected);
            QCOMPARE(open(-1, false, {}), expected);
        }
    }

    // Nothing of one opening is left over for the next: no completion list on
    // screen after Enter, no typed name after a cancel.
    void anOpeningLeavesNothingBehind() {
        WriteBytes(dir->Path("bayer8.txt"), "m\r\n1 1\r\n0\r\n");
        bool listShown = false;
        ModalDriver enter({[&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            dialog->setDirectory(QString::fromStdString(dir->Root().string()));
            (void)QTest::qWaitForWindowActive(dialog);
            auto* model = dialog->findChild<QFileSystemModel*>();
            (void)QTest::qWaitFor([&] { return model->index(Path("bayer8.txt")).isValid(); }, 3000);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            name->setFocus();
            QTest::keyClicks(name, "bayer8.tx");
            listShown = QTest::qWaitFor([&] { return name->completer()->popup()->isVisible(); }, 3000);
            QTest::keyClick(name, Qt::Key_T);
            QTest::keyClick(name, Qt::Key_Return);
            if (dialog->isVisible()) dialog->reject();
        }});
        Trigger("OpenTreshold1");
        QVERIFY(listShown);
        QCOMPARE(Field("Edit3")->text(), Path("bayer8.txt"));
        QApplication::processEvents();
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QVERIFY2(!top->isVisible() || top == Window(), qPrintable(top->metaObject()->className()));
        }

        ModalDriver cancel({[](QWidget* modal) {
            modal->findChild<QLineEdit*>("fileNameEdit")->setText("zzzfoo");
            QTest::keyClick(modal, Qt::Key_Escape);
        }});
        Trigger("FileOpenItem");
        QString offered = "unset";
        ModalDriver reopen({[&](QWidget* modal) {
            offered = modal->findChild<QLineEdit*>("fileNameEdit")->text();
            CancelDialog()(modal);
        }});
        Trigger("FileOpenItem");
        QCOMPARE(offered, QString());
        QVERIFY(Field("Edit1")->text().isEmpty());
    }

    // Paths in message boxes are shown as they are, not as markup; the question stands mid-screen.
    void messageBoxesShowPathsAsPlainText() {
#ifdef _WIN32
        // No '<' in a Windows file name: an entity, which rich text would resolve.
        const char* const bold = "&lt;b&gt;bold.txt";
        const char* const italic = "&lt;i&gt;x/memo.txt";
#else
        const char* const bold = "<b>bold.txt";
        const char* const italic = "<i>x/memo.txt";
#endif
        WriteBytes(dir->Path(bold), "x");
        Qt::TextFormat questionFormat = Qt::RichText, errorFormat = Qt::RichText;
        QPoint questionCentre;
        QString question, error;
        ModalDriver driver({ChooseFile(Path(bold)),
                            [&](QWidget* modal) {
                                auto* box = qobject_cast<QMessageBox*>(modal);
                                questionFormat = box->textFormat();
                                question = box->text();
                                questionCentre = box->frameGeometry().center();
                                ClickButton("&No")(modal);
                            },
                            ChooseFile(Path(italic)), [&](QWidget* modal) {
                                auto* box = qobject_cast<QMessageBox*>(modal);
                                errorFormat = box->textFormat();
                                error = box->text();
                                box->accept();
                            }});
        Trigger("SaveMemo1");
        Trigger("SaveMemo1");
        QCOMPARE(driver.Seen(), (QStringList{"SaveDialog2", "ConfirmBox", "SaveDialog2", "ErrorBox"}));
        QCOMPARE(question, "OK to overwrite " + Path(bold));
        QCOMPARE(questionFormat, Qt::PlainText);
        // Centred on the screen, not on the main window.
        const QPoint screenCentre = Window()->screen()->availableGeometry().center();
        QVERIFY((questionCentre - screenCentre).manhattanLength() <= 4);
        QVERIFY((Window()->frameGeometry().center() - screenCentre).manhattanLength() > 4);
        QCOMPARE(error, "Cannot create file " + Chosen(italic) + ".");
        QCOMPARE(errorFormat, Qt::PlainText);
    }

    // Nothing of a session reaches the user's configuration, nor the other way: the
    // file dialog's state that Qt keeps for the user (there beforehand, as another
    // Qt program leaves it) neither sets a dialog's view nor is changed after, and
    // nothing else is added; on Windows it is the registry, where no key of the
    // program's is left either.
    void theUsersConfigurationStaysUntouched() {
#ifdef _WIN32
        QSettings software(R"(HKEY_CURRENT_USER\Software)", QSettings::NativeFormat);
        const bool hadQtProject = software.childGroups().contains("QtProject");
#endif
        const QString planted = QUrl::fromLocalFile(Path("planted")).toString();
        QVERIFY(QDir().mkpath(Path("planted")));
        const QVariantMap before = [&] {
            const auto users = UsersQtSettings();
            users->setValue("FileDialog/history", QStringList{planted});
            users->setValue("FileDialog/lastVisited", planted);
            users->setValue("FileDialog/viewMode", "List");
            users->sync();
            return AllOf(*users);
        }();
        FillFields();
        WriteBytes(dir->Path("taken.txt"), "x");
        QFileDialog::ViewMode mode = QFileDialog::List;
        ModalDriver driver({[&](QWidget* modal) {
                                auto* dialog = qobject_cast<QFileDialog*>(modal);
                                mode = dialog->viewMode();
                                ChooseFile(Path("in.ppm"))(modal);
                            },
                            ChooseFile(Path("out.ppm")), ChooseFile(Path("m.txt")), ChooseFile(Path("taken.txt")),
                            ClickButton("&Yes"), CancelDialog()});
        for (const char* item : {"FileOpenItem", "FileSaveItem", "OpenTreshold1", "SaveMemo1", "FileSaveAsItem"}) {
            Trigger(item);
        }
        QCOMPARE(driver.Answered(), 6);
        windows = {};
        QCOMPARE(mode, QFileDialog::Detail);  // Qt's own default
        const auto users = UsersQtSettings();
        QCOMPARE(AllOf(*users), before);
        users->remove("FileDialog");
#ifdef _WIN32
        QCOMPARE(software.childGroups().filter(QRegularExpression("^Tessary-")), QStringList());
        if (!hadQtProject) software.remove("QtProject");
#else
        QCOMPARE(QDir(ConfigurationFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"QtProject.conf"});
        QFile::remove(ConfigurationFolder() + "/QtProject.conf");
#endif
    }

    // The default suffix goes only to a name typed without one: one typed with
    // another suffix, known or not, is kept, whatever the filter shown.
    void theDefaultSuffixGoesOnlyToANameWithoutOne_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("none") << "FileSaveItem" << "x" << "x.ppm";
        QTest::newRow("the filter's") << "FileSaveItem" << "x.ppm" << "x.ppm";
        QTest::newRow("PNG") << "FileSaveItem" << "x.png" << "x.png";
        QTest::newRow("PGM") << "FileSaveItem" << "x.pgm" << "x.pgm";
        QTest::newRow("PBM") << "FileSaveItem" << "x.pbm" << "x.pbm";
        QTest::newRow("unknown") << "FileSaveItem" << "x.out" << "x.out";
        QTest::newRow("two") << "FileSaveItem" << "x.tar.png" << "x.tar.png";
        QTest::newRow("memo, none") << "SaveMemo1" << "notes" << "notes.txt";
        QTest::newRow("memo, another") << "SaveMemo1" << "notes.log" << "notes.log";
    }
    void theDefaultSuffixGoesOnlyToANameWithoutOne() {
        QFETCH(QString, command);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        // The window's dialogs are Qt's own on every system, whose rule this is.
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
        QString filter;
        ModalDriver driver({[&](QWidget* modal) {
            filter = qobject_cast<QFileDialog*>(modal)->selectedNameFilter();
            ChooseFile(Path(typed.toUtf8().constData()))(modal);
        }});
        Trigger(command.toUtf8().constData());
        QCOMPARE(driver.Answered(), 1);
        if (command == "FileSaveItem") {
            QCOMPARE(filter, QString("Portable Pix Map (ppm)"));
            QCOMPARE(Field("Edit2")->text(), Path(chosen.toUtf8().constData()));
        } else {
            QCOMPARE(filter, QString("Text file (txt)"));
            QCOMPARE(QDir(Path("")).entryList(QDir::Files), QStringList{chosen});
        }
    }

    void savedMemoIsItsLinesWithCrLf() {
        ModalDriver atStart({ChooseFile(Path("start.txt"))});
        Trigger("SaveMemo1");
        QCOMPARE(ReadBytes(dir->Path("start.txt")), std::string("\r\n"));

        // A title that is no UTF-8 comes back as its bytes.
        FillFields("caf\xe9");
        Find<QPushButton>("StartBtn")->click();
        ModalDriver afterRun({ChooseFile(Path("run.txt"))});
        Find<QAction>("SaveMemo1")->trigger();
        std::string expected;
        for (const auto& line : ExpectedLog("caf\xe9")) expected += line + "\r\n";
        QCOMPARE(ReadBytes(dir->Path("run.txt")), expected);
        QCOMPARE(MemoLines().size(), 12u);

        Find<QPushButton>("Clear")->click();
        QVERIFY(MemoLines().empty());
        ModalDriver afterClear({ChooseFile(Path("run.txt")), ClickButton("&Yes")});
        Trigger("SaveMemo1");
        QCOMPARE(ReadBytes(dir->Path("run.txt")), std::string());
    }

    void saveErrorsGoToTheErrorBox() {
        WriteBytes(dir->Path("locked.txt"), "keep");
#ifdef _WIN32
        tessary::testing::MakeReadOnly(dir->Path("locked.txt"));
#else
        ::chmod(dir->Path("locked.txt").c_str(), 0444);
#endif
        QString error;
        ModalDriver readOnly({ChooseFile(Path("locked.txt")), ClickButton("&Yes"), ReadMessage(error)});
        Trigger("SaveMemo1");
        QCOMPARE(readOnly.Seen(), (QStringList{"SaveDialog2", "ConfirmBox", "ErrorBox"}));
        QCOMPARE(error, "Cannot create file " + Path("locked.txt") + ".");
        QCOMPARE(ReadBytes(dir->Path("locked.txt")), std::string("keep"));

#ifndef _WIN32
        // Windows has no device that is always full.
        QFile::link("/dev/full", Path("full.dev"));
        ModalDriver full({ChooseFile(Path("full.dev")), ReadMessage(error)});
        Trigger("SaveMemo1");
        QCOMPARE(error, QString("Stream write error."));
        QCOMPARE(MemoLines().size(), 1u);
#endif
    }

    // Saving into a FIFO waits for its reader off the window's thread: the window
    // paints, takes no other input, asks on a close request, and shows the hint
    // under the pointer once the save is done.
    void savingTheMemoIntoAFifoKeepsTheWindowAnswering() {
#ifdef _WIN32
        QSKIP("Windows has no FIFO that a path names: opening a pipe never waits for its reader");
#else
        int quits = 0;
        ReplaceQuitAtOnce([&] { ++quits; });
        const std::string fifo = dir->Path("memo.fifo");
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        QTest::mouseMove(Find("SaveBtn2"), QPoint(2, 2));
        QString question;
        ModalDriver driver({ChooseFile(Path("memo.fifo")), [&](QWidget* modal) {
                                if (auto* box = qobject_cast<QMessageBox*>(modal)) question = box->text();
                                ClickButton("&No")(modal);
                            }});
        PaintCounter counter;
        Find("SpeedPanel")->installEventFilter(&counter);
        int paintsWhileWaiting = 0, reader = -1;
        QTimer::singleShot(200, this, [&] {
            Window()->resize(700, 400);
            QTimer::singleShot(200, this, [&] {
                paintsWhileWaiting = counter.paints;
                QTest::mouseClick(Find("StartBtn"), Qt::LeftButton);
                QTest::keyClick(Find("Edit5"), Qt::Key_7);
                Window()->windowHandle()->close();
                QTest::mouseMove(Find("Clear"), QPoint(2, 2));  // unseen until the save is done
                reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            });
        });
        // Should the save block this thread, a reader comes all the same, so that
        // the test fails instead of hanging.
        std::atomic<bool> done{false};
        int lateReader = -1;
        std::thread watchdog([&] {
            for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!done) lateReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        });
        Trigger("SaveMemo1");
        done = true;
        watchdog.join();
        if (lateReader >= 0) ::close(lateReader);
        QVERIFY(reader >= 0);
        ReplaceQuitAtOnce({});
        std::string written(16, '\0');
        const ssize_t got = ::read(reader, written.data(), written.size());
        ::close(reader);
        written.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        QVERIFY(paintsWhileWaiting > 0);
        QCOMPARE(driver.Seen(), (QStringList{"SaveDialog2", "QuitBox"}));
        QCOMPARE(question, QString("The memo is being saved. Quit now?"));
        QCOMPARE(quits, 0);
        QVERIFY(Window()->isVisible());
        QCOMPARE(Field("Edit5")->text(), QString("1"));
        QCOMPARE(written, std::string("\r\n"));
        QCOMPARE(Find<QStatusBar>("StatusBar")->currentMessage(), QString("Clear memo"));
#endif
    }

    // The hint after a run is that of the control the pointer went to meanwhile.
    void afterARunTheHintIsTheControlsUnderThePointer() {
        FillFields();
        auto* status = Find<QStatusBar>("StatusBar");
        QTest::mouseMove(Find("Edit1"), QPoint(2, 2));
        QCOMPARE(status->currentMessage(), QString("Place for read PPM file"));
        QMetaObject::Connection moved = connect(status, &QStatusBar::messageChanged, this, [&] {
            disconnect(moved);
            QTest::mouseMove(Find("Edit3"), QPoint(2, 2));
        });
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(MemoLines().back(), tessary::Bytes(" "));
        QCOMPARE(status->currentMessage(), QString("File for read threshold matrix"));
    }

    void anEngineErrorIsShownAndTheWindowGoesOn() {
        FillFields();
        Find<QLineEdit>("Edit5")->setText("two");
        QString error;
        ModalDriver driver({ReadMessage(error)});
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(error, QString("'two' is not a valid integer value."));
        QCOMPARE(MemoLines().size(), 6u);  // the empty line, the first five of the run
        QCOMPARE(Window()->logMemo()->toPlainText().split('\n').size(), 6);
        Find<QLineEdit>("Edit5")->setText("1");
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(MemoLines().back(), tessary::Bytes(" "));
        QCOMPARE(MemoLines().size(), 6u + 11u);
    }

    // A run that wrote its picture beeps once as it ends, by the plain run and by
    // the picture run alike; a run that failed, early or late, not at all.
    void onlyARunThatSucceedsBeeps_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<int>("beeps");
        QTest::newRow("plain run") << "out.ppm" << "1" << 1;
        QTest::newRow("picture run") << "out.png" << "1" << 1;
        QTest::newRow("plain run, no folder for the output") << "gone/out.ppm" << "1" << 0;
        QTest::newRow("picture run, no folder for the output") << "gone/out.png" << "1" << 0;
        QTest::newRow("a count that is no number") << "out.ppm" << "two" << 0;
    }
    void onlyARunThatSucceedsBeeps() {
        QFETCH(QString, output);
        QFETCH(QString, speed);
        QFETCH(int, beeps);
        int beeped = 0;
        RunInProgress::replaceBeep([&] { ++beeped; });
        FillFields();
        Field("Edit2")->setText(Path(qPrintable(output)));
        Field("Edit5")->setText(speed);
        QString error;
        ModalDriver driver({ReadMessage(error)});
        Find<QPushButton>("StartBtn")->click();
        QApplication::processEvents();
        RunInProgress::replaceBeep({});
        QCOMPARE(error.isEmpty(), beeps == 1);
        QCOMPARE(beeped, beeps);
    }

    // During a run the window paints and shows how far the run has come, but
    // clicks, keys and short cuts start nothing (close requests ask, below).
    void duringARunTheWindowPaintsShowsProgressAndTakesNoInput() {
        const QString examples = TESSARY_EXAMPLES;
        Field("Edit1")->setText(examples + "/sample.ppm");
        Field("Edit2")->setText(Path("out.ppm"));
        Field("Edit3")->setText(examples + "/bayer8.txt");
        QCursor::setPos(Window()->geometry().topLeft() - QPoint(100, 100));  // off the window
        PaintCounter counter;
        QStringList progress;
        int paintsBefore = -1;
        auto* status = Find<QStatusBar>("StatusBar");
        connect(status, &QStatusBar::messageChanged, this, [&](const QString& text) { progress << text; });
        ModalDriver driver({});  // a dialog or box opened by the dropped input would be answered here
        Find("SpeedPanel")->installEventFilter(&counter);
        bool menuOpened = false;
        QMetaObject::Connection burst = connect(status, &QStatusBar::messageChanged, this, [&] {
            disconnect(burst);
            paintsBefore = counter.paints;
            QTest::mouseClick(Find("StartBtn"), Qt::LeftButton);
            QTest::mouseClick(Find("OpenBtn"), Qt::LeftButton);
            QTest::keyClick(Find("Edit5"), Qt::Key_Return);
            QTest::keyClick(Find("Edit5"), Qt::Key_P, Qt::AltModifier);
            QTest::keyClick(Find("Edit5"), Qt::Key_H, Qt::AltModifier);
            QTest::keyClick(Find("Edit5"), Qt::Key_7);
            // The menus other than File stay shut.
            auto* bar = Find<QMenuBar>("AppMenu");
            for (const char* menu : {"ViewMenuItem", "Help1Item"}) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(Find<QAction>(menu)).center());
                menuOpened = menuOpened || QApplication::activePopupWidget() != nullptr;
            }
            Window()->resize(900, 600);
        });
        Find<QPushButton>("StartBtn")->click();
        QVERIFY(paintsBefore >= 0);
        QVERIFY(counter.paints > paintsBefore);
        QCOMPARE(driver.Answered(), 0);
        QVERIFY(!menuOpened);
        for (QWidget* top : QApplication::topLevelWidgets()) QVERIFY(top == Window() || !top->isVisible());
        QVERIFY(Window()->isVisible());
        QCOMPARE(Field("Edit5")->text(), QString("1"));
        QCOMPARE(MemoLines().size(), 1u + 2 * 8 + 9);
        QVERIFY(progress.size() > 3);
        QCOMPARE(progress.first(), QString("Reading the picture: 0%"));
        QVERIFY(progress.contains("Reading the picture: 50%"));
        QVERIFY(progress.contains("Dithering: 100%"));
        QCOMPARE(progress[progress.size() - 2], QString("Writing the picture: 100%"));
        // Then the hint again: the pointer is on nothing.
        QCOMPARE(status->currentMessage(), QString());
    }

    // A click that arrives as the run ends is dropped like the others, and the
    // memo adds the run's lines without rebuilding what it showed.
    void theEndOfARunTakesNoInputAndAddsOnlyTheNewLines() {
        FillFields();
        Find<QPushButton>("StartBtn")->click();
        QCOMPARE(MemoLines().size(), 12u);
        int removed = 0, firstChange = -1;
        const int shownBefore = Window()->logMemo()->document()->characterCount();
        connect(Window()->logMemo()->document(), &QTextDocument::contentsChange, this, [&](int from, int gone, int) {
            removed += gone;
            if (firstChange < 0) firstChange = from;
        });
        auto* status = Find<QStatusBar>("StatusBar");
        QMetaObject::Connection atEnd = connect(status, &QStatusBar::messageChanged, this, [&](const QString& text) {
            if (text != "Writing the picture: 100%") return;
            disconnect(atEnd);
            QWidget* start = Find("StartBtn");
            const QPoint centre = start->rect().center();
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QCoreApplication::postEvent(start, new QMouseEvent(type, centre, start->mapToGlobal(centre),
                                                                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            }
        });
        Find<QPushButton>("StartBtn")->click();
        QApplication::processEvents();
        QCOMPARE(MemoLines().size(), 12u + 11u);
        QCOMPARE(Window()->logMemo()->toPlainText().split('\n').size(), 23);
        QCOMPARE(removed, 0);
        QCOMPARE(firstChange, shownBefore - 1);
    }

    // A FIFO without reader as the output: the window paints while the run waits
    // for the other end, and the run goes on once a reader comes.
    void aRunWaitingForAFifoKeepsTheWindowPainting() {
#ifdef _WIN32
        QSKIP("Windows has no FIFO that a path names: opening a pipe never waits for its reader");
#else
        FillFields();
        const std::string fifo = dir->Path("out.fifo");
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        Field("Edit2")->setText(Path("out.fifo"));
        PaintCounter counter;
        Find("SpeedPanel")->installEventFilter(&counter);
        int paintsWhileWaiting = 0, reader = -1;
        std::string written;
        QTimer::singleShot(200, this, [&] {
            Window()->resize(700, 400);  // something to paint
            QTimer::singleShot(200, this, [&] {
                paintsWhileWaiting = counter.paints;
                reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            });
        });
        // Reads what the run writes, while it writes.
        QTimer drain;
        connect(&drain, &QTimer::timeout, this, [&] {
            char chunk[4096];
            ssize_t got = 0;
            while (reader >= 0 && (got = ::read(reader, chunk, sizeof chunk)) > 0) written.append(chunk, got);
        });
        drain.start(5);
        Find<QPushButton>("StartBtn")->click();
        drain.stop();
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(reader, chunk, sizeof chunk)) > 0) written.append(chunk, got);
        ::close(reader);
        QVERIFY(paintsWhileWaiting > 0);
        QCOMPARE(MemoLines().back(), tessary::Bytes(" "));
        QVERIFY2(written.starts_with("P3\r\n# c\r\n# TESSARY !!! - Two \r\n"), written.c_str());
#endif
    }

    // Every way of closing the window asks during a run, also one that stalls
    // with its input half read; the run goes on while the box is up, and the
    // answer counts also when the run has ended meanwhile.
    void aCloseDuringARunAsksWhetherToQuit_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("runEndsFirst");
        QTest::newRow("close box, Yes") << "close box" << "&Yes" << false;
        QTest::newRow("Exit button, No") << "Exit button" << "&No" << false;
        QTest::newRow("Alt+X, Cancel") << "Alt+X" << "Cancel" << false;
        QTest::newRow("File > Exit, Yes") << "File > Exit" << "&Yes" << false;
        QTest::newRow("close box, Escape") << "close box" << "Escape" << false;
        QTest::newRow("Exit button, Yes after the end") << "Exit button" << "&Yes" << true;
        QTest::newRow("Alt+X, No after the end") << "Alt+X" << "&No" << true;
    }
    void aCloseDuringARunAsksWhetherToQuit() {
        QFETCH(QString, way);
        QFETCH(QString, answer);
        QFETCH(bool, runEndsFirst);
        int quits = 0;
        ReplaceQuitAtOnce([&] { ++quits; });
        StalledRun run;
        StallRun(run);
        auto* status = Find<QStatusBar>("StatusBar");
        QString title, text, defaultButton, statusUnderBox;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool ownedByWindow = false;
        ModalDriver driver({[&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
            ownedByWindow = box->windowHandle()->transientParent() == Window()->windowHandle();
            // Stalled, the run still shows where it waits. The close was asked
            // at 0%: the report of the half read may come after the box.
            (void)QTest::qWaitFor([&] { return status->currentMessage() == "Reading the picture: 33%"; });
            statusUnderBox = status->currentMessage();
            if (runEndsFirst) {
                run.Finish();
                (void)QTest::qWaitFor([&] { return status->currentMessage() == "Writing the picture: 100%"; });
            }
            if (answer == "Escape") {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == answer) button->click();
                }
            }
        }});
        bool menuOnlyExits = true;
        QMetaObject::Connection stalled = connect(status, &QStatusBar::messageChanged, this, [&](const QString& now) {
            if (now != "Reading the picture: 0%") return;
            disconnect(stalled);
            if (way == "File > Exit") {
                // The File menu opens with Exit alone enabled.
                for (QAction* item : Find<QMenu>("FileMenu")->actions()) {
                    if (!item->isSeparator()) menuOnlyExits &= item->isEnabled() == (item->objectName() == "FileExitItem");
                }
                for (const char* menu : {"ViewMenuItem", "Help1Item"}) menuOnlyExits &= !Find<QAction>(menu)->isEnabled();
            }
            RequestClose(way);
            // Whatever the answer, nothing else gets through.
            QTest::mouseClick(Find("OpenBtn"), Qt::LeftButton);
            run.Finish();
        });
        Find<QPushButton>("StartBtn")->click();
        ReplaceQuitAtOnce({});
        QCOMPARE(driver.Seen(), QStringList{"QuitBox"});
        QCOMPARE(title, QString("Confirm"));
        QCOMPARE(text, QString("A run is in progress. Quit now?"));
        QCOMPARE(icon, QMessageBox::Question);
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&No", "&Yes", "Cancel"}));
        QCOMPARE(defaultButton, QString("&Yes"));
        QVERIFY(ownedByWindow);
        QVERIFY(menuOnlyExits);
        QCOMPARE(statusUnderBox, QString("Reading the picture: 33%"));
        QCOMPARE(quits, answer == "&Yes" ? 1 : 0);
        // Not quit (or quit only in this test): the run went to its end, and the
        // window is as before.
        QVERIFY(Window()->isVisible());
        QCOMPARE(MemoLines().back(), tessary::Bytes(" "));
        QVERIFY(ReadBytes(dir->Path("out.ppm")).starts_with("P3\r\n# c\r\n# TESSARY !!! - Two \r\n3 1 \r\n"));
        for (QAction* item : Find<QMenu>("FileMenu")->actions()) QVERIFY(item->isEnabled());
        for (const char* menu : {"ViewMenuItem", "Help1Item"}) QVERIFY(Find<QAction>(menu)->isEnabled());
    }

    // Waiting for a FIFO's reader, before any progress, a close asks as well,
    // whichever way it comes.
    void aCloseWhileARunWaitsForItsOutputAsksToo_data() {
        QTest::addColumn<QString>("way");
        for (const char* way : {"close box", "Exit button", "Alt+X"}) QTest::newRow(way) << way;
    }
    void aCloseWhileARunWaitsForItsOutputAsksToo() {
#ifdef _WIN32
        QSKIP("Windows has no FIFO that a path names: opening a pipe never waits for its reader");
#else
        QFETCH(QString, way);
        int quits = 0;
        ReplaceQuitAtOnce([&] { ++quits; });
        FillFields();
        const std::string fifo = dir->Path("out.fifo");
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        Field("Edit2")->setText(Path("out.fifo"));
        ModalDriver driver({ClickButton("&No")});
        int reader = -1;
        QTimer::singleShot(200, this, [&] {
            RequestClose(way);
            // The output is small enough for the pipe to take it whole.
            reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        });
        Find<QPushButton>("StartBtn")->click();
        ReplaceQuitAtOnce({});
        std::string written(256, '\0');
        const ssize_t got = ::read(reader, written.data(), written.size());
        ::close(reader);
        written.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        QCOMPARE(driver.Seen(), QStringList{"QuitBox"});
        QCOMPARE(quits, 0);
        QVERIFY(Window()->isVisible());
        QVERIFY2(written.starts_with("P3\r\n# c\r\n# TESSARY !!! - Two \r\n"), written.c_str());
#endif
    }

    // A signal to end (a logout's, a kill's, Ctrl+C's) closes the window as the
    // user would; during a run, which no close can wait for, it quits at once.
    void anEndSignalClosesTheWindowOrQuitsDuringARun_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("duringARun");
#ifdef _WIN32
        QTest::newRow("none") << 0 << false;
#else
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM during a run") << int(SIGTERM) << true;
        QTest::newRow("SIGHUP during a run") << int(SIGHUP) << true;
#endif
    }
    void anEndSignalClosesTheWindowOrQuitsDuringARun() {
#ifdef _WIN32
        QSKIP("A window program on Windows gets no end signals: a logout closes its window");
#else
        QFETCH(int, signal);
        QFETCH(bool, duringARun);
        int quits = 0;
        ReplaceQuitAtOnce([&] { ++quits; });
        if (!duringARun) {
            ::raise(signal);
            QTRY_VERIFY(!Window()->isVisible());
            ReplaceQuitAtOnce({});
            QCOMPARE(quits, 0);
            return;
        }
        StalledRun run;
        StallRun(run);
        ModalDriver driver({});
        auto* status = Find<QStatusBar>("StatusBar");
        QMetaObject::Connection stalled = connect(status, &QStatusBar::messageChanged, this, [&](const QString& now) {
            if (now != "Reading the picture: 33%") return;
            disconnect(stalled);
            ::raise(signal);
            (void)QTest::qWaitFor([&] { return quits > 0; });
            run.Finish();
        });
        Find<QPushButton>("StartBtn")->click();
        ReplaceQuitAtOnce({});
        QCOMPARE(quits, 1);
        QCOMPARE(driver.Answered(), 0);
#endif
    }

    void exitClosesTheWindow() {
        Find<QAbstractButton>("ExitBtn")->click();
        QVERIFY(!Window()->isVisible());
    }

    void aRunFromTheWindowMatchesTheCommandLine() {
        const QString examples = TESSARY_EXAMPLES;
        Field("Edit1")->setText(examples + "/sample.ppm");
        Field("Edit2")->setText(Path("window.ppm"));
        Field("Edit3")->setText(examples + "/bayer8.txt");
        Find<QPushButton>("StartBtn")->click();

        const std::string cliOut = dir->Path("cli.ppm");
        const std::string sample = (examples + "/sample.ppm").toStdString(), matrix = (examples + "/bayer8.txt").toStdString();
        // Through the emulator where the programs are a cross build's.
        const auto cli = tessary::testing::RunProgram(tessary::testing::ProgramCommand(TESSARY_CLI, {sample, cliOut, matrix}),
                                                      tessary::testing::kNullDevice, *dir);
        QCOMPARE(cli.status, 0);
        QCOMPARE(ReadBytes(dir->Path("window.ppm")), ReadBytes(cliOut));
        std::string windowLog;
        for (std::size_t i = 1; i < MemoLines().size(); ++i) {
            windowLog += (i == 3 ? "Now picture: " + cliOut : MemoLines()[i]) + "\n";
        }
        QCOMPARE(windowLog, cli.out);
    }
};

int main(int argc, char** argv) {
    // Before the application exists, so that nothing could have read the real one.
    QTemporaryDir configuration;
    ConfigurationFolder() = configuration.path();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));
    QApplication application(argc, argv);
    CommandsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "commands_test.moc"
