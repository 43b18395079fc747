#include "ui/StartUp.h"

#include <QApplication>

Windows StartUp() {
    QApplication::setApplicationName(kApplicationTitle);
    Windows windows;
    windows.main = std::make_unique<TVardelForm>();
    windows.about = std::make_unique<TAboutBox>();
    windows.main->setAboutBox(windows.about.get());
    return windows;
}
