// The start-up sequence, shared by the program and its tests.
#pragma once

#include <memory>

#include <QSocketNotifier>
#include <QTemporaryDir>

class QCommandLineParser;

#include "ui/About.h"
#include "ui/LogoMain.h"

// The application's two windows; destroying them ends the session.
struct Windows {
    // Where Qt's own widget settings go for this process alone; outlives the windows.
    std::unique_ptr<QTemporaryDir> toolkitSettings;
    std::unique_ptr<TVardelForm> main;
    std::unique_ptr<TAboutBox> about;
    // Watches for SIGTERM, SIGHUP and SIGINT, where the system has them.
    std::unique_ptr<QSocketNotifier> endSignals;
};

// Sets the application title, keeps the toolkit away from the user's configuration,
// creates the main window (whose creation installs the hint handler) and then the
// hidden About box that its About command shows. A signal that asks the program
// to end closes the main window as the user would; while a run, a save or a box
// waits, it quits at once, as Yes to the quit question does.
Windows StartUp();

// The window's command line: --help, --version, --output and --matrix, and the
// picture to read.
void DescribeArguments(QCommandLineParser& arguments);

// Puts the files a parsed command line names into their fields, as if chosen
// there: the picture as "Open with" gives it, the picture to write and the
// matrix as typed (make run starts with all three, so that one Start runs).
void FillFromCommandLine(const QCommandLineParser& arguments, TVardelForm& window);
