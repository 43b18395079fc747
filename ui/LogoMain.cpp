#include "ui/LogoMain.h"

#include <new>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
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

#include "engine/transformation.h"
#include "ui/About.h"
#include "ui/LogoStrs.h"
#include "ui/glyphs.h"
#include "ui/hint_tracker.h"
#include "ui/log_memo.h"
#include "ui/memo_file.h"

TVardelForm* VardelForm = nullptr;

namespace {

constexpr int kClientWidth = 642;
constexpr int kClientHeight = 281;
constexpr int kSpeedPanelHeight = 425;
constexpr int kStatusBarHeight = 19;

const char* const kPictureFilters[] = {"All Files (*.*)", "Portable Pix Map (ppm) (*.ppm)", "Text file (txt) (*.txt)"};
const char* const kTextFilters[] = {"All Files (*.*)", "Text file (txt) (*.txt)"};

template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height, const QString& hint = {}) {
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    widget->setStatusTip(hint);
    return widget;
}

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

QLineEdit* PathField(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

QLabel* AutoLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QByteArray FieldBytes(const QLineEdit* edit) { return QFile::encodeName(edit->text()); }

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

QFileDialog* MakeDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode, const char* const* filters,
                        int filterCount, int firstFilter, const char* defaultExtension) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(name);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(QFileDialog::AnyFile);  // the file need not exist
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setOption(QFileDialog::ReadOnly, false);
    QStringList list;
    for (int i = 0; i < filterCount; ++i) list << filters[i];
    dialog->setNameFilters(list);
    dialog->selectNameFilter(list[firstFilter - 1]);
    dialog->setDefaultSuffix(defaultExtension);
    return dialog;
}

// Restores the cursor however the run ends.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TVardelForm::TVardelForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("VardelForm");
    setWindowTitle("Tessary");
    setWindowIcon(glyphs::Program());
    QFont systemFont = font();
    systemFont.setPixelSize(13);
    setFont(systemFont);
    BuildControls();
    BuildMenu();
    BindCommands();
    SetTabOrder();
    resize(kClientWidth, kClientHeight + AppMenu->sizeHint().height());
    move(186, 192);
    SpeedPanel->setFocus();
    FormCreate();
}

void TVardelForm::FormCreate() {
    HintTracker::Instance().SetHintHandler([this] { ShowHint(); });
}

void TVardelForm::ShowHint() { StatusBar->showMessage(HintTracker::Instance().Hint()); }

void TVardelForm::BuildControls() {
    client_ = new QWidget(this);
    client_->setObjectName("ClientArea");
    setCentralWidget(client_);
    client_->installEventFilter(this);

    SpeedPanel = Place(new QFrame(client_), "SpeedPanel", 0, 0, kClientWidth, kSpeedPanelHeight);
    SpeedPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Takes the focus at start, but Tab passes it by.
    SpeedPanel->setFocusPolicy(Qt::ClickFocus);

    GroupBox1 = Place(new QGroupBox("PPM file", SpeedPanel), "GroupBox1", 8, 16, 400, 129);
    OpenBtn = Place(SpeedButton(GroupBox1, glyphs::OpenFolder(), {}), "OpenBtn", 8, 30, 25, 25, "Open PPM file");
    Edit1 = Place(PathField(GroupBox1), "Edit1", 48, 30, 340, 24, "Place for read PPM file");
    SaveBtn = Place(SpeedButton(GroupBox1, glyphs::Floppy(), {}), "SaveBtn", 8, 84, 25, 25, "Save PPM file");
    Edit2 = Place(PathField(GroupBox1), "Edit2", 48, 84, 340, 24, "Place for save  PPM file");

    GroupBox2 = Place(new QGroupBox("Threshold matrix", SpeedPanel), "GroupBox2", 8, 168, 400, 82);
    SpeedButton1 = Place(SpeedButton(GroupBox2, glyphs::OpenFolder(), {}), "SpeedButton1", 10, 32, 25, 25,
                         "Open threshold matrix");
    Edit3 = Place(PathField(GroupBox2), "Edit3", 48, 32, 340, 24, "File for read threshold matrix");

    Panel1 = Place(new QFrame(SpeedPanel), "Panel1", 416, 24, 217, 185);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    AutoLabel(Panel1, "Label3", "Comment", 8, 12);
    Edit5 = Place(new QLineEdit("1", Panel1), "Edit5", 72, 8, 33, 24, "Number lines for comment in PPM file");
    SaveBtn2 = Place(SpeedButton(Panel1, glyphs::Floppy(), "Save"), "SaveBtn2", 139, 8, 70, 25, "Save memo  to file");
    Clear = Place(new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Clear", Panel1), "Clear", 139,
                  36, 70, 25, "Clear memo");
    Clear->setAutoDefault(false);
    Clear->setDefault(false);
    AutoLabel(Panel1, "Label4", "Memo", 8, 49);
    Memo1 = Place(new LogMemo(Panel1), "Memo1", 8, 65, 201, 113, "Memo");

    ExitBtn = Place(SpeedButton(SpeedPanel, glyphs::Door(), "Exit"), "ExitBtn", 533, 216, 100, 35, "Exit");

    StatusBar = new QStatusBar(client_);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(true);
    StatusBar->setFocusPolicy(Qt::NoFocus);
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    StatusBar->setFont(dialogFont);
    QPalette statusPalette = StatusBar->palette();
    statusPalette.setColor(QPalette::WindowText, Qt::black);
    StatusBar->setPalette(statusPalette);

    StartBtn = Place(new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "Start", client_), "StartBtn",
                     416, 216, 100, 35, "Start transformate PPM file");
    StartBtn->setDefault(true);

    // Inside SpeedPanel, a control with a hint also shows it as a tooltip; the
    // window itself shows none, so StartBtn has no tooltip.
    for (QWidget* widget : SpeedPanel->findChildren<QWidget*>()) {
        if (!widget->statusTip().isEmpty()) widget->setToolTip(HintTracker::ShortHint(widget->statusTip()));
    }

    OpenDialog.dialog = MakeDialog(this, "OpenDialog", QFileDialog::AcceptOpen, kPictureFilters, 3, 2, "ppm");
    SaveDialog.dialog = MakeDialog(this, "SaveDialog", QFileDialog::AcceptSave, kPictureFilters, 3, 2, "ppm");
    OpenDialog1.dialog = MakeDialog(this, "OpenDialog1", QFileDialog::AcceptOpen, kPictureFilters, 3, 3, "");
    SaveDialog2.dialog = MakeDialog(this, "SaveDialog2", QFileDialog::AcceptSave, kTextFilters, 2, 2, "txt");

    // Enter is decided by the window, which has a default button.
    QWidget* const focusable[] = {SpeedPanel, Edit1, Edit2, Edit3, Edit5, Clear, Memo1, StartBtn};
    for (QWidget* widget : focusable) widget->installEventFilter(this);
}

