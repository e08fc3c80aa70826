#include "platform/settings/MemoryUserDefaults.h"
#include "settings/AppearanceTheme.h"
#include "settings/MeetingsGridPlan.h"
#include "settings/SettingsPaneRegistry.h"
#include "settings/SettingsRoute.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace tollvane;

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
    const SettingsRoute::Place folder {QVariant(QStringLiteral("folder Work")), 2};
    route.open(SettingsRoute::EntryPoint::sidebarSettingsRow, folder, false, d);
    EXPECT_EQ(route.returnPlace, folder);
    EXPECT_FALSE(d.string(QString::fromLatin1(SettingsRoute::selectedSectionKey)));
    route.open(SettingsRoute::EntryPoint::sidebarConnectAI, {QVariant(QStringLiteral("settings")), 0}, true, d);
    EXPECT_EQ(route.returnPlace, folder);
    EXPECT_EQ(d.string(QString::fromLatin1(SettingsRoute::selectedSectionKey)), QString("connectAI"));
    route.open(SettingsRoute::EntryPoint::helpFeedback, folder, false, d);
    EXPECT_EQ(d.string(QString::fromLatin1(SettingsRoute::selectedSectionKey)), QString("support"));
    d.remove(QString::fromLatin1(SettingsRoute::selectedSectionKey));
    route.open(SettingsRoute::EntryPoint::helpReport, folder, false, d);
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
    for (const auto& [id, section] : std::initializer_list<std::pair<const char*, S>> {{"support", S::support},
             {"connectAI", S::connectAI}, {"account", S::account}, {"dictation", S::dictation}})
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
    QObject::connect(
        &registry, &SettingsPaneRegistry::paneAdded, [&](SettingsPane*, SettingsPane* old) { replaced = old; });
    SettingsPane* first = registry.paneFor(S::dictation);
    registry.add(std::make_unique<TestPane>(QStringLiteral("dictationPane"), S::dictation));
    EXPECT_EQ(replaced, first);
    EXPECT_EQ(ids(false), (QStringList {"account", "dictationPane", "support"}));
}

TEST(SettingsSections, ParseTakesExactlyTheElevenRawValues)
{
    const std::pair<const char*, std::optional<SettingsSection>> cases[]
        = {{"cleanup", SettingsSection::cleanup}, {"Cleanup", std::nullopt}, {"", std::nullopt},
            {"noteStatuses", SettingsSection::noteStatuses}, {"connectAI", SettingsSection::connectAI}};
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(SettingsSections::parse(QString::fromLatin1(raw)), expected) << raw;
    for (SettingsSection s : SettingsSections::allCases())
        EXPECT_EQ(SettingsSections::parse(SettingsSections::toRaw(s)), s);
    EXPECT_EQ(SettingsSections::allCases().size(), 11);
}

TEST(SettingsSections, TitlesAndSymbolsFollowTheSectionTable)
{
    using S = SettingsSection;
    const std::tuple<S, const char*, const char*> cases[] = {{S::account, "Account", "person.crop.circle"},
        {S::cleanup, "AI model", "wand.and.stars"}, {S::support, "Help & Feedback", "questionmark.bubble"},
        {S::appearance, "Appearance", "circle.lefthalf.filled"}, {S::noteStatuses, "Note statuses", "circle.dashed"},
        {S::connectAI, "Connect AI apps", "powerplug"}};
    for (const auto& [section, title, symbol] : cases) {
        EXPECT_EQ(SettingsSections::title(section), QString::fromUtf8(title));
        EXPECT_EQ(SettingsSections::systemImage(section), QString::fromLatin1(symbol));
    }
    EXPECT_EQ(SettingsRailGroups::title(SettingsRailGroup::aiAndAgents), QString("AI and agents"));
}

TEST(SettingsRail, ResolveHidesConnectAIWithoutTheSecondBrain)
{
    for (SettingsSection s : SettingsSections::allCases()) {
        EXPECT_EQ(SettingsRail::resolve(s, true), s);
        EXPECT_EQ(SettingsRail::resolve(s, false), s == SettingsSection::connectAI ? SettingsSection::account : s);
    }
}

