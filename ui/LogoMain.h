// The main window: the three paths, the comment-line count, the log memo, and the
// commands behind its buttons, menu and short cut.
#pragma once

#include <functional>

#include <QMainWindow>
#include <QString>

#include "ui/FileChooser.h"

class LogMemo;
class QAction;
class QDialog;
class QFrame;
class QGroupBox;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class TPicturesWindow;

// Controls by object name (what tests and automation look up) and member:
//
//   SpeedPanel    controlPanel         Panel1     memoPanel
//   GroupBox1     pictureGroup         Edit5      commentCountEdit
//   OpenBtn       openInputButton      SaveBtn2   saveMemoButton
//   Edit1         inputPathEdit        Clear      clearButton
//   SaveBtn       saveOutputButton     Memo1      memo
//   Edit2         outputPathEdit       ExitBtn    exitButton
//   GroupBox2     matrixGroup          StartBtn   startButton
//   SpeedButton1  openMatrixButton     StatusBar  hintBar
//   Edit3         matrixPathEdit       AppMenu    appMenu
//
// Menu items, by object name and command: FileOpenItem openInput, OpenTreshold1
// openMatrix, FileSaveItem and FileSaveAsItem saveOutputAs, SaveMemo1 saveMemoAs,
// FileExitItem exitApplication, PicturesItem showPictures, AboutItem showAbout.
class TVardelForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TVardelForm(QWidget* parent = nullptr);

    // Puts a picture given on the command line into Edit1, as if chosen there; the
    // file dialogs then open in its folder.
    void openWith(const QString& picture);
    // Puts the picture to write and the matrix given on the command line into Edit2
    // and Edit3, as if typed there; an empty one leaves its field as it is.
    void fillOutputAndMatrix(const QString& output, const QString& matrix);

    // The box the About command shows; none, and the command does nothing.
    void setAboutBox(QDialog* box) { aboutBox = box; }

    // The commands. Every trigger of a command runs it through runCommand.
    void openInput();
    void saveOutputAs();
    void openMatrix();
    void saveMemoAs();
    void clearMemo();
    void exitApplication();
    void showAbout();
    void showPictures();
    void start();

    // Runs a command; an error that escapes it is shown in the error box.
    void runCommand(const std::function<void()>& command);
    // The error box: the message with its period, under the application title.
    static void showError(const QString& message);

    LogMemo* logMemo() const { return memo; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showHint();
    void refreshPictures();
    void makePicturesWindow();
    void buildControls();
    void buildMenu();
    void arrangeTabOrder();
    void layOutClientArea();
    // Connects a trigger to a command, run through runCommand.
    template <class Sender, class Signal>
    void bind(Sender* sender, Signal signal, void (TVardelForm::*command)());
    // True when the path names no existing file or the user answers Yes.
    bool confirmOverwrite(const QString& path);

    QWidget* clientArea = nullptr;
    QFrame* controlPanel = nullptr;
    QGroupBox* pictureGroup = nullptr;
    QToolButton* openInputButton = nullptr;
    QLineEdit* inputPathEdit = nullptr;
    QToolButton* saveOutputButton = nullptr;
    QLineEdit* outputPathEdit = nullptr;
    QGroupBox* matrixGroup = nullptr;
    QToolButton* openMatrixButton = nullptr;
    QLineEdit* matrixPathEdit = nullptr;
    QFrame* memoPanel = nullptr;
    QLineEdit* commentCountEdit = nullptr;
    QToolButton* saveMemoButton = nullptr;
    QPushButton* clearButton = nullptr;
    LogMemo* memo = nullptr;
    QToolButton* exitButton = nullptr;
    QAction* exitItem = nullptr;
    QStatusBar* hintBar = nullptr;
    QPushButton* startButton = nullptr;
    QMenuBar* appMenu = nullptr;
    FileChooser inputDialog, outputDialog, matrixDialog, memoDialog;
    QString matrixFolder;  // the bundled matrices', where the matrix dialog first opens; empty for none
    QDialog* aboutBox = nullptr;
    TPicturesWindow* picturesWindow = nullptr;  // made when first shown or after the first run
};

// The application title: the caption of every error box.
inline constexpr const char* kApplicationTitle = "Tessary";
