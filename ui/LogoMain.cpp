/*
 * Builds the main window and turns clicks, menu items and Enter into commands that choose paths,
 * save the memo or run the transformation. Triggers go through runCommand, which turns a thrown
 * error into an error box. The path fields are the shared state: the dialogs and the command-line
 * setters fill them, and start asks for those still empty, runs the engine with the memo as its
 * log, shows the new log lines and hands the paths to the Pictures window. The constructor makes
 * the controls first, since the tab order, the window's size and the hints rely on them.
 */
#include "ui/LogoMain.h"

#include <algorithm>
#include <new>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include "engine/bundled_matrices.h"
#include "matrixgen/matrix_kinds.h"
#include "engine/transformation.h"
#include "picture/picture_run.h"
#include "ui/BitmapButton.h"
#include "ui/Controls.h"
#include "ui/Glyphs.h"
#include "ui/HintTracker.h"
#include "ui/LogMemo.h"
#include "ui/LogoStrs.h"
#include "ui/MemoFile.h"
#include "ui/PicturesWindow.h"
#include "ui/RunInProgress.h"
#include "ui/RunRoute.h"

namespace {

constexpr int kClientWidth = 642;
constexpr int kClientHeight = 281;
// Taller than the client area's 281 pixels, so the panel's lower part lies outside the window
// until the window is made higher.
constexpr int kSpeedPanelHeight = 425;
constexpr int kStatusBarHeight = 19;
// The label starts at 8, so at this width it ends at 69, three pixels short of the count field at
// 72.
constexpr int kCommentLabelWidth = 61;
// Room for the title "Tessary" beside a title bar's buttons.
constexpr int kErrorBoxMinimumWidth = 220;

// "All Files (*.*)" filters by "*": Qt's "*.*" wants a dot in the name, and a save
// dialog would put that filter's "extension" into the typed name.
const FileChooser::Filter kAllFiles{"All Files (*.*)", "*"}, kPictures{"Portable Pix Map (ppm)", "*.ppm"},
    kTextFiles{"Text file (txt)", "*.txt"},
    kEveryPicture{"Pictures (ppm, pgm, pbm, pnm, pam, png, jpg, jpeg)",
                  "*.ppm *.pgm *.pbm *.pnm *.pam *.png *.jpg *.jpeg *.jpe"};

// The geometry is relative to the widget's parent. The hint goes into the status tip, which
// HintTracker reads for the status bar and buildControls reads for the tooltips, so a control
// placed without one shows its parent's hint.
template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height, const QString& hint = {}) {
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    widget->setStatusTip(hint);
    return widget;
}

