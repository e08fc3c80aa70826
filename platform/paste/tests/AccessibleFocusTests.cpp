// What the accessibility bus tells of the focused text, read from a small tree of our own on a private bus: an
// application whose active window holds nodes that say they are focused, as KDE's applications mark the fillers,
// panes and status-bar buttons above their editor.
#include "platform/paste/AccessibleFocus.h"
#include "testing/BuildTree.h"
#include "testing/PrivateSessionBus.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QString python = QStringLiteral("/usr/bin/python3");

// Our own application's root on the bus, as Qt's accessibility offers it: answered on the main thread, the very
// thread that reads the focus. Keeps the names of the methods asked of it.
class OwnRoot final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        asked << message.member();
        connection.send(message.createReply());
        return true;
    }
    QStringList asked;
};

const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

struct Read {
    std::optional<AccessibleFocus::Focus> focus;
    QStringList askedOfOurs; // what the read asked of our own application's objects
};

// The tree's nodes as the fixture takes them: "path:parent:states[:text[:caret]]". With `ours`, our own application
// stands on the bus beside the fixture's.
std::optional<Read> readTree(const QStringList& nodes, QString* why, bool ours = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    test::PrivateSessionBus bus(env);
    if (!bus.isUp()) {
        *why = bus.error();
        return std::nullopt;
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    OwnRoot ownRoot;
    QDBusConnection own = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tollvane-fixture-own"));
    QStringList arguments = nodes;
    if (ours) {
        own.registerVirtualObject(rootPath, &ownRoot);
        arguments << QStringLiteral("application=%1:%2").arg(own.baseService(), rootPath);
    }
    QProcess tree;
    tree.setProcessEnvironment(env);
    tree.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tree.start(python,
        QStringList {QDir(test::sourceRoot()).filePath(QStringLiteral("platform/paste/tests/accessible-tree.py"))}
            + arguments);
    if (!test::waitFor([&] { return tree.canReadLine() || tree.state() == QProcess::NotRunning; }, 20000)
        || tree.readLine().trimmed() != "ready") {
        *why = QStringLiteral("the accessibility tree did not come up");
        return std::nullopt;
    }
    Read read;
    {
        QDBusConnection connection
            = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tollvane-fixture-atspi"));
        read.focus = AccessibleFocus(connection).current(true);
        if (ours) {
            // Messages from one connection to another arrive in order: once this one is answered, whatever the read
            // asked of ours has been seen.
            const QDBusPendingCall ping = connection.asyncCall(QDBusMessage::createMethodCall(
                own.baseService(), rootPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
            test::waitFor([&] { return ping.isFinished(); }, 10000);
            ownRoot.asked.removeAll(QStringLiteral("Ping"));
            read.askedOfOurs = ownRoot.asked;
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tollvane-fixture-atspi"));
    own.unregisterObject(rootPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("tollvane-fixture-own"));
    tree.write("quit\n");
    tree.waitForFinished(5000);
    return read;
}

bool fixtureRuns()
{
    return QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import dbus, gi")}) == 0;
}

} // namespace

TEST(AccessibleFocus, TheTextBeforeTheCaretIsTheFocusedNodeThatOffersTextAndACaret)
{
    if (!fixtureRuns()) {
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
        {"a terminal whose caret stands after its line's end, below an earlier line",
            {window,
                QStringLiteral("/app/terminal:/app/window:focused,showing,terminal:$ ls\\nfile\\n$ echo hello\\n")},
            QStringLiteral("$ echo hello")},
        {"a text field whose caret stands on a new line",
            {window, QStringLiteral("/app/editor:/app/window:focused,showing:Call Bob.\\n")},
            QStringLiteral("Call Bob.\n")},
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
        const std::optional<Read> read = readTree(c.nodes, &why);
        ASSERT_TRUE(read.has_value()) << why.toStdString();
        const std::optional<AccessibleFocus::Focus>& focus = read->focus;
        ASSERT_TRUE(focus.has_value());
        EXPECT_EQ(focus->application, QStringLiteral("fixture"));
        EXPECT_GT(focus->pid, 0);
        EXPECT_FALSE(focus->window.isEmpty());
        EXPECT_EQ(focus->textBeforeCaret, c.before);
        EXPECT_EQ(focus->terminal, c.nodes.join(QLatin1Char(' ')).contains(QStringLiteral(",terminal")));
    }
}

// Our own application on the bus answers on the thread that reads the focus: asked, it would answer only once the read
// gave up on it, a quarter of a second into every paste.
TEST(AccessibleFocus, OurOwnApplicationIsNeverAsked)
{
    if (!fixtureRuns())
        GTEST_SKIP() << "python3-dbus or python3-gi is not installed";
    QString why;
    const std::optional<Read> read = readTree({QStringLiteral("/app/window:/app:active,showing"),
                                                  QStringLiteral("/app/editor:/app/window:focused,showing:Call Bob.")},
        &why, true);
    ASSERT_TRUE(read.has_value()) << why.toStdString();
    ASSERT_TRUE(read->focus.has_value());
    EXPECT_EQ(read->focus->application, QStringLiteral("fixture"));
    EXPECT_EQ(read->focus->textBeforeCaret, QStringLiteral("Call Bob."));
    EXPECT_EQ(read->askedOfOurs, QStringList()) << "our own objects were asked";
}
