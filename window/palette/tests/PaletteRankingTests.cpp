#include "window/palette/PaletteRanking.h"
#include "window/palette/tests/PaletteTestDocs.h"

#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::test;
using Tier = PaletteMatchTier;

namespace {

QStringList ids(const QList<PaletteSection>& sections)
{
    QStringList out;
    for (const PaletteRow& r : PaletteRanking::rows(sections))
        out << r.id;
    return out;
}

QStringList headers(const QList<PaletteSection>& sections)
{
    QStringList out;
    for (const PaletteSection& s : sections)
        out << s.header;
    return out;
}

// The same note without its fold, so the general string path ranks it.
VaultDoc withoutFold(VaultDoc d)
{
    d.paletteFold = PaletteFold();
    return d;
}

} // namespace

// Every tier, both on the byte path and on the string path: the two speeds must agree.
TEST(PaletteRanking, TiersAgreeOnTheBytePathAndTheStringPath)
{
    const QString longBody = QString(60000, QLatin1Char('x')) + QStringLiteral(" zebra");
    struct Case {
        const char* name;
        const char* query;
        DocSpec doc;
        int limit;
        std::optional<Tier> tier;
    };
    const Case cases[] = {
        {"prefix", "meet", {.title = "Meeting notes"}, 0, Tier::titlePrefix},
        {"prefix ignores case", "MEET", {.title = "meeting notes"}, 0, Tier::titlePrefix},
        {"contains", "meet", {.title = "Weekly meeting"}, 0, Tier::titleContains},
        {"every word in title", "weekly notes", {.title = "Weekly meeting notes"}, 0, Tier::titleContains},
        {"tag", "alpha", {.title = "Plan", .tags = {"alpha-project"}}, 0, Tier::tag},
        {"filename", "draft", {.title = "Plan", .stem = "draft-2024"}, 0, Tier::filename},
        {"body not scanned", "zebra", {.title = "Plan", .body = "a zebra here"}, 0, std::nullopt},
        {"body scanned", "zebra", {.title = "Plan", .body = "a Zebra here"}, 50000, Tier::body},
        {"words split title and body", "plan zebra", {.title = "Plan", .body = "zebra"}, 50000, Tier::body},
        {"word in body only beats nothing", "work zebra", {.title = "Work", .body = "zebra"}, 0, std::nullopt},
        {"body beyond the limit", "zebra", {.title = "Plan", .body = longBody}, 50000, std::nullopt},
        {"locked note", "meet", {.title = "Meeting", .locked = true}, 50000, std::nullopt},
        {"no word anywhere", "quartz", {.title = "Meeting", .body = "none"}, 50000, std::nullopt},
        {"tag before body", "alpha", {.title = "Plan", .tags = {"alpha"}, .body = "alpha"}, 50000, Tier::tag},
    };
    for (const Case& c : cases) {
        const VaultDoc doc = makeDoc(c.doc);
        EXPECT_EQ(PaletteRanking::tier(QString::fromUtf8(c.query), doc, c.limit), c.tier) << c.name << " (bytes)";
        EXPECT_EQ(PaletteRanking::tier(QString::fromUtf8(c.query), withoutFold(doc), c.limit), c.tier)
            << c.name << " (strings)";
    }
}

TEST(PaletteRanking, IndexBodyBytesGiveTheBodyTierWithinTheScanLimit)
{
    const VaultDoc doc = makeDoc({.title = "Plan", .body = "has a zebra"});
    EXPECT_EQ(PaletteRanking::tier("zebra", doc, 50000, QByteArray("has a zebra")), Tier::body);
    // The bytes beyond the scan limit are not searched.
    EXPECT_EQ(PaletteRanking::tier("zebra", doc, 6, QByteArray("has a zebra")), std::nullopt);
}

// A long body that is not ASCII is searched as text over its first characters only, whatever their width in bytes.
TEST(PaletteRanking, ALongAccentedBodyIsSearchedOverItsFirstCharacters)
{
    const VaultDoc doc = makeDoc({.title = "Plan",
        .body
        = QStringLiteral("\U0001F600").repeated(8) + QStringLiteral("Zèbra ") + QStringLiteral("tail ").repeated(40)});
    EXPECT_EQ(PaletteRanking::tier("zebra", doc, 13), Tier::body);
    EXPECT_EQ(PaletteRanking::tier("zebra", doc, 12), std::nullopt);
    EXPECT_EQ(PaletteRanking::tier("tail", doc, 13), std::nullopt);
    EXPECT_EQ(PaletteRanking::tier("tail", doc, 50000), Tier::body);
}

