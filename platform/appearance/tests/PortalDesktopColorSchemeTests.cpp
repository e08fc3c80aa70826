#include "platform/appearance/MemoryDesktopColorScheme.h"
#include "platform/appearance/PortalDesktopColorScheme.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

using namespace tollvane;
using Preference = DesktopColorScheme::Preference;

namespace {

// A settings portal of our own on the private bus, so the real wire format is what is read.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0;
    bool hasReadOne = true; // portals before version 2 answer Read only

    void change(const QString& group, const QString& key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(PortalDesktopColorScheme::path),
            QString::fromLatin1(PortalDesktopColorScheme::interface), QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection(QStringLiteral("portal")).send(signal);
    }

public slots:
    QDBusVariant ReadOne(const QString& group, const QString& key)
    {
        if (!hasReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            return {};
        }
        return answer(group, key);
    }
    QDBusVariant Read(const QString& group, const QString& key)
    {
        return QDBusVariant(QVariant::fromValue(answer(group, key)));
    }

private:
    QDBusVariant answer(const QString& group, const QString& key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
            return {};
        }
        return QDBusVariant(colorScheme);
    }
};

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto& session = test::PrivateSecretService::start(false);
        if (!session.hasBus()) {
            if (test::requireServicesInCI())
                FAIL() << "no private bus";
            GTEST_SKIP() << "no private bus";
        }
        address = session.address();
    }
    void TearDown() override
    {
        if (served) {
            QDBusConnection portal(QStringLiteral("portal"));
            portal.unregisterObject(QString::fromLatin1(PortalDesktopColorScheme::path));
            portal.unregisterService(QString::fromLatin1(PortalDesktopColorScheme::service));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }
    void serve()
    {
        QDBusConnection portal = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
        ASSERT_TRUE(portal.isConnected());
        ASSERT_TRUE(portal.registerObject(
            QString::fromLatin1(PortalDesktopColorScheme::path), &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portal.registerService(QString::fromLatin1(PortalDesktopColorScheme::service)));
        served = true;
    }

    QString address;
    FakeSettingsPortal fake;
    bool served = false;
};

} // namespace

TEST_F(PortalTest, ReadsTheDesktopPreferenceAndFollowsItsChanges)
{
    fake.colorScheme = 1;
    serve();
    PortalDesktopColorScheme source;
    ASSERT_TRUE(test::waitFor([&] { return source.settled(); }, 5000));
    EXPECT_EQ(source.preference(), Preference::preferDark);

    int changed = 0;
    QObject::connect(&source, &DesktopColorScheme::changed, [&] { ++changed; });
    fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
    ASSERT_TRUE(test::waitFor([&] { return source.preference() == Preference::preferLight; }, 5000));
    EXPECT_EQ(changed, 1);

    // Another setting's change goes by; the next colour-scheme change after it is the one seen.
    fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
    fake.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
    ASSERT_TRUE(test::waitFor([&] { return source.preference() == Preference::noPreference; }, 5000));
    EXPECT_EQ(changed, 2);
}

TEST_F(PortalTest, AnOlderPortalIsReadThroughRead)
{
    fake.colorScheme = 1;
    fake.hasReadOne = false;
    serve();
    PortalDesktopColorScheme source;
    ASSERT_TRUE(test::waitFor([&] { return source.settled(); }, 5000));
    EXPECT_EQ(source.preference(), Preference::preferDark);
}

TEST_F(PortalTest, WithoutAPortalThereIsNoPreference)
{
    PortalDesktopColorScheme source;
    ASSERT_TRUE(test::waitFor([&] { return source.settled(); }, 5000));
    EXPECT_EQ(source.preference(), std::nullopt);
}

TEST(PortalDesktopColorScheme, ReadsTheThreeValuesAndNothingElse)
{
    const std::pair<QVariant, std::optional<Preference>> cases[] = {{QVariant(0u), Preference::noPreference},
        {QVariant(1u), Preference::preferDark}, {QVariant(2u), Preference::preferLight}, {QVariant(3u), std::nullopt},
        {QVariant(QStringLiteral("dark")), std::nullopt},
        {QVariant::fromValue(QDBusVariant(QVariant(1u))), Preference::preferDark}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(PortalDesktopColorScheme::fromValue(value), expected) << value.typeName();
}

TEST(MemoryDesktopColorScheme, TellsOnlyRealChanges)
{
    MemoryDesktopColorScheme source;
    int changed = 0;
    QObject::connect(&source, &DesktopColorScheme::changed, [&] { ++changed; });
    source.set(Preference::preferDark);
    source.set(Preference::preferDark);
    EXPECT_EQ(changed, 1);
}

#include "PortalDesktopColorSchemeTests.moc"
