// Tessary: the window.
#include <QApplication>

#include "ui/LogoMain.h"
#include "textio/process_setup.h"
#include "ui/startup.h"

int main(int argc, char** argv) {
    tessary::IgnoreFileSizeSignal();  // a file-size limit is then a write error, shown in the error box
    QApplication application(argc, argv);
    StartUp();
    VardelForm->show();
    application.exec();
    ShutDown();
    // Closing the main window ends the program, by whichever way it was closed.
    return 0;
}
