// The main window: the three paths, the comment-line count, the log memo, and the
// commands behind its buttons, menu and short cut.
#pragma once

#include <functional>

#include <QMainWindow>
#include <QString>

class LogMemo;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QToolButton;

class TVardelForm : public QMainWindow {
public:
    explicit TVardelForm(QWidget* parent = nullptr);

    // The commands. Every trigger of a command runs it through RunCommand.
    void FileOpen();
    void FileSaveAs();
    void FileOpen1();
    void FileSaveAs2();
    void ClearClick();
    void FileExit();
    void About();
    void StartBtnClick();

    // Runs a command; an error that escapes it is shown in the error box.
    void RunCommand(const std::function<void()>& command);
    // The error box: the message with its period, under the application title.
    static void ShowError(const QString& message);

    LogMemo* Memo() const { return Memo1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RememberingDialog {
        QFileDialog* dialog = nullptr;
        QString lastPath;
    };

    void FormCreate();
    void ShowHint();
    void BuildControls();
    void BuildMenu();
    void BindCommands();
    void SetTabOrder();
    void LayOutClientArea();
    // The chosen path, or the empty text when the dialog was cancelled.
    QString Choose(RememberingDialog& chooser);
    // True when the path names no existing file or the user answers Yes.
    bool ConfirmOverwrite(const QString& path);

    QWidget* client_ = nullptr;
    QFrame* SpeedPanel = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QToolButton* OpenBtn = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* SaveBtn = nullptr;
    QLineEdit* Edit2 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QFrame* Panel1 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QToolButton* SaveBtn2 = nullptr;
    QPushButton* Clear = nullptr;
    LogMemo* Memo1 = nullptr;
    QToolButton* ExitBtn = nullptr;
    QStatusBar* StatusBar = nullptr;
    QPushButton* StartBtn = nullptr;
    QMenuBar* AppMenu = nullptr;
    RememberingDialog OpenDialog, SaveDialog, OpenDialog1, SaveDialog2;
};

extern TVardelForm* VardelForm;

// The application title: the caption of every error box.
inline constexpr const char* kApplicationTitle = "Tessary";
