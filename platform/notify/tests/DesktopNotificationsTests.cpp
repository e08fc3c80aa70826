#include "platform/notify/DBusDesktopNotifications.h"
#include "testing/FakeNoticeService.h"
#include "testing/TestEnv.h"

#include <QDBusConnection>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

namespace {

// A connection of the program's side, named after the bus (a name already taken would return the old bus).
QDBusConnection client(const test::FakeNoticeService& service)
{
    return QDBusConnection::connectToBus(service.address(), QStringLiteral("client ") + service.address());
}

} // namespace

TEST(DBusDesktopNotifications, PostsEachNoticeAsANewOneWithTheDefaultSound)
{
    test::FakeNoticeService server;
    if (!server.isUp())
        GTEST_SKIP() << "dbus-daemon is not available";
    DBusDesktopNotifications notifications(client(server));
    notifications.post({QStringLiteral("a"), QStringLiteral("Tollvane can't hear you"),
        QStringLiteral("Microphone access is off."), true});
    // From another thread, as the microphone answer does.
    std::thread([&] {
        notifications.post({QStringLiteral("b"), QStringLiteral("Second"), QStringLiteral("Quiet one"), false});
    }).join();

    ASSERT_TRUE(test::waitFor([&] { return server.received.size() == 2; }));
    const test::ReceivedNotice first = server.received.at(0);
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
    test::FakeNoticeService bus;
    if (!bus.isUp())
        GTEST_SKIP() << "dbus-daemon is not available";
    bus.withdraw();
    DBusDesktopNotifications noService(client(bus));
    noService.post({QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("b"), true});
    DBusDesktopNotifications noBus(QDBusConnection(QStringLiteral("never-connected")));
    noBus.post({QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("b"), true});
    test::waitFor([] { return false; }, 100);
}

