// The start-up sequence, shared by the program and its tests.
#pragma once

#include <memory>

#include "ui/About.h"
#include "ui/LogoMain.h"

// The application's two windows; destroying them ends the session.
struct Windows {
    std::unique_ptr<TVardelForm> main;
    std::unique_ptr<TAboutBox> about;
};

// Sets the application title, creates the main window (whose creation installs the
// hint handler) and then the hidden About box that its About command shows.
Windows StartUp();