void TVardelForm::BuildMenu() {
    AppMenu = new QMenuBar(this);
    AppMenu->setObjectName("AppMenu");
    setMenuBar(AppMenu);
    auto addItem = [](QMenu* menu, const char* name, const char* caption, const char* hint) {
        QAction* item = menu->addAction(caption);
        item->setObjectName(name);
        item->setStatusTip(hint);
        return item;
    };
    QMenu* fileMenu = AppMenu->addMenu("&File");
    fileMenu->setObjectName("FileMenu");
    fileMenu->menuAction()->setObjectName("FileMenuItem");
    addItem(fileMenu, "FileOpenItem", "&Open PPM...", "Open a file");
    addItem(fileMenu, "OpenTreshold1", "O&pen Threshold", "");
    addItem(fileMenu, "FileSaveItem", "&Save PPM", "Save current file");
    addItem(fileMenu, "FileSaveAsItem", "Save &As PPM...", "Save current file with different name");
    addItem(fileMenu, "SaveMemo1", "S&ave Memo", "");
    fileMenu->addSeparator()->setObjectName("N2");
    QAction* exitItem = addItem(fileMenu, "FileExitItem", "E&xit", "Exit application");
    exitItem->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    exitItem->setShortcutContext(Qt::WindowShortcut);

    QMenu* helpMenu = AppMenu->addMenu("&Help");
    helpMenu->setObjectName("Help1");
    helpMenu->menuAction()->setObjectName("Help1Item");
    addItem(helpMenu, "AboutItem", "&About...", "");

    HintTracker::Instance().WatchMenu(fileMenu);
    HintTracker::Instance().WatchMenu(helpMenu);
}

void TVardelForm::BindCommands() {
    auto bind = [this](auto* sender, auto signal, void (TVardelForm::*command)()) {
        connect(sender, signal, this, [this, command] { RunCommand([this, command] { (this->*command)(); }); });
    };
    auto item = [this](const char* name) { return findChild<QAction*>(name); };
    bind(OpenBtn, &QToolButton::clicked, &TVardelForm::FileOpen);
    bind(item("FileOpenItem"), &QAction::triggered, &TVardelForm::FileOpen);
    bind(SaveBtn, &QToolButton::clicked, &TVardelForm::FileSaveAs);
    bind(item("FileSaveItem"), &QAction::triggered, &TVardelForm::FileSaveAs);
    bind(item("FileSaveAsItem"), &QAction::triggered, &TVardelForm::FileSaveAs);
    bind(SpeedButton1, &QToolButton::clicked, &TVardelForm::FileOpen1);
    bind(item("OpenTreshold1"), &QAction::triggered, &TVardelForm::FileOpen1);
    bind(SaveBtn2, &QToolButton::clicked, &TVardelForm::FileSaveAs2);
    bind(item("SaveMemo1"), &QAction::triggered, &TVardelForm::FileSaveAs2);
    bind(Clear, &QPushButton::clicked, &TVardelForm::ClearClick);
    bind(ExitBtn, &QToolButton::clicked, &TVardelForm::FileExit);
    bind(item("FileExitItem"), &QAction::triggered, &TVardelForm::FileExit);
    bind(item("AboutItem"), &QAction::triggered, &TVardelForm::About);
    bind(StartBtn, &QPushButton::clicked, &TVardelForm::StartBtnClick);
}

