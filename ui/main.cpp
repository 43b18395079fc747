// Tessary: the window.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLineEdit>

#include "textio/process_setup.h"
#include "ui/StartUp.h"

int main(int argc, char** argv) {
    tessary::IgnoreFileSizeSignal();  // a file-size limit is then a write error, shown in the error box
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(TESSARY_VERSION);
    // Lets desktops match the window to its desktop entry and icon.
    QApplication::setDesktopFileName(TESSARY_APP_ID);
    QCommandLineParser arguments;
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument("PICTURE", "The picture to read, put in its field.", "[PICTURE]");
    arguments.process(application);
    const Windows windows = StartUp();
    // "Open with" from a desktop: the picture lands in its field as if chosen there.
    if (const QStringList pictures = arguments.positionalArguments(); !pictures.isEmpty()) {
        windows.main->findChild<QLineEdit*>("Edit1")->setText(QFileInfo(pictures.first()).absoluteFilePath());
    }
    windows.main->show();
    application.exec();
    // Closing the main window ends the program, by whichever way it was closed.
    return 0;
}
