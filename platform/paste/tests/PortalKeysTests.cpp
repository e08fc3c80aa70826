// The remote-desktop portal's keyboard, against a portal of the test's own on a private session bus.
#include "platform/paste/PortalRemoteDesktopKeys.h"
#include "platform/paste/SessionPasteKeys.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <gtest/gtest.h>
#include <mutex>

using namespace tollvane;

namespace {

// Answers the remote-desktop calls as the portal does: a request path at once, the result as a Response signal
// on it; the keys it is sent are kept. On a thread of its own, as a portal is a process of its own.
class FakeRemoteDesktop : public QDBusVirtualObject {
public:
    explicit FakeRemoteDesktop(QDBusConnection connection)
        : m_connection(std::move(connection))
    {
    }
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QString member = message.member();
        if (member == QLatin1String("Get")) {
            const bool askedVersion = message.arguments().value(1).toString() == QLatin1String("version");
            m_connection.send(
                message.createReply(QVariant::fromValue(QDBusVariant(uint(askedVersion ? version : devices)))));
            return true;
        }
        std::lock_guard lock(m_mutex);
        if (member == QLatin1String("NotifyKeyboardKeysym")) {
            const QList<QVariant> arguments = message.arguments();
            keys.append({arguments.at(2).toInt(), arguments.at(3).toUInt()});
            m_connection.send(message.createReply());
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        m_connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        uint response = 0;
        calls.append(member);
        if (member == QLatin1String("CreateSession")) {
            results.insert(QStringLiteral("session_handle"),
                QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                    .arg(sender, options.value(QStringLiteral("session_handle_token")).toString()));
        } else if (member == QLatin1String("SelectDevices")) {
            selectedTypes = options.value(QStringLiteral("types")).toUInt();
            persistMode = options.value(QStringLiteral("persist_mode"));
            restoreTokenGiven = options.value(QStringLiteral("restore_token")).toString();
        } else if (member == QLatin1String("Start")) {
            response = startResponse;
            results.insert(QStringLiteral("devices"), uint(devices));
            if (version >= 2 && persistMode.isValid())
                results.insert(QStringLiteral("restore_token"), QStringLiteral("token-%1").arg(++starts));
        } else {
            return false;
        }
        QDBusMessage signal = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        m_connection.send(signal);
        return true;
    }

    std::mutex m_mutex;
    QList<std::pair<int, uint>> keys;
    QStringList calls;
    uint selectedTypes = 0;
    QVariant persistMode;
    QString restoreTokenGiven;
    int starts = 0;
    std::atomic<uint> version = 1;
    std::atomic<uint> startResponse = 0; // 1: the user said no
    std::atomic<uint> devices = 1; // keyboard

private:
    QDBusConnection m_connection;
};

class RunningPortal {
public:
    explicit RunningPortal(const QString& address)
    {
        m_thread.start();
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name));
        portal = new FakeRemoteDesktop(*m_connection);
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
    FakeRemoteDesktop* portal = nullptr;
    bool registered = false;

private:
    inline static int s_count = 0;
    QString m_name = QStringLiteral("remote-desktop-%1").arg(++s_count);
    QThread m_thread;
    std::unique_ptr<QDBusConnection> m_connection;
};

class PortalKeys : public ::testing::Test {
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
    QDBusConnection connect()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("app-%1").arg(++m_connections));
    }
    // A paste as the paster makes it: the keys once the desktop's answer came.
    static std::optional<QString> pasteWhenReady(SyntheticKeys& keys, SyntheticKeys::PasteChord chord)
    {
        std::optional<std::optional<QString>> result;
        keys.whenReady([&](bool) { result = keys.postPaste(chord); });
        EXPECT_TRUE(test::waitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(QStringLiteral("no answer"));
    }
    QString m_address;
    int m_connections = 0;
};

} // namespace

TEST_F(PortalKeys, TypesThePasteChordOnceTheDesktopAllowsIt)
{
    RunningPortal running(m_address);
    ASSERT_TRUE(running.registered);
    QString reason;
    std::unique_ptr<PortalRemoteDesktopKeys> keys = PortalRemoteDesktopKeys::connect(connect(), &reason);
    ASSERT_TRUE(keys) << qPrintable(reason);
    // Nothing is asked at launch: the desktop's question comes with the first paste, which waits for it.
    test::waitFor([] { return false; }, 200);
    {
        std::lock_guard lock(running.portal->m_mutex);
        EXPECT_TRUE(running.portal->calls.isEmpty()) << running.portal->calls.join(u',').toStdString();
    }
    EXPECT_FALSE(keys->asked());
    EXPECT_TRUE(keys->awaitsAnswer());
    // Two pastes wait for the one question, each told in the order asked, once the answer came; the event loop
    // runs on meanwhile and nothing is posted before.
    QList<std::pair<int, bool>> told;
    keys->whenReady([&](bool answeredNow) { told.append({1, answeredNow}); });
    keys->whenReady([&](bool answeredNow) { told.append({2, answeredNow}); });
    EXPECT_TRUE(told.isEmpty()) << "told before the desktop answered";
    ASSERT_TRUE(test::waitFor([&] { return told.size() == 2; }, 10000));
    EXPECT_EQ(told, (QList<std::pair<int, bool>> {{1, true}, {2, true}}));
    EXPECT_TRUE(keys->started());
    EXPECT_FALSE(keys->awaitsAnswer());
    EXPECT_EQ(pasteWhenReady(*keys, SyntheticKeys::PasteChord::controlShiftV), std::nullopt);
    // The grant holds for the session: later pastes ask nothing again, and the xterm family's chord goes too.
    bool answeredNow = true;
    keys->whenReady([&](bool now) { answeredNow = now; });
    EXPECT_FALSE(answeredNow) << "ready at once";
    EXPECT_EQ(keys->postPaste(SyntheticKeys::PasteChord::controlV), std::nullopt);
    EXPECT_EQ(keys->postPaste(SyntheticKeys::PasteChord::shiftInsert), std::nullopt);
    std::lock_guard lock(running.portal->m_mutex);
    EXPECT_EQ(running.portal->calls, (QStringList {"CreateSession", "SelectDevices", "Start"}));
    EXPECT_EQ(running.portal->selectedTypes, 1u);
    const QList<std::pair<int, uint>> expected {{0xffe3, 1}, {0xffe1, 1}, {'v', 1}, {'v', 0}, {0xffe1, 0}, {0xffe3, 0},
        {0xffe3, 1}, {'v', 1}, {'v', 0}, {0xffe3, 0}, {0xffe1, 1}, {0xff63, 1}, {0xff63, 0}, {0xffe1, 0}};
    EXPECT_EQ(running.portal->keys, expected);
}

