#include "platform/session/SessionEvents.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A second connection to the private bus plays logind and the screen saver.
class SessionEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto& bus = test::PrivateSecretService::start(false);
        if (!bus.hasBus())
            GTEST_SKIP() << "no private D-Bus: " << bus.keyringFailure().toStdString();
        m_listener = QDBusConnection::connectToBus(bus.address(), QStringLiteral("listener"));
        m_peer = QDBusConnection::connectToBus(bus.address(), QStringLiteral("peer"));
        ASSERT_TRUE(m_listener.isConnected() && m_peer.isConnected());
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
        QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
    }
    void emitSignal(const QString& path, const QString& interface, const QString& name, bool value)
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message << value;
        ASSERT_TRUE(m_peer.send(message));
    }
    QDBusConnection m_listener {QString()};
    QDBusConnection m_peer {QString()};
};

} // namespace

TEST_F(SessionEventsTest, ScreenSaverAndSleepSignalsBecomeEvents)
{
    ASSERT_TRUE(m_peer.registerService(QString::fromLatin1(SessionEvents::logindService)));
    SessionEvents events(m_listener, m_listener);
    ASSERT_TRUE(events.watchesSleep());
    ASSERT_TRUE(events.watchesScreenLock());
    QStringList seen;
    QObject::connect(&events, &SessionEvents::machineWillSleep, [&] { seen << QStringLiteral("sleep"); });
    QObject::connect(&events, &SessionEvents::screenLocked, [&] { seen << QStringLiteral("locked"); });
    QObject::connect(&events, &SessionEvents::screenUnlocked, [&] { seen << QStringLiteral("unlocked"); });

    const QString ss = QString::fromLatin1(SessionEvents::screenSaverInterface);
    emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"), ss, QStringLiteral("ActiveChanged"), true);
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 1; }));
    emitSignal(QStringLiteral("/ScreenSaver"), ss, QStringLiteral("ActiveChanged"), false); // another desktop's path
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 2; }));
    const QString logind = QString::fromLatin1(SessionEvents::logindInterface);
    emitSignal(
        QString::fromLatin1(SessionEvents::logindPath), logind, QStringLiteral("PrepareForSleep"), false); // wake
    emitSignal(QString::fromLatin1(SessionEvents::logindPath), logind, QStringLiteral("PrepareForSleep"), true);
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (QStringList {QStringLiteral("locked"), QStringLiteral("unlocked"), QStringLiteral("sleep")}));
    m_peer.unregisterService(QString::fromLatin1(SessionEvents::logindService));
}

TEST_F(SessionEventsTest, SleepFromAnyoneButLogindIsIgnored)
{
    SessionEvents events(m_listener, m_listener);
    int sleeps = 0, locks = 0;
    QObject::connect(&events, &SessionEvents::machineWillSleep, [&] { ++sleeps; });
    QObject::connect(&events, &SessionEvents::screenLocked, [&] { ++locks; });
    // Not owning logind's name, the peer's sleep signal must not count; the lock after it shows delivery is done.
    emitSignal(QString::fromLatin1(SessionEvents::logindPath), QString::fromLatin1(SessionEvents::logindInterface),
        QStringLiteral("PrepareForSleep"), true);
    emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"), QString::fromLatin1(SessionEvents::screenSaverInterface),
        QStringLiteral("ActiveChanged"), true);
    ASSERT_TRUE(test::waitFor([&] { return locks == 1; }));
    EXPECT_EQ(sleeps, 0);
}
