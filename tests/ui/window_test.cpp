// The main window and the About box: controls, menu, hints, keyboard, error box.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "tests/ui/window_fixture.h"
#include "ui/LogoMain.h"
#include "ui/LogMemo.h"
#include "ui/StartUp.h"

// Compares the live main window and its About box with literal expected values. The fixture's init
// runs before each test function and each data row, so a check starts from a newly built, shown
// and active window, and changes made to its controls do not reach the next one. Controls are
// found by object name, which ties the tests to those names. Where a modal box is expected, a
// ModalDriver gets the steps for it first, then the test triggers the box and compares what the
// steps stored in local variables.
class WindowTest : public WindowFixture {
    Q_OBJECT

private:
    // Reads the temporary message, which is empty when none is shown; tests therefore compare with
    // an empty QString to say that no hint stands there.
    QString StatusText() const { return Find<QStatusBar>("StatusBar")->currentMessage(); }
    // Aims 2 pixels inside the left edge, halfway down. In a container this misses the controls
    // inside: GroupBox2 is hit at (2, 41), while its children start at x = 10. The events are
    // processed before returning, so the status bar has already reacted when StatusText is read.
    void PointAt(const char* name) {
        QWidget* widget = Find(name);
        QTest::mouseMove(widget, QPoint(2, widget->height() / 2));
        QApplication::processEvents();
    }

private slots:
    // Each row's tag is the control's object name, and the test uses it for the lookup. Geometry
    // is relative to the parent, and hints are matched to the letter, doubled blanks included.
    void controlsHaveTheirPlacesTextsAndHints_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        // The values must be streamed in the order the columns were added. Qt Test stores a const
        // char* as a QString, which is why the plain literals fit the QString columns.
        auto row = [](const char* name, const char* parent, QRect geometry, const char* text, const char* hint) {
            QTest::newRow(name) << parent << geometry << text << hint;
        };
        row("SpeedPanel", "ClientArea", {0, 0, 642, 425}, "", "");
        row("GroupBox1", "SpeedPanel", {8, 16, 400, 129}, "PPM file", "");
        row("OpenBtn", "GroupBox1", {8, 30, 25, 25}, "", "Open PPM file");
        row("Edit1", "GroupBox1", {48, 30, 340, 24}, "", "Place for read PPM file");
        row("SaveBtn", "GroupBox1", {8, 84, 25, 25}, "", "Save PPM file");
        row("Edit2", "GroupBox1", {48, 84, 340, 24}, "", "Place for save  PPM file");
        row("GroupBox2", "SpeedPanel", {8, 168, 400, 82}, "Threshold matrix", "");
        row("SpeedButton1", "GroupBox2", {10, 32, 25, 25}, "", "Open threshold matrix");
        row("Edit3", "GroupBox2", {48, 32, 340, 24}, "", "File for read threshold matrix");
        row("Panel1", "SpeedPanel", {416, 24, 217, 185}, "", "");
        row("Edit5", "Panel1", {72, 8, 33, 24}, "1", "Number lines for comment in PPM file");
        row("SaveBtn2", "Panel1", {139, 8, 70, 25}, "Save", "Save memo  to file");
        row("Clear", "Panel1", {139, 36, 70, 25}, "Clear", "Clear memo");
        row("Memo1", "Panel1", {8, 65, 201, 113}, "", "Memo");
        row("ExitBtn", "SpeedPanel", {533, 216, 100, 35}, "Exit", "Exit");
        // StartBtn lies within SpeedPanel's rectangle but is a child of ClientArea. Its stacking
        // order and its missing tooltip, checked further down, go with this parent.
        row("StartBtn", "ClientArea", {416, 216, 100, 35}, "Start", "Start transformate PPM file");
    }
    void controlsHaveTheirPlacesTextsAndHints() {
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QWidget* control = Find(QTest::currentDataTag());
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(control->geometry(), geometry);
        // A group box keeps its caption in the "title" property, the other captioned controls in
        // "text".
        const char* textProperty = qobject_cast<QGroupBox*>(control) ? "title" : "text";
        // An unknown property gives an invalid QVariant, so a control that has no such property
        // skips the caption check instead of failing it.
        if (control->property(textProperty).isValid()) QCOMPARE(control->property(textProperty).toString(), text);
        QCOMPARE(control->statusTip(), hint);
    }

    void labelsStatusBarAndWindow() {
        QCOMPARE(Find<QLabel>("Label3")->text(), QString("Comment"));
        QCOMPARE(Find<QLabel>("Label3")->pos(), QPoint(8, 12));
        // Clear of the field beside it, whatever the substitute font.
        QVERIFY(Find<QLabel>("Label3")->geometry().right() < Find("Edit5")->x() - 1);
        QCOMPARE(Find<QLabel>("Label4")->text(), QString("Memo"));
        QCOMPARE(Find<QLabel>("Label4")->pos(), QPoint(8, 49));
        QWidget* client = Find("ClientArea");
        QCOMPARE(client->width(), 642);
        QCOMPARE(Window()->windowTitle(), QString("Tessary"));
        auto* status = Find<QStatusBar>("StatusBar");
        // The bar is 19 pixels high and ends at the client area's lower edge, so its top is
        // derived from the client height rather than fixed.
        QCOMPARE(status->geometry(), QRect(0, client->height() - 19, 642, 19));
        QVERIFY(status->isSizeGripEnabled());
        // pixelSize() gives -1 for a font sized in points, so both of these checks also require
        // sizes set in pixels.
        QCOMPARE(status->font().pixelSize(), 11);
        QCOMPARE(Window()->font().pixelSize(), 13);
        QCOMPARE(StatusText(), QString());
        // Children of the window, bottom to top.
        QStringList children;
        // Qt keeps child widgets in stacking order, the last one on top. StartBtn has to come
        // after SpeedPanel, since the two overlap and the panel would otherwise cover it. Children
        // that are not widgets are left out.
        for (QObject* child : client->children()) {
            if (child->isWidgetType()) children << child->objectName();
        }
        QCOMPARE(children, (QStringList{"SpeedPanel", "StatusBar", "StartBtn"}));
        // The memo starts with one empty line, read-only and unwrapped.
        auto* memo = Find<LogMemo>("Memo1");
        // One empty line is not the same as no lines: the vector holds one empty element here,
        // whereas clearing the memo leaves none.
        QCOMPARE(memo->lines(), std::vector<tessary::Bytes>{tessary::Bytes()});
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
        for (const char* edit : {"Edit1", "Edit2", "Edit3"}) QVERIFY(Find<QLineEdit>(edit)->isReadOnly());
        QVERIFY(!Find<QLineEdit>("Edit5")->isReadOnly());
    }

    // The status bar's text is in the palette's colour: black on the stock
    // palette, light on a dark one.
    void statusBarTextTakesThePalettesColour() {
        QCOMPARE(Find<QStatusBar>("StatusBar")->palette().color(QPalette::WindowText), QColor(Qt::black));
        // The application palette is shared by the whole process and outlives the window, so the
        // stock one is kept to be put back.
        const QPalette stock = QApplication::palette();
        QPalette dark(QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        QApplication::setPalette(dark);
        // Destroys the fixture's window before the new one is built; assigning StartUp() directly
        // would have both alive for a moment. The new window is then created entirely under the
        // dark palette.
        windows = {};
        windows = StartUp();
        auto* status = Find<QStatusBar>("StatusBar");
        status->showMessage("Exit");
        // grab() renders the widget into a pixmap by itself, so the new window does not have to be
        // shown.
        const QImage shot = status->grab().toImage();
        // Restored before the pixel check, because a failing QVERIFY returns at once and would
        // leave the dark palette to the tests that follow.
        QApplication::setPalette(stock);
        // Where the message stands, away from the size grip.
        int light = 0;
        for (int y = 0; y < shot.height(); ++y) {
            // The background has a grey value of 40 and the text 230, so the limit of 160 counts
            // text pixels and leaves out the background.
            for (int x = 0; x < 60; ++x) light += qGray(shot.pixel(x, y)) > 160;
        }
        QVERIFY2(light > 5, "no text of the dark palette's colour");
    }

    void enlargingTheWindowStretchesNothing() {
        Window()->resize(900, 600);
        QApplication::processEvents();
        QWidget* client = Find("ClientArea");
        // Only the width follows the client area; the height stays at 425. The status bar below
        // likewise widens and keeps to the bottom edge, while the button and the memo keep their
        // places and sizes.
        QCOMPARE(Find("SpeedPanel")->geometry(), QRect(0, 0, client->width(), 425));
        QCOMPARE(Find("StartBtn")->geometry(), QRect(416, 216, 100, 35));
        QCOMPARE(Find("Memo1")->geometry(), QRect(8, 65, 201, 113));
        QCOMPARE(Find("StatusBar")->geometry(), QRect(0, client->height() - 19, client->width(), 19));
    }

    void menuItemsInOrder() {
        struct Item {
            const char* name;
            const char* caption;
            const char* hint;
        };
        const Item fileItems[] = {{"FileOpenItem", "&Open PPM...", "Open a file"},
                                  {"OpenTreshold1", "O&pen Threshold", ""},
                                  {"FileSaveItem", "&Save PPM", "Save current file"},
                                  {"FileSaveAsItem", "Save &As PPM...", "Save current file with different name"},
                                  {"SaveMemo1", "S&ave Memo", ""},
                                  {"N2", "", ""},
                                  {"FileExitItem", "E&xit", "Exit application"}};
        auto* bar = Find<QMenuBar>("AppMenu");
        QStringList titles;
        for (QAction* menu : bar->actions()) titles << menu->text();
        QCOMPARE(titles, (QStringList{"&File", "&View", "&Help"}));
        const QList<QAction*> file = Find<QMenu>("FileMenu")->actions();
        // QCOMPARE leaves the function on a mismatch, so the loop and the fixed indexes below
        // never reach past the end of the list.
        QCOMPARE(file.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(file[i]->objectName(), QString(fileItems[i].name));
            QCOMPARE(file[i]->text(), QString(fileItems[i].caption));
            QCOMPARE(file[i]->statusTip(), QString(fileItems[i].hint));
        }
        // Index 5 is N2, whose caption and hint are empty, and index 6 is FileExitItem.
        QVERIFY(file[5]->isSeparator());
        QCOMPARE(file[6]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
        const QList<QAction*> help = Find<QMenu>("Help1")->actions();
        QCOMPARE(help.size(), 1);
        QCOMPARE(help[0]->objectName(), QString("AboutItem"));
        QCOMPARE(help[0]->text(), QString("&About..."));
    }

    // The order of the moves matters. Label3 and GroupBox2 have no hint and each is entered right
    // after a control that has one, so the empty text proves that the earlier hint was removed and
    // not just left alone.
    void statusBarShowsTheHintUnderThePointer() {
        PointAt("OpenBtn");
        QCOMPARE(StatusText(), QString("Open PPM file"));
        PointAt("StartBtn");
        QCOMPARE(StatusText(), QString("Start transformate PPM file"));
        PointAt("Label3");
        QCOMPARE(StatusText(), QString());
        PointAt("Memo1");
        QCOMPARE(StatusText(), QString("Memo"));
        PointAt("GroupBox2");
        QCOMPARE(StatusText(), QString());
        // A disabled control shows its hint too.
        Find("SaveBtn")->setEnabled(false);
        PointAt("SaveBtn");
        QCOMPARE(StatusText(), QString("Save PPM file"));
    }

    void statusBarShowsTheHighlightedMenuItem() {
        auto* file = Find<QMenu>("FileMenu");
        // popup() returns at once, unlike exec(), so the test can go on to drive the open menu.
        file->popup(Window()->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        file->setActiveAction(Find<QAction>("FileOpenItem"));
        QCOMPARE(StatusText(), QString("Open a file"));
        // This item has no hint, so highlighting it must clear the text left by the item before.
        file->setActiveAction(Find<QAction>("OpenTreshold1"));
        QCOMPARE(StatusText(), QString());
        file->setActiveAction(Find<QAction>("FileExitItem"));
        QCOMPARE(StatusText(), QString("Exit application"));
        file->hide();
        QCOMPARE(StatusText(), QString());
    }

    // StartBtn has a status hint but no tooltip, being outside SpeedPanel; Label3 has no tooltip
    // either. The controls inside the panel repeat their status hint as the tooltip.
    void tooltipsInsideSpeedPanelOnly() {
        QCOMPARE(Find("OpenBtn")->toolTip(), QString("Open PPM file"));
        QCOMPARE(Find("Edit5")->toolTip(), QString("Number lines for comment in PPM file"));
        QCOMPARE(Find("Memo1")->toolTip(), QString("Memo"));
        QCOMPARE(Find("StartBtn")->toolTip(), QString());
        QCOMPARE(Find("Label3")->toolTip(), QString());
    }

    void focusStartsOnSpeedPanelAndTabFollowsTheOrder() {
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("SpeedPanel"));
        QStringList order;
        // Seven controls take part, so the eighth Tab must arrive at Edit1 again. SpeedPanel holds
        // the focus only at the start and is not in the cycle, and Tab pressed in the memo has to
        // move on rather than insert a character.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"Edit1", "Edit2", "Edit3", "Memo1", "Edit5", "Clear", "StartBtn", "Edit1"}));
        for (const char* button : {"OpenBtn", "SaveBtn", "SpeedButton1", "SaveBtn2", "ExitBtn"}) {
            QCOMPARE(Find(button)->focusPolicy(), Qt::NoFocus);
        }
    }

    void theFocusShowsOnTheMemoAndTheBitmapButtons() {
        for (const char* name : {"Memo1", "StartBtn", "Clear"}) {
            QWidget* control = Find(name);
            // Moves the focus elsewhere first, so that the first picture shows the control without
            // it. The second is taken with nothing but the focus changed, and any difference
            // between them comes from the focus.
            Find("Edit1")->setFocus();
            const QImage without = control->grab().toImage();
            control->setFocus();
            QVERIFY(control->hasFocus());
            QVERIFY2(control->grab().toImage() != without, name);
        }
    }

    void enterRunsStartExceptInTheMemoAndOnClear_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("starts");
        QTest::newRow("SpeedPanel") << "SpeedPanel" << true;
        QTest::newRow("Edit1") << "Edit1" << true;
        QTest::newRow("Edit5") << "Edit5" << true;
        QTest::newRow("StartBtn") << "StartBtn" << true;
        QTest::newRow("Memo1") << "Memo1" << false;
        QTest::newRow("Clear") << "Clear" << false;
    }
    void enterRunsStartExceptInTheMemoAndOnClear() {
        QFETCH(QString, focus);
        QFETCH(bool, starts);
        // Paths that do not exist: Start shows "File not found." at once.
        Find<QLineEdit>("Edit1")->setText("/nonexistent/in.ppm");
        Find<QLineEdit>("Edit2")->setText("/nonexistent/out.ppm");
        Find<QLineEdit>("Edit3")->setText("/nonexistent/m.txt");
        // The temporary from toUtf8() lives until the end of this statement, so the pointer stays
        // valid during the lookup but must not be kept beyond it.
        QWidget* target = Find(focus.toUtf8().constData());
        target->setFocus();
        QString message;
        // Has to exist before the key press: the box runs its own event loop, and keyClick returns
        // only once the box has been answered.
        ModalDriver driver({ReadMessage(message)});
        QTest::keyClick(target, Qt::Key_Return);
        // The count tells whether a box came up at all, so the rows for Memo1 and Clear prove that
        // Enter did not start the run there.
        QCOMPARE(driver.Answered(), starts ? 1 : 0);
        if (starts) QCOMPARE(message, QString("Invalid filename."));
        // Enter on Clear empties the memo; in the memo it changes nothing.
        QCOMPARE(Find<LogMemo>("Memo1")->lines().size(), focus == "Clear" ? 0u : 1u);
    }

    void escapeDoesNothing() {
        // No steps are given because no box is expected; the window must also still be visible
        // after Escape from each of the four controls.
        ModalDriver driver({});
        for (const char* focus : {"SpeedPanel", "Edit1", "Memo1", "StartBtn"}) {
            Find(focus)->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        QCOMPARE(driver.Answered(), 0);
        QVERIFY(Window()->isVisible());
    }

    // The last byte decides. "d" (100) and "5" (53) are above 46 and get a period; "." is 46
    // itself, "!" is 33 and ")" is 41, so those texts stay as they are. An empty message has no
    // last byte and stays empty.
    void errorBoxAddsAPeriodAfterBytesAbove46_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "File not found" << "File not found.";
        QTest::newRow("digit") << "I/O error 105" << "I/O error 105.";
        QTest::newRow("period") << "Done." << "Done.";
        QTest::newRow("exclamation") << "Transformation successful !" << "Transformation successful !";
        QTest::newRow("parenthesis") << "(x)" << "(x)";
        QTest::newRow("empty") << "" << "";
    }
    void errorBoxAddsAPeriodAfterBytesAbove46() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QString text, title;
        QMessageBox::Icon icon{};
        int buttons = 0, width = 0;
        bool owned = false;
        // The step runs while runCommand is still waiting on the box and writes to the locals by
        // reference, so they are declared before the driver. It copies what is needed, then
        // accepts the box, which lets runCommand return.
        ModalDriver driver({[&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            owned = box->windowHandle()->transientParent() == Window()->windowHandle();
            text = box->text();
            width = box->width();
            title = box->windowTitle();
            icon = box->icon();
            buttons = static_cast<int>(box->buttons().size());
            box->accept();
        }});
        // The exception must not leave runCommand: it ends in the message box, and the call
        // returns normally.
        Window()->runCommand([&] { throw tessary::Exception(message.toStdString()); });
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(text, shown);
        QCOMPARE(title, QString("Tessary"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, 1);
        QVERIFY2(owned, "a window manager could minimise the box alone");
        // Wide enough that a window manager need not shorten the title "Tessary".
        QVERIFY2(width >= 220, qPrintable(QString::number(width)));
        // The window takes the next command.
        QVERIFY(Window()->isVisible());
    }

    // The About box is created along with the main window and stays hidden, so its controls can be
    // examined without opening it.
    void aboutBoxControls() {
        QCOMPARE(windows.about->windowTitle(), QString("About"));
        QVERIFY(!windows.about->isVisible());
        QCOMPARE(windows.about->size(), QSize(298, 209));
        struct Label {
            const char* name;
            QPoint position;
            const char* text;
        };
        const Label labels[] = {{"ProductName", {90, 16}, "TESSARY"},
                                {"Version", {91, 40}, "Version " TESSARY_PROJECT_VERSION},
                                {"Copyright", {8, 80}, "Copyright (c) 2026 The Tessary authors"},
                                {"EMail", {8, 96}, "E-mail: tessary@example.org"},
                                {"Comments", {8, 123}, "Comments:"},
                                {"Label1", {8, 139}, "This is test version."}};
        for (const auto& label : labels) {
            // Searched from the About box, since Find looks in the main window, where the name
            // Panel1 exists too.
            auto* control = windows.about->findChild<QLabel*>(label.name);
            QVERIFY(control != nullptr);
            QCOMPARE(control->parentWidget()->objectName(), QString("Panel1"));
            QCOMPARE(control->pos(), label.position);
            QCOMPARE(control->text(), QString(label.text));
            QCOMPARE(control->statusTip(), QString());
        }
        QCOMPARE(windows.about->findChild<QWidget*>("Panel1")->geometry(), QRect(8, 8, 281, 161));
        auto* icon = windows.about->findChild<QLabel*>("ProgramIcon");
        QCOMPARE(icon->geometry(), QRect(8, 8, 81, 57));
        // The picture is smaller than its 81 by 57 label, so it must not be scaled up to fill it.
        QCOMPARE(icon->pixmap().size(), QSize(78, 50));
        auto* ok = windows.about->findChild<QPushButton*>("OKButton");
        QCOMPARE(ok->geometry(), QRect(118, 178, 65, 26));
        QVERIFY(ok->isDefault());
        QCOMPARE(windows.about->findChildren<QPushButton*>().size(), 1);
    }

    void aboutBoxResultsAndKeys() {
        // Neither Rejected (0) nor Accepted (1), so the value cannot pass for a real result before
        // one is read.
        int result = -1;
        bool focusOnOk = false, mainDisabled = false;
        bool escapeKeptItOpen = false, owned = false;
        QPoint reopenedAt;
        // One step for each opening, in order: the first closes the box with Return, the second
        // with close().
        ModalDriver driver({[&](QWidget* modal) {
                                (void)QTest::qWaitForWindowActive(modal);
                                owned = modal->windowHandle()->transientParent() == Window()->windowHandle();
                                focusOnOk = modal->focusWidget() == modal->findChild<QWidget*>("OKButton");
                                mainDisabled = QApplication::activeModalWidget() == modal;
                                QTest::keyClick(modal, Qt::Key_Escape);  // nothing
                                escapeKeptItOpen = modal->isVisible();
                                modal->move(40, 50);  // dragged aside
                                QTest::keyClick(modal, Qt::Key_Return);
                            },
                            [&](QWidget* modal) {
                                reopenedAt = modal->pos();
                                modal->close();
                            }});
        // Comes back only after the first step has closed the box, so the result and the flags can
        // be read straight away.
        Find<QAction>("AboutItem")->trigger();
        result = windows.about->result();
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(focusOnOk);
        QVERIFY(mainDisabled);
        QVERIFY(escapeKeptItOpen);
        QVERIFY2(owned, "a window manager could minimise the box alone");
        Find<QAction>("AboutItem")->trigger();
        QCOMPARE(windows.about->result(), int(QDialog::Rejected));
        QCOMPARE(driver.Answered(), 2);
        // The box is the same object both times and must reappear where it was dragged to, not be
        // placed afresh.
        QCOMPARE(reopenedAt, QPoint(40, 50));
    }
};

// Supplies a main() with a QApplication, which widgets need. The .moc include after it is required
// because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
