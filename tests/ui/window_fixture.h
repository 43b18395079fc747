// The base of the window tests: for each test a scratch folder and the main
// window started afresh, shown and active; its controls found by name.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "tests/support/files.h"
#include "tests/ui/modal_driver.h"
#include "ui/StartUp.h"

class WindowFixture : public QObject {
    Q_OBJECT

protected:
    template <class T = QWidget>
    T* Find(const char* name) const {
        return FindControl<T>(Window(), name);
    }
    TVardelForm* Window() const { return windows.main.get(); }
    // The path of a file in the scratch folder.
    QString Path(const char* name) const { return QString::fromStdString(dir->Path(name)); }

    std::unique_ptr<tessary::testing::ScratchDir> dir;
    Windows windows;

private slots:
    void init();
    void cleanup();
};
