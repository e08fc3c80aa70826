// What the accessibility bus tells of the focused text, read from a small tree of our own on a private bus: an
// application whose active window holds nodes that say they are focused, as KDE's applications mark the fillers,
// panes and status-bar buttons above their editor.
#include "platform/paste/AccessibleFocus.h"
#include "testing/BuildTree.h"
#include "testing/PrivateSessionBus.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString python = QStringLiteral("/usr/bin/python3");

// The tree's nodes as the fixture takes them: "path:parent:states[:text[:caret]]".
std::optional<AccessibleFocus::Focus> readTree(const QStringList& nodes, QString* why)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    test::PrivateSessionBus bus(env);
    if (!bus.isUp()) {
        *why = bus.error();
        return std::nullopt;
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess tree;
    tree.setProcessEnvironment(env);
    tree.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tree.start(python,
        QStringList {QDir(test::sourceRoot()).filePath(QStringLiteral("platform/paste/tests/accessible-tree.py"))}
            + nodes);
    if (!test::waitFor([&] { return tree.canReadLine() || tree.state() == QProcess::NotRunning; }, 20000)
        || tree.readLine().trimmed() != "ready") {
        *why = QStringLiteral("the accessibility tree did not come up");
        return std::nullopt;
    }
    std::optional<AccessibleFocus::Focus> focus;
    {
        const QDBusConnection connection
            = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tollvane-fixture-atspi"));
        focus = AccessibleFocus(connection).current(true);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tollvane-fixture-atspi"));
    tree.write("quit\n");
    tree.waitForFinished(5000);
    return focus;
}

} // namespace

TEST(AccessibleFocus, TheTextBeforeTheCaretIsTheFocusedNodeThatOffersTextAndACaret)
{
    if (QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import dbus, gi")}) != 0) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "python3-dbus or python3-gi is not installed";
        GTEST_SKIP() << "python3-dbus or python3-gi is not installed";
    }
    const QString window = QStringLiteral("/app/window:/app:active,showing");
    struct Case {
        const char* why;
        QStringList nodes;
        std::optional<QString> before;
    };
    const std::vector<Case> cases {
        {"an editor below a focused filler and a focused status-bar label without a caret",
            {window, QStringLiteral("/app/filler:/app/window:focused,showing"),
                QStringLiteral("/app/status:/app/filler:focused,showing:Line 1:-1"),
                QStringLiteral("/app/editor:/app/filler:focused,showing:Call Bob.")},
            QStringLiteral("Call Bob.")},
        {"a terminal below a focused filler and a focused pane, the caret inside the line",
            {window, QStringLiteral("/app/filler:/app/window:focused,showing"),
                QStringLiteral("/app/pane:/app/filler:focused,showing"),
                QStringLiteral("/app/terminal:/app/pane:focused,showing:echo hello world:10")},
            QStringLiteral("echo hello")},
        {"focused nodes, none with text",
            {window, QStringLiteral("/app/filler:/app/window:focused,showing"),
                QStringLiteral("/app/button:/app/filler:focused,showing")},
            std::nullopt},
        {"text that is not focused", {window, QStringLiteral("/app/editor:/app/window:showing:Call Bob.")},
            std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QString why;
        const std::optional<AccessibleFocus::Focus> focus = readTree(c.nodes, &why);
        ASSERT_TRUE(focus.has_value()) << why.toStdString();
        EXPECT_EQ(focus->application, QStringLiteral("fixture"));
        EXPECT_GT(focus->pid, 0);
        EXPECT_FALSE(focus->window.isEmpty());
        EXPECT_EQ(focus->textBeforeCaret, c.before);
    }
}
