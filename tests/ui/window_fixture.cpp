#include "tests/ui/window_fixture.h"

#include <QTest>

#ifdef TESSARY_TEST_FONTS
namespace {
// Before any application exists: Qt's offscreen platform on Windows reads its
// fonts from this one folder (the tests measure text), unless told another.
const bool fontsChosen = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_FONTDIR")) qputenv("QT_QPA_FONTDIR", TESSARY_TEST_FONTS);
    return true;
}();
}  // namespace
#endif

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