TEST(PaletteRanking, AccentedQueryTakesTheStringPathAndIgnoresAccentsAndCase)
{
    const VaultDocs docs {
        makeDoc({.title = "Cafe au lait"}), makeDoc({.title = "CAFÉ TALK"}), makeDoc({.title = "Tea"})};
    EXPECT_EQ(titles(PaletteRanking::rankedNotes("café", docs, 1, 0, std::nullopt, nullptr)),
        (QStringList {"Cafe au lait", "CAFÉ TALK"}));
    EXPECT_EQ(titles(PaletteRanking::rankedNotes("cafe", docs, 1, 0, std::nullopt, nullptr)).size(), 2);
}

TEST(PaletteRanking, OrdersByTierThenNewerCreationThenTitleThenInputOrder)
{
    const VaultDocs docs {
        makeDoc({.title = "Weekly meeting", .created = day(2025, 1, 1)}),
        makeDoc({.title = "Meeting notes", .created = day(2020, 1, 1)}),
        makeDoc({.title = "Meeting undated", .stem = "u"}),
        makeDoc({.title = "Meeting b", .created = day(2021, 1, 1)}),
        makeDoc({.title = "Meeting a", .created = day(2021, 1, 1)}),
        makeDoc({.title = "Meeting a", .stem = "second", .created = day(2021, 1, 1)}),
    };
    const VaultDocs ranked = PaletteRanking::rankedNotes("meet", docs, 1, 0, std::nullopt, nullptr);
    EXPECT_EQ(titles(ranked),
        (QStringList {"Meeting a", "Meeting a", "Meeting b", "Meeting notes", "Meeting undated", "Weekly meeting"}));
    EXPECT_EQ(ranked[0].filenameStem, "Meeting a"); // a full tie keeps input order
    EXPECT_EQ(ranked[1].filenameStem, "second");
}

TEST(PaletteRanking, TitleOrderComparesDigitRunsByValue)
{
    const VaultDocs docs {makeDoc({.title = "Note 10"}), makeDoc({.title = "note 9"})};
    EXPECT_EQ(titles(PaletteRanking::rankedNotes("note", docs, 1, 0, std::nullopt, nullptr)),
        (QStringList {"note 9", "Note 10"}));
}

TEST(PaletteRanking, ALimitDropsTheLastOfEquallyGoodNotes)
{
    VaultDocs docs;
    for (int i = 1; i <= 6; ++i)
        docs << makeDoc({.title = "Same", .stem = QString::number(i)});
    const VaultDocs ranked = PaletteRanking::rankedNotes("same", docs, 1, 0, 5, nullptr);
    ASSERT_EQ(ranked.size(), 5);
    EXPECT_EQ(ranked.first().filenameStem, "1");
    EXPECT_EQ(ranked.last().filenameStem, "5");
}

TEST(PaletteRanking, CancellationStopsTheNoteLoop)
{
    VaultDocs docs;
    for (int i = 0; i < 10; ++i)
        docs << makeDoc({.title = "Same", .stem = QString::number(i)});
    int asked = 0;
    const auto ranked
        = PaletteRanking::rankedNotes("same", docs, 1, 0, std::nullopt, nullptr, [&] { return ++asked > 3; });
    EXPECT_EQ(ranked.size(), 3);
}

TEST(PaletteRanking, RecentLeavesOutDictationsAndOrdersNewestFirst)
{
    const VaultDocs docs {
        makeDoc({.title = "Old", .created = day(2020, 1, 1)}),
        makeDoc({.title = "Dictated", .folder = "Dictations/2024", .created = day(2030, 1, 1)}),
        makeDoc({.title = "Origin", .created = day(2030, 1, 1), .origin = QStringLiteral("Dictation")}),
        makeDoc({.title = "Undated"}),
        makeDoc({.title = "New", .created = day(2024, 1, 1)}),
        makeDoc({.title = "Nested dictations", .folder = "work/dictations", .created = day(2023, 1, 1)}),
        makeDoc({.title = "Slashed", .folder = "//dictations/", .created = day(2031, 1, 1)}),
        makeDoc({.title = "Lookalike", .folder = "dictationsold/a", .created = day(2022, 1, 1)}),
    };
    EXPECT_EQ(titles(PaletteRanking::recentNotes(docs, 6)),
        (QStringList {"New", "Nested dictations", "Lookalike", "Old", "Undated"}));
    // A full list passes notes over before asking whether they are dictations; the newest dictation still counts
    // as none.
    EXPECT_EQ(titles(PaletteRanking::recentNotes(docs, 2)), (QStringList {"New", "Nested dictations"}));
    EXPECT_TRUE(PaletteRanking::recentNotes(docs, 0).isEmpty());
}

