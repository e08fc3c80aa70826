#include "window/palette/PaletteCommands.h"
#include "window/palette/PaletteCopy.h"
#include "window/palette/PalettePresentation.h"
#include "window/palette/PaletteSelection.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QList<PaletteCommandID> idsOf(const QList<PaletteCommand>& commands)
{
    QList<PaletteCommandID> out;
    for (const PaletteCommand& c : commands)
        out << c.id;
    return out;
}

} // namespace

TEST(PalettePresentation, OpenCloseAndIntentFollowTheRules)
{
    PalettePresentation p;
    QSignalSpy opened(&p, &PalettePresentation::isOpenChanged);
    QSignalSpy intents(&p, &PalettePresentation::intentChanged);
    p.close(); // closed already: nothing to tell
    EXPECT_EQ(opened.count() + intents.count(), 0);
    p.open();
    EXPECT_TRUE(p.isOpen());
    EXPECT_EQ(p.intent(), PaletteIntent::open);
    p.open(PaletteIntent::pin); // switches in place
    EXPECT_TRUE(p.isOpen());
    EXPECT_EQ(p.intent(), PaletteIntent::pin);
    EXPECT_EQ(opened.count(), 1);
    p.open(PaletteIntent::pin);
    EXPECT_EQ(intents.count(), 1);
    p.close();
    EXPECT_FALSE(p.isOpen());
    EXPECT_EQ(p.intent(), PaletteIntent::open);
    p.open();
    EXPECT_EQ(p.intent(), PaletteIntent::open);
}

TEST(PalettePresentation, DeferredWorkRunsOnALaterTurn)
{
    PalettePresentation p;
    bool ran = false;
    p.deferToNextTurn([&] { ran = true; });
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST(PaletteCommands, FilterMatchesTitlesAndKeywords)
{
    const auto all = PaletteCommands::all();
    EXPECT_EQ(idsOf(PaletteCommands::filter(all, "setting")), QList {PaletteCommandID::openSettings});
    EXPECT_EQ(idsOf(PaletteCommands::filter(all, "theme")), QList {PaletteCommandID::toggleAppearance});
    EXPECT_EQ(idsOf(PaletteCommands::filter(all, "new note")), QList {PaletteCommandID::newNote});
    EXPECT_EQ(PaletteCommands::filter(all, " ").size(), 4);
    PaletteActions actions;
    actions.newNote = [] {};
    EXPECT_EQ(idsOf(PaletteCommands::available(actions)), QList {PaletteCommandID::newNote});
}

TEST(PaletteScopes, AvailableAndCycled)
{
    using S = PaletteScope;
    EXPECT_EQ(PaletteScopes::available(true, false), (QList {S::all, S::notes, S::actionItems, S::folders}));
    EXPECT_EQ(PaletteScopes::available(false, true), (QList {S::all, S::notes, S::folders, S::ask}));
    const QList<S> list {S::all, S::notes, S::folders};
    EXPECT_EQ(PaletteScopes::cycled(S::all, list, true), S::folders);
    EXPECT_EQ(PaletteScopes::cycled(S::folders, list, false), S::all);
    EXPECT_EQ(PaletteScopes::cycled(S::ask, list, false), S::all);
    const QList<S> pin {S::notes, S::folders};
    EXPECT_EQ(PaletteScopes::cycled(S::notes, pin, false), S::folders);
    EXPECT_EQ(PaletteScopes::cycled(S::folders, pin, true), S::notes);
}

TEST(PaletteCopy, EditedMetaBuckets)
{
    const QDateTime now(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc());
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    struct Case {
        qint64 secondsAgo;
        const char* text;
    };
    const Case cases[] = {{59, "edited just now"}, {-30, "edited just now"}, {61, "edited 1m ago"},
        {3599, "edited 59m ago"}, {86399, "edited 23h ago"}, {604799, "edited 6d ago"}, {604800, "Jun 8"}};
    for (const Case& c : cases)
        EXPECT_EQ(PaletteCopy::editedMeta(now.addSecs(-c.secondsAgo), now, en, QTimeZone::utc()), c.text)
            << c.secondsAgo;
    EXPECT_EQ(PaletteCopy::editedMeta(now.addYears(-1), now, en, QTimeZone::utc()), "Jun 15, 2023");
    EXPECT_EQ(PaletteCopy::editedMeta(std::nullopt, now, en, QTimeZone::utc()), std::nullopt);
}

TEST(PaletteCopy, NoteMetaJoinsCrumbAndAgeOrPinned)
{
    EXPECT_EQ(PaletteCopy::noteMeta("projects//alpha/", false, std::nullopt), "projects / alpha");
    EXPECT_EQ(PaletteCopy::noteMeta("", false, QStringLiteral("edited 2h ago")), "edited 2h ago");
    EXPECT_EQ(PaletteCopy::noteMeta("inbox", true, QStringLiteral("edited 2h ago")), "inbox · Pinned");
    EXPECT_EQ(PaletteCopy::noteMeta("", false, QString()), "");
}

TEST(PaletteCopy, PinHintsDropTheNewTabHintAndSayPin)
{
    const auto open = PaletteCopy::hints(PaletteIntent::open);
    EXPECT_EQ(open.size(), 5);
    const auto pin = PaletteCopy::hints(PaletteIntent::pin);
    ASSERT_EQ(pin.size(), 4);
    EXPECT_EQ(pin[1].keys, "↵");
    EXPECT_EQ(pin[1].label, "pin");
    EXPECT_EQ(pin[2].keys, "tab");
}

TEST(PaletteSelection, KeyRoutingTable)
{
    using K = PaletteKey;
    using A = PaletteSelection::Action::Kind;
    struct Case {
        std::optional<int> selected;
        int rows;
        K key;
        std::optional<int> next;
        A action;
        int row;
    };
    const Case cases[] = {
        {4, 5, K::down, 0, A::none, -1},
        {0, 5, K::up, 4, A::none, -1},
        {std::nullopt, 5, K::up, 4, A::none, -1},
        {std::nullopt, 5, K::down, 0, A::none, -1},
        {9, 5, K::enter, 0, A::activate, 0},
        {2, 5, K::commandEnter, 2, A::activateInNewTab, 2},
        {std::nullopt, 5, K::enter, std::nullopt, A::none, -1},
        {std::nullopt, 0, K::escape, std::nullopt, A::close, -1},
        {3, 0, K::tab, 3, A::nextScope, -1},
        {1, 5, K::shiftTab, 1, A::previousScope, -1},
        {2, 0, K::down, std::nullopt, A::none, -1},
        {0, 0, K::enter, std::nullopt, A::none, -1},
    };
    for (const Case& c : cases) {
        const auto step = PaletteSelection::reduce(c.selected, c.rows, c.key);
        EXPECT_EQ(step.selected, c.next) << int(c.key) << " from " << c.selected.value_or(-1);
        EXPECT_EQ(step.action.kind, c.action) << int(c.key);
        EXPECT_EQ(step.action.row, c.row) << int(c.key);
    }
}

TEST(PaletteSelection, CarriedKeepsTheRowByID)
{
    EXPECT_EQ(PaletteSelection::carried(QStringLiteral("b"), {"a", "b"}), 1);
    EXPECT_EQ(PaletteSelection::carried(QStringLiteral("z"), {"a", "b"}), 0);
    EXPECT_EQ(PaletteSelection::carried(std::nullopt, {}), std::nullopt);
}
