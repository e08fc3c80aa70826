#include "testing/PrivateXServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tollvane;

// The slash menu and the table keys in the editor's text view, with real key events on a private X display.
TEST(EditorSurface, SlashMenuAndTablesWorkInTheTextView)
{
    test::PrivateXServer server;
    if (!server.started()) {
        if (test::PrivateXServer::mustRun())
            FAIL() << server.error().toStdString();
        GTEST_SKIP() << server.error().toStdString();
    }
    QProcess surface;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    surface.setProcessEnvironment(env);
    surface.setProcessChannelMode(QProcess::MergedChannels);
    surface.start(QCoreApplication::applicationDirPath() + QStringLiteral("/editor_inline_surface"), {});
    ASSERT_TRUE(surface.waitForFinished(60000));
    EXPECT_EQ(surface.exitCode(), 0) << surface.readAll().toStdString();
}
