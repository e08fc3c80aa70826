#include "platform/filemanager/FileManagerReveal.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// Plays the file manager on the private bus: records what ShowItems was asked to show.
class FakeFileManager : public QDBusVirtualObject {
public:
    QStringList shown;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        shown = message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
};

bool answered(QDBusPendingCall call)
{
    test::waitFor([&] { return call.isFinished(); }, 8000);
    return call.isFinished() && !call.isError();
}

} // namespace

TEST(FileManagerReveal, AsksTheFileManagerToShowTheFileByItsUri)
{
    const auto& bus = test::PrivateSecretService::start(false);
    if (!bus.hasBus())
        GTEST_SKIP() << "no private D-Bus";
    QDBusConnection manager = QDBusConnection::connectToBus(bus.address(), QStringLiteral("file-manager"));
    QDBusConnection app = QDBusConnection::connectToBus(bus.address(), QStringLiteral("reveal-app"));
    // Nobody answers yet: an error, on which the application opens the folder instead.
    EXPECT_FALSE(answered(FileManagerReveal::showItemOver(app, QStringLiteral("/tmp/a b.mdlock"))));

    FakeFileManager fake;
    ASSERT_TRUE(manager.registerService(QString::fromLatin1(FileManagerReveal::service)));
    ASSERT_TRUE(manager.registerVirtualObject(QString::fromLatin1(FileManagerReveal::path), &fake));
    EXPECT_TRUE(answered(FileManagerReveal::showItemOver(app, QStringLiteral("/tmp/a b.mdlock"))));
    EXPECT_EQ(fake.shown, QStringList {QStringLiteral("file:///tmp/a%20b.mdlock")});
    manager.unregisterObject(QString::fromLatin1(FileManagerReveal::path));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-app"));
}