// Without a focus policy a click leaves the keyboard focus where it was, and Tab skips the button.
// That is why these buttons appear neither in the tab order nor among the controls filtered for
// Enter.
QToolButton* SpeedButton(QWidget* parent, const QIcon& glyph, const QString& caption) {
    auto* button = new QToolButton(parent);
    button->setIcon(glyph);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    if (!caption.isEmpty()) {
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    return button;
}

// Read-only, so a path enters through setText alone: from a file dialog, openWith or
// fillOutputAndMatrix.
QLineEdit* PathField(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

// The label's designed width holds its text in the 13-pixel system font; a wider
// substitute is narrowed to it, so that the label keeps clear of the field beside it.
void NarrowTo(QLabel* label, int width) {
    const int natural = label->fontMetrics().horizontalAdvance(label->text());
    if (natural <= width) return;
    QFont narrower = label->font();
    // Stretch is a percentage, with Unstretched at 100. A text 80 pixels wide for a width of 61
    // gives 61 * 100 / 80 = 76. At 120 pixels the result would be 50, so the floor of
    // ExtraCondensed, 62, applies and the label may stay wider than asked.
    narrower.setStretch(std::max<int>(QFont::ExtraCondensed, width * QFont::Unstretched / natural));
    label->setFont(narrower);
    label->adjustSize();
}

// Encodes the path the way Qt names files to the system, which can differ from UTF-8.
QByteArray FieldBytes(const QLineEdit* edit) { return QFile::encodeName(edit->text()); }

// The view borrows the array's memory, so the array must outlive every use of it. This is why
// start and showError keep their arrays in named variables.
std::string_view View(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

}  // namespace

// The slot takes no arguments, so the checked flag that clicked and triggered carry is dropped.
// Going through runCommand matters because an exception must not leave a slot and enter Qt's event
// loop. With the form as context object, the connection ends when the form is destroyed.
template <class Sender, class Signal>
void TVardelForm::bind(Sender* sender, Signal signal, void (TVardelForm::*command)()) {
    connect(sender, signal, this, [this, command] { runCommand([this, command] { (this->*command)(); }); });
}

TVardelForm::TVardelForm(QWidget* parent)
    : QMainWindow(parent),
      inputDialog("OpenDialog", QFileDialog::AcceptOpen, {kAllFiles, kPictures, kTextFiles, kEveryPicture}, 2, "ppm"),
      outputDialog("SaveDialog", QFileDialog::AcceptSave, {kAllFiles, kPictures, kTextFiles, kEveryPicture}, 2, "ppm"),
      matrixDialog("OpenDialog1", QFileDialog::AcceptOpen, {kAllFiles, kPictures, kTextFiles, kEveryPicture}, 3, ""),
      memoDialog("SaveDialog2", QFileDialog::AcceptSave, {kAllFiles, kTextFiles}, 2, "txt") {
    setObjectName("VardelForm");
    setWindowTitle("Tessary");
    setWindowIcon(glyphs::Program());
    // Set before the controls are built: they inherit this font, NarrowTo measures the label's
    // text in it, and the status bar derives its smaller font from it.
    QFont systemFont = font();
    systemFont.setPixelSize(13);
    setFont(systemFont);
    buildControls();
    buildMenu();
    arrangeTabOrder();
    // The menu bar takes its height from the window, so it is added on top. With a menu bar of 22
    // pixels the window becomes 303 high and 281 remain for the client area. buildMenu must
    // therefore have run.
    resize(kClientWidth, kClientHeight + appMenu->sizeHint().height());
    move(186, 192);
    // The panel is among the controls filtered for Enter, so pressing Enter right after the start
    // runs the transformation.
    controlPanel->setFocus();
    HintTracker::instance().setHintHandler([this] { showHint(); });
    // The bundled matrices are where a matrix is first looked for.
    matrixFolder = QString::fromUtf8(tessary::BundledMatrixFolder());
    if (!matrixFolder.isEmpty()) matrixDialog.startIn(matrixFolder);
}

void TVardelForm::openWith(const QString& picture) {
    inputPathEdit->setText(QDir::toNativeSeparators(picture));
    const QString folder = QFileInfo(picture).absolutePath();
    // The output and memo dialogs follow the picture's folder too. The matrix dialog does so only
    // when there is no bundled folder, which otherwise keeps its place as the starting point.
    for (FileChooser* dialog : {&inputDialog, &outputDialog, &memoDialog}) dialog->startIn(folder);
    if (matrixFolder.isEmpty()) matrixDialog.startIn(folder);
}

void TVardelForm::fillOutputAndMatrix(const QString& output, const QString& matrix) {
    if (!output.isEmpty()) outputPathEdit->setText(QDir::toNativeSeparators(output));
    if (!matrix.isEmpty()) matrixPathEdit->setText(QDir::toNativeSeparators(matrix));
}

void TVardelForm::showHint() { hintBar->showMessage(HintTracker::instance().hint()); }

void TVardelForm::buildControls() {
    clientArea = new QWidget(this);
    clientArea->setObjectName("ClientArea");
    setCentralWidget(clientArea);
    // A resize reaches layOutClientArea through this filter. That method uses controlPanel and
    // hintBar, so both must exist before the first resize event is delivered.
    clientArea->installEventFilter(this);

    controlPanel = Place(new QFrame(clientArea), "SpeedPanel", 0, 0, kClientWidth, kSpeedPanelHeight);
    controlPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Takes the focus at start, but Tab passes it by.
    controlPanel->setFocusPolicy(Qt::ClickFocus);

    pictureGroup = Place(new QGroupBox("PPM file", controlPanel), "GroupBox1", 8, 16, 400, 129);
    openInputButton =
        Place(SpeedButton(pictureGroup, glyphs::OpenFolder(), {}), "OpenBtn", 8, 30, 25, 25, "Open PPM file");
    bind(openInputButton, &QToolButton::clicked, &TVardelForm::openInput);
    inputPathEdit = Place(PathField(pictureGroup), "Edit1", 48, 30, 340, 24, "Place for read PPM file");
    saveOutputButton = Place(SpeedButton(pictureGroup, glyphs::Floppy(), {}), "SaveBtn", 8, 84, 25, 25, "Save PPM file");
    bind(saveOutputButton, &QToolButton::clicked, &TVardelForm::saveOutputAs);
    outputPathEdit = Place(PathField(pictureGroup), "Edit2", 48, 84, 340, 24, "Place for save  PPM file");

    matrixGroup = Place(new QGroupBox("Threshold matrix", controlPanel), "GroupBox2", 8, 168, 400, 82);
    openMatrixButton = Place(SpeedButton(matrixGroup, glyphs::OpenFolder(), {}), "SpeedButton1", 10, 32, 25, 25,
                             "Open threshold matrix");
    bind(openMatrixButton, &QToolButton::clicked, &TVardelForm::openMatrix);
    matrixPathEdit = Place(PathField(matrixGroup), "Edit3", 48, 32, 340, 24, "File for read threshold matrix");

    memoPanel = Place(new QFrame(controlPanel), "Panel1", 416, 24, 217, 185);
    memoPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    NarrowTo(AddLabel(memoPanel, "Label3", "Comment", 8, 12), kCommentLabelWidth);
    commentCountEdit =
        Place(new QLineEdit("1", memoPanel), "Edit5", 72, 8, 33, 24, "Number lines for comment in PPM file");
    saveMemoButton =
        Place(SpeedButton(memoPanel, glyphs::Floppy(), "Save"), "SaveBtn2", 139, 8, 70, 25, "Save memo  to file");
    bind(saveMemoButton, &QToolButton::clicked, &TVardelForm::saveMemoAs);
    clearButton = Place(new BitmapButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Clear", memoPanel),
                        "Clear", 139, 36, 70, 25, "Clear memo");
    clearButton->setAutoDefault(false);
    clearButton->setDefault(false);
    bind(clearButton, &QPushButton::clicked, &TVardelForm::clearMemo);
    AddLabel(memoPanel, "Label4", "Memo", 8, 49);
    memo = Place(new LogMemo(memoPanel), "Memo1", 8, 65, 201, 113, "Memo");

    exitButton = Place(SpeedButton(controlPanel, glyphs::Door(), "Exit"), "ExitBtn", 533, 216, 100, 35, "Exit");
    bind(exitButton, &QToolButton::clicked, &TVardelForm::exitApplication);

    // A sibling of the panel and created after it, so it is stacked above the panel that it
    // overlaps. The same holds for the Start button, which is placed over the panel's area but is
    // not its child.
    hintBar = new QStatusBar(clientArea);
    hintBar->setObjectName("StatusBar");
    hintBar->setSizeGripEnabled(true);
    hintBar->setFocusPolicy(Qt::NoFocus);
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    hintBar->setFont(dialogFont);

    startButton = Place(new BitmapButton(style()->standardIcon(QStyle::SP_DialogOkButton), "Start", clientArea),
                        "StartBtn", 416, 216, 100, 35, "Start transformate PPM file");
    startButton->setDefault(true);
    bind(startButton, &QPushButton::clicked, &TVardelForm::start);

    // Inside SpeedPanel, a control with a hint also shows it as a tooltip; the
    // window itself shows none, so StartBtn has no tooltip.
    for (QWidget* widget : controlPanel->findChildren<QWidget*>()) {
        if (!widget->statusTip().isEmpty()) widget->setToolTip(HintTracker::shortHint(widget->statusTip()));
    }


    // Enter is decided by the window, which has a default button.
    QWidget* const focusable[] = {controlPanel,     inputPathEdit, outputPathEdit, matrixPathEdit,
                                  commentCountEdit, clearButton,   memo,           startButton};
    // QMainWindow, unlike QDialog, does not press its default button on Enter; eventFilter does it
    // for the controls listed here. A new control that can take the focus has to join the list, or
    // Enter there will not start a run.
    for (QWidget* widget : focusable) widget->installEventFilter(this);
}

void TVardelForm::buildMenu() {
    appMenu = new QMenuBar(this);
    appMenu->setObjectName("AppMenu");
    setMenuBar(appMenu);
    // The status tip is what HintTracker shows while the item is highlighted. An item with an
    // empty one clears the status bar instead of keeping the previous item's text.
    auto addItem = [this](QMenu* menu, const char* name, const char* caption, const char* hint,
                          void (TVardelForm::*command)()) {
        QAction* item = menu->addAction(caption);
        item->setObjectName(name);
        item->setStatusTip(hint);
        bind(item, &QAction::triggered, command);
        return item;
    };
    QMenu* fileMenu = appMenu->addMenu("&File");
    fileMenu->setObjectName("FileMenu");
    fileMenu->menuAction()->setObjectName("FileMenuItem");
    addItem(fileMenu, "FileOpenItem", "&Open PPM...", "Open a file", &TVardelForm::openInput);
    addItem(fileMenu, "OpenTreshold1", "O&pen Threshold", "", &TVardelForm::openMatrix);
    addItem(fileMenu, "FileSaveItem", "&Save PPM", "Save current file", &TVardelForm::saveOutputAs);
    addItem(fileMenu, "FileSaveAsItem", "Save &As PPM...", "Save current file with different name",
            &TVardelForm::saveOutputAs);
    addItem(fileMenu, "SaveMemo1", "S&ave Memo", "", &TVardelForm::saveMemoAs);
    fileMenu->addSeparator()->setObjectName("N2");
    // Kept in a member because start and saveMemoAs hand it, together with the Exit button, to
    // RunInProgress.
    exitItem = addItem(fileMenu, "FileExitItem", "E&xit", "Exit application", &TVardelForm::exitApplication);
    exitItem->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    exitItem->setShortcutContext(Qt::WindowShortcut);

    QMenu* viewMenu = appMenu->addMenu("&View");
    viewMenu->setObjectName("ViewMenu");
    viewMenu->menuAction()->setObjectName("ViewMenuItem");
    QAction* picturesItem = addItem(viewMenu, "PicturesItem", "&Pictures", "Show the pictures read and written",
                                    &TVardelForm::showPictures);
    picturesItem->setShortcut(QKeySequence(Qt::ALT | Qt::Key_P));
    picturesItem->setShortcutContext(Qt::WindowShortcut);

    QMenu* helpMenu = appMenu->addMenu("&Help");
    helpMenu->setObjectName("Help1");
    helpMenu->menuAction()->setObjectName("Help1Item");
    addItem(helpMenu, "AboutItem", "&About...", "", &TVardelForm::showAbout);

    for (QMenu* menu : {fileMenu, viewMenu, helpMenu}) HintTracker::instance().watchMenu(menu);
}

void TVardelForm::arrangeTabOrder() {
    QWidget* const order[] = {controlPanel, inputPathEdit,    outputPathEdit, matrixPathEdit,
                              memo,         commentCountEdit, clearButton,    startButton};
    // Each call links one neighbouring pair, so the eight controls take seven calls and the order
    // in the array is the order of Tab. The speed buttons are left out, as they take no focus.
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TVardelForm::layOutClientArea() {
    // SpeedPanel keeps the full width at its own height; the status bar stays at
    // the bottom edge, over the panel.
    controlPanel->setGeometry(0, 0, clientArea->width(), kSpeedPanelHeight);
    hintBar->setGeometry(0, clientArea->height() - kStatusBarHeight, clientArea->width(), kStatusBarHeight);
}

// Handles the two things the window decides for its controls: the layout after a resize, and plain
// Enter. Returning false lets the event go on to the control, and returning true ends it here.
bool TVardelForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clientArea && event->type() == QEvent::Resize) {
        layOutClientArea();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that one is masked out and both Enter keys
    // count. With Shift, Ctrl or Alt held, the key goes to the control as usual.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (watched == memo) return true;  // the read-only memo takes Enter and ignores it
    if (watched == clearButton) {
        runCommand([this] { clearMemo(); });
    } else {
        runCommand([this] { start(); });
    }
    return true;
}

// Every command passes here, so a command can report a failure simply by throwing. The handlers
// are tried in order: std::exception comes last because it would also take bad_alloc, which gets
// the engine's own message. Messages of the engine are decoded like log lines, as UTF-8 or else
// Latin-1, while what() is read in the local encoding. Anything thrown that fits none of the three
// passes through.
void TVardelForm::runCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const tessary::Exception& error) {
        showError(LogMemo::decode(error.Message()));
    } catch (const std::bad_alloc&) {
        showError(LogMemo::decode(tessary::EOutOfMemory().Message()));
    } catch (const std::exception& error) {
        showError(QString::fromLocal8Bit(error.what()));
    }
}