TEST_F(PortalKeys, ARefusalOrNoPortalLeavesTheNextWayOrTheClipboard)
{
    {
        RunningPortal running(m_address);
        running.portal->startResponse = 1;
        QString reason;
        std::unique_ptr<PortalRemoteDesktopKeys> keys = PortalRemoteDesktopKeys::connect(connect(), &reason);
        ASSERT_TRUE(keys) << qPrintable(reason);
        EXPECT_EQ(pasteWhenReady(*keys, SyntheticKeys::PasteChord::controlV),
            QStringLiteral("typing into other applications was not allowed"));
        EXPECT_FALSE(keys->isAvailable());
        std::vector<std::unique_ptr<SyntheticKeys>> ways;
        ways.push_back(std::move(keys));
        FirstWorkingKeys chain(std::move(ways), SessionPasteKeys::waylandNoKeysReason());
        EXPECT_FALSE(chain.isAvailable());
        // The user said no: every later paste says so, not that the session cannot type.
        EXPECT_EQ(chain.unavailableReason(), FirstWorkingKeys::declinedReason());
        EXPECT_TRUE(chain.declinedByUser());
        EXPECT_EQ(chain.postPaste(SyntheticKeys::PasteChord::controlV), FirstWorkingKeys::declinedReason());
        std::lock_guard lock(running.portal->m_mutex);
        EXPECT_TRUE(running.portal->keys.isEmpty());
    }
    {
        RunningPortal running(m_address);
        running.portal->devices = 2; // a pointer only
        QString reason;
        EXPECT_EQ(PortalRemoteDesktopKeys::connect(connect(), &reason), nullptr);
        EXPECT_EQ(reason, QStringLiteral("the remote-desktop portal offers no keyboard"));
    }
    QString reason;
    EXPECT_EQ(PortalRemoteDesktopKeys::connect(connect(), &reason), nullptr);
    EXPECT_EQ(reason, QStringLiteral("this desktop offers no remote-desktop portal"));
}

TEST_F(PortalKeys, KeepsTheRestoreTokenSoTheDesktopAsksOnlyOnce)
{
    QString kept;
    const auto store = [&] {
        return PortalRemoteDesktopKeys::RestoreToken {
            [&] { return kept; }, [&](const QString& token) { kept = token; }};
    };
    RunningPortal running(m_address);
    running.portal->version = 2;
    for (const char* expectedGiven : {"", "token-1"}) {
        SCOPED_TRACE(expectedGiven);
        QString reason;
        std::unique_ptr<PortalRemoteDesktopKeys> keys = PortalRemoteDesktopKeys::connect(connect(), &reason, store());
        ASSERT_TRUE(keys) << qPrintable(reason);
        EXPECT_EQ(pasteWhenReady(*keys, SyntheticKeys::PasteChord::controlV), std::nullopt);
        std::lock_guard lock(running.portal->m_mutex);
        EXPECT_EQ(running.portal->persistMode, QVariant(2u)) << "kept until the user revokes it";
        EXPECT_EQ(running.portal->restoreTokenGiven, QLatin1String(expectedGiven));
    }
    EXPECT_EQ(kept, QStringLiteral("token-2")) << "each start's token replaces the last";

    // A portal of version 1 cannot keep a grant: nothing is asked of it.
    running.portal->version = 1;
    QString reason;
    std::unique_ptr<PortalRemoteDesktopKeys> keys = PortalRemoteDesktopKeys::connect(connect(), &reason, store());
    ASSERT_TRUE(keys) << qPrintable(reason);
    EXPECT_EQ(pasteWhenReady(*keys, SyntheticKeys::PasteChord::controlV), std::nullopt);
    std::lock_guard lock(running.portal->m_mutex);
    EXPECT_FALSE(running.portal->persistMode.isValid());
    EXPECT_EQ(kept, QStringLiteral("token-2"));
}
