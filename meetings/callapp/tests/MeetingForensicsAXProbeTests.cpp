#include "meetings/callapp/MeetingForensicsAXProbe.h"
#include "testing/BuildTree.h"
#include "testing/QtPrinters.h"
#include "testing/TestEnv.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

constexpr int kChecked = 4, kActive = 1, kCheckable = 41;

QJsonObject element(const QString& role, const QString& name, QJsonArray children = {}, QJsonObject more = {})
{
    QJsonObject node = more;
    node.insert("role", role);
    node.insert("name", name);
    node.insert("children", children);
    return node;
}

// A private bus with a child process serving the application's accessible tree on it, as a toolkit's bridge does.
class AccessibleApp {
public:
    explicit AccessibleApp(const QJsonArray& windows)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000) || !readLine(m_daemon, m_address))
            return;
        const QString file = m_dir.filePath(QStringLiteral("tree.json"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return;
        out.write(QJsonDocument(QJsonObject {{"windows", windows}}).toJson());
        out.close();
        m_tree.start(test::buildPath(QStringLiteral(TOLLVANE_TEST_ATSPI_TREE)), {m_address, file});
        QString ready;
        if (!m_tree.waitForStarted(5000) || !readLine(m_tree, ready) || ready != QLatin1String("ready"))
            return;
        m_bus = QDBusConnection::connectToBus(m_address, QStringLiteral("probe-%1").arg(quintptr(this), 0, 16));
    }
    ~AccessibleApp()
    {
        if (m_bus)
            QDBusConnection::disconnectFromBus(m_bus->name());
        for (QProcess* p : {&m_tree, &m_daemon}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    bool up() const { return m_bus && m_bus->isConnected(); }
    qint64 pid() const { return m_tree.processId(); }
    QStringList snapshot(std::optional<int> limit, std::optional<qint64> of = std::nullopt) const
    {
        return MeetingForensicsAXProbe::snapshot(*m_bus, of.value_or(pid()), limit);
    }

private:
    static bool readLine(QProcess& p, QString& line)
    {
        for (QDeadlineTimer deadline(test::scaledMs(20000)); !p.canReadLine() && !deadline.hasExpired();)
            p.waitForReadyRead(200);
        if (!p.canReadLine())
            return false;
        line = QString::fromUtf8(p.readLine()).trimmed();
        return true;
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_tree;
    QString m_address;
    std::optional<QDBusConnection> m_bus;
};

TEST(MeetingForensicsAXProbe, KeyWordsIgnoreCaseAndNeedTheMicWordWhole)
{
    struct Case {
        std::optional<QString> text;
        bool mute;
    };
    const Case cases[] = {{"Mute Audio", true}, {"UNMUTE", true}, {"Turn off microphone", true},
        {"Mic on", true}, {"Microwave", false}, {"Mimic", false}, {"", false}, {std::nullopt, false}};
    for (const Case& c : cases)
        EXPECT_EQ(MeetingForensicsAXProbe::containsMuteKeyword(c.text), c.mute) << c.text.value_or("nil").toStdString();
}

TEST(MeetingForensicsAXProbe, WalksTheFirstOtherProcessRecordingABrowserByThreeWindows)
{
    using P = TapScopePolicy::AudioProcess;
    const std::vector<P> processes {{10, "tollvane", true, {}}, {11, "chromium", false, {}}, {12, std::nullopt, true, {}},
        {13, "google-chrome", true, {}}, {14, "zoom", true, {}}};
    EXPECT_EQ(MeetingForensicsAXProbe::target(processes, QStringLiteral("tollvane")),
        (MeetingForensicsAXProbe::Target {13, 3}));
    EXPECT_EQ(MeetingForensicsAXProbe::target({{14, "zoom", true, {}}}, {}),
        (MeetingForensicsAXProbe::Target {14, std::nullopt}));
    EXPECT_FALSE(MeetingForensicsAXProbe::target({{10, "tollvane", true, {}}}, QStringLiteral("tollvane")));
}

TEST(MeetingForensicsAXProbe, TheActiveWindowsMenusAndMuteToggleWithItsState)
{
    const QJsonArray menus {element("menu", "File"),
        element("menu", "Call", {element("menu item", "Mute Audio"), element("menu item", "Mimic")})};
    const QJsonObject toggle = element("toggle button", "", {},
        {{"description", "Turn off microphone"}, {"help", "Ctrl+D"},
            {"states", QJsonArray {kCheckable, kChecked}}});
    const QJsonArray windows {
        element("frame", "Lobby", {element("push button", "Mute all")}),
        element("frame", "Standup", {element("menu bar", "", menus), element("panel", "", {toggle})},
            {{"states", QJsonArray {kActive}}}),
    };
    AccessibleApp app(windows);
    if (!app.up())
        GTEST_SKIP() << "no dbus-daemon";
    EXPECT_EQ(app.snapshot(std::nullopt),
        (QStringList {"meeting-forensics: ax-menubar \"File\"", "meeting-forensics: ax-menubar \"Call\"",
            "meeting-forensics: ax-mute-menu \"Mute Audio\"",
            "meeting-forensics: ax-mute-win role=toggle button title=nil desc=\"Turn off microphone\" "
            "help=\"Ctrl+D\" value=\"1\""}));
    // Another process's tree is not this one's.
    EXPECT_TRUE(app.snapshot(std::nullopt, app.pid() + 100000).isEmpty());
}

TEST(MeetingForensicsAXProbe, WalksAreCutAtTheirDepthAndBudgetEachWindowWithItsOwn)
{
    // A window of fourteen levels under it, each mentioning muting: the window is depth 0, so "mute 0" to "mute 10"
    // are read.
    QJsonObject deep = element("panel", "mute 13");
    for (int level = 12; level >= 0; --level)
        deep = element("panel", QStringLiteral("mute %1").arg(level), {deep});
    // A wide window: the first muting control is within the budget, the second past it.
    QJsonArray wide;
    for (int i = 0; i < 450; ++i)
        wide.append(element("push button", i == 10 ? "Mute" : i == 420 ? "Unmute" : QStringLiteral("b%1").arg(i)));
    QJsonArray windows {element("frame", "one", {deep}), element("frame", "wide", wide)};
    for (int i = 0; i < 3; ++i)
        windows.append(element("frame", QStringLiteral("tab %1").arg(i), {element("push button", "Mute")}));
    AccessibleApp app(windows);
    if (!app.up())
        GTEST_SKIP() << "no dbus-daemon";
    const QStringList lines = app.snapshot(4);
    const auto count = [&](const QString& piece) {
        return std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(piece); });
    };
    EXPECT_EQ(count("title=\"mute "), 11) << lines.join('\n').toStdString();
    EXPECT_EQ(count("title=\"mute 10\""), 1);
    EXPECT_EQ(count("title=\"mute 11\""), 0);
    EXPECT_EQ(count("title=\"Unmute\""), 0);
    // Four windows of five: the wide one's "Mute" and two of the three tabs.
    EXPECT_EQ(count("title=\"Mute\""), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(app.snapshot(-1).isEmpty());
}

} // namespace
} // namespace tollvane
