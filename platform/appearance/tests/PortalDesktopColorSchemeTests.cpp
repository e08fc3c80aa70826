#include "platform/appearance/MemoryDesktopColorScheme.h"
#include "platform/appearance/PortalDesktopColorScheme.h"
#include "testing/FakeSettingsPortal.h"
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
    void serve() { ASSERT_TRUE(fake.serve(address)); }

    QString address;
    test::FakeSettingsPortal fake;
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
