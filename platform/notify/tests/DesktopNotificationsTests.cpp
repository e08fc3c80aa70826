#include "platform/notify/DBusDesktopNotifications.h"
#include "testing/TestEnv.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

namespace {

struct Received {
    QString appName;
    uint replacesId;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeout;
};

// A notification service of our own on a private bus, so the real wire format is what is checked.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Received> received;
    uint next = 1;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        received.append({appName, replacesId, summary, body, hints, timeout});
        return next++;
    }
};

class PrivateBus {
public:
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return;
        test::waitFor([&] { return m_daemon.canReadLine(); }, 5000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    bool isUp() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(m_address, name); }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace

TEST(DBusDesktopNotifications, PostsEachNoticeAsANewOneWithTheDefaultSound)
{
    PrivateBus bus;
    if (!bus.isUp())
        GTEST_SKIP() << "dbus-daemon is not available";
    FakeNotificationServer server;
    QDBusConnection serverConnection = bus.connect(QStringLiteral("server"));
    ASSERT_TRUE(serverConnection.registerObject(
        QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverConnection.registerService(QStringLiteral("org.freedesktop.Notifications")));

    DBusDesktopNotifications notifications(bus.connect(QStringLiteral("client")));
    notifications.post({QStringLiteral("a"), QStringLiteral("Tollvane can't hear you"),
        QStringLiteral("Microphone access is off."), true});
    // From another thread, as the microphone answer does.
    std::thread([&] {
        notifications.post({QStringLiteral("b"), QStringLiteral("Second"), QStringLiteral("Quiet one"), false});
    }).join();

    ASSERT_TRUE(test::waitFor([&] { return server.received.size() == 2; }));
    const Received first = server.received.at(0);
    EXPECT_EQ(first.appName, QStringLiteral("Tollvane"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Tollvane can't hear you"));
    EXPECT_EQ(first.body, QStringLiteral("Microphone access is off."));
    EXPECT_EQ(first.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_EQ(first.timeout, -1);
    EXPECT_EQ(server.received.at(1).replacesId, 0u);
    EXPECT_TRUE(server.received.at(1).hints.value(QStringLiteral("suppress-sound")).toBool());
}

TEST(DBusDesktopNotifications, WithoutAServiceOrABusThePostIsDroppedQuietly)
{
    PrivateBus bus;
    if (!bus.isUp())
        GTEST_SKIP() << "dbus-daemon is not available";
    DBusDesktopNotifications noService(bus.connect(QStringLiteral("client")));
    noService.post({QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("b"), true});
    DBusDesktopNotifications noBus(QDBusConnection(QStringLiteral("never-connected")));
    noBus.post({QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("b"), true});
    test::waitFor([] { return false; }, 100);
}

#include "DesktopNotificationsTests.moc"
