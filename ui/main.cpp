// Tessary: the window.
#include <QApplication>

#include "ui/StartUp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const Windows windows = StartUp();
    windows.main->show();
    application.exec();
    // Closing the main window ends the program, by whichever way it was closed.
    return 0;
}
