// The start-up sequence, shared by the program and its tests.
#pragma once

#include <memory>

#include <QTemporaryDir>

#include "ui/About.h"
#include "ui/LogoMain.h"

// The application's two windows; destroying them ends the session.
struct Windows {
    // Where Qt's own widget settings go for this process alone; outlives the windows.
    std::unique_ptr<QTemporaryDir> toolkitSettings;
    std::unique_ptr<TVardelForm> main;
    std::unique_ptr<TAboutBox> about;
};

// Sets the application title, keeps the toolkit away from the user's configuration,
// creates the main window (whose creation installs the hint handler) and then the
// hidden About box that its About command shows.
Windows StartUp();