TEST(SettingsRail, InWindowRowsStartWithTheWayBackAndEndWithTheSupportFooter)
{
    using R = SettingsRail::Row;
    using S = SettingsSection;
    using G = SettingsRailGroup;
    const QList<R> expected = {R::backToApp(), R::ofGroup(G::account), R::ofSection(S::account),
        R::ofSection(S::essentials), R::ofSection(S::appearance), R::ofGroup(G::workspace), R::ofSection(S::dictation),
        R::ofSection(S::meetings), R::ofSection(S::privacy), R::ofSection(S::noteStatuses), R::ofSection(S::advanced),
        R::ofGroup(G::aiAndAgents), R::ofSection(S::connectAI), R::ofSection(S::cleanup), R::ofFooter(S::support)};
    EXPECT_EQ(SettingsRail::inWindowRows(true), expected);
    QList<R> without = expected;
    without.removeAll(R::ofSection(S::connectAI));
    EXPECT_EQ(SettingsRail::inWindowRows(false), without);
    EXPECT_EQ(without.size(), 14);
    EXPECT_EQ(SettingsRail::visibleSections(true),
        (QList<S> {S::account, S::essentials, S::appearance, S::dictation, S::meetings, S::privacy, S::noteStatuses,
            S::advanced, S::connectAI, S::cleanup, S::support}));
}

TEST(SettingsRail, OnlyAppearanceAndNoteStatusesCarryASubtitleHere)
{
    EXPECT_EQ(SettingsRail::paneSubtitle(SettingsSection::account), std::nullopt);
    EXPECT_EQ(SettingsRail::paneSubtitle(SettingsSection::appearance),
        QString("Choose how Tollvane looks on this computer."));
    EXPECT_EQ(SettingsRail::paneSubtitle(SettingsSection::noteStatuses),
        QString("The statuses a note can have. Each note keeps the status name in its properties."));
}

TEST(AppearanceThemes, AnyValueButLightOrDarkSelectsSystemAndSystemStoresAuto)
{
    const std::pair<const char*, AppearanceTheme> cases[]
        = {{"light", AppearanceTheme::light}, {"dark", AppearanceTheme::dark}, {"auto", AppearanceTheme::system},
            {"", AppearanceTheme::system}, {"system", AppearanceTheme::system}, {"Dark", AppearanceTheme::system}};
    for (const auto& [pref, theme] : cases)
        EXPECT_EQ(AppearanceThemes::selected(QString::fromLatin1(pref)), theme) << pref;
    EXPECT_EQ(AppearanceThemes::prefValue(AppearanceTheme::system), QString("auto"));
    EXPECT_EQ(AppearanceThemes::title(AppearanceTheme::system), QString("System"));
}

TEST(AppearanceThemes, TheSystemPreviewIsOneWindowSplitLightThenDark)
{
    const auto panels = AppearanceThemes::previewPanels(AppearanceTheme::system);
    ASSERT_EQ(panels.size(), 2);
    EXPECT_FALSE(panels[0].isDark());
    EXPECT_TRUE(panels[1].isDark());
    EXPECT_EQ(panels[0].corners, AppearancePreviewCorners::leading);
    EXPECT_EQ(panels[1].corners, AppearancePreviewCorners::trailing);
    EXPECT_EQ(panels[0].titleFraction, 0.6);
    EXPECT_EQ(AppearanceThemes::previewPanels(AppearanceTheme::dark),
        (QList<AppearancePreviewPanel> {{QuietTokens::dark, AppearancePreviewCorners::all, 0.5, {1.0, 0.8}}}));
}

TEST(MeetingsGridPlan, ColumnsFitCellsOfAtLeast170WithTheirGutters)
{
    const std::tuple<double, int, int> cases[] = {{0, 5, 1}, {600, 0, 1}, {170, 5, 1}, {352, 5, 2}, {351, 5, 1},
        {2000, 3, 3}, {1000, 5, 5}, {std::numeric_limits<double>::infinity(), 5, 1},
        {std::numeric_limits<double>::quiet_NaN(), 5, 1}, {-20, 5, 1}};
    for (const auto& [width, items, columns] : cases)
        EXPECT_EQ(MeetingsGridPlan::columnCount(width, items), columns) << width << " " << items;
    EXPECT_EQ(MeetingsGridPlan::rowHeights({40, 60, 50}, 2), (QList<double> {60, 50}));
    EXPECT_EQ(MeetingsGridPlan::rowHeights({40, 60, 50}, 0), (QList<double> {40, 60, 50}));
    EXPECT_EQ(MeetingsGridPlan::rowHeights({}, 2), QList<double> {});
}
