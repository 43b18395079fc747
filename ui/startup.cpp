/*
 * Builds the two windows, then tears them down in reverse order.
 */
#include "ui/startup.h"

#include <QApplication>

#include "ui/About.h"
#include "ui/LogoMain.h"

void StartUp() {
    QApplication::setApplicationName(kApplicationTitle);
    VardelForm = new TVardelForm;
    AboutBox = new TAboutBox;
}

void ShutDown() {
    delete AboutBox;
    // Deleting null does nothing, so a repeated ShutDown has no effect.
    AboutBox = nullptr;
    delete VardelForm;
    VardelForm = nullptr;
}
