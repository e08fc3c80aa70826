// The focused window's class on Plasma: a headless KWin on the test's private session bus, Konsole on it.
#include "platform/paste/PasteChords.h"
#include "platform/paste/SessionPasteKeys.h"
#include "testing/HeadlessKWin.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(KWinActiveWindow, ThePasteKnowsKonsoleIsInFrontAndPicksTheTerminalsChord)
{
    const test::PrivateSecretService& bus = test::PrivateSecretService::start(false);
    if (!bus.hasBus()) {
        if (test::requireServicesInCI())
            FAIL() << "no private session bus: " << qPrintable(bus.keyringFailure());
        GTEST_SKIP() << "no private session bus: " << qPrintable(bus.keyringFailure());
    }
    if (QStandardPaths::findExecutable(QStringLiteral("konsole")).isEmpty()) {
        if (test::HeadlessKWin::mustRun())
            FAIL() << "konsole is not installed";
        GTEST_SKIP() << "konsole is not installed";
    }
    test::HeadlessKWin kwin(bus.address());
    TOLLVANE_START_HEADLESS_KWIN(kwin);

    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("WAYLAND_DISPLAY", kwin.socket().toLocal8Bit());
    const SessionPasteKeys::FocusedWindowReaders readers = SessionPasteKeys::focusedWindowReaders();
    const std::function<std::optional<QString>()> focused = readers.application;
    qunsetenv("XDG_SESSION_TYPE");
    qunsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(focused) << "nothing reads KWin's focused window";

    QProcess konsole;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    kwin.into(env);
    env.insert(QStringLiteral("HOME"), test::makeTempDir(QStringLiteral("konsole-home")));
    konsole.setProcessEnvironment(env);
    konsole.setProcessChannelMode(QProcess::MergedChannels);
    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
    konsole.start(QStringLiteral("konsole"), {QStringLiteral("--nofork")});
    ASSERT_TRUE(konsole.waitForStarted());
    ASSERT_TRUE(test::waitFor([&] { return focused().has_value(); }, 30000))
        << "KWin never told the active window\n"
        << konsole.readAll().toStdString();
    EXPECT_EQ(focused(), QStringLiteral("org.kde.konsole"));
    EXPECT_EQ(PasteChords::chordFor(focused().value_or(QString())), SyntheticKeys::PasteChord::controlShiftV);
    // The window in front is known by a name of its own, and so is the moment before it came.
    ASSERT_TRUE(readers.windowAt);
    const std::optional<QString> konsoleWindow = readers.windowAt(QDateTime::currentMSecsSinceEpoch());
    EXPECT_TRUE(konsoleWindow.has_value());
    EXPECT_EQ(readers.windowAt(startedAt), std::nullopt) << "no window was active before Konsole came";

    konsole.terminate();
    konsole.waitForFinished(10000);
    EXPECT_TRUE(test::waitFor([&] { return !focused().has_value(); }, 10000)) << focused()->toStdString();
    EXPECT_EQ(readers.windowAt(QDateTime::currentMSecsSinceEpoch()), std::nullopt);
}
