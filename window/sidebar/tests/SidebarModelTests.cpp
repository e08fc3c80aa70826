#include "design/FlowLayout.h"
#include "foundation/SerialQueue.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/settings/UserDefaults.h"
#include "testing/TestEnv.h"
#include "vault/browser/SidebarGrouping.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/FolderBrowserTree.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/ingest/IngestLedger.h"
#include "vault/notes/tests/NotesFixture.h"
#include "window/nav/WindowNav.h"
#include "window/sidebar/AttachmentDrops.h"
#include "window/sidebar/ContributionGraph.h"
#include "window/sidebar/NotebookForms.h"
#include "window/sidebar/PhoneNotes.h"
#include "window/sidebar/SidebarModel.h"
#include "window/sidebar/SidebarRows.h"
#include "window/sidebar/TagBrowser.h"
#include "window/sidebar/TagBrowserModel.h"
#include "window/sidebar/TagRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace tollvane;
using Row = SidebarGrouping::NotebookRow;
using Top = SidebarGrouping::TopEntry;

namespace {

VaultDoc doc(const QString& path, const QString& title = {}, const QString& folder = {}, const QStringList& tags = {})
{
    VaultDoc d;
    d.path = path;
    d.title = title;
    d.folder = folder;
    d.tags = tags;
    return d;
}

QStringList identities(const QList<Row>& rows)
{
    QStringList out;
    for (const Row& r : rows)
        out << r.identity + u':' + QString::number(r.depth);
    return out;
}

} // namespace

TEST(SidebarGrouping, TopEntriesAndTheInbox)
{
    EXPECT_EQ(SidebarGrouping::topEntries(false),
        (QList<Top> {Top::home, Top::allNotes, Top::actionItems, Top::phoneNotes, Top::graph, Top::secondBrain}));
    EXPECT_EQ(SidebarGrouping::topEntries(true),
        (QList<Top> {
            Top::home, Top::inbox, Top::allNotes, Top::actionItems, Top::phoneNotes, Top::graph, Top::secondBrain}));
    EXPECT_EQ(SidebarGrouping::pinInboxFirst({"a", "Inbox", "inbox"}), (QStringList {"Inbox", "a", "inbox"}));
    EXPECT_EQ(SidebarGrouping::pinInboxFirst({"a", "b"}), (QStringList {"a", "b"}));
    EXPECT_EQ(SidebarGrouping::inboxFolder({"work/inbox", "INBOX"}), QString("INBOX"));
    EXPECT_FALSE(SidebarGrouping::inboxFolder({"work/inbox"}));
    EXPECT_EQ(
        SidebarGrouping::inboxRowTooltip("INBOX"), QString("Notes that could not be filed automatically land here."));
    EXPECT_FALSE(SidebarGrouping::inboxRowTooltip("Inbox/old"));
}

