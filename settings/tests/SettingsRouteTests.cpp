#include "platform/settings/MemoryUserDefaults.h"
#include "settings/SettingsPaneRegistry.h"
#include "settings/SettingsRoute.h"

#include <QStringList>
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

namespace {

class TestPane : public SettingsPane {
public:
    TestPane(QString id, SettingsSection section)
        : m_id(std::move(id))
        , m_section(section)
    {
    }
    QString id() const override { return m_id; }
    SettingsSection section() const override { return m_section; }
    QString railTitle() const override { return m_id; }
    QString railIcon() const override { return QStringLiteral("gearshape"); }
    QWidget* createWidget(QWidget*) override { return nullptr; }

private:
    QString m_id;
    SettingsSection m_section;
};

} // namespace

TEST(SettingsPaneRegistry, ListsPanesInRailOrderWithoutHiddenSectionsAndReplacesBySection)
{
    SettingsPaneRegistry registry;
    using S = SettingsSection;
    for (const auto& [id, section] : std::initializer_list<std::pair<const char*, S>> {
             {"support", S::support}, {"connectAI", S::connectAI}, {"account", S::account}, {"dictation", S::dictation}})
        registry.add(std::make_unique<TestPane>(QString::fromLatin1(id), section));
    const auto ids = [&](bool secondBrain) {
        QStringList out;
        for (SettingsPane* pane : registry.railPanes(secondBrain))
            out << pane->id();
        return out;
    };
    EXPECT_EQ(ids(false), (QStringList {"account", "dictation", "support"}));
    EXPECT_EQ(ids(true), (QStringList {"account", "dictation", "connectAI", "support"}));

    SettingsPane* replaced = nullptr;
    QObject::connect(&registry, &SettingsPaneRegistry::paneAdded, [&](SettingsPane*, SettingsPane* old) {
        replaced = old;
    });
    SettingsPane* first = registry.paneFor(S::dictation);
    registry.add(std::make_unique<TestPane>(QStringLiteral("dictationPane"), S::dictation));
    EXPECT_EQ(replaced, first);
    EXPECT_EQ(ids(false), (QStringList {"account", "dictationPane", "support"}));
}
