#include "tests/ui/window_fixture.h"

#include <QTest>

void WindowFixture::init() {
    dir = std::make_unique<tessary::testing::ScratchDir>();
    windows = StartUp();
    Window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(Window()));
    Window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Window()));
}

void WindowFixture::cleanup() {
    windows = {};
    dir.reset();
}