TEST(SidebarGrouping, SplitKeepsTheCoreFirstHidesFixedNamesAndSortsTheRest)
{
    struct Case {
        QStringList folders, custom;
        bool showDictations, hidesPhone;
        QStringList expected;
    } cases[] = {
        {{"Work"}, {}, false, true, {"meetings", "Work"}},
        {{"Dictations", "Work"}, {}, false, true, {"dictations", "meetings", "Work"}},
        {{"Work"}, {}, true, true, {"dictations", "meetings", "Work"}},
        {{"Meetings", "Journal", "ATTACHMENTS", "manual", "Projects"}, {"Projects"}, false, true,
            {"meetings", "Projects"}},
        {{"journal/2024", "dictations/old"}, {}, false, true, {"meetings", "dictations/old", "journal/2024"}},
        {{"Phone Notes", "phone notes/Drafts", "Phone Notes Archive"}, {}, false, true,
            {"meetings", "Phone Notes Archive"}},
        {{"Phone Notes", "phone notes/Drafts", "Phone Notes Archive"}, {}, false, false,
            {"meetings", "Phone Notes", "Phone Notes Archive", "phone notes/Drafts"}},
        {{"b", "A", "a"}, {}, false, true, {"meetings", "A", "b"}},
        {{"b"}, {"Recipes", "B"}, false, true, {"meetings", "b", "Recipes"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SidebarGrouping::split(c.folders, c.custom, c.showDictations, c.hidesPhone), c.expected)
            << qPrintable(c.folders.join(','));
}

TEST(SidebarGrouping, NestPutsChildrenUnderParentsFoundIgnoringCase)
{
    EXPECT_EQ(identities(SidebarGrouping::nest({"b", "a", "a/z", "a/Y", "c/x"})),
        (QStringList {"b:0", "a:0", "a/Y:1", "a/z:1", "c/x:0"}));
    EXPECT_EQ(identities(SidebarGrouping::nest({"Work", "work/notes"})), (QStringList {"Work:0", "work/notes:1"}));
    EXPECT_EQ(identities(SidebarGrouping::nest({"Work", "work"})), (QStringList {"Work:0"}));
    EXPECT_EQ(identities(SidebarGrouping::nest({"a", "a/b/c"})), (QStringList {"a:0", "a/b/c:0"}));
    EXPECT_EQ(identities(SidebarGrouping::nest({"meetings", "dictations", "dictations/old", "journal/2024"})),
        (QStringList {"meetings:0", "dictations:0", "dictations/old:1", "journal/2024:0"}));
}

// A stream of notes, disk folders, custom notebooks and the save-to-vault switch coming and going: the kept split
// equals a fresh split at every step, and the kept tree shows the rows a fresh nesting shows, neither built whole
// again.
TEST(SidebarGrouping, AKeptSplitAndTreeFollowAStreamAsFreshOnesDo)
{
    std::mt19937 random(8717);
    const QStringList pool {"Work", "Work/Clients", "Work/Clients/Acme", "work/Plans", "Home", "Home/Garden", "inbox",
        "Äpfel", "école", "Zeta/a/b", "Zeta", "dictations", "dictations/old", "meetings", "Journal", "Phone Notes",
        "Phone Notes/x", "projects", "Mañana", "42"};
    const auto pick = [&] { return pool[qsizetype(random() % pool.size())]; };
    VaultDocs docs;
    QStringList disk, custom;
    bool saveToVault = false;
    SidebarGrouping::KeptSplit split;
    split.resetNotes(docs);
    SidebarGrouping::KeptTree tree;
    tree.reset(SidebarGrouping::pinInboxFirst(split.value()), [&](const QString& a, const QString& b) {
        const bool aInbox = a.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0;
        const bool bInbox = b.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0;
        return aInbox || bInbox ? aInbox && !bInbox : split.before(a, b);
    });
    qint64 drawn = split.version();
    const QSet<QString> open {"work", "work/clients", "zeta", "home", "dictations"};
    int path = 0;
    for (int step = 0; step < 400; ++step) {
        switch (random() % 6) {
        case 0:
        case 1: { // a note comes
            VaultDoc doc;
            doc.path = QStringLiteral("/v/%1.md").arg(++path);
            doc.folder = pick();
            docs.append(doc);
            split.updateNotes({}, {doc});
            break;
        }
        case 2: // a note goes
            if (!docs.isEmpty()) {
                const VaultDoc gone = docs.takeAt(qsizetype(random() % docs.size()));
                split.updateNotes({gone}, {});
            }
            break;
        case 3: // a note moves
            if (!docs.isEmpty()) {
                VaultDoc& doc = docs[qsizetype(random() % docs.size())];
                const VaultDoc before = doc;
                doc.folder = pick();
                split.updateNotes({before}, {doc});
            }
            break;
        case 4:
            disk.clear();
            for (const QString& name : pool + QStringList {".git", "Work/attachments", "Later", "a/b/c/d/e/f/g/h/i"})
                if (random() % 4 == 0)
                    disk.append(name);
            split.setDisk(disk);
            if (random() % 3 == 0)
                split.setCustomNotebooks(custom = QStringList {pick(), pick()});
            break;
        case 5:
            split.setSaveToVault(saveToVault = !saveToVault);
            break;
        }
        QStringList noted;
        for (const VaultDoc& doc : docs)
            if (!noted.contains(doc.folder, Qt::CaseInsensitive))
                noted.append(doc.folder);
        std::sort(noted.begin(), noted.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        const QStringList fresh = SidebarGrouping::split(noted + DiskFolderRows::visibleIdentities(disk, 8), custom,
            saveToVault || noted.contains(QStringLiteral("dictations"), Qt::CaseInsensitive), true);
        ASSERT_EQ(split.value(), fresh) << step;

        const auto changes = split.changesSince(drawn);
        ASSERT_TRUE(changes) << step;
        for (const QString& gone : changes->removed)
            tree.remove(gone);
        for (const QString& come : changes->added)
            tree.add(come);
        drawn = split.version();
        const auto nested = SidebarGrouping::nest(SidebarGrouping::pinInboxFirst(fresh));
        ASSERT_EQ(tree.visible(open), SidebarVisibleRows::compute(nested, open, {})) << step;
        for (const auto& row : nested) {
            const bool parent = std::any_of(nested.begin(), nested.end(), [&](const auto& other) {
                return other.identity.toLower().startsWith(row.identity.toLower() + u'/') && other.depth > row.depth;
            });
            ASSERT_EQ(tree.hasChildren(row.identity), parent) << step << ' ' << row.identity.toStdString();
        }
    }
    EXPECT_EQ(split.fullBuilds(), 1);
    EXPECT_EQ(tree.resets(), 1);
}

// A vault's notes come in the order of their dates, not of their folders, each folder's notes sharing its one text:
// the folders are lowered once each, and the split is the one a note-by-note count gives, a folder named as its
// first note spells it.
TEST(SidebarGrouping, ResetNotesLowersEachFolderOnceHoweverItsNotesInterleave)
{
    const QStringList folders {"Work", "Home", "Research/meeting 2", "Journal", "work"};
    VaultDocs docs;
    for (int i = 0; i < 20000; ++i) {
        VaultDoc doc;
        doc.path = QStringLiteral("/v/%1.md").arg(i);
        doc.folder = folders[i % folders.size()]; // the shared text, as the scan hands it
        docs.append(doc);
    }
    VaultDoc copied; // a folder's text the scan did not share
    copied.path = QStringLiteral("/v/copied.md");
    copied.folder = QString::fromUtf8("Home");
    docs.append(copied);
    SidebarGrouping::KeptSplit split;
    split.resetNotes(docs);
    EXPECT_EQ(split.caseFolds(), 5);
    EXPECT_EQ(split.value(), SidebarGrouping::split({"Work", "Home", "Research/meeting 2", "Journal"}, {}, false, true));
    EXPECT_EQ(split.notesSpelling(QStringLiteral("work")), QStringLiteral("Work"));

    // The counts stand: the folder holds notes until the last of both spellings goes.
    VaultDocs gone;
    for (const VaultDoc& doc : docs)
        if (doc.folder.compare(QLatin1String("work"), Qt::CaseInsensitive) == 0)
            gone.append(doc);
    const VaultDoc last = gone.takeLast();
    split.updateNotes(gone, {});
    EXPECT_EQ(split.notesSpelling(QStringLiteral("work")), QStringLiteral("Work"));
    split.updateNotes({last}, {});
    EXPECT_EQ(split.notesSpelling(QStringLiteral("work")), std::nullopt);
}

// A large vault's first listing of its folders and the tree over them: no set of the listing's names, no identity
// split to find its parent, and the rows those give are a fresh nesting's.
TEST(SidebarGrouping, AFirstListingAndItsTreeAreTakenInWithoutSplittingOrHashingEachName)
{
    QStringList disk;
    for (int i = 0; i < 300; ++i)
        disk << QStringLiteral("Work/client %1").arg(i) << QStringLiteral("Home/%1/notes").arg(i);
    disk << QStringLiteral("Work") << QStringLiteral("Home") << QStringLiteral(".git") << QStringLiteral("Work/Attachments");
    SidebarGrouping::KeptSplit split;
    split.resetNotes({});
    split.setDisk(disk);
    EXPECT_EQ(split.diskNamesHashed(), 0);
    EXPECT_EQ(split.value(), SidebarGrouping::split(DiskFolderRows::visibleIdentities(disk, 8), {}, false, true));
    EXPECT_FALSE(split.value().contains(QStringLiteral("Work/Attachments")));

    SidebarGrouping::KeptTree tree;
    tree.reset(split.value(), [&](const QString& a, const QString& b) { return split.before(a, b); });
    EXPECT_EQ(tree.splitParents(), 0);
    const QSet<QString> open {"work", "home", "home/7"};
    EXPECT_EQ(tree.visible(open), SidebarVisibleRows::compute(SidebarGrouping::nest(split.value()), open, {}));

    // A later listing with a folder gone and one come.
    disk.removeOne(QStringLiteral("Work/client 5"));
    disk << QStringLiteral("Work/new");
    split.setDisk(disk);
    EXPECT_TRUE(split.value().contains(QStringLiteral("Work/new")));
    EXPECT_FALSE(split.value().contains(QStringLiteral("Work/client 5")));
}

TEST(SidebarGrouping, PinnedEntriesResolveNotesBelowTheRootAndKnownFolders)
{
    VaultDoc plan = doc("/v/notes/Plan.md", "", "notes");
    plan.icon = QString("🗒");
    const VaultDocs docs {doc("/v/x.md", "X"), doc("/v"), doc("/vx/y.md", "Y"), plan};
    FolderIconState icons;
    icons.icons.insert("Work", "📁");
    const QStringList pins {"x.md", "y.md", "notes/Plan.md", "Work/", "work2/", "gone.md", "WORK/"};
    for (const QString root : {"/v", "/v/"}) {
        const auto entries = SidebarGrouping::pinnedEntries(pins, docs, root, {"Work", "notes"}, icons);
        ASSERT_EQ(entries.size(), 3) << qPrintable(root);
        EXPECT_EQ(entries[0], (SidebarGrouping::PinnedEntry {"/v/x.md", "x.md", "X", std::nullopt, std::nullopt}));
        EXPECT_EQ(entries[1].title, QString("Plan"));
        EXPECT_EQ(entries[1].emoji, QString("🗒"));
        EXPECT_EQ(entries[2], (SidebarGrouping::PinnedEntry {"Work/", "Work/", "Work", QString("Work"), QString("📁")}));
    }
    EXPECT_TRUE(SidebarGrouping::pinnedEntries({}, docs, "/v", {"Work"}, icons).isEmpty());
}

TEST(SidebarVisibleRows, ExpandedAndOpenAncestorsShowTheirChildren)
{
    const auto rows = SidebarGrouping::nest({"Work", "work/a", "work/a/b", "work/a/c", "x/y/z", "x/y/z/q"});
    const auto shown = [&](const QSet<QString>& expanded, const QSet<QString>& ancestors) {
        return identities(SidebarVisibleRows::compute(rows, expanded, ancestors));
    };
    EXPECT_EQ(shown({}, {}), (QStringList {"Work:0", "x/y/z:0"}));
    EXPECT_EQ(shown({"WORK"}, {}), (QStringList {"Work:0", "work/a:1", "x/y/z:0"}));
    EXPECT_EQ(
        shown({"work", "work/a"}, {}), (QStringList {"Work:0", "work/a:1", "work/a/b:2", "work/a/c:2", "x/y/z:0"}));
    EXPECT_EQ(shown({"work/a"}, {}), (QStringList {"Work:0", "x/y/z:0"}));
    EXPECT_EQ(
        shown({}, {"work", "work/a"}), (QStringList {"Work:0", "work/a:1", "work/a/b:2", "work/a/c:2", "x/y/z:0"}));
    EXPECT_EQ(shown({"x/y/z"}, {}), (QStringList {"Work:0", "x/y/z:0", "x/y/z/q:1"}));
}

TEST(SidebarRootDropTarget, DecidesOnlyForKnownPlainFolders)
{
    using C = SidebarRootDropTarget::Decision::Case;
    const QStringList known {"work", "work/Plans", "a/b", "plans", "x/y"};
    struct Case {
        QString payload;
        QStringList top;
        C expected;
        QString identity;
    } cases[] = {
        {"folder-id:work/Plans\n", {"plans"}, C::nameConflict, {}},
        {"folder-id:work", {}, C::alreadyTopLevel, {}},
        {"folder-id:a/b/", {"a"}, C::moveToRoot, "a/b/"},
        {"folder-id:x/y", {"work"}, C::moveToRoot, "x/y"},
        {"note-id:/v/a.md", {}, C::ignore, {}},
        {"folder-id:", {}, C::ignore, {}},
        {"hello", {}, C::ignore, {}},
        // Text from any application: only a folder the library knows, never a traversal or an absolute path.
        {"folder-id:other/thing", {}, C::ignore, {}},
        {"folder-id:work/../../etc", {}, C::ignore, {}},
        {"folder-id:/etc/x", {}, C::ignore, {}},
        {"folder-id:..", {}, C::ignore, {}},
    };
    for (const Case& c : cases) {
        const auto d = SidebarRootDropTarget::decide(c.payload, c.top, known);
        EXPECT_EQ(d.kind, c.expected) << qPrintable(c.payload);
        EXPECT_EQ(d.identity, c.identity) << qPrintable(c.payload);
    }
    EXPECT_EQ(SidebarRootDropTarget::topLevel({"a", "a/b", "c"}, {"c", "d/e", "f"}), (QStringList {"a", "c", "f"}));
}

TEST(SidebarRowActions, AndTheBoundedFolderRegion)
{
    using A = SidebarRowActions::Action;
    EXPECT_EQ(SidebarRowActions::potential(true, true), (QList<A> {A::newSubfolder, A::more}));
    EXPECT_EQ(SidebarRowActions::potential(true, false), (QList<A> {A::more}));
    EXPECT_TRUE(SidebarRowActions::potential(false, true).isEmpty());
    EXPECT_EQ(SidebarFolderRegionLayout::boundedHeight(0, 0, 0, 0), 29);
    EXPECT_EQ(SidebarFolderRegionLayout::boundedHeight(600, 300, 100, 120), 120);
    EXPECT_EQ(SidebarFolderRegionLayout::boundedHeight(600, 300, 100, 500), 200);
    EXPECT_EQ(SidebarFolderRegionLayout::boundedHeight(400, 300, 100, 500), 29);
}

TEST(TagRules, ColourSlotsFilteringChipsAndRemoval)
{
    EXPECT_EQ(TagColor::index("abc"), 3);
    EXPECT_EQ(TagColor::index(" Work\n"), TagColor::index("work"));
    EXPECT_EQ(TagColor::index("WORK"), TagColor::index("work"));
    EXPECT_EQ(TagColor::index(""), 0);
    EXPECT_EQ(TagColor::index("   "), 0);

    const VaultDocs docs {doc("/v/1.md", "1", {}, {"Project"}), doc("/v/2.md", "2", {}, {"project/alpha"}),
        doc("/v/3.md", "3"), doc("/v/4.md", "4", {}, {"a", "b"})};
    const auto paths = [](const VaultDocs& d) {
        QStringList out;
        for (const VaultDoc& x : d)
            out << x.title;
        return out;
    };
    const auto all = [](const VaultDoc&) { return true; };
    EXPECT_EQ(paths(TagFilter::apply(docs, {"project"}, all)), (QStringList {"1"}));
    EXPECT_EQ(paths(TagFilter::apply(docs, {"a", "A", "#a"}, all)), paths(TagFilter::apply(docs, {"a"}, all)));
    EXPECT_EQ(paths(TagFilter::apply(docs, {"a", "b"}, all)), (QStringList {"4"}));
    EXPECT_EQ(paths(TagFilter::apply(docs, {}, [](const VaultDoc& d) { return d.title != "2"; })),
        (QStringList {"1", "3", "4"}));

    using S = TagChipStyle;
    EXPECT_EQ(
        S::render({"a", "b", "c", "d", "e"}, S::Context::dense, 3), (S::Rendering {{"a", "b", "c"}, 2, QString("+2")}));
    EXPECT_EQ(S::render({"a", "b", "c"}, S::Context::dense, 3), (S::Rendering {{"a", "b", "c"}, 0, std::nullopt}));
    EXPECT_EQ(S::render({"a", "b"}, S::Context::dense, -1), (S::Rendering {{}, 2, QString("+2")}));
    EXPECT_EQ(S::render({"a", "b"}, S::Context::full, 0), (S::Rendering {{"a", "b"}, 0, std::nullopt}));

    EXPECT_EQ(TagBrowserNav::removing("#Work", {"work", "Ideas", "WORK"}).tags, (QStringList {"Ideas"}));
    EXPECT_EQ(TagBrowserNav::removing("none", {"#a", "b", "A"}).tags, (QStringList {"a", "b"}));
    EXPECT_EQ(TagBrowserNav::adding("IDEAS", {"ideas"}).tags, (QStringList {"ideas"}));

    EXPECT_EQ(AccentPill::fill(0x7CC4F2, ColorScheme::light), QColor(0x7C, 0xC4, 0xF2));
    EXPECT_NEAR(AccentPill::fill(0x7CC4F2, ColorScheme::dark).alphaF(), 0.16, 0.001);
    EXPECT_EQ(AccentPill::foreground(0x7CC4F2, ColorScheme::light, Qt::black), QColor(Qt::black));
    EXPECT_EQ(AccentPill::foreground(0x7CC4F2, ColorScheme::dark, Qt::black).alphaF(), 1.0);
}

TEST(FlowLayout, WrapsLikeWords)
{
    const FlowLayout flow {7, 7};
    const QList<QSizeF> chips {{40, 20}, {50, 20}, {30, 20}};
    EXPECT_EQ(flow.sizeThatFits(100, {}), QSizeF(100, 0));
    EXPECT_EQ(flow.sizeThatFits(FlowLayout::openWidth, {}), QSizeF(0, 0));
    EXPECT_EQ(flow.place({0, 0}, 100, chips), (QList<QPointF> {{0, 0}, {47, 0}, {0, 27}}));
    EXPECT_EQ(flow.sizeThatFits(100, chips), QSizeF(100, 47));
    EXPECT_EQ(flow.sizeThatFits(FlowLayout::openWidth, chips), QSizeF(141, 20));
    // 40 + 7 + 53 ends exactly at 100 and stays; 54 wraps.
    EXPECT_EQ(flow.place({0, 0}, 100, {{40, 20}, {53, 20}}), (QList<QPointF> {{0, 0}, {47, 0}}));
    EXPECT_EQ(flow.place({0, 0}, 100, {{40, 20}, {54, 20}}), (QList<QPointF> {{0, 0}, {0, 27}}));
    // Lines are top-aligned and the next starts under the tallest chip.
    EXPECT_EQ(flow.place({5, 5}, 100, {{40, 10}, {40, 30}, {40, 10}}), (QList<QPointF> {{5, 5}, {52, 5}, {5, 42}}));
    EXPECT_EQ(flow.place({0, 0}, 100, {{150, 10}, {10, 10}}), (QList<QPointF> {{0, 0}, {0, 17}}));
}

TEST(ContributionGraph, LevelsStreaksWeeksAndZones)
{
    const QTimeZone utc = QTimeZone::utc();
    const ContributionGraph::Calendar sunday {utc, 1};
    const ContributionGraph::Calendar monday {utc, 2};
    const QDateTime wednesday(QDate(2024, 5, 15), QTime(12, 0), utc); // a Wednesday

    const auto empty = ContributionGraph::build({}, wednesday, 20, sunday);
    ASSERT_EQ(empty.weeks.size(), 20);
    for (const auto& week : empty.weeks)
        ASSERT_EQ(week.size(), 7);
    EXPECT_EQ(empty.currentStreak, 0);
    EXPECT_EQ(empty.maxCount, 0);

    const QList<int> counts {1, 2, 3, 4, 6, 7, 12};
    QStringList days;
    for (int i = 0; i < counts.size(); ++i)
        for (int n = 0; n < counts[i]; ++n)
            days << QDate(2024, 5, 1 + i).toString("yyyy-MM-dd");
    const auto graph = ContributionGraph::build(days + QStringList {"2024-05-2", "bogus"}, wednesday, 20, monday);
    QList<int> levels;
    for (const auto& week : graph.weeks)
        for (const auto& day : week)
            if (day.date && *day.date >= QDate(2024, 5, 1) && *day.date <= QDate(2024, 5, 7))
                levels << day.level;
    EXPECT_EQ(levels, (QList<int> {1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(graph.maxCount, 12);
    // Monday first, today a Wednesday: Monday, Tuesday, today, then four dateless days.
    const auto& last = graph.weeks.last();
    EXPECT_EQ(last[0].date, QDate(2024, 5, 13));
    EXPECT_EQ(last[2].date, QDate(2024, 5, 15));
    for (int i = 3; i < 7; ++i)
        EXPECT_EQ(last[i], ContributionGraph::Day {});

    const auto streakOf = [&](const QList<int>& daysBack) {
        QStringList d;
        for (int back : daysBack)
            d << wednesday.date().addDays(-back).toString("yyyy-MM-dd");
        return ContributionGraph::build(d, wednesday, 20, sunday).currentStreak;
    };
    EXPECT_EQ(streakOf({0, 1, 2, 3, 4}), 5);
    EXPECT_EQ(streakOf({1, 2, 3, 4}), 4);
    EXPECT_EQ(streakOf({2, 3, 4, 5, 6}), 0);
    QList<int> long_;
    for (int i = 0; i < 200; ++i)
        long_ << i;
    EXPECT_EQ(streakOf(long_), 200);

    // 23:30 on 1 May west of UTC is still 1 May there; a bare date is no stamp.
    const QTimeZone west("America/Chicago");
    EXPECT_EQ(ContributionGraph::createdDays(
                  {QString("2024-05-01T23:30:00-05:00"), std::nullopt, QString("2024-05-01")}, west),
        (QStringList {"2024-05-01"}));
}

// The cache follows a list of notes through the changes a vault makes, reading only the stamps of the notes that
// changed, and gives what a fresh build over the same stamps gives; late on the 14th in UTC is the 15th east of it.
TEST(ContributionGraphCache, FollowsTheNotesThatChangedAndGivesWhatAFreshBuildGives)
{
    const auto note = [](const QString& name, const std::optional<QString>& created) {
        VaultDoc d;
        d.path = "/v/" + name + ".md";
        d.title = name;
        d.created = created;
        return d;
    };
    // A copy of a text in storage of its own, as a note read again gives it.
    const auto readAgain = [](VaultDoc d) {
        if (d.created)
            d.created = QString(d.created->constData(), d.created->size());
        return d;
    };
    const QDateTime now(QDate(2024, 5, 15), QTime(23, 0), QTimeZone::utc());
    const ContributionGraph::Calendar utc {QTimeZone::utc(), 1};
    VaultDocs docs {note("a", QString("2024-05-14T22:30:00Z")), note("b", QString("not a date")),
        note("c", std::nullopt), note("d", QString("2024-05-13T10:00:00Z")),
        note("e", QString("2024-05-15T06:00:00Z"))};
    struct Step {
        const char* what;
        std::function<void(VaultDocs&)> change;
        ContributionGraph::Calendar calendar;
        QDateTime now;
        qint64 stampsRead;
        std::optional<int> builds; // where the graph must, or must not, be made again
    };
    const QList<Step> steps {
        {"the first count", [](VaultDocs&) {}, utc, now, 4, 1},
        {"nothing changed", [](VaultDocs&) {}, utc, now, 0, 0},
        {"a note come in the middle", [&](VaultDocs& v) { v.insert(2, note("n", QString("2024-05-15T01:00:00Z"))); },
            utc, now, 1, 1},
        {"a note without a readable stamp gone", [](VaultDocs& v) { v.removeAt(1); }, utc, now, 0, 0},
        {"a note read again", [&](VaultDocs& v) { v[3] = readAgain(v[3]); }, utc, now, 0, {}},
        {"a stamp changed", [&](VaultDocs& v) { v[0].created = QString("2024-05-12T08:00:00Z"); }, utc, now, 1, {}},
        {"the last note moved first, read again", [&](VaultDocs& v) { v.prepend(readAgain(v.takeLast())); }, utc, now,
            0, {}},
        {"the next day", [](VaultDocs&) {}, utc, now.addDays(1), 0, 1},
        {"another first weekday", [](VaultDocs&) {}, {QTimeZone::utc(), 2}, now.addDays(1), 0, 1},
        {"another zone", [](VaultDocs&) {}, {QTimeZone(3 * 3600), 1}, now, 4, {}},
        {"every note gone", [](VaultDocs& v) { v.clear(); }, {QTimeZone(3 * 3600), 1}, now, 0, {}},
    };
    ContributionGraphCache cache;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(docs);
        const qint64 read = cache.stampsRead();
        const int builds = cache.buildCount();
        QList<std::optional<QString>> stamps;
        for (const VaultDoc& d : docs)
            stamps << d.created;
        const ContributionGraph fresh
            = ContributionGraph::build(ContributionGraph::createdDays(stamps, step.calendar.zone), step.now,
                ContributionGraphCache::homeWeeks, step.calendar);
        EXPECT_EQ(cache.graph(docs, step.now, step.calendar), fresh);
        EXPECT_EQ(cache.stampsRead() - read, step.stampsRead);
        if (step.builds) {
            EXPECT_EQ(cache.buildCount() - builds, *step.builds);
        }
    }
}

TEST(TagBrowserResults, EveryBrowsedTagReachableNotesAndTwelveNarrowingTags)
{
    VaultDoc dictated = doc("/v/d.md", "d", {}, {"work", "ideas"});
    dictated.origin = QString("Dictation");
    QStringList many {"work", "ideas"};
    for (int i = 0; i < 14; ++i)
        many << QString("t%1").arg(i);
    const VaultDocs docs {doc("/v/1.md", "1", {}, {"Work", "Ideas", "x"}), doc("/v/2.md", "2", {}, {"work"}), dictated,
        doc("/v/3.md", "3", "Dictations/old", {"work", "ideas"}), doc("/v/gone.md", "g", {}, {"work", "ideas"}),
        doc("/v/4.md", "4", {}, many), doc("/v/5.md", "5", {}, {"work", "ideas", "late"})};
    const auto exists = [](const QString& path) { return path != "/v/gone.md"; };
    const auto r = TagBrowserResults::compute(docs, {"work", "ideas"}, exists);
    QStringList titles;
    for (const VaultDoc& d : r.results)
        titles << d.title;
    EXPECT_EQ(titles, (QStringList {"1", "4", "5"}));
    // "x", then t0...t13 from one note: the walk stops after that note and keeps the first twelve.
    ASSERT_EQ(r.narrowing.size(), 12);
    EXPECT_EQ(r.narrowing.first(), QString("x"));
    EXPECT_EQ(r.narrowing.last(), QString("t10"));
    EXPECT_EQ(TagBrowserResults::key(42, {"work", "ideas"}), QString("42|work,ideas"));
    EXPECT_EQ(TagBrowserResults::compute(docs, {}, exists).results.size(), 4);
}

class NotebookSheetTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().remove(QStringLiteral("customNotebooks")); }
    void TearDown() override { UserDefaults::standard().remove(QStringLiteral("customNotebooks")); }
    QStringList stored() const
    {
        QStringList out;
        for (const CustomNotebook& n : CustomNotebookStore::shared().load())
            out << n.name + u'=' + n.about;
        return out;
    }
    test::NotesVault vault;
};

TEST_F(NotebookSheetTest, NewNotebookRefusesLiveAndOnSaveAndCreatesFolderAndEntry)
{
    auto& store = CustomNotebookStore::shared();
    vault.mkdir("Recipes");
    NewNotebookForm form {vault.root, {"Work", "Work/Ideas"}, std::nullopt, {}};
    form.loadDiskSiblings();
    EXPECT_EQ(form.title(), QString("New folder"));
    EXPECT_EQ(form.refusal("recipes")->kind, FolderNameRefusal::Case::exists);
    EXPECT_EQ(form.refusal("WORK")->kind, FolderNameRefusal::Case::exists);
    EXPECT_FALSE(form.canSave("Reading", "   "));
    EXPECT_FALSE(form.save("Reading", " ", store).attempted);
    EXPECT_FALSE(form.canSave("", "about"));

    const auto saved = form.save("  Reading  ", "Books I read", store);
    ASSERT_TRUE(saved.saved()) << qPrintable(saved.error.value_or(""));
    EXPECT_EQ(saved.identity, QString("Reading"));
    EXPECT_TRUE(QFileInfo(vault.path("Reading")).isDir());
    EXPECT_EQ(stored(), (QStringList {"Reading=Books I read"}));

    NewNotebookForm sub {vault.root, {"Work", "work/Clients"}, QString("Work"), {}};
    EXPECT_EQ(sub.title(), QString("New subfolder in Work"));
    EXPECT_EQ(sub.refusal("clients")->kind, FolderNameRefusal::Case::exists);
    NewNotebookForm sub2 {vault.root, {}, QString("Work"), {}};
    const auto clients = sub2.save("Clients", "Clients of work", store);
    ASSERT_TRUE(clients.saved()) << qPrintable(clients.error.value_or(""));
    EXPECT_EQ(clients.identity, QString("Work/Clients"));
    EXPECT_TRUE(QFileInfo(vault.path("Work/Clients")).isDir());
    NewNotebookForm noVault {std::nullopt, {}, std::nullopt, {}};
    EXPECT_EQ(noVault.save("Garden", "x", store).error, QString("Set up your vault folder in Settings first."));
}

TEST_F(NotebookSheetTest, AFolderThatCannotBeMadeIsShownAndNothingIsStored)
{
    auto& store = CustomNotebookStore::shared();
    // A file where the folder would go: the folder cannot be made.
    vault.write("Blocked", "not a folder");
    NewNotebookForm form {vault.root, {}, std::nullopt, {}}; // disk siblings not loaded: only folders count there
    const auto out = form.save("Blocked", "about", store);
    EXPECT_TRUE(out.attempted);
    EXPECT_EQ(out.error, QString("Could not create the folder"));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(NotebookSheetTest, RenameMovesTheFolderRenamesEntriesBelowAndRewritesTheLedger)
{
    auto& store = CustomNotebookStore::shared();
    store.add("Work", "Work notes");
    store.add("Clients", "Clients", QString("Work"));
    store.add("Acme", "Acme", QString("Work/Clients"));
    vault.write("Work/Clients/Acme/Plan.md", "# Plan\n");
    const QString ingest = test::makeTempDir("ingest");
    UserDefaults::standard().set(QStringLiteral("ingestRootPath"), ingest);
    QDir().mkpath(ingest + "/.processed");
    const QByteArray ledger = "11111111-1111-1111-1111-111111111111\t2024-05-01T09:30:00Z\t" + vault.root.toUtf8()
        + "/Work/Clients/Acme/Plan.md\n\n";
    QFile f(ingest + "/.processed/.ledger");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ledger);
    f.close();

    auto form = EditNotebookForm::load(vault.root, "Work", store);
    form.loadDiskSiblings();
    EXPECT_EQ(form.initialName, QString("Work"));
    EXPECT_EQ(form.initialAbout, QString("Work notes"));
    EXPECT_FALSE(form.refusal("work")); // its own name, in another case
    const auto out = form.save("Jobs", "Paid work", store, vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(out.saved()) << qPrintable(out.error.value_or(""));
    EXPECT_EQ(out.renamed, std::make_pair(QString("Work"), QString("Jobs")));
    EXPECT_TRUE(QFileInfo::exists(vault.path("Jobs/Clients/Acme/Plan.md")));
    EXPECT_FALSE(QFileInfo::exists(vault.path("Work")));
    EXPECT_EQ(stored(), (QStringList {"Jobs=Paid work", "Jobs/Clients=Clients", "Jobs/Clients/Acme=Acme"}));
    IngestLedger::queue().drain();
    QFile back(ingest + "/.processed/.ledger");
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray(ledger).replace("/Work/", "/Jobs/"));
    UserDefaults::standard().remove(QStringLiteral("ingestRootPath"));
}

TEST_F(NotebookSheetTest, CaseOnlyRenameGoesThroughATemporaryFolderAndALockedVaultChangesNothing)
{
    auto& store = CustomNotebookStore::shared();
    store.add("work", "w");
    vault.write("work/a.md", "# a\n");
    vault.mkdir("Renaming");
    auto form = EditNotebookForm::load(vault.root, "work", store);
    ASSERT_TRUE(form.save("Work", "w", store, vaultcrypto::VaultLockState::plaintext()).saved());
    EXPECT_TRUE(QDir(vault.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).contains("Work"));
    EXPECT_FALSE(QDir(vault.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).contains("work"));
    EXPECT_FALSE(QFileInfo::exists(vault.path("Renaming 2")));
    EXPECT_EQ(stored(), (QStringList {"Work=w"}));

    auto locked = EditNotebookForm::load(vault.root, "Work", store);
    const auto out = locked.save("Jobs", "new about", store, vaultcrypto::VaultLockState::locked());
    EXPECT_EQ(out.error, QString("Couldn't rename the notebook's folder on disk. Nothing was changed."));
    EXPECT_TRUE(QFileInfo::exists(vault.path("Work/a.md")));
    EXPECT_EQ(stored(), (QStringList {"Work=w"}));

    // Unchanged name: only the description.
    auto same = EditNotebookForm::load(vault.root, "Work", store);
    const auto about = same.save("Work", "  better  ", store, vaultcrypto::VaultLockState::plaintext());
    EXPECT_TRUE(about.saved());
    EXPECT_FALSE(about.renamed);
    EXPECT_EQ(stored(), (QStringList {"Work=better"}));
}

TEST(MoveNewFolderForm, MessagesAndDecisions)
{
    const QStringList top {"Work", "Café"};
    EXPECT_EQ(MoveNewFolderForm::message("", top, false), std::nullopt);
    EXPECT_FALSE(MoveNewFolderForm::canSubmit("  ", top));
    EXPECT_EQ(MoveNewFolderForm::decision("work", top).kind, FolderCreateAndMove::Decision::Case::moveInto);
    EXPECT_EQ(MoveNewFolderForm::decision("work", top).folder, QString("Work"));
    EXPECT_EQ(MoveNewFolderForm::decision(QString("Cafe\u0301"), top).folder, QString("Café"));
    EXPECT_EQ(MoveNewFolderForm::message("New", top, true), QString("Could not create the folder"));
    EXPECT_EQ(MoveNewFolderForm::message(".x", top, true), QString("Folder names can't start with a dot."));
}

TEST(AttachmentDrops, StoresInOrderSkipsFoldersAndOversizedFiles)
{
    test::NotesVault vault;
    const QString outside = test::makeTempDir("drop");
    const auto put = [&](const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(outside + '/' + rel).absolutePath());
        QFile f(outside + '/' + rel);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return outside + '/' + rel;
    };
    const QString a = put("one/photo.png", "AAAA");
    const QString b = put("two/photo.png", "BBBB");
    const QString odd = put("***.txt", "odd");
    const QString big = put("big.bin", QByteArray(5000, 'x'));
    QDir().mkpath(outside + "/folder");
    const QStringList names
        = AttachmentDrops::store({a, outside + "/folder", b, odd, big, outside + "/missing"}, vault.root, 4096);
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[0], QString("photo.png"));
    EXPECT_EQ(names[1], QString("photo 2.png"));
    EXPECT_TRUE(names[2].startsWith("attachment ")) << qPrintable(names[2]);
    EXPECT_EQ(vault.bytes("attachments/photo 2.png"), QByteArray("BBBB"));
    EXPECT_FALSE(QFileInfo::exists(vault.path("attachments/big.bin")));
    EXPECT_FALSE(AttachmentDrops::readCapped(big, 4999));
    EXPECT_EQ(AttachmentDrops::readCapped(big, 5000)->size(), 5000);
    EXPECT_TRUE(AttachmentDrops::localFiles(QList<QUrl> {QUrl("https://x.org/a.png")}).isEmpty());
}

TEST(PhoneNotes, WhichNotesAndInWhichOrder)
{
    const auto with = [](const QString& path, const QString& folder, std::optional<QString> created) {
        VaultDoc d = doc(path, QFileInfo(path).baseName(), folder);
        d.created = created;
        return d;
    };
    const QSet<QString> ledger {"/v/Inbox/filed", "/v/meetings/call", "/v/Sealed"};
    const VaultDocs docs {with("/v/Phone Notes/Ideas/a.md", "Phone Notes/Ideas", QString("2024-05-01T09:00:00Z")),
        with("/v/Phone Notes2/b.md", "Phone Notes2", QString("2024-05-03T09:00:00Z")),
        with("/v/Inbox/filed.md", "Inbox", std::nullopt),
        with("/v/meetings/call.md", "meetings", QString("2024-05-04T09:00:00Z")),
        with("/v/meetings/x/Phone Notes.md", "meetings/x", std::nullopt),
        with("/v/Sealed.mdlock", "", QString("2024-05-02T09:00:00Z")),
        with("/v/Phone Notes/c.md", "Phone Notes", QString("")),
        with("/v/phone notes/d.md", "phone notes", QString("2024-05-05T09:00:00Z"))};
    QStringList titles;
    for (const VaultDoc& d : PhoneNotesList::select(docs, ledger, PhoneNotesList::parseISO))
        titles << d.title;
    EXPECT_EQ(titles, (QStringList {"Sealed", "a", "filed", "c"}));
    EXPECT_FALSE(PhoneNotesList::isPhoneNote(docs[1], {}));
    EXPECT_TRUE(PhoneNotesList::isPhoneNote(docs[1], {"/v/Phone Notes2/b"}));
}

TEST(PhoneNotes, HeaderTextsByHealth)
{
    const QDateTime now(QDate(2024, 5, 15), QTime(12, 0), QTimeZone::utc());
    using P = PhoneNotesPresentation;
    using Tone = P::Badge::Tone;
    const auto b = P::badge(IngestHealthState::connected(now.addSecs(-30)), now);
    EXPECT_EQ(b.title, QString("Connected"));
    EXPECT_EQ(b.subline, QString("Last note from your iPhone just now"));
    EXPECT_EQ(b.tone, Tone::ok);
    EXPECT_EQ(P::badge(IngestHealthState::connected(std::nullopt), now).subline, std::nullopt);
    EXPECT_EQ(P::headerStats(IngestHealthState::connected(std::nullopt), 2, now),
        (P::HeaderStats {QString("2"), std::nullopt}));
    EXPECT_EQ(P::badge(IngestHealthState::waitingOnVault(1), now).title, QString("1 note waiting"));
    EXPECT_EQ(P::badge(IngestHealthState::waitingOnVault(3), now).title, QString("3 notes waiting"));
    EXPECT_EQ(P::badge(IngestHealthState::waitingOnVault(3), now).tone, Tone::waiting);
    EXPECT_EQ(P::badge(IngestHealthState::needsAttention(2, QString("writeFailed")), now).subline,
        QString("Saving to the vault keeps failing. Click sync to retry."));
    EXPECT_EQ(P::badge(IngestHealthState::needsAttention(1, std::nullopt), now).subline,
        QString("Processing keeps failing. Click sync to retry."));
    const auto never = P::headerStats(IngestHealthState::neverConnected(), 4, now);
    EXPECT_FALSE(never.countText);
    EXPECT_FALSE(never.trailing);
    EXPECT_EQ(P::badge(IngestHealthState::neverConnected(), now).tone, Tone::idle);
    // No System Settings to open on this system: a sentence explains instead of a button.
    const auto off = P::headerStats(IngestHealthState::icloudOff(), 0, now);
    ASSERT_TRUE(off.trailing);
    EXPECT_EQ(off.trailing->kind, P::Trailing::Kind::sentence);
    EXPECT_EQ(off.trailing->text, P::icloudOffExplanation());
    EXPECT_EQ(P::badge(IngestHealthState::icloudOff(), now).title, QString("iCloud Drive is off"));

    // The connected date is the newest of the ledger's and the notes' own.
    VaultDoc newer = doc("/v/Phone Notes/n.md", "n", "Phone Notes");
    newer.created = QString("2024-05-15T10:30:00Z");
    const auto health
        = PhoneNotesList::headerHealth(IngestHealthState::connected(std::nullopt), {newer}, PhoneNotesList::parseISO);
    EXPECT_EQ(P::headerStats(health, 1, now).trailing->text, QString("Last note from your iPhone 1 hour ago"));
    EXPECT_EQ(P::lastPhoneNoteDate(std::nullopt, {std::nullopt}), std::nullopt);
}

TEST(SidebarAccountRow, LabelAndInitialsFromTheSignInAndTheAddress)
{
    struct Case {
        bool signedIn;
        std::optional<QString> email;
        SidebarAccountRow row;
    };
    const Case cases[] = {
        {true, QStringLiteral("  ana@example.com\n"), {true, "ana@example.com", "A"}},
        {true, std::nullopt, {true, "Account", "A"}},
        {true, QStringLiteral("   "), {true, "Account", "A"}},
        {true, QStringLiteral("7up@example.com"), {true, "7up@example.com", "7"}},
        // One perceived character: a letter with its combining mark, upper-cased; a whole emoji.
        {true, QStringLiteral("e\u0301lise@example.com"), {true, "e\u0301lise@example.com", "E\u0301"}},
        {true, QStringLiteral("\U0001F600@example.com"), {true, "\U0001F600@example.com", "\U0001F600"}},
        {true, QStringLiteral("ßig@example.com"), {true, "ßig@example.com", "SS"}},
        {false, QStringLiteral("ana@example.com"), {false, "Sign in", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SidebarAccountRow::make(c.signedIn, c.email), c.row) << c.email.value_or("<none>").toStdString();
    EXPECT_NE(SidebarAccountRow::make(true, QStringLiteral("a@x")), (SidebarAccountRow {true, "a@x", "B"}));
}

namespace {

class SidebarModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* key :
            {"sidebarPinnedNotes", "sidebarFolderIcons", "customNotebooks", "sidebarExpandedFolders"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    }
    void TearDown() override
    {
        VaultBrowserModel::waitForFileWork();
        for (const char* key : {"vaultFolderPath", "customNotebooks", "sidebarPinnedNotes", "sidebarExpandedFolders"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
    }
    static bool loaded(VaultBrowserModel& model)
    {
        model.reload();
        return test::waitFor([&] {
            return model.lastScanCompleted().has_value() && model.reloadsInFlight() == 0 && !model.bodyLoadPending();
        });
    }
    test::NotesVault vault;
};

QStringList column(const SidebarModel& rows, SidebarModel::Section section, int role = Qt::DisplayRole)
{
    QStringList out;
    const QModelIndex parent = rows.sectionIndex(section);
    for (int i = 0; i < rows.rowCount(parent); ++i)
        out << rows.index(i, 0, parent).data(role).toString();
    return out;
}

} // namespace

TEST_F(SidebarModelTest, EntriesPinsTheNotebookTreeWithCountsAndTheActiveRow)
{
    const QString plan = vault.write("Work/Plan.md", "---\ntitle: Plan\n---\nx\n");
    vault.write("Work/Clients/Brief.md", "---\ntitle: Brief\n---\nx\n");
    vault.write("Work/Clients/Memo.md", "---\ntitle: Memo\n---\nx\n");
    CustomNotebookStore::shared().save(
        {{QStringLiteral("Work"), QStringLiteral("job")}, {QStringLiteral("Work/Clients"), QStringLiteral("clients")}});
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    ASSERT_TRUE(loaded(model));
    SidebarModel rows(model, nav, store);

    // Three sections, each a flat list; rows have no children of their own.
    ASSERT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(column(rows, SidebarModel::Section::entries).size(), SidebarGrouping::topEntries(false).size());
    EXPECT_TRUE(column(rows, SidebarModel::Section::pinned).isEmpty());
    const QModelIndex all = rows.index(1, 0, rows.sectionIndex(SidebarModel::Section::entries));
    EXPECT_EQ(all.data().toString(), QString("All Notes"));
    EXPECT_EQ(all.data(SidebarModel::CountRole).toInt(), 3);
    EXPECT_EQ(rows.rowCount(all), 0);

    // The tree shows Work closed: its child hides, and Work says it has one.
    QStringList notebooks = column(rows, SidebarModel::Section::notebooks, SidebarModel::IdentityRole);
    ASSERT_TRUE(notebooks.contains("Work")) << notebooks.join(',').toStdString();
    EXPECT_FALSE(notebooks.contains("Work/Clients"));
    QPersistentModelIndex work = rows.notebookIndex("Work");
    EXPECT_EQ(work.data(SidebarModel::CountRole).toInt(), 1);
    EXPECT_EQ(work.data(SidebarModel::ExpandedRole), QVariant(false));

    // Expanded as stored: the child follows its parent one level in, with its own count.
    store.toggleExpanded("Work");
    rows.refresh();
    notebooks = column(rows, SidebarModel::Section::notebooks, SidebarModel::IdentityRole);
    ASSERT_EQ(notebooks.indexOf("Work/Clients"), notebooks.indexOf("Work") + 1) << notebooks.join(',').toStdString();
    const QModelIndex clients = rows.notebookIndex("Work/Clients");
    EXPECT_EQ(clients.data(SidebarModel::DepthRole).toInt(), 1);
    EXPECT_EQ(clients.data(SidebarModel::CountRole).toInt(), 2);
    EXPECT_FALSE(clients.data(SidebarModel::ExpandedRole).isValid());
    work = rows.notebookIndex("Work");
    EXPECT_EQ(work.data(SidebarModel::ExpandedRole), QVariant(true));

    // The active row follows the page in place (ignoring case): no row goes or comes, so a view keeps its place.
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    nav.setNav(WindowNav::Nav::ofFolder("work"));
    rows.refresh();
    EXPECT_TRUE(work.isValid());
    EXPECT_TRUE(work.data(SidebarModel::ActiveRole).toBool());
    EXPECT_FALSE(clients.data(SidebarModel::ActiveRole).toBool());
    EXPECT_FALSE(all.data(SidebarModel::ActiveRole).toBool());
    EXPECT_EQ(removed.count(), 0);
    EXPECT_GT(changed.count(), 0);

    // A pinned note: a row of its own that opens the note.
    model.togglePin(plan);
    rows.refresh();
    ASSERT_EQ(column(rows, SidebarModel::Section::pinned), QStringList {"Plan"});
    const SidebarRow* pin = rows.row(rows.index(0, 0, rows.sectionIndex(SidebarModel::Section::pinned)));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->noteID, plan);
    EXPECT_EQ(pin->rowHeight, 28);
    EXPECT_EQ(rows.row(rows.sectionIndex(SidebarModel::Section::pinned)), nullptr);
}

TEST_F(SidebarModelTest, BeforeTheFirstScanFoldersAndAllNotesShowNoCountInsteadOfZero)
{
    vault.write("Meetings/Standup.md", "---\ntitle: Standup\n---\nx\n");
    vault.write("Work/Plan.md", "---\ntitle: Plan\n---\nx\n");
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    SidebarModel rows(model, nav, store);
    ASSERT_FALSE(model.lastScanCompleted());
    const auto count = [&](const char* notebook) { return rows.notebookIndex(notebook).data(SidebarModel::CountRole); };
    const QModelIndex all = rows.index(1, 0, rows.sectionIndex(SidebarModel::Section::entries));
    ASSERT_EQ(all.data().toString(), QString("All Notes"));
    // The core folders stand in the list before any note is read: a 0 beside them said they were empty.
    ASSERT_TRUE(rows.notebookIndex("meetings").isValid())
        << column(rows, SidebarModel::Section::notebooks, SidebarModel::IdentityRole).join(',').toStdString();
    EXPECT_FALSE(count("meetings").isValid());
    EXPECT_FALSE(count("dictations").isValid());
    EXPECT_FALSE(all.data(SidebarModel::CountRole).isValid());

    // Once the scan has read the vault the same rows count, a 0 included.
    ASSERT_TRUE(loaded(model));
    rows.refresh();
    EXPECT_EQ(count("meetings"), QVariant(1));
    EXPECT_EQ(count("dictations"), QVariant(0));
    EXPECT_EQ(count("Work"), QVariant(1));
    EXPECT_EQ(all.data(SidebarModel::CountRole), QVariant(2));

    // A dictation filed in its folder counts there and not under All Notes, whose help says so.
    vault.write("Dictations/Capture.md", "---\ntitle: Capture\norigin: phone\n---\nx\n");
    ASSERT_TRUE(loaded(model));
    rows.refresh();
    EXPECT_EQ(count("dictations"), QVariant(1));
    EXPECT_EQ(all.data(SidebarModel::CountRole), QVariant(2));
    EXPECT_TRUE(all.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Dictations folder")));
}

TEST_F(SidebarModelTest, AHiddenTagBrowserDoesNoWorkUntilShown)
{
    vault.write("a.md", "---\ntitle: Alpha\ntags: [work]\n---\nx\n");
    vault.write("b.md", "---\ntitle: Beta\ntags: [home]\n---\ny\n");
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    std::atomic<int> existsAsked = 0;
    TagBrowserModel results(model, [&](const QString&) {
        ++existsAsked;
        return true;
    });
    ASSERT_TRUE(loaded(model));
    // Changes while hidden: new notes, another browsed tag, an outside edit.
    vault.write("c.md", "---\ntitle: Gamma\ntags: [work]\n---\nz\n");
    ASSERT_TRUE(loaded(model));
    model.setBrowsingTags({"work"});
    vault.write("a.md", "---\ntitle: Alpha 2\ntags: [work]\n---\nx\n");
    ASSERT_TRUE(loaded(model));
    QCoreApplication::processEvents();
    EXPECT_EQ(results.computeCount(), 0);
    EXPECT_EQ(existsAsked, 0);
    EXPECT_EQ(results.rowCount(), 0);

    // Shown: one computation for all of it.
    results.setShown(true);
    ASSERT_TRUE(test::waitFor([&] { return results.current(); }));
    EXPECT_EQ(results.computeCount(), 1);
    QStringList titles;
    for (int i = 0; i < results.rowCount(); ++i)
        titles << results.index(i).data(TagBrowserModel::TitleRole).toString();
    titles.sort();
    EXPECT_EQ(titles, (QStringList {"Alpha 2", "Gamma"}));

    // Hidden again: the next change waits for the next show.
    results.setShown(false);
    model.setBrowsingTags({"home"});
    QCoreApplication::processEvents();
    EXPECT_EQ(results.computeCount(), 1);
    results.setShown(true);
    ASSERT_TRUE(test::waitFor([&] { return results.current(); }));
    EXPECT_EQ(results.computeCount(), 2);
    ASSERT_EQ(results.rowCount(), 1);
    EXPECT_EQ(results.index(0).data(TagBrowserModel::TitleRole).toString(), QString("Beta"));
}

// Notes added, removed, moved and a folder renamed from outside: after each change the rows equal those of a model
// that reads the vault afresh, and neither the folders' split nor the notebook tree was built whole for it.
TEST_F(SidebarModelTest, RowsAfterAStreamOfChangesEqualAFreshReading)
{
    vault.write("Work/Plan.md", "---\ntitle: Plan\n---\nx\n");
    vault.write("Work/Clients/Brief.md", "---\ntitle: Brief\n---\nx\n");
    vault.write("Home/List.md", "---\ntitle: List\n---\nx\n");
    vault.write("Phone Notes/Call.md", "---\ntitle: Call\n---\nx\n");
    SidebarStateStore store(UserDefaults::standard());
    store.toggleExpanded("Work");
    store.toggleExpanded("Work/Clients");
    VaultBrowserModel model(store);
    WindowNav nav(model);
    ASSERT_TRUE(loaded(model));
    model.commitFolderIcons(FolderIconState {{{"home", "🏠"}, {"work/clients", "💼"}}});
    SidebarModel rows(model, nav, store);
    const int splits = model.libraryFoldersBuildCount();
    const int trees = rows.treeResets();
    const auto move = [&](const char* from, const char* to) {
        QDir().mkpath(QFileInfo(vault.path(to)).absolutePath());
        return QFile::rename(vault.path(from), vault.path(to));
    };
    const std::vector<std::pair<const char*, std::function<bool()>>> changes {
        {"a note in a new folder", [&] { return !vault.write("Inbox/Outside.md", "x\n").isEmpty(); }},
        {"a note in a new subfolder", [&] { return !vault.write("Work/Clients/Acme/Call.md", "x\n").isEmpty(); }},
        {"a phone note", [&] { return !vault.write("Phone Notes/Later.md", "x\n").isEmpty(); }},
        {"a note moved", [&] { return move("Home/List.md", "Trips/List.md"); }},
        {"a folder renamed", [&] { return QDir().rename(vault.path("Work/Clients"), vault.path("Work/Customers")); }},
        {"a note removed and its folder",
            [&] { return QFile::remove(vault.path("Inbox/Outside.md")) && QDir().rmdir(vault.path("Inbox")); }},
        {"an empty folder on disk", [&] { return QDir().mkpath(vault.path("Later/Empty")); }},
    };
    for (const auto& [what, change] : changes) {
        ASSERT_TRUE(change()) << what;
        ASSERT_TRUE(loaded(model)) << what;
        NotebookCarryOver::pruneGone(model, store);
        rows.refresh();
        VaultBrowserModel freshModel(store);
        WindowNav freshNav(freshModel);
        ASSERT_TRUE(loaded(freshModel)) << what;
        SidebarModel fresh(freshModel, freshNav, store);
        for (const auto section : {SidebarModel::Section::entries, SidebarModel::Section::notebooks}) {
            EXPECT_EQ(
                column(rows, section, SidebarModel::IdentityRole), column(fresh, section, SidebarModel::IdentityRole))
                << what;
            EXPECT_EQ(column(rows, section, SidebarModel::CountRole), column(fresh, section, SidebarModel::CountRole))
                << what;
            EXPECT_EQ(column(rows, section, SidebarModel::DepthRole), column(fresh, section, SidebarModel::DepthRole))
                << what;
        }
        EXPECT_EQ(column(rows, SidebarModel::Section::notebooks, SidebarModel::ExpandedRole),
            column(fresh, SidebarModel::Section::notebooks, SidebarModel::ExpandedRole))
            << what;
    }
    const QStringList shown = column(rows, SidebarModel::Section::notebooks, SidebarModel::IdentityRole);
    EXPECT_TRUE(shown.contains("Work/Customers") && shown.contains("Trips") && !shown.contains("Inbox"))
        << shown.join(',').toStdString();
    const QStringList entries = column(rows, SidebarModel::Section::entries);
    const qsizetype phone = entries.indexOf("Phone Notes");
    ASSERT_GE(phone, 0);
    EXPECT_EQ(column(rows, SidebarModel::Section::entries, SidebarModel::CountRole)[phone], "2");
    // The stored expansion and icons keep the folders that are left.
    EXPECT_EQ(store.expandedFolders().identities, QSet<QString> {"Work"});
    EXPECT_EQ(model.folderIcons().icons.keys(), QStringList {"home"});
    EXPECT_EQ(model.libraryFoldersBuildCount(), splits);
    EXPECT_EQ(rows.treeResets(), trees);
}

// The window asks for the sidebar at every note opened and twice over a change of the notes: over a few thousand
// notes, opening one touched the pins alone, and a note changed in a folder already shown recounted the rows in
// place; the rows then read as a fresh model's.
TEST_F(SidebarModelTest, ANoteOpenedLeavesTheRowsAndANoteChangedOnlyRecountsThem)
{
    QStringList paths;
    for (int i = 0; i < 3000; ++i)
        paths << vault.write(QStringLiteral("Area %1/Note %2.md").arg(i % 30).arg(i), "---\ntitle: n\n---\nx\n");
    SidebarStateStore store(UserDefaults::standard());
    VaultBrowserModel model(store);
    WindowNav nav(model);
    nav.setNav(WindowNav::Nav::of(WindowNav::Case::all));
    ASSERT_TRUE(loaded(model));
    model.togglePin(paths[7]);
    SidebarModel rows(model, nav, store);
    const QModelIndex pins = rows.sectionIndex(SidebarModel::Section::pinned);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    const int builds = rows.rowBuilds();
    for (const QString& opened : {paths[3], paths[7], paths[11]}) {
        model.setSelectedID(opened);
        rows.refresh();
        rows.refresh();
        EXPECT_EQ(rows.index(0, 0, pins).data(SidebarModel::ActiveRole).toBool(), opened == paths[7]);
    }
    EXPECT_EQ(rows.rowBuilds(), builds) << "a note opened formed the rows anew";

    const QString area = QStringLiteral("Area 4");
    const int before = rows.notebookIndex(area).data(SidebarModel::CountRole).toInt();
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    vault.write("Area 4/Outside.md", "---\ntitle: outside\n---\nx\n");
    ASSERT_TRUE(loaded(model));
    rows.refresh();
    rows.refresh();
    EXPECT_EQ(rows.notebookIndex(area).data(SidebarModel::CountRole).toInt(), before + 1);
    EXPECT_EQ(rows.rowBuilds(), builds + 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // Only the rows whose counts moved are drawn again, each told alone: a range has a view draw its whole list.
    QStringList redrawn;
    for (const QList<QVariant>& signal : changed) {
        const auto from = signal.at(0).value<QModelIndex>();
        const auto to = signal.at(1).value<QModelIndex>();
        EXPECT_EQ(from, to);
        redrawn << from.data(SidebarModel::IdentityRole).toString();
    }
    redrawn.sort();
    EXPECT_EQ(redrawn, (QStringList {"All Notes", area}));
    VaultBrowserModel freshModel(store);
    WindowNav freshNav(freshModel);
    freshNav.setNav(WindowNav::Nav::of(WindowNav::Case::all));
    ASSERT_TRUE(loaded(freshModel));
    SidebarModel fresh(freshModel, freshNav, store);
    for (const auto section : {SidebarModel::Section::entries, SidebarModel::Section::notebooks})
        for (const int role : {int(SidebarModel::IdentityRole), int(SidebarModel::CountRole)})
            EXPECT_EQ(column(rows, section, role), column(fresh, section, role)) << role;
}

// A launch over more notes than a change is placed by note by note (a large vault's), with the sidebar shown from
// the start and wired as the window wires it: the library's folders, the disk's listing in them and the notebook
// tree are made off the main thread, and the rows read as a fresh model's; later changes still follow.
TEST_F(SidebarModelTest, ASidebarMadeAgainTakesTheNotebookTreeOfTheOneItReplaces)
{
    vault.write("Work/Plan.md", "---\ntitle: Plan\n---\nx\n");
    vault.write("Work/Clients/Brief.md", "---\ntitle: Brief\n---\nx\n");
    vault.write("Home/List.md", "---\ntitle: List\n---\nx\n");
    SidebarStateStore store(UserDefaults::standard());
    store.toggleExpanded("Work");
    VaultBrowserModel model(store);
    WindowNav nav(model);
    ASSERT_TRUE(loaded(model));
    auto old = std::make_unique<SidebarModel>(model, nav, store);
    const QStringList shown = column(*old, SidebarModel::Section::notebooks, SidebarModel::IdentityRole);
    ASSERT_TRUE(shown.contains("Work/Clients")) << shown.join(',').toStdString();

    // Another appearance: the new sidebar nests no folder again and shows the same rows.
    std::optional<SidebarModel::KeptFolders> kept = old->carryFolders();
    ASSERT_TRUE(kept);
    old.reset();
    SidebarModel again(model, nav, store, nullptr, std::move(kept));
    EXPECT_EQ(again.treeResets(), 0);
    EXPECT_EQ(column(again, SidebarModel::Section::notebooks, SidebarModel::IdentityRole), shown);

    // A tree carried past a change of the folders is not taken: the folders are nested as they are now.
    kept = again.carryFolders();
    ASSERT_FALSE(vault.write("Later/New.md", "x\n").isEmpty());
    ASSERT_TRUE(loaded(model));
    SidebarModel later(model, nav, store, nullptr, std::move(kept));
    EXPECT_TRUE(column(later, SidebarModel::Section::notebooks, SidebarModel::IdentityRole).contains("Later"));
}

TEST_F(SidebarModelTest, ALaunchOfManyNotesMakesTheFoldersAndTheirTreeOffTheMainThread)
{
    for (int i = 0; i < 2100; ++i)
        vault.write(QStringLiteral("Area %1/Part %2/Note %3.md").arg(i % 7).arg(i % 11).arg(i), "x\n");
    ASSERT_TRUE(QDir().mkpath(vault.path("Later/Empty")));
    SidebarStateStore store(UserDefaults::standard());
    store.toggleExpanded("Area 3");
    VaultBrowserModel model(store);
    WindowNav nav(model);
    nav.setNav(WindowNav::Nav::of(WindowNav::Case::all));
    SidebarModel rows(model, nav, store);
    QObject::connect(&model, &VaultBrowserModel::docsChanged, &rows, [&] { rows.refresh(); });
    QObject::connect(&model, &VaultBrowserModel::foldersChanged, &rows, [&] { rows.refresh(); });
    QObject::connect(&model, &VaultBrowserModel::scanCompleted, &rows, [&] { rows.refresh(); });
    const int trees = rows.treeResets();
    const auto sameAsFresh = [&](const char* step) {
        VaultBrowserModel freshModel(store);
        WindowNav freshNav(freshModel);
        freshNav.setNav(WindowNav::Nav::of(WindowNav::Case::all));
        ASSERT_TRUE(loaded(freshModel)) << step;
        SidebarModel fresh(freshModel, freshNav, store);
        for (const auto section : {SidebarModel::Section::entries, SidebarModel::Section::notebooks})
            for (const int role :
                {int(SidebarModel::IdentityRole), int(SidebarModel::CountRole), int(SidebarModel::DepthRole)})
                EXPECT_EQ(column(rows, section, role), column(fresh, section, role)) << step << " " << role;
    };
    ASSERT_TRUE(loaded(model));
    EXPECT_EQ(model.folderWalksOnMain(), 0);
    EXPECT_EQ(rows.treeResets(), trees);
    const QStringList shown = column(rows, SidebarModel::Section::notebooks, SidebarModel::IdentityRole);
    EXPECT_TRUE(shown.contains("Area 3/Part 4") && shown.contains("Later") && !shown.contains("Area 2/Part 4"))
        << shown.join(',').toStdString();
    sameAsFresh("launch");
    ASSERT_FALSE(vault.write("Area 3/New Part/Outside.md", "x\n").isEmpty());
    ASSERT_TRUE(loaded(model));
    EXPECT_TRUE(column(rows, SidebarModel::Section::notebooks, SidebarModel::IdentityRole).contains("Area 3/New Part"));
    sameAsFresh("a note in a new folder");
}

// Wired as the window wires it: the sidebar is refreshed at each change of the notes, of the disk's folders and at
// each scan's end. Over a few thousand notes in a few hundred folders, a note written from outside formed the notebook
// rows anew only when it brought a folder, and the Phone Notes count (a walk over every folder on disk) was read
// again only when a folder or a note under Phone Notes came; the rows then read as a fresh model's.
TEST_F(SidebarModelTest, AnOutsideNoteRereadsOnlyWhatItTouched)
{
    for (int i = 0; i < 3000; ++i)
        vault.write(QStringLiteral("Area %1/Topic %2/Note %3.md").arg(i % 10).arg(i % 300).arg(i), "x\n");
    SidebarStateStore store(UserDefaults::standard());
    store.toggleExpanded("Area 3");
    VaultBrowserModel model(store);
    WindowNav nav(model);
    nav.setNav(WindowNav::Nav::of(WindowNav::Case::all));
    ASSERT_TRUE(loaded(model));
    SidebarModel rows(model, nav, store);
    QObject::connect(&model, &VaultBrowserModel::docsChanged, &rows, [&] { rows.refresh(); });
    QObject::connect(&model, &VaultBrowserModel::foldersChanged, &rows, [&] { rows.refresh(); });
    QObject::connect(&model, &VaultBrowserModel::scanCompleted, &rows, [&] { rows.refresh(); });
    const auto phoneCount = [](const SidebarModel& r) {
        const QStringList entries = column(r, SidebarModel::Section::entries);
        const qsizetype at = entries.indexOf("Phone Notes");
        return at < 0 ? QString("<no row>") : column(r, SidebarModel::Section::entries, SidebarModel::CountRole)[at];
    };
    EXPECT_EQ(phoneCount(rows), "");

    struct Change {
        const char* what;
        std::function<bool()> make;
        int notebookBuilds;
        bool phoneRead;
        QString phoneCount;
    };
    const std::vector<Change> changes {
        {"a note in a folder shown", [&] { return !vault.write("Area 3/Topic 3/Outside.md", "x\n").isEmpty(); }, 0,
            false, ""},
        {"a note in a new folder", [&] { return !vault.write("Inbox/Outside.md", "x\n").isEmpty(); }, 1, false, ""},
        {"a note in a new hidden subfolder",
            [&] { return !vault.write("Area 5/Topic 5/New/Outside.md", "x\n").isEmpty(); }, 1, false, ""},
        {"the Phone Notes folder on disk", [&] { return QDir().mkpath(vault.path("Phone Notes/Empty")); }, 0, true,
            "0"},
        {"a phone note", [&] { return !vault.write("Phone Notes/Call.md", "x\n").isEmpty(); }, 0, true, "1"},
        {"a note removed", [&] { return QFile::remove(vault.path("Area 3/Topic 3/Outside.md")); }, 0, false, "1"},
    };
    for (const Change& c : changes) {
        const int builds = rows.notebookBuilds();
        const int reads = rows.phoneCountReads();
        ASSERT_TRUE(c.make()) << c.what;
        ASSERT_TRUE(loaded(model)) << c.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(rows.notebookBuilds() - builds, c.notebookBuilds) << c.what;
        EXPECT_EQ(rows.phoneCountReads() > reads, c.phoneRead) << c.what;
        EXPECT_EQ(phoneCount(rows), c.phoneCount) << c.what;
        VaultBrowserModel freshModel(store);
        WindowNav freshNav(freshModel);
        freshNav.setNav(WindowNav::Nav::of(WindowNav::Case::all));
        ASSERT_TRUE(loaded(freshModel)) << c.what;
        SidebarModel fresh(freshModel, freshNav, store);
        for (const auto section : {SidebarModel::Section::entries, SidebarModel::Section::notebooks})
            for (const int role : {int(SidebarModel::IdentityRole), int(SidebarModel::CountRole),
                     int(SidebarModel::DepthRole), int(SidebarModel::ExpandedRole)})
                EXPECT_EQ(column(rows, section, role), column(fresh, section, role)) << c.what << " " << role;
    }
}
