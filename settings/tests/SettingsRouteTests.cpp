#include "platform/settings/MemoryUserDefaults.h"
#include "settings/SettingsRoute.h"

#include <gtest/gtest.h>

using namespace tollvane;
using Nav = SettingsRoute::Nav;

TEST(SettingsRoute, APendingRequestCountsWithinItsWindowAndIsConsumedOnce)
{
    MemoryUserDefaults d;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'000'000);
    const std::pair<double, bool> cases[] = {{-31, false}, {-5, true}, {-30, true}, {2, true}, {3, false}};
    for (const auto& [offset, opens] : cases) {
        d.set(QString::fromLatin1(SettingsRoute::requestedAtKey), 1'000'000.0 + offset);
        EXPECT_EQ(SettingsRoute::consume(d, now), opens) << offset;
        EXPECT_EQ(d.doubleValue(QString::fromLatin1(SettingsRoute::requestedAtKey)), 0);
        EXPECT_FALSE(SettingsRoute::consume(d, now));
    }
}

TEST(SettingsRoute, OpeningKeepsTheFirstReturnPlaceAndPreselects)
{
    MemoryUserDefaults d;
    SettingsRoute route;
    const SettingsRoute::Place folder{Nav::ofFolder("Work"), 2};
    EXPECT_EQ(route.open(SettingsRoute::EntryPoint::sidebarSettingsRow, folder, d).kind, Nav::Case::settings);
    EXPECT_EQ(route.returnPlace, folder);
    EXPECT_FALSE(d.string(QString::fromLatin1(SettingsRoute::selectedSectionKey)));
    route.open(SettingsRoute::EntryPoint::sidebarConnectAI, {{Nav::Case::settings, {}}, 0}, d);
    EXPECT_EQ(route.returnPlace, folder);
    EXPECT_EQ(d.string(QString::fromLatin1(SettingsRoute::selectedSectionKey)), QString("connectAI"));
    route.open(SettingsRoute::EntryPoint::helpFeedback, folder, d);
    EXPECT_EQ(d.string(QString::fromLatin1(SettingsRoute::selectedSectionKey)), QString("support"));
}

TEST(SettingsRail, StepsClampAtBothEnds)
{
    using S = SettingsSection;
    EXPECT_EQ(SettingsRail::stepped(S::account, -1, true), S::account);
    EXPECT_EQ(SettingsRail::stepped(S::account, 1, true), S::essentials);
    EXPECT_EQ(SettingsRail::stepped(S::support, 1, true), S::support);
    EXPECT_EQ(SettingsRail::stepped(S::advanced, 1, true), S::connectAI);
    EXPECT_EQ(SettingsRail::stepped(S::advanced, 1, false), S::cleanup);
    EXPECT_EQ(SettingsSections::fromRaw(QString("nonsense")), S::account);
    EXPECT_EQ(SettingsSections::fromRaw(QString("noteStatuses")), S::noteStatuses);
}