void TVardelForm::showError(const QString& message) {
    // A widget still holding the mouse would keep receiving the clicks meant for the box.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    const QByteArray bytes = message.toUtf8();
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromUtf8(tessary::MessageWithPeriod(View(bytes))), QMessageBox::Ok);
    box.setObjectName("ErrorBox");
    // The main window owns it, also when a closing dialog left no window active.
    QWidget* owner = QApplication::activeWindow();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<TVardelForm*>(top) != nullptr && top->isVisible()) owner = top;
    }
    OwnBy(&box, owner);
    box.setTextFormat(Qt::PlainText);  // messages carry paths, which are no markup
    // A box sized to a short message is too narrow for its title; a message box
    // takes its width from its layout, so widen that.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // The spacer takes a new row below the existing ones and spans all columns. Its height of
        // 0 adds no content; only its minimum width of 220 acts on the layout.
        grid->addItem(new QSpacerItem(kErrorBoxMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

bool TVardelForm::confirmOverwrite(const QString& path) {
    // Only an existing regular file, or a link to one, raises the question. A new name passes
    // without asking, and so does a FIFO or a device.
    if (!QFileInfo(path).isFile()) return true;
    QString question = LogoStrs::Entry(LogoStrs::kOverwriteQuestion);
    question.replace("%s", path);
    return Confirm(this, "ConfirmBox", question);
}

void TVardelForm::openInput() {
    const QString path = inputDialog.choose(this);
    if (!path.isEmpty()) inputPathEdit->setText(path);
}

void TVardelForm::openMatrix() {
    const QString path = matrixDialog.choose(this);
    if (!path.isEmpty()) matrixPathEdit->setText(path);
}

// Only names the output; the file is written later by start. Cancelling the dialog or declining to
// overwrite leaves the earlier path in the field.
void TVardelForm::saveOutputAs() {
    const QString path = outputDialog.choose(this);
    if (path.isEmpty() || !confirmOverwrite(path)) return;
    outputPathEdit->setText(path);
}

void TVardelForm::saveMemoAs() {
    const QString path = memoDialog.choose(this);
    if (path.isEmpty() || !confirmOverwrite(path)) return;
    // Off this thread: a FIFO's open waits for its reader, and the window answers meanwhile.
    const std::vector<tessary::Bytes> lines = memo->lines();
    RunInProgress saving({this, hintBar, exitButton, exitItem}, RunInProgress::kSaveQuestion);
    saving.run([&](const tessary::BeepHook&, const tessary::ProgressHook&) { SaveLinesToFile(lines, path); });
}

void TVardelForm::clearMemo() { memo->clearLines(); }

// Goes through the window's close event, which can still refuse to close.
void TVardelForm::exitApplication() { close(); }

void TVardelForm::showAbout() {
    if (aboutBox == nullptr) return;
    OwnBy(aboutBox, this);
    aboutBox->exec();
}

void TVardelForm::showPictures() {
    // Has to be read before show(), after which the window would count as visible in every case
    // and would be read a second time on opening.
    const bool open = picturesWindow != nullptr && picturesWindow->isVisible();
    makePicturesWindow();
    picturesWindow->show();
    picturesWindow->raise();
    picturesWindow->activateWindow();
    // Opening reads afresh; asked again while open, so does this.
    if (open) refreshPictures();
}

void TVardelForm::refreshPictures() { picturesWindow->reread(); }

void TVardelForm::makePicturesWindow() {
    // One window serves the form for its whole life, so follow is called once and later calls of
    // this method change nothing.
    if (picturesWindow != nullptr) return;
    picturesWindow = new TPicturesWindow(this);
    // It shows what the fields name, and follows them.
    picturesWindow->follow(inputPathEdit, outputPathEdit, matrixPathEdit);
}

// Runs in a fixed order: complete the paths, choose the route, confirm the header, resolve the
// matrix, stop the Pictures window's readings, run, then show the results. A cancelled file dialog
// does not end the command; its field stays empty and the empty path is passed on. Declining in
// ConfirmHeader does end it, before anything is run.
void TVardelForm::start() {
    if (inputPathEdit->text().isEmpty()) openInput();
    if (outputPathEdit->text().isEmpty()) saveOutputAs();
    if (matrixPathEdit->text().isEmpty()) openMatrix();
    const QByteArray input = FieldBytes(inputPathEdit), output = FieldBytes(outputPathEdit);
    // A plain PPM picture takes the plain run; any other picture read takes the
    // run over its decoded rows, written in the format the output's name says.
    const RunRoute route = ChooseRoute(input.toStdString(), output.toStdString());
    const std::optional<QString> countText = ConfirmHeader(this, inputPathEdit->text(), route, commentCountEdit->text());
    if (!countText) return;
    // The confirmed count may differ from the one typed, and writing it back makes it the proposal
    // for the next run.
    if (*countText != commentCountEdit->text()) commentCountEdit->setText(*countText);
    // A bundled matrix's name stands for its file, and blue:128 for the matrix it
    // makes, unless a file of that name is here.
    const tessary::matrixgen::RunMatrix matrix = tessary::matrixgen::MatrixToRun(tessary::Bytes(View(FieldBytes(matrixPathEdit))));
    const QByteArray count = countText->toUtf8();
    // A picture the Pictures window reads holds its file, which may be the
    // output: its readings stop (at their next row) before the run.
    if (picturesWindow != nullptr) picturesWindow->stopReadings();
    {
        // The inner block ends this object's life before the Pictures window is handed the
        // results. After a failure it is destroyed while the exception travels up, so it is gone
        // when runCommand opens the error box.
        RunInProgress running({this, hintBar, exitButton, exitItem});
        try {
            running.run([&](const tessary::BeepHook& beep, const tessary::ProgressHook& progress) {
                if (route.plain) {
                    // The two routes take the matrix text differently: here a null pointer says
                    // there is none, while the picture run below gets the address of the optional
                    // itself. The views and pointers refer to locals of start, which must stay
                    // unchanged until the run ends.
                    tessary::RunTransformation(View(input), View(output), std::string_view(matrix.path), View(count),
                                               *memo, beep, progress, nullptr, matrix.text ? &*matrix.text : nullptr);
                    return;
                }
                tessary::picture::PictureRun run;
                run.input = View(input);
                run.output = View(output);
                run.matrix = matrix.path;
                run.inputFormat = route.input;
                run.outputFormat = route.output;
                run.matrixText = &matrix.text;
                try {
                    tessary::picture::RunPictureTransformation(run, *memo, progress);
                } catch (const tessary::picture::EPictureError& error) {
                    // The picture's own fault, named by its file.
                    throw tessary::picture::EPictureError(tessary::Bytes(View(input)) + ": " + error.Message());
                }
                // The plain run receives beep as an argument, but the picture run does not, so it
                // is called here, and only after success. The hook may be empty, hence the test.
                if (beep) beep();
            });
        } catch (...) {
            // The memo shows the run's lines also when it failed.
            memo->showLines();
            if (picturesWindow != nullptr) picturesWindow->showFailedRun(inputPathEdit->text(), outputPathEdit->text());
            // Rethrows the same exception with its type intact, so runCommand can choose the
            // matching handler. The code below the block is then skipped: a failed run does not
            // create the Pictures window, it only informs one that exists.
            throw;
        }
        memo->showLines();
    }
    // Opened later, the window shows the picture written until a field changes.
    makePicturesWindow();
    picturesWindow->showPictures(inputPathEdit->text(), outputPathEdit->text());
}