TEST(PaletteRanking, TaskThatStartsWithTheQueryBeatsAnEarlierDueOne)
{
    QList<SourcedTask> tasks(3);
    tasks[0].id = "a";
    tasks[0].text = "Send the invoice";
    tasks[0].due = day(2024, 1, 1);
    tasks[1].id = "b";
    tasks[1].text = "Invoice Bob";
    tasks[1].due = day(2025, 1, 1);
    tasks[2].id = "c";
    tasks[2].text = "Another invoice";
    const PaletteIndex index({}, 0, tasks, {});
    for (const PaletteIndex* idx : {static_cast<const PaletteIndex*>(nullptr), &index}) {
        const auto ranked = PaletteRanking::rankedTasks("invoice", tasks, std::nullopt, idx);
        ASSERT_EQ(ranked.size(), 3);
        EXPECT_EQ(ranked[0].id, "b");
        EXPECT_EQ(ranked[1].id, "a"); // a due date before none
        EXPECT_EQ(ranked[2].id, "c");
    }
}

TEST(PaletteRanking, HighlightFindsTheWholeQueryElseTheEarliestWord)
{
    struct Case {
        const char* title;
        const char* query;
        std::optional<PaletteHighlight> range;
    };
    const Case cases[] = {
        {"Weekly meeting", "meet", PaletteHighlight {7, 4}},
        {"Weekly meeting", "  ", std::nullopt},
        {"Weekly meeting", "meeting week", PaletteHighlight {0, 4}},
        {"Café crème", "creme", PaletteHighlight {5, 5}},
        {"Ｃafe", "zz", std::nullopt},
        {"Meeting", "meet", PaletteHighlight {0, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaletteRanking::highlight(QString::fromUtf8(c.title), QString::fromUtf8(c.query)), c.range)
            << c.title << " / " << c.query;
}

namespace {

PaletteRanking::Input baseInput()
{
    PaletteRanking::Input in;
    in.notes = {makeDoc({.title = "Meeting notes", .folder = "work", .created = day(2024, 1, 1)}),
        makeDoc({.title = "Locked meeting", .created = day(2025, 1, 1), .locked = true})};
    in.notesGeneration = 1;
    SourcedTask t;
    t.id = "/vault/work/Meeting notes.md#3";
    t.text = "Prepare meeting";
    t.sourceTitle = "Meeting notes";
    in.tasks = {t};
    in.folders = {{"work", "Work", 1}, {"meetings", "Meetings", 0}};
    in.commands = PaletteCommands::all();
    in.now = day(2024, 6, 1);
    return in;
}

} // namespace

TEST(PaletteRanking, SectionsFollowScopeIntentAndQuery)
{
    struct Case {
        const char* name;
        const char* query;
        PaletteScope scope;
        PaletteIntent intent;
        bool ask;
        QStringList rowIDs;
    };
    const QString note = QStringLiteral("note:/vault/work/Meeting notes.md");
    const QString locked = QStringLiteral("note:/vault/Locked meeting.md");
    const QString task = QStringLiteral("task:/vault/work/Meeting notes.md#3");
    const QStringList allCommands {
        "command:newNote", "command:newActionItem", "command:openSettings", "command:toggleAppearance"};
    const Case cases[] = {
        {"spaces are an empty query", "   ", PaletteScope::all, PaletteIntent::open, true,
            QStringList {locked, note} + allCommands},
        {"query in all", "meet", PaletteScope::all, PaletteIntent::open, true, {"ask", note, task, "folder:meetings"}},
        {"ask off", "meet", PaletteScope::all, PaletteIntent::open, false, {note, task, "folder:meetings"}},
        {"action items only", "meet", PaletteScope::actionItems, PaletteIntent::open, true, {task}},
        {"folders scope", "w", PaletteScope::folders, PaletteIntent::open, false, {"folder:work"}},
        {"empty action items scope", "", PaletteScope::actionItems, PaletteIntent::open, false, {}},
        {"ask scope", "meet", PaletteScope::ask, PaletteIntent::open, true, {"ask"}},
        {"pin folders empty query", "", PaletteScope::folders, PaletteIntent::pin, false,
            {"folder:meetings", "folder:work"}},
        {"open folders empty query", "", PaletteScope::folders, PaletteIntent::open, false, {}},
        {"commands by keyword", "theme", PaletteScope::all, PaletteIntent::open, false, {"command:toggleAppearance"}},
    };
    for (const Case& c : cases) {
        PaletteRanking::Input in = baseInput();
        in.query = QString::fromUtf8(c.query);
        in.scope = c.scope;
        in.intent = c.intent;
        in.askEnabled = c.ask;
        EXPECT_EQ(ids(PaletteRanking::sections(in)), c.rowIDs) << c.name;
    }
}

TEST(PaletteRanking, SectionHeadersAndRowTexts)
{
    PaletteRanking::Input in = baseInput();
    in.askEnabled = true;
    EXPECT_EQ(headers(PaletteRanking::sections(in)), (QStringList {"Recent", "Commands"}));
    in.query = " meet ";
    const auto sections = PaletteRanking::sections(in);
    EXPECT_EQ(headers(sections), (QStringList {"Ask Tollvane", "Notes", "Action items", "Folders"}));
    const auto rows = PaletteRanking::rows(sections);
    EXPECT_EQ(rows[0].title, "Ask: meet");
    EXPECT_EQ(rows[0].target, PaletteTarget(PaletteTargets::Ask {"meet"}));
    EXPECT_EQ(rows[1].meta, "work");
    EXPECT_EQ(rows[1].highlight, (PaletteHighlight {0, 4}));
    EXPECT_EQ(rows[2].meta, "from Meeting notes");
    EXPECT_EQ(rows[3].meta, "0 notes");
    in.pinnedNotePaths = {"/vault/work/Meeting notes.md"};
    EXPECT_EQ(PaletteRanking::rows(PaletteRanking::sections(in))[1].meta, "work · Pinned");
}

TEST(PaletteRanking, FolderCountsAndIconsInRows)
{
    PaletteRanking::Input in = baseInput();
    in.query = "work";
    in.scope = PaletteScope::folders;
    in.folderIcons = {{"work", "💼"}};
    const auto rows = PaletteRanking::rows(PaletteRanking::sections(in));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].meta, "1 note");
    EXPECT_EQ(rows[0].emoji, QStringLiteral("💼"));
}

