// Tessary: the window.
#include <cstdlib>

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QStringList>

#include "tessary_version.h"
#include "textio/process_setup.h"
#include "ui/StartUp.h"

namespace {

// --help and --version need no display: answered on Qt's display-less platform,
// which still lists Qt's own options for --help-all. Anything else, Qt's options
// included, waits for the real window system.
void AnswerHelpAndVersion(int argc, char** argv) {
    QStringList words;
    for (int i = 0; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser arguments;
    DescribeArguments(arguments);
    if (!arguments.parse(words)) return;
    if (!arguments.isSet("help") && !arguments.isSet("help-all") && !arguments.isSet("version")) return;
    qputenv("QT_QPA_PLATFORM", "minimal");
    QGuiApplication answering(argc, argv);
    arguments.process(answering);  // prints and ends the process
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit or a FIFO whose reader went away is then a write error,
    // shown in the error box.
    tessary::IgnoreWriteSignals();
    QCoreApplication::setApplicationVersion(TESSARY_VERSION);
    AnswerHelpAndVersion(argc, argv);
    QApplication application(argc, argv);
    // Lets desktops match the window to its desktop entry and icon.
    QApplication::setDesktopFileName(TESSARY_APP_ID);
    QCommandLineParser arguments;
    DescribeArguments(arguments);
    arguments.process(application);
    const Windows windows = StartUp();
    // "Open with" from a desktop: the picture lands in its field as if chosen there.
    FillFromCommandLine(arguments, *windows.main);
    windows.main->show();
    application.exec();
    // Closing the main window ends the program, by whichever way it was closed:
    // the Pictures window's readings stop at their next row as it goes.
    return 0;
}
