// A window of ours on the X server the test runs under (Xvfb): where the client may move itself, one grown past the
// work area is moved back inside it, and shrunk to it when larger.
#include "platform/windows/WorkArea.h"
#include "testing/TestEnv.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(WorkArea, AWindowGrownPastTheWorkAreaIsMovedBackInsideIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "not on an X server";
    const QRect area = WorkArea::of(QGuiApplication::primaryScreen());
    ASSERT_FALSE(area.isEmpty());
    struct Case {
        const char* why;
        QRect before; // where the window stands, relative to the work area's top left
        QSize grown;
    };
    const Case cases[] {
        {"widened past the right edge", QRect(area.width() - 600, 40, 520, 400), QSize(1000, 400)},
        {"grown past the bottom", QRect(40, area.height() - 300, 400, 200), QSize(400, 700)},
        {"larger than the work area", QRect(10, 10, 300, 300), QSize(area.width() + 200, area.height() + 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QWidget window;
        window.setGeometry(c.before.translated(area.topLeft()));
        window.show();
        ASSERT_TRUE(test::waitFor([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
        window.resize(c.grown);
        WorkArea::keepInside(&window);
        EXPECT_TRUE(test::waitFor([&] { return area.contains(window.frameGeometry()); }))
            << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
            << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    }
}
