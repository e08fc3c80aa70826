// Global shortcuts through a desktop portal: a portal of the test's own on a private session bus.
#include "platform/hotkeys/PortalHotkeys.h"
#include "platform/hotkeys/PushToTalkKey.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace tollvane;

namespace {

// Answers CreateSession and BindShortcuts the way the portal does: a request path at once, the result later as
// a Response signal on that path. It runs on a thread of its own, as a portal runs in a process of its own, since
// the application's first call waits for an answer. Its fields are read by the test under m_mutex.
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QString member = message.member();
        if (member == QLatin1String("Get")) {
            m_connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        m_connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        uint response = 0;
        std::lock_guard lock(m_mutex);
        if (member == QLatin1String("CreateSession")) {
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), session);
        } else if (member == QLatin1String("BindShortcuts")) {
            bound = qdbus_cast<QList<PortalShortcut>>(message.arguments().at(1));
            ++binds;
            response = bindResponse;
        } else {
            return false;
        }
        QDBusMessage signal = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        m_connection.send(signal);
        return true;
    }

    void emitShortcut(const QString& member, const QString& onSession, const QString& id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), member);
        signal << QVariant::fromValue(QDBusObjectPath(onSession)) << id << qulonglong(1) << QVariantMap();
        m_connection.send(signal);
    }

    template<typename T> T read(T FakePortal::*field)
    {
        std::lock_guard lock(m_mutex);
        return this->*field;
    }

    QString session;
    QList<PortalShortcut> bound;
    int binds = 0;
    std::atomic<uint> bindResponse = 0;

private:
    QDBusConnection m_connection;
    std::mutex m_mutex;
};

// The portal on its thread, registered under the portal's name and path; gone with the object.
class RunningPortal {
public:
    RunningPortal(const QString& address, uint bindResponse)
    {
        m_thread.start();
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name));
        portal = new FakePortal(*m_connection);
        portal->bindResponse = bindResponse;
        portal->moveToThread(&m_thread);
        registered = m_connection->registerService(QStringLiteral("org.freedesktop.portal.Desktop"))
            && m_connection->registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal);
    }
    ~RunningPortal()
    {
        m_connection->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        m_connection->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_name);
        QMetaObject::invokeMethod(
            portal, [this] { delete portal; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    FakePortal* portal = nullptr;
    bool registered = false;

private:
    inline static int s_count = 0;
    QString m_name = QStringLiteral("portal-%1").arg(++s_count);
    QThread m_thread;
    std::unique_ptr<QDBusConnection> m_connection;
};

const KeyChord ctrlAltY {Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier};

} // namespace

class PortalHotkeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        const test::PrivateSecretService& bus = test::PrivateSecretService::start(false);
        if (!bus.hasBus()) {
            if (test::requireServicesInCI())
                FAIL() << "no private session bus: " << qPrintable(bus.keyringFailure());
            GTEST_SKIP() << "no private session bus: " << qPrintable(bus.keyringFailure());
        }
        m_address = bus.address();
    }
    QString m_address;
    MemoryUserDefaults defaults;
};

TEST_F(PortalHotkeys, BindsEveryNameInOneCallAndFollowsActivations)
{
    RunningPortal running(m_address, 0);
    ASSERT_TRUE(running.registered);
    FakePortal& portal = *running.portal;

    QString reason;
    std::unique_ptr<PortalGlobalHotkeys> keys
        = PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason);
    ASSERT_TRUE(keys) << qPrintable(reason);
    keys->declare(QStringLiteral("dictate"), ctrlAltY);
    keys->declare(QStringLiteral("quickCapture"), KeyChord {Qt::Key_F5, Qt::ShiftModifier});
    keys->declare(QStringLiteral("copilot"), std::nullopt);
    QStringList seen;
    keys->onKeyDown(QStringLiteral("dictate"), [&] { seen << QStringLiteral("down"); });
    keys->onKeyUp(QStringLiteral("dictate"), [&] { seen << QStringLiteral("up"); });

    ASSERT_TRUE(test::waitFor([&] { return portal.read(&FakePortal::bound).size() == 2; }));
    EXPECT_EQ(portal.read(&FakePortal::binds), 1);
    QMap<QString, QString> triggers;
    for (const PortalShortcut& shortcut : portal.read(&FakePortal::bound))
        triggers.insert(shortcut.id, shortcut.properties.value(QStringLiteral("preferred_trigger")).toString());
    EXPECT_EQ(triggers.value(QStringLiteral("dictate")), QStringLiteral("CTRL+ALT+y"));
    EXPECT_EQ(triggers.value(QStringLiteral("quickCapture")), QStringLiteral("SHIFT+F5"));

    portal.emitShortcut(QStringLiteral("Activated"), QStringLiteral("/some/other/session"), QStringLiteral("dictate"));
    portal.emitShortcut(QStringLiteral("Activated"), portal.read(&FakePortal::session), QStringLiteral("dictate"));
    portal.emitShortcut(QStringLiteral("Deactivated"), portal.read(&FakePortal::session), QStringLiteral("dictate"));
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList {QStringLiteral("down"), QStringLiteral("up")}));

    // Unbinding a name binds the rest again.
    keys->setBinding(QStringLiteral("quickCapture"), std::nullopt);
    ASSERT_TRUE(test::waitFor([&] { return portal.read(&FakePortal::binds) == 2; }));
    const QList<PortalShortcut> rebound = portal.read(&FakePortal::bound);
    ASSERT_EQ(rebound.size(), 1);
    EXPECT_EQ(rebound.first().id, QStringLiteral("dictate"));
}

TEST_F(PortalHotkeys, ADeclinedBindingIsReportedPerName)
{
    RunningPortal running(m_address, 1);
    ASSERT_TRUE(running.registered);
    QString reason;
    std::unique_ptr<PortalGlobalHotkeys> keys
        = PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason);
    ASSERT_TRUE(keys) << qPrintable(reason);
    keys->declare(QStringLiteral("dictate"), ctrlAltY);
    ASSERT_TRUE(test::waitFor([&] { return !keys->failure(QStringLiteral("dictate")).isEmpty(); }));
    EXPECT_EQ(
        keys->failure(QStringLiteral("dictate")), QStringLiteral("the shortcut was declined in the desktop's dialog"));
}

TEST_F(PortalHotkeys, ABusWithoutThePortalSaysSoInPlainWords)
{
    QString reason;
    EXPECT_FALSE(PortalGlobalHotkeys::connect(QDBusConnection::sessionBus(), defaults, &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("no global-shortcuts portal"))) << qPrintable(reason);

    // A Wayland session without it: shortcuts and hold-to-talk both unavailable, each saying what to do instead.
    qputenv("XDG_SESSION_TYPE", "wayland");
    std::unique_ptr<GlobalHotkeys> keys = GlobalHotkeys::createForSession(defaults);
    std::unique_ptr<PushToTalkKey> talk = PushToTalkKey::createForSession();
    qunsetenv("XDG_SESSION_TYPE");
    EXPECT_FALSE(keys->isAvailable());
    EXPECT_TRUE(keys->unavailableReason().contains(QStringLiteral("Bind “tollvane --dictation toggle”")))
        << qPrintable(keys->unavailableReason());
    EXPECT_FALSE(talk->isAvailable());
    EXPECT_TRUE(talk->unavailableReason().contains(QStringLiteral("Wayland")));
    keys->declare(QStringLiteral("dictate"), ctrlAltY);
    EXPECT_EQ(keys->failure(QStringLiteral("dictate")), QString());
}