void TVardelForm::SetTabOrder() {
    QWidget* const order[] = {SpeedPanel, Edit1, Edit2, Edit3, Memo1, Edit5, Clear, StartBtn};
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TVardelForm::LayOutClientArea() {
    // SpeedPanel keeps the full width at its own height; the status bar stays at
    // the bottom edge, over the panel.
    SpeedPanel->setGeometry(0, 0, client_->width(), kSpeedPanelHeight);
    StatusBar->setGeometry(0, client_->height() - kStatusBarHeight, client_->width(), kStatusBarHeight);
}

bool TVardelForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        LayOutClientArea();
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    if (watched == Memo1) return true;  // the read-only memo takes Enter and ignores it
    if (watched == Clear) {
        RunCommand([this] { ClearClick(); });
    } else {
        RunCommand([this] { StartBtnClick(); });
    }
    return true;
}

void TVardelForm::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const tessary::Exception& error) {
        ShowError(LogMemo::Decode(error.Message()));
    } catch (const std::bad_alloc&) {
        ShowError(LogMemo::Decode(tessary::EOutOfMemory().Message()));
    } catch (const std::exception& error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}

void TVardelForm::ShowError(const QString& message) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    const QByteArray bytes = message.toUtf8();
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromUtf8(tessary::MessageWithPeriod(View(bytes))), QMessageBox::Ok);
    box.setObjectName("ErrorBox");
    box.exec();
}

QString TVardelForm::Choose(RememberingDialog& chooser) {
    if (!chooser.lastPath.isEmpty()) chooser.dialog->selectFile(chooser.lastPath);
    if (chooser.dialog->exec() != QDialog::Accepted) return QString();
    const QStringList files = chooser.dialog->selectedFiles();
    if (files.isEmpty()) return QString();
    chooser.lastPath = files.first();
    return chooser.lastPath;
}

bool TVardelForm::ConfirmOverwrite(const QString& path) {
    if (!QFileInfo(path).isFile()) return true;
    QString question = LogoStrs::Entry(LogoStrs::kOverwriteQuestion);
    question.replace("%s", path);
    QMessageBox box(QMessageBox::Question, "Confirm", question, QMessageBox::NoButton, this);
    box.setObjectName("ConfirmBox");
    QPushButton* yes = box.addButton("&Yes", QMessageBox::YesRole);
    box.addButton("&No", QMessageBox::NoRole);
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == yes;
}

void TVardelForm::FileOpen() {
    const QString path = Choose(OpenDialog);
    if (!path.isEmpty()) Edit1->setText(path);
}

void TVardelForm::FileOpen1() {
    const QString path = Choose(OpenDialog1);
    if (!path.isEmpty()) Edit3->setText(path);
}

void TVardelForm::FileSaveAs() {
    const QString path = Choose(SaveDialog);
    if (path.isEmpty() || !ConfirmOverwrite(path)) return;
    Edit2->setText(path);
}

void TVardelForm::FileSaveAs2() {
    const QString path = Choose(SaveDialog2);
    if (path.isEmpty() || !ConfirmOverwrite(path)) return;
    SaveLinesToFile(Memo1->Lines(), path);
}

void TVardelForm::ClearClick() { Memo1->ClearLines(); }

void TVardelForm::FileExit() { close(); }

void TVardelForm::About() {
    if (AboutBox != nullptr) AboutBox->exec();
}

void TVardelForm::StartBtnClick() {
    if (Edit1->text().isEmpty()) FileOpen();
    if (Edit2->text().isEmpty()) FileSaveAs();
    if (Edit3->text().isEmpty()) FileOpen1();
    const QByteArray input = FieldBytes(Edit1), output = FieldBytes(Edit2), matrix = FieldBytes(Edit3);
    const QByteArray count = Edit5->text().toUtf8();
    // The memo shows the run's lines when it returns, also when it failed.
    struct ShowLinesAfterwards {
        LogMemo* memo;
        ~ShowLinesAfterwards() {
            try {
                memo->ShowLines();
            } catch (...) {
                // Runs while a run's error unwinds; the lines are kept and shown next time.
            }
        }
    } showLines{Memo1};
    BusyCursor busy;
    tessary::RunTransformation(View(input), View(output), View(matrix), View(count), *Memo1, [] { QApplication::beep(); });
}
