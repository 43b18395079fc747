#include "ui/StartUp.h"

#include <cstdlib>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "textio/process_setup.h"
#include "ui/Quitting.h"
#include "ui/RunInProgress.h"

namespace {

// Qt's file dialog reads its history, last folder and view layout from the user's
// configuration when it opens and writes them back when it closes. The program
// keeps nothing between sessions, so Qt's settings live in a folder of this process
// that is removed when it ends. On Windows they go to the registry, whatever the
// folder: FileChooser puts the user's part of it aside while a dialog is made and
// unmade.
std::unique_ptr<QTemporaryDir> KeepToolkitSettingsPrivate() {
    auto folder = std::make_unique<QTemporaryDir>();
    // A program ended at once (a quit while its run waits) removes it too.
    static QString lastFolder;
    static const bool registered = [] {
        AtQuitAtOnce([] { QDir(lastFolder).removeRecursively(); });
        return true;
    }();
    (void)registered;
    lastFolder = folder->path();
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, folder->path());
        }
    }
    return folder;
}

// Ends the program for a signal: a plain close when nothing waits, else at once,
// as a close cannot wait for a run's thread nor end a box's own loop.
void EndOnSignal(TVardelForm* window) {
    if (tessary::TakeEndSignal() == 0) return;
    if (RunInProgress::underWay() || QApplication::activeModalWidget() != nullptr) {
        QuitAtOnce();
        return;
    }
    window->close();
}

}  // namespace

Windows StartUp() {
    QApplication::setApplicationName(kApplicationTitle);
    // The file dialogs are Qt's own on every system: they draw their list from names
    // alone (FileChooser) and add the default suffix only to a name typed without
    // one, where a system's dialog may add it to a suffix it does not know (x.png
    // saved as x.png.ppm under Wine).
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    Windows windows;
    windows.toolkitSettings = KeepToolkitSettingsPrivate();
    windows.main = std::make_unique<TVardelForm>();
    windows.about = std::make_unique<TAboutBox>();
    windows.main->setAboutBox(windows.about.get());
    if (const int watched = tessary::CatchEndSignals(); watched >= 0) {
        windows.endSignals = std::make_unique<QSocketNotifier>(watched, QSocketNotifier::Read);
        TVardelForm* window = windows.main.get();
        QObject::connect(windows.endSignals.get(), &QSocketNotifier::activated, window, [window] { EndOnSignal(window); });
    }
    return windows;
}

void DescribeArguments(QCommandLineParser& arguments) {
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addOption({"output", "The picture to write, put in its field.", "OUTPUT"});
    arguments.addOption({"matrix", "The threshold matrix, put in its field: a file or a bundled matrix's name.",
                         "MATRIX"});
    arguments.addPositionalArgument("PICTURE", "The picture to read, put in its field.", "[PICTURE]");
}

void FillFromCommandLine(const QCommandLineParser& arguments, TVardelForm& window) {
    if (const QStringList pictures = arguments.positionalArguments(); !pictures.isEmpty()) {
        window.openWith(QFileInfo(pictures.first()).absoluteFilePath());
    }
    const QString output = QFileInfo(arguments.value("output")).absoluteFilePath();  // none stays empty
    // A file of the working folder comes first, as in a run; any other name (bayer8,
    // blue:128) stays as typed for the run to look up.
    QString matrix = arguments.value("matrix");
    if (QFileInfo(matrix).isFile()) matrix = QFileInfo(matrix).absoluteFilePath();
    window.fillOutputAndMatrix(output, matrix);
}