TEST(PaletteRanking, PinFolderListIsSortedByNameAndCappedAtTwenty)
{
    PaletteRanking::Input in = baseInput();
    in.intent = PaletteIntent::pin;
    in.scope = PaletteScope::folders;
    in.folders.clear();
    for (int i = 25; i >= 1; --i)
        in.folders << PaletteFolder {QStringLiteral("f%1").arg(i), QStringLiteral("F%1").arg(i, 2, 10, QChar('0')), 0};
    const auto rows = PaletteRanking::rows(PaletteRanking::sections(in));
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows.first().title, "F01");
    EXPECT_EQ(rows.last().title, "F20");
    EXPECT_FALSE(rows.first().highlight);
}

TEST(PaletteRanking, VerbsByIntentAndGroup)
{
    PaletteRow row;
    row.group = PaletteGroup::commands;
    EXPECT_EQ(PaletteRanking::verb(PaletteIntent::open, row, false), "Run");
    row.group = PaletteGroup::ask;
    EXPECT_EQ(PaletteRanking::verb(PaletteIntent::open, row, false), "Ask");
    row.group = PaletteGroup::folders;
    EXPECT_EQ(PaletteRanking::verb(PaletteIntent::open, row, true), "Open");
    EXPECT_EQ(PaletteRanking::verb(PaletteIntent::pin, row, true), "Unpin");
    EXPECT_EQ(PaletteRanking::verb(PaletteIntent::pin, row, false), "Pin");
}

TEST(PaletteRanking, ScannedBodyCutsAtScalarsOnlyWhenTheBytesExceedTheLimit)
{
    EXPECT_EQ(PaletteRanking::scannedBody("abc", 0), "");
    EXPECT_EQ(PaletteRanking::scannedBody("abc", 3), "abc");
    EXPECT_EQ(PaletteRanking::scannedBody("abcd", 3), "abc");
    // "é" is two bytes: four bytes in all, cut at three scalars.
    EXPECT_EQ(PaletteRanking::scannedBody("aébcd", 4), QStringLiteral("aébc"));
    EXPECT_EQ(PaletteRanking::scannedBody("😀😀", 2), "😀😀");
    EXPECT_EQ(PaletteRanking::scannedBody("😀😀a", 2), "😀😀");
}
