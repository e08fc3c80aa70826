#include "foundation/FreedMemory.h"
#include "platform/settings/UserDefaults.h"
#include "search/tests/SearchedModel.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"
#include "vault/browser/BrowserLibrary.h"
#include "vault/browser/NotesSortPlan.h"
#include "vault/browser/VaultBrowserModel.h"
#include "window/library/FolderPageContent.h"
#include "window/library/NoteListExport.h"
#include "window/library/NotesListDateColumn.h"
#include "window/library/NotesListHeaderControls.h"
#include "window/library/NotesListItemModel.h"
#include "window/library/NotesListRowMemo.h"
#include "window/library/NotesListRows.h"
#include "window/library/NotesListRowsCache.h"
#include "window/library/NotesListWindow.h"
#include "window/library/PhoneNotesRows.h"
#include "window/nav/WindowNav.h"

#include <QDateTime>
#include <QMimeData>
#include <QSemaphore>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tollvane;

namespace {

VaultDoc doc(const QString& path, const QString& title, const QString& folder = {},
    std::optional<QString> created = std::nullopt, const QString& body = {}, const QStringList& tags = {})
{
    VaultDoc d;
    d.path = path;
    d.title = title;
    d.folder = folder;
    d.created = std::move(created);
    d.setBodyText(body);
    d.tags = tags;
    return d;
}

QStringList titles(const VaultDocs& docs)
{
    QStringList out;
    for (const VaultDoc& d : docs)
        out << d.title;
    return out;
}

QStringList rowTitles(const NotesListGroup& g)
{
    QStringList out;
    for (const NotesListRow& r : g.rows)
        out << r.title;
    return out;
}

const QTimeZone utc = QTimeZone::utc();
const QLocale enUS(QLocale::English, QLocale::UnitedStates);

NotesListInstant at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// The window's request for the list on 9 March 2024, `cap` rows shown per group.
NotesListRequest listRequest(const VaultDocs& docs, qint64 generation, bool grouped, int cap)
{
    NotesListRequest r;
    r.docs = docs;
    r.docsGeneration = generation;
    r.now = at("2024-03-09T15:00:00Z");
    r.zone = utc;
    r.locale = enUS;
    r.yesterdayLabel = QStringLiteral("Yesterday");
    r.folderOrder = NotesListWindowState::folderOrder();
    r.cap = cap;
    r.isGrouped = grouped;
    return r;
}

} // namespace

// --- sort plan

TEST(NotesSortPlan, EffectiveModeAndStableOrders)
{
    EXPECT_EQ(NotesSortPlan::effective(NoteSortMode::relevance, QStringLiteral("   ")), NoteSortMode::recency);
    EXPECT_EQ(NotesSortPlan::effective(NoteSortMode::relevance, QStringLiteral("  plan ")), NoteSortMode::relevance);
    EXPECT_EQ(NotesSortPlan::effective(NoteSortMode::title, QString()), NoteSortMode::title);
    for (NoteSortMode m : {NoteSortMode::recency, NoteSortMode::title, NoteSortMode::relevance})
        EXPECT_TRUE(NotesSortPlan::sorted({}, m).isEmpty());

    const QList<RankedNote> byTier {
        {doc("/v/a.md", "a"), 2}, {doc("/v/b.md", "b"), 0}, {doc("/v/c.md", "c"), 2}, {doc("/v/d.md", "d"), 1}};
    EXPECT_EQ(titles(NotesSortPlan::sorted(byTier, NoteSortMode::recency)), (QStringList {"a", "b", "c", "d"}));
    EXPECT_EQ(titles(NotesSortPlan::sorted(byTier, NoteSortMode::relevance)), (QStringList {"b", "d", "a", "c"}));

    const QList<RankedNote> byTitle {
        {doc("/v/1.md", "beta"), 0}, {doc("/v/2.md", "Alpha"), 0}, {doc("/v/3.md", "alpha"), 0}};
    EXPECT_EQ(titles(NotesSortPlan::sorted(byTitle, NoteSortMode::title)), (QStringList {"Alpha", "alpha", "beta"}));
}

TEST(NotesSortPlan, StoredModeReadsExactlyAndTheFilterGradesByTier)
{
    const QString key = QStringLiteral("notesSortMode");
    for (auto [stored, mode] : std::initializer_list<std::pair<const char*, NoteSortMode>> {
             {"title", NoteSortMode::title}, {"relevance", NoteSortMode::relevance}, {"Title", NoteSortMode::recency},
             {"nonsense", NoteSortMode::recency}}) {
        UserDefaults::standard().set(key, QString::fromLatin1(stored));
        EXPECT_EQ(Prefs::notesSortMode(), mode) << stored;
    }
    UserDefaults::standard().remove(key);
    EXPECT_EQ(Prefs::notesSortMode(), NoteSortMode::recency);

    // The browser model's filter orders through the plan: title, then tag, then body matches, index order within.
    const VaultDocs docs {doc("/v/body.md", "First", {}, {}, "about apples"),
        doc("/v/tag.md", "Second", {}, {}, "", {"apples"}), doc("/v/title.md", "Apples list"),
        doc("/v/body2.md", "Fourth", {}, {}, "more apples")};
    NotesFilter filter;
    EXPECT_EQ(titles(filter.filtered(docs, 1, QStringLiteral("apples"), std::nullopt, NoteSortMode::relevance)),
        (QStringList {"Apples list", "Second", "First", "Fourth"}));
    EXPECT_EQ(titles(filter.filtered(docs, 1, QStringLiteral("apples"), std::nullopt, NoteSortMode::recency)),
        (QStringList {"First", "Second", "Apples list", "Fourth"}));
}

// --- date column

TEST(NotesListDateColumn, FastPathReadsTheFourFormsAndRefusesTheRest)
{
    struct Case {
        const char* text;
        std::optional<const char*> utcIso; // none: refused
    };
    const Case cases[] = {
        {"2024-03-05T09:30:00.250+02:00", "2024-03-05T07:30:00.250Z"},
        {"2024-03-05T09:30:00.250-05:00", "2024-03-05T14:30:00.250Z"},
        {"2024-03-05T09:30:00Z", "2024-03-05T09:30:00.000Z"},
        {"2024-03-05T09:30:00.125Z", "2024-03-05T09:30:00.125Z"},
        {"2024-03-05T09:30:00+01:30", "2024-03-05T08:00:00.000Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
        {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000Z"},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"1900-02-29T00:00:00Z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2024-03-05t09:30:00Z", std::nullopt},
        {"2024-03-05T09:30:00z", std::nullopt},
        {"2024-03-05T24:00:00Z", std::nullopt},
        {"2024-03-05T09:30:60Z", std::nullopt},
        {"2024-03-05T09:30:00.25Z", std::nullopt},
        {"2024-03-05T09:30:00.250000Z", std::nullopt},
        {"2024-03-05 09:30:00Z", std::nullopt},
        {"2024-03-05T09:30:00+0200", std::nullopt},
        {"2024-03-05T09:30:00.250+0200x", std::nullopt},
        {"2024-03-05T09:30:00ZZZZZ", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = NotesListDateColumn::fastTimestamp(QString::fromLatin1(c.text));
        if (!c.utcIso) {
            EXPECT_FALSE(got) << c.text;
            continue;
        }
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, at(*c.utcIso)) << c.text;
    }
}

TEST(NotesListDateColumn, ParseFallsBackToTheDayAndTextsFollowTheDay)
{
    EXPECT_FALSE(NotesListDateColumn::parse(std::nullopt));
    EXPECT_FALSE(NotesListDateColumn::parse(QString()));
    const QTimeZone local = QTimeZone::systemTimeZone();
    const NotesListInstant midnight = QDateTime(QDate(2024, 3, 5), QTime(0, 0), local).toMSecsSinceEpoch();
    EXPECT_EQ(NotesListDateColumn::parse(QStringLiteral("2024-03-05")), midnight);
    // A colon-bearing text no timestamp form reads: its first ten characters as a day.
    EXPECT_EQ(NotesListDateColumn::parse(QStringLiteral("2024-03-05 at 10:00")), midnight);
    // The formatters read a form the fast path refuses.
    EXPECT_EQ(
        NotesListDateColumn::parse(QStringLiteral("2024-03-05T09:30:00.250000Z")), at("2024-03-05T09:30:00.250Z"));
    EXPECT_EQ(NotesListDateColumn::parse(QStringLiteral("2024-03-05T09:30:00+0200")), at("2024-03-05T07:30:00Z"));

    const NotesListInstant now = at("2024-03-05T15:00:00Z");
    const QString yesterday = QStringLiteral("Gestern!");
    EXPECT_EQ(NotesListDateColumn::text(std::nullopt, now, utc, enUS, yesterday), QString());
    EXPECT_EQ(
        NotesListDateColumn::text(at("2024-03-05T09:07:00Z"), now, utc, enUS, yesterday), QStringLiteral("9:07 AM"));
    EXPECT_EQ(NotesListDateColumn::text(at("2024-03-04T23:59:00Z"), now, utc, enUS, yesterday), yesterday);
    EXPECT_EQ(
        NotesListDateColumn::text(at("2024-03-03T10:00:00Z"), now, utc, enUS, yesterday), QStringLiteral("Mar 3"));
    EXPECT_EQ(
        NotesListDateColumn::text(at("2024-07-09T10:00:00Z"), now, utc, enUS, yesterday), QStringLiteral("Jul 9"));
    EXPECT_EQ(NotesListDateColumn::text(at("2023-12-31T10:00:00Z"), now, utc, enUS, yesterday),
        QStringLiteral("Dec 31, 2023"));
    // No no-break spaces survive in any text.
    for (const char* iso : {"2024-03-05T21:07:00Z", "2024-01-02T10:00:00Z", "2022-01-02T10:00:00Z"}) {
        const QString t = NotesListDateColumn::text(at(iso), now, utc, enUS, yesterday);
        EXPECT_FALSE(t.contains(QChar(0x202F)) || t.contains(QChar(0x00A0))) << qPrintable(t);
    }
    // The day is counted in the calendar's zone: 01:00 UTC is still the previous day in New York.
    const QTimeZone ny("America/New_York");
    EXPECT_EQ(NotesListDateColumn::text(at("2024-03-05T01:00:00Z"), now, ny, enUS, yesterday), yesterday);

    // Days and times on both sides of a change to summer time, in either order.
    const QTimeZone berlin("Europe/Berlin");
    const NotesListInstant june = at("2024-06-01T12:00:00Z");
    struct Case {
        const char* instant;
        NotesListInstant now;
        const char* text;
    };
    const Case cases[] = {{"2024-04-01T22:30:00Z", june, "Apr 2"}, {"2024-03-30T22:59:00Z", june, "Mar 30"},
        {"2024-03-30T23:30:00Z", june, "Mar 31"}, {"2024-04-01T21:59:00Z", june, "Apr 1"},
        {"2024-03-31T01:30:00Z", at("2024-03-31T12:00:00Z"), "3:30 AM"},
        {"2024-03-31T00:30:00Z", at("2024-03-31T12:00:00Z"), "1:30 AM"},
        {"2024-10-27T00:30:00Z", at("2024-10-27T12:00:00Z"), "2:30 AM"},
        {"2024-10-27T01:30:00Z", at("2024-10-27T12:00:00Z"), "2:30 AM"}, {"1999-12-31T23:30:00Z", june, "Jan 1, 2000"}};
    for (const Case& c : cases)
        EXPECT_EQ(NotesListDateColumn::text(at(c.instant), c.now, berlin, enUS, yesterday), QString::fromLatin1(c.text))
            << c.instant;
}

TEST(NotesListDateColumn, FormattersAreMadeOncePerKey)
{
    const NotesListInstant now = at("2024-03-05T15:00:00Z");
    NotesListDateColumn::text(at("2024-03-01T10:00:00Z"), now, utc, enUS, QString());
    const int before = NotesListDateColumn::formatterCreations();
    for (int i = 0; i < 50; ++i)
        NotesListDateColumn::text(at("2024-03-01T10:00:00Z") + i * 1000, now, utc, enUS, QString());
    EXPECT_EQ(NotesListDateColumn::formatterCreations(), before);
    NotesListDateColumn::text(at("2024-03-01T10:00:00Z"), now, utc, QLocale(QLocale::German, QLocale::Germany), {});
    EXPECT_EQ(NotesListDateColumn::formatterCreations(), before + 1);
}

// --- rows and groups

TEST(NotesListRows, KindSnippetAndLeadRules)
{
    using K = NotesListKindIcon::Kind;
    struct KindCase {
        const char* folder;
        QStringList tags;
        K kind;
    };
    const KindCase kinds[] = {{"dictations", {}, K::dictation}, {"MEETINGS", {}, K::meeting},
        {"Decisions", {}, K::task}, {"meetings/2024", {}, K::note}, {"notes", {"TODO"}, K::task},
        {"notes", {"#todo"}, K::note}, {"notes", {"To-Do"}, K::task}, {"", {}, K::note}};
    for (const KindCase& c : kinds)
        EXPECT_EQ(NotesListKindIcon::kind(QString::fromLatin1(c.folder), c.tags), c.kind) << c.folder;
    EXPECT_EQ(NotesListKindIcon::symbol(K::task), QStringLiteral("checkmark.square"));

    struct SnippetCase {
        const char* title;
        const char* body;
        const char* snippet;
    };
    const SnippetCase snippets[] = {
        {"Plan", "## plan\n\nThe quarter", "The quarter"},
        {"Plan", "Plan\nnext line", "next line"},
        {"Plan", "  # PLAN  ", ""},
        {"Plan", "", ""},
        {"Plan", "- [ ] call the team", "[ ] call the team"},
        {"Plan", "#### Deep heading", "#### Deep heading"},
        {"Plan", "1. numbered", "1. numbered"},
        {"Plan", "> quoted  ", "quoted"},
        {"Plan", "\r\n\r\n  first \r\nsecond", "first"},
        {"Plan", "# Plan\n# Plan\nthird", "Plan"},
        {"Café", "# CAFÉ\nbody", "body"},
    };
    for (const SnippetCase& c : snippets)
        EXPECT_EQ(NotesListRows::snippet(doc("/v/x.md", QString::fromUtf8(c.title), {}, {}, QString::fromUtf8(c.body))),
            QString::fromUtf8(c.snippet))
            << c.body;

    // A formed row's line shares the body's bytes; rows compare by text, so a changed line is a changed row.
    const VaultDoc note = doc("/v/x.md", "Plan", {}, {}, QStringLiteral("# Plan\n> Café au lait  \nmore"));
    const NotesListRow row = NotesListRows::resolvedDoc(note, {}).row;
    EXPECT_EQ(row.snippet, QStringLiteral("Café au lait"));
    EXPECT_TRUE(row.snippet == NotesListSnippet(QStringLiteral("Café au lait")));
    VaultDoc edited = note;
    edited.setBodyText(QStringLiteral("# Plan\n> Café au laid\nmore"));
    EXPECT_FALSE(row == NotesListRows::resolvedDoc(edited, {}).row);
    EXPECT_EQ(NotesListSnippet(QStringLiteral("elsewhere"), note.body), QStringLiteral("elsewhere"));
    EXPECT_TRUE(NotesListSnippet(QString(), note.body).isEmpty());
    EXPECT_EQ(NotesListRows::stripMarkdownLead(QStringLiteral("*  star ")), QStringLiteral("star"));
    EXPECT_EQ(NotesListRows::stripMarkdownLead(QStringLiteral("-no space")), QStringLiteral("-no space"));
}

TEST(NotesListRows, FolderOrderAndThePhoneOriginFlag)
{
    EXPECT_EQ(NotesListRows::orderFolders(
                  {"zeta", "meetings", "Alpha", "dictations", "beta"}, {"dictations", "meetings", "absent"}),
        (QStringList {"dictations", "meetings", "Alpha", "beta", "zeta"}));
    EXPECT_EQ(NotesListRows::orderFolders({"Meetings", "a"}, {"meetings"}), (QStringList {"a", "Meetings"}));
    // Ignoring case and in the locale's order of accents and digits; folders the collation holds equal keep the
    // order they came in.
    EXPECT_EQ(
        NotesListRows::orderFolders({"work", "Émile", "b2", "Work", "b10", "éclair", "Zoo", "eclair", "WORK"}, {}),
        (QStringList {"b10", "b2", "eclair", "éclair", "Émile", "work", "Work", "WORK", "Zoo"}));

    const QSet<QString> ledger {
        QStringLiteral("/v/meetings/Call"), QStringLiteral("/v/meetings/sub/Deep"), QStringLiteral("/v/MEETINGS/Loud")};
    const auto flag = [&](const QString& path, const QString& folder) {
        return NotesListRows::resolvedDoc(doc(path, "t", folder), ledger).row.isPhoneOriginMeeting;
    };
    EXPECT_TRUE(flag("/v/meetings/Call.md", "meetings"));
    EXPECT_TRUE(flag("/v/meetings/Call.mdlock", "meetings"));
    EXPECT_TRUE(flag("/v/meetings/sub/Deep.md", "meetings/sub"));
    EXPECT_FALSE(flag("/v/MEETINGS/Loud.md", "MEETINGS"));
    EXPECT_FALSE(flag("/v/meetings/Other.md", "meetings"));
    const NotesListResolvedDoc deep
        = NotesListRows::resolvedDoc(doc("/v/meetings/sub/Deep.md", "t", "meetings/sub"), ledger);
    EXPECT_EQ(deep.row.icon(), QStringLiteral("note.text"));
}

TEST(NotesListRows, BuildGroupsOrdersCapsAndCounts)
{
    const NotesListInstant now = at("2024-03-05T15:00:00Z");
    VaultDocs docs;
    for (int i = 0; i < 6; ++i)
        docs << doc(QStringLiteral("/v/p/%1.md").arg(i), QStringLiteral("P%1").arg(i), "projects",
            QStringLiteral("2024-03-0%1T10:00:00Z").arg(i + 1));
    docs << doc("/v/p/undated-b.md", "b undated", "projects") << doc("/v/p/undated-a.md", "A undated", "projects");
    docs << doc("/v/m/x.md", "Meeting", "meetings", QStringLiteral("2024-03-01T10:00:00Z"));
    docs << doc("/v/root.md", "Root", "", QStringLiteral("nonsense"));
    docs << doc("/v/p/sub/s.md", "Sub", "projects/sub", QStringLiteral("2024-03-01T10:00:00Z"));

    NotesListRows::BuildInput in;
    in.docs = docs;
    in.folderOrder = {"dictations", "meetings"};
    in.now = now;
    in.zone = utc;
    in.locale = enUS;
    in.yesterdayLabel = QStringLiteral("Yesterday");
    in.cap = 5;
    in.folderTotal = [](const QString& f) { return f == QLatin1String("projects") ? 20 : 0; };
    QList<NotesListGroup> groups = NotesListRows::build(in);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].folder, QStringLiteral("meetings"));
    EXPECT_EQ(groups[1].folder, QString());
    EXPECT_EQ(groups[2].folder, QStringLiteral("projects"));
    EXPECT_EQ(groups[3].folder, QStringLiteral("projects/sub"));
    EXPECT_EQ(groups[1].dateText(groups[1].rows.first()), QString());
    const NotesListGroup& p = groups[2];
    EXPECT_EQ(rowTitles(p), (QStringList {"P5", "P4", "P3", "P2", "P1"}));
    EXPECT_EQ(p.matchedCount, 8);
    EXPECT_EQ(p.total, 20);
    EXPECT_TRUE(p.showsHeader);
    EXPECT_EQ(p.dateText(p.rows[0]), QStringLiteral("Mar 6")); // a date after today this year
    EXPECT_EQ(p.dateText(p.rows[1]), QStringLiteral("10:00 AM"));
    EXPECT_EQ(p.dateText(p.rows[2]), QStringLiteral("Yesterday"));

    in.expandedFolders = {QStringLiteral("projects")};
    groups = NotesListRows::build(in);
    EXPECT_EQ(rowTitles(groups[2]), (QStringList {"P5", "P4", "P3", "P2", "P1", "P0", "A undated", "b undated"}));
    EXPECT_TRUE(groups[2].isExpanded);

    // Narrowed to the folder: its own group has no header and no cap; its subfolder's keeps them.
    in.expandedFolders = {};
    in.folderFilter = QStringLiteral("projects");
    groups = NotesListRows::build(in);
    EXPECT_FALSE(groups[2].showsHeader);
    EXPECT_EQ(groups[2].rows.size(), 8);
    EXPECT_TRUE(groups[3].showsHeader);

    // Not grouped: one headerless group under the flat key, counting only the matches.
    in.isGrouped = false;
    groups = NotesListRows::build(in);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].folder, NotesListRows::flatListKey());
    EXPECT_EQ(groups[0].folder.size(), 16);
    EXPECT_FALSE(groups[0].showsHeader);
    EXPECT_EQ(groups[0].rows.size(), docs.size());
    EXPECT_EQ(groups[0].total, int(docs.size()));

    // Title order: case-only differences fall to the path.
    in.isGrouped = true;
    in.folderFilter.reset();
    in.docs = VaultDocs {doc("/v/z.md", "same", "f"), doc("/v/a.md", "SAME", "f"), doc("/v/m.md", "Other", "f")};
    in.sortMode = NoteSortMode::title;
    in.folderTotal = {};
    groups = NotesListRows::build(in);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].rows[0].title, QStringLiteral("Other"));
    EXPECT_EQ(groups[0].rows[1].id, QStringLiteral("/v/a.md"));
    EXPECT_EQ(groups[0].total, 3);

    // A note without a creation text (no frontmatter) is dated and placed by its file's last change.
    in.sortMode = NoteSortMode::recency;
    const auto outside = [](const char* path, const char* title, const char* changed) {
        VaultDoc d = doc(QString::fromLatin1(path), QString::fromLatin1(title), "f");
        d.modified = QDateTime::fromString(QString::fromLatin1(changed), Qt::ISODate);
        return d;
    };
    in.docs = VaultDocs {outside("/v/one.md", "Outside one", "2024-03-05T09:00:00Z"),
        doc("/v/dated.md", "Dated", "f", QStringLiteral("2024-03-05T10:00:00Z")),
        outside("/v/two.md", "Outside two", "2024-03-05T11:00:00Z")};
    groups = NotesListRows::build(in);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(rowTitles(groups[0]), (QStringList {"Outside two", "Dated", "Outside one"}));
    EXPECT_EQ(groups[0].dateText(groups[0].rows[0]), QStringLiteral("11:00 AM"));

    // Exactly the cap is not cut; no docs gives no groups.
    in.docs = docs.mid(0, 5);
    in.sortMode = NoteSortMode::recency;
    EXPECT_EQ(NotesListRows::build(in)[0].rows.size(), 5);
    in.docs = {};
    EXPECT_TRUE(NotesListRows::build(in).isEmpty());
    in.isGrouped = false;
    EXPECT_TRUE(NotesListRows::build(in).isEmpty());
}

// --- row memo

TEST(NotesListRowMemo, FormsOncePerStampAndRefusesOldWarms)
{
    NotesListRowMemo memo;
    std::atomic<int> formed = 0;
    const NotesListRowMemo::Format format = [&](const VaultDoc& d) {
        ++formed;
        return NotesListRows::resolvedDoc(d, {});
    };
    NotesListRowMemo::Stamp stamp {7, 0, QStringLiteral("en_US"), QStringLiteral("Yesterday"), {}};
    const VaultDocs docs {doc("/v/a.md", "a"), doc("/v/b.md", "b"), doc("/v/a.md", "a")};
    memo.resolve(docs[0], stamp, format);
    memo.resolve(docs[0], stamp, format);
    EXPECT_EQ(formed, 1);
    EXPECT_EQ(memo.warm(docs, stamp, format), 1); // b only; the repeated path finds a's row
    EXPECT_EQ(memo.warm(docs, stamp, format), 0);
    EXPECT_EQ(formed, 2);

    // A note read anew, its text the same: the kept row's line would hold the old body beside the new one.
    VaultDoc reread = doc("/v/r.md", "r", {}, {}, QStringLiteral("# r\nfirst line"));
    const NotesListResolvedRef kept = memo.resolve(reread, stamp, format);
    EXPECT_FALSE(kept->row.snippet.keepsOtherBody(reread.body));
    reread.setBodyText(reread.bodyText());
    EXPECT_TRUE(kept->row.snippet.keepsOtherBody(reread.body));
    EXPECT_FALSE(memo.resolve(reread, stamp, format)->row.snippet.keepsOtherBody(reread.body));
    reread.setBodyText(reread.bodyText());
    EXPECT_EQ(memo.warm({reread}, stamp, format), 1);
    EXPECT_FALSE(memo.resolve(reread, stamp, format)->row.snippet.keepsOtherBody(reread.body));
    EXPECT_EQ(formed, 5);
    formed = 2;
    memo.resolve(docs[0], stamp, format);
    EXPECT_EQ(formed, 2);

    NotesListRowMemo::Stamp relabelled = stamp;
    relabelled.yesterdayLabel = QStringLiteral("Hier");
    memo.resolve(docs[0], relabelled, format);
    memo.resolve(docs[1], relabelled, format);
    EXPECT_EQ(formed, 4);

    NotesListRowMemo::Stamp older = relabelled;
    older.docsGeneration = 6;
    EXPECT_EQ(memo.warm(docs, older, format), 0);
    EXPECT_EQ(memo.size(), 2);
    // Nor does a build of that generation empty the rows kept: its row is formed for it alone.
    const int stored = memo.formats();
    EXPECT_EQ(memo.resolve(docs[1], older, format)->row.title, QStringLiteral("b"));
    EXPECT_EQ(formed, 5);
    EXPECT_EQ(memo.size(), 2);
    EXPECT_EQ(memo.formats(), stored);
    memo.resolve(docs[1], relabelled, format);
    EXPECT_EQ(formed, 5);
    // A newer generation keeps the rows of the notes as they were; a note changed in any field its row shows is
    // formed again.
    NotesListRowMemo::Stamp newer = relabelled;
    newer.docsGeneration = 8;
    EXPECT_EQ(memo.warm(docs, newer, format), 0);
    EXPECT_EQ(memo.formats(), 7);
    const VaultDoc base = doc("/v/c.md", "c", "f", QStringLiteral("2024-03-01T10:00:00Z"), QStringLiteral("c line"));
    const struct {
        const char* name;
        std::function<void(VaultDoc&)> edit;
        bool formed;
    } edits[] = {
        {"unchanged", [](VaultDoc&) {}, false},
        {"retitled", [](VaultDoc& d) { d.title = QStringLiteral("c2"); }, true},
        {"moved", [](VaultDoc& d) { d.folder = QStringLiteral("g"); }, true},
        {"redated", [](VaultDoc& d) { d.created = QStringLiteral("2024-03-02T10:00:00Z"); }, true},
        {"its file touched", [](VaultDoc& d) { d.modified = QDateTime::currentDateTimeUtc(); }, false},
        {"tagged a task", [](VaultDoc& d) { d.tags = {QStringLiteral("todo")}; }, true},
        {"tagged otherwise", [](VaultDoc& d) { d.tags = {QStringLiteral("misc")}; }, false},
        {"body rewritten", [](VaultDoc& d) { d.setBodyText(QStringLiteral("other line")); }, true},
        {"body read anew", [](VaultDoc& d) { d.setBodyText(d.bodyText()); }, true},
    };
    for (const auto& e : edits) {
        NotesListRowMemo kept;
        NotesListRowMemo::Stamp at = stamp;
        kept.resolve(base, at, format);
        VaultDoc edited = base;
        e.edit(edited);
        ++at.docsGeneration;
        const int before = kept.formats();
        const NotesListResolvedRef row = kept.resolve(edited, at, format);
        EXPECT_EQ(kept.formats() - before, e.formed ? 1 : 0) << e.name;
        EXPECT_EQ(*row, NotesListRows::resolvedDoc(edited, {})) << e.name;
    }

    // A resolve under a new stamp while a warm runs: the warm stores nothing more and stops.
    NotesListRowMemo racing;
    NotesListRowMemo::Stamp next = stamp;
    next.docsGeneration = 9;
    const VaultDocs three {doc("/v/1.md", "1"), doc("/v/2.md", "2"), doc("/v/3.md", "3")};
    bool interrupted = false;
    const NotesListRowMemo::Format interrupting = [&](const VaultDoc& d) {
        if (!interrupted) {
            interrupted = true;
            racing.resolve(doc("/v/other.md", "o"), next, format);
        }
        return NotesListRows::resolvedDoc(d, {});
    };
    EXPECT_EQ(racing.warm(three, stamp, interrupting), 0);
    EXPECT_EQ(racing.size(), 1);
}

// --- rows cache and prewarm

TEST(NotesListRowsCache, RebuildsOnlyOnAKeyChangeAndReusesRows)
{
    NotesListRowsCache cache;
    NotesListRequest r;
    VaultDocs docs;
    for (int i = 0; i < 12; ++i)
        docs << doc(QStringLiteral("/v/n%1.md").arg(i), QStringLiteral("N%1").arg(i), i % 2 ? "a" : "b",
            QStringLiteral("2024-03-0%1T10:00:00Z").arg(i % 5 + 1));
    r.docs = docs;
    r.docsGeneration = 3;
    r.now = at("2024-03-05T15:00:00Z");
    r.zone = utc;
    r.locale = enUS;
    r.yesterdayLabel = QStringLiteral("Yesterday");
    r.cap = 5;
    int totalA = 6;
    r.folderTotal = [&](const QString& f) { return f == QLatin1String("a") ? totalA : 0; };
    const QList<NotesListGroup> first = cache.resolve(r);
    cache.resolve(r);
    EXPECT_EQ(cache.buildCount(), 1);
    EXPECT_EQ(cache.memo()->formats(), 12);

    totalA = 40; // totals are not part of the key
    EXPECT_EQ(cache.resolve(r), first);
    EXPECT_EQ(cache.resolve(r)[0].total, 6);

    r.sortMode = NoteSortMode::title;
    cache.resolve(r);
    r.expandedFolders = {QStringLiteral("a")};
    cache.resolve(r);
    r.isGrouped = false;
    cache.resolve(r);
    EXPECT_EQ(cache.buildCount(), 4);
    EXPECT_EQ(cache.memo()->formats(), 12);

    r.now += 24LL * 3600 * 1000; // the next day
    const QList<NotesListGroup> nextDay = cache.resolve(r);
    EXPECT_EQ(cache.buildCount(), 5);
    EXPECT_EQ(cache.memo()->formats(), 24);
    EXPECT_NE(nextDay, first);
}

// A window's list let go of (the browser made again for another appearance) frees its memo of every note's row on
// the thread kept for drops, not on the main thread.
TEST(NotesListRowsCache, ItsMemoOfRowsIsFreedOffTheMainThread)
{
    std::weak_ptr<NotesListRowMemo> memo;
    QSemaphore held;
    FreedMemory::startDropping([&] { held.acquire(); }); // the dropping thread busy until the check below
    {
        NotesListRowsCache cache;
        memo = cache.memo();
    }
    EXPECT_FALSE(memo.expired());
    held.release();
    FreedMemory::waitForDrops();
    EXPECT_TRUE(memo.expired());
}

TEST(NotesListRowsCache, ANamedChangeFormsOnlyTheRowsOfTheNotesItNames)
{
    // Eighteen notes in three folders and one alone in a fourth, three rows shown per group.
    const auto request = [](const VaultDocs& docs, qint64 generation, bool grouped) {
        NotesListRequest r = listRequest(docs, generation, grouped, 3);
        // Each folder's own count, as the model keeps them: a change moves only the counts of its notes' folders.
        r.folderTotal = [docs](const QString& folder) {
            return int(std::count_if(docs.begin(), docs.end(),
                [&](const VaultDoc& d) { return d.folder.compare(folder, Qt::CaseInsensitive) == 0; }));
        };
        return r;
    };
    VaultDocs before;
    for (int i = 0; i < 18; ++i)
        before << doc(QStringLiteral("/v/n%1.md").arg(i), QStringLiteral("N%1").arg(i),
            QStringList {"a", "meetings", "c"}[i % 3], QStringLiteral("2024-03-0%1T10:00:00Z").arg(i % 8 + 1),
            QStringLiteral("# N%1\nline %1").arg(i));
    before << doc(QStringLiteral("/v/solo.md"), QStringLiteral("Solo"), QStringLiteral("solo"));
    const auto changed = [&](const std::function<void(VaultDocs&)>& edit) {
        return [&before, edit] {
            VaultDocs after = before;
            edit(after);
            return after;
        };
    };
    const struct {
        const char* name;
        std::function<VaultDocs()> after;
        qint64 formed; // rows formed for the change
    } changes[] = {
        {"edited to the top of its group", changed([](VaultDocs& d) {
             d[4].created = QStringLiteral("2024-03-09T11:00:00Z");
             d[4].title = QStringLiteral("Renamed");
         }),
            1},
        {"added", changed([](VaultDocs& d) {
             d << doc(QStringLiteral("/v/new.md"), QStringLiteral("New"), QStringLiteral("c"),
                 QStringLiteral("2024-03-05T12:00:00Z"));
         }),
            1},
        {"a shown row removed, the next comes up", changed([](VaultDocs& d) { d.removeAt(15); }), 0},
        {"moved to another group", changed([](VaultDocs& d) { d[6].folder = QStringLiteral("c"); }), 1},
        {"a group comes", changed([](VaultDocs& d) { d[6].folder = QStringLiteral("b"); }), 1},
        {"a group comes first", changed([](VaultDocs& d) { d[6].folder = QStringLiteral("dictations"); }), 1},
        {"a group goes", changed([](VaultDocs& d) { d.removeLast(); }), 0},
        // Taken over, the note shown is kept: nothing is formed again, and no row keeps a body the note lost.
        {"read anew with the same text", changed([](VaultDocs& d) { d[4].setBodyText(d[4].bodyText()); }), 0},
        {"read anew as five notes before it go", changed([](VaultDocs& d) {
             d[10].setBodyText(d[10].bodyText());
             d.remove(0, 5);
         }),
            0},
        {"read anew in another order of the docs", changed([](VaultDocs& d) {
             d[10].setBodyText(d[10].bodyText());
             std::reverse(d.begin(), d.end());
         }),
            0},
    };
    for (const auto& change : changes) {
        for (const auto& [grouped, named] : {std::pair(true, false), {false, false}, {true, true}, {false, true}}) {
            const std::string label
                = std::string(change.name) + (grouped ? " / grouped" : " / flat") + (named ? " / notes named" : "");
            // As a window takes every publish.
            VaultDocs after = change.after();
            const VaultDocsChange taken = VaultDocsChange::takingOver(before, after);
            NotesListRowsCache cache;
            cache.resolve(request(before, 1, grouped));
            // The groups hold their rows, not the docs they were made from: a list not on screen would keep a
            // replaced generation of the vault alive until it is drawn again.
            EXPECT_TRUE(before.isDetached()) << label;
            const qint64 formed = cache.resolvedRowCount();
            const VaultNamedDocs notes = VaultBrowserModel::namedDocs(before, after, taken);
            cache.docsChanged(taken, 2, named ? &notes : nullptr);
            const QList<NotesListGroup> updated = cache.resolve(request(after, 2, grouped));
            // Told the notes as they were and are, the cache finds their rows without a walk over the vault.
            if (named)
                EXPECT_EQ(cache.lastUpdateWalked(), 0) << label;
            else
                EXPECT_GE(cache.lastUpdateWalked(), after.size()) << label;
            NotesListRowsCache fresh;
            EXPECT_EQ(updated, fresh.resolve(request(after, 2, grouped))) << label;
            for (const NotesListGroup& g : updated)
                for (const NotesListRow& row : g.rows)
                    for (const VaultDoc& d : after)
                        if (d.path == row.id) {
                            EXPECT_FALSE(row.snippet.keepsOtherBody(d.body)) << label << " " << row.id.toStdString();
                        }
            EXPECT_EQ(cache.resolvedRowCount() - formed, change.formed) << label;
            EXPECT_EQ(cache.buildCount(), 1) << label;
        }
    }

    // A change after a generation the cache did not hear of builds the list whole.
    NotesListRowsCache cache;
    cache.resolve(request(before, 1, true));
    const VaultDocs after = changes[0].after();
    cache.docsChanged(VaultDocsChange::between(before, after), 3);
    NotesListRowsCache fresh;
    EXPECT_EQ(cache.resolve(request(after, 3, true)), fresh.resolve(request(after, 3, true)));
    EXPECT_EQ(cache.buildCount(), 2);

    // Two publishes before the list draws again, the same note in both: its row is found as the groups had it.
    // When one of them came without its notes, the rows are found by a walk, to the same groups.
    for (const bool bothNamed : {true, false}) {
        NotesListRowsCache twice;
        twice.resolve(request(before, 1, true));
        VaultDocs middle = before;
        middle[4].title = QStringLiteral("Renamed");
        middle << doc(QStringLiteral("/v/new.md"), QStringLiteral("New"), QStringLiteral("c"));
        VaultDocs last = middle;
        last[4].folder = QStringLiteral("b");
        last.removeAt(7);
        const VaultDocsChange first = VaultDocsChange::between(before, middle);
        const VaultDocsChange second = VaultDocsChange::between(middle, last);
        const VaultNamedDocs firstNotes = VaultBrowserModel::namedDocs(before, middle, first);
        const VaultNamedDocs secondNotes = VaultBrowserModel::namedDocs(middle, last, second);
        twice.docsChanged(first, 2, &firstNotes);
        twice.docsChanged(second, 3, bothNamed ? &secondNotes : nullptr);
        NotesListRowsCache whole;
        EXPECT_EQ(twice.resolve(request(last, 3, true)), whole.resolve(request(last, 3, true))) << bothNamed;
        EXPECT_EQ(twice.updateCount(), 1) << bothNamed;
        EXPECT_EQ(twice.lastUpdateWalked() == 0, bothNamed);
    }
}

namespace {

// A warm of `notes` notes, /v/n0.md on, at `generation`.
NotesListPrewarm::Input warmOf(int notes, qint64 generation)
{
    NotesListPrewarm::Input in;
    for (int i = 0; i < notes; ++i)
        in.docs << doc(QStringLiteral("/v/n%1.md").arg(i), QStringLiteral("N%1").arg(i));
    in.docsGeneration = generation;
    in.now = at("2024-03-05T15:00:00Z");
    in.zone = utc;
    in.locale = enUS;
    in.yesterdayLabel = QStringLiteral("Yesterday");
    return in;
}

} // namespace

TEST(NotesListRowsCache, PrewarmFillsTheMemoAheadAndSkipsOlderGenerations)
{
    NotesListRowsCache cache;
    NotesListPrewarm::Input in = warmOf(20, 8);
    EXPECT_EQ(NotesListPrewarm::warm(*cache.memo(), in), 20);
    EXPECT_EQ(NotesListPrewarm::warm(*cache.memo(), in), 0);

    NotesListPrewarm::Input stale = in;
    stale.docsGeneration = 7;
    std::atomic<bool> ran = false;
    NotesListPrewarm::schedule(cache.memo(), stale, [&] { ran = true; });
    NotesListPrewarm::drain();
    EXPECT_TRUE(ran);
    EXPECT_EQ(cache.memo()->formats(), 20);

    // A build with the same stamp forms nothing.
    NotesListRequest r;
    r.docs = in.docs;
    r.docsGeneration = 8;
    r.now = in.now;
    r.zone = utc;
    r.locale = enUS;
    r.yesterdayLabel = in.yesterdayLabel;
    cache.resolve(r);
    EXPECT_EQ(cache.memo()->formats(), 20);

    // A newer generation forms only the notes it changed.
    NotesListPrewarm::Input newer = in;
    newer.docsGeneration = 9;
    newer.docs[3].title = QStringLiteral("Retitled");
    NotesListPrewarm::schedule(cache.memo(), newer);
    NotesListPrewarm::drain();
    EXPECT_EQ(cache.memo()->formats(), 21);
    EXPECT_EQ(cache.memo()->size(), 20);

    // Notes gone since leave with their rows (and the bodies those hold): no later generation asks for them.
    NotesListPrewarm::Input fewer = newer;
    fewer.docsGeneration = 10;
    fewer.docs.remove(0, 5);
    NotesListPrewarm::schedule(cache.memo(), fewer);
    NotesListPrewarm::drain();
    EXPECT_EQ(cache.memo()->size(), 15);
    EXPECT_EQ(cache.memo()->formats(), 21);
}

// The warm walks every note of a generation: at a million notes, run with a normal thread's share, it took half a
// core from the scan that brings a note written outside to the list.
TEST(NotesListRowsCache, ThePrewarmRunsBelowTheMainThread)
{
    NotesListRowsCache cache;
    std::atomic<int> niceness = 0;
    NotesListPrewarm::schedule(
        cache.memo(), warmOf(5, 1), [&] { niceness = ::getpriority(PRIO_PROCESS, id_t(::gettid())); });
    NotesListPrewarm::drain();
    EXPECT_GT(niceness.load(), ::getpriority(PRIO_PROCESS, id_t(::gettid())));
}

// The warm after a publish follows the change the cache was told of, as the page hands both on: only the notes it
// named are formed or dropped, and no other note is looked at. The docs handed with it are left out here to show
// that: a warm over them would sweep every row. A change not followed from the warm before warms every note.
TEST(NotesListRowsCache, TheWarmAfterAChangeFormsOnlyTheNotesItNamed)
{
    NotesListRowsCache cache;
    NotesListPrewarm::Input in = warmOf(40, 1);
    in.change = cache.warmChange(1);
    EXPECT_FALSE(in.change);
    EXPECT_EQ(NotesListPrewarm::warm(*cache.memo(), in), 40);

    VaultDocs next = in.docs;
    next[3].title = QStringLiteral("Retitled");
    next.removeAt(7);
    next << doc(QStringLiteral("/v/new.md"), QStringLiteral("New"));
    const VaultDocsChange change = VaultDocsChange::between(in.docs, next);
    const VaultNamedDocs named = VaultBrowserModel::namedDocs(in.docs, next, change);
    cache.docsChanged(change, 2, &named);
    NotesListPrewarm::Input followed = in;
    followed.docsGeneration = 2;
    followed.docs = {};
    followed.change = cache.warmChange(2);
    ASSERT_TRUE(followed.change);
    EXPECT_EQ(NotesListPrewarm::warm(*cache.memo(), followed), 2); // the retitled note and the new one
    EXPECT_EQ(cache.memo()->size(), 40);
    EXPECT_EQ(cache.memo()->wholeWarm(), 2);

    // Not told of the change to generation 3: every note is warmed, and the note gone since leaves.
    VaultDocs third = next;
    third.removeAt(0);
    NotesListPrewarm::Input whole = in;
    whole.docsGeneration = 3;
    whole.docs = third;
    whole.change = cache.warmChange(3);
    EXPECT_FALSE(whole.change);
    EXPECT_EQ(NotesListPrewarm::warm(*cache.memo(), whole), 0);
    EXPECT_EQ(cache.memo()->size(), 39);

    // A change followed from a warm the memo does not hold is warmed whole too.
    NotesListPrewarm::Input unheld = whole;
    unheld.docsGeneration = 4;
    unheld.docs = next;
    unheld.change = NotesListRowMemo::Change {2, {}};
    EXPECT_EQ(NotesListPrewarm::warm(*cache.memo(), unheld), 1); // the note gone at 3, back
    EXPECT_EQ(cache.memo()->size(), 40);
    EXPECT_EQ(cache.memo()->wholeWarm(), 4);
}

TEST(NotesListRowsCache, BuildsWhileThePrewarmRunsGiveTheSameRows)
{
    NotesListRowsCache cache;
    NotesListPrewarm::Input in;
    for (int i = 0; i < 3000; ++i)
        in.docs << doc(QStringLiteral("/v/f%1/n%2.md").arg(i % 7).arg(i), QStringLiteral("Note %1").arg(i),
            QStringLiteral("f%1").arg(i % 7), QStringLiteral("2024-03-0%1T10:00:00Z").arg(i % 5 + 1),
            QStringLiteral("# Note %1\nbody %1").arg(i));
    in.docsGeneration = 4;
    in.now = at("2024-03-05T15:00:00Z");
    in.zone = utc;
    in.locale = enUS;
    in.yesterdayLabel = QStringLiteral("Yesterday");
    NotesListRequest r;
    r.docs = in.docs;
    r.docsGeneration = 4;
    r.now = in.now;
    r.zone = utc;
    r.locale = enUS;
    r.yesterdayLabel = in.yesterdayLabel;
    r.isGrouped = false;
    NotesListRowsCache reference;
    const QList<NotesListGroup> expected = reference.resolve(r);
    for (int round = 0; round < 3; ++round) {
        NotesListPrewarm::schedule(cache.memo(), in);
        r.sortMode = round % 2 ? NoteSortMode::title : NoteSortMode::recency;
        r.query = QString::number(round);
        const QList<NotesListGroup> groups = cache.resolve(r);
        EXPECT_EQ(groups.first().rows.size(), 3000);
        if (r.sortMode == NoteSortMode::recency) {
            EXPECT_EQ(groups, expected);
        }
    }
    NotesListPrewarm::drain();
    EXPECT_EQ(cache.memo()->formats(), 3000); // each row stored once, whoever formed it first
}

// Builds sent off the main thread are held here and run, each on a thread of its own, in the order a case picks:
// whichever lands first, the groups taken are those of the newest request, as a build on the main thread makes them.
TEST(NotesListRowsCache, ABuildOffTheMainThreadLandsOnlyForTheNewestRequest)
{
    VaultDocs docs;
    for (int i = 0; i < 40; ++i)
        docs << doc(QStringLiteral("/v/n%1.md").arg(i), QStringLiteral("Note %1").arg(39 - i),
            QStringList {"a", "meetings", "c"}[i % 3], QStringLiteral("2024-03-0%1T10:00:00Z").arg(i % 8 + 1),
            QStringLiteral("# Note %1\nline %1").arg(i));
    const NotesListRequest first = listRequest(docs, 1, true, 3);
    VaultDocs inA;
    for (const VaultDoc& d : docs)
        if (d.folder == QLatin1String("a"))
            inA << d;
    VaultDocs edited = docs;
    edited[7].title = QStringLiteral("Renamed");
    edited.removeAt(20);
    const struct {
        const char* name;
        std::function<NotesListRequest()> next;
        std::optional<VaultDocsChange> outside; // the publish between the two requests
    } cases[] = {
        {"a sort change",
            [&] {
                NotesListRequest r = first;
                r.sortMode = NoteSortMode::title;
                return r;
            }},
        {"a folder change",
            [&] {
                NotesListRequest r = first;
                r.docs = inA;
                r.folder = QStringLiteral("a");
                return r;
            }},
        {"an outside change", [&] { return listRequest(edited, 2, true, 3); },
            VaultDocsChange::takingOver(docs, edited)},
    };
    for (const auto& c : cases) {
        for (const bool newestFirst : {false, true}) {
            const std::string label = std::string(c.name) + (newestFirst ? " / newest lands first" : " / in order");
            QList<std::function<void()>> held;
            int ready = 0;
            NotesListRowsCache cache;
            cache.setBuildsOffMain(
                1, [&] { ++ready; }, [&](std::function<void()> job) { held << std::move(job); });
            // Nothing shown yet, nothing formed on the calling thread: the list comes back at once.
            EXPECT_TRUE(cache.resolve(first).isEmpty()) << label;
            EXPECT_TRUE(cache.isBuilding()) << label;
            EXPECT_EQ(cache.memo()->formats(), 0) << label;
            if (c.outside)
                cache.docsChanged(*c.outside, 2);
            const NotesListRequest next = c.next();
            EXPECT_TRUE(cache.resolve(next).isEmpty()) << label;
            // Asked again while it is formed, the same request sends no second build.
            cache.resolve(next);
            ASSERT_EQ(held.size(), 2) << label;
            if (newestFirst)
                std::reverse(held.begin(), held.end());
            for (const auto& job : std::as_const(held))
                std::thread(job).join();
            ASSERT_TRUE(test::waitFor([&] { return ready == 1 && cache.buildsDropped() == 1; })) << label;
            EXPECT_FALSE(cache.isBuilding()) << label;
            NotesListRowsCache onMain;
            EXPECT_EQ(cache.resolve(next), onMain.resolve(next)) << label;
            EXPECT_EQ(cache.buildCount(), 1) << label;
            EXPECT_EQ(held.size(), 2) << label; // answered from the groups taken
        }
    }

    // Back to the groups shown before the build of another request lands: they answer at once, and the build is
    // dropped when it comes.
    QList<std::function<void()>> held;
    int ready = 0;
    NotesListRowsCache cache;
    cache.setBuildsOffMain(
        1, [&] { ++ready; }, [&](std::function<void()> job) { held << std::move(job); });
    cache.resolve(first);
    std::thread(held.takeFirst()).join();
    ASSERT_TRUE(test::waitFor([&] { return ready == 1; }));
    const QList<NotesListGroup> shown = cache.resolve(first);
    NotesListRequest grouping = first;
    grouping.isGrouped = false;
    EXPECT_EQ(cache.resolve(grouping), shown);
    EXPECT_EQ(cache.resolve(first), shown);
    EXPECT_FALSE(cache.isBuilding());
    std::thread(held.takeFirst()).join();
    ASSERT_TRUE(test::waitFor([&] { return cache.buildsDropped() == 1; }));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(cache.resolve(first), shown);
    EXPECT_EQ(cache.buildCount(), 1);
}

// At a million notes a search answered while the list of every note was still being built dropped that build, and
// clearing the search built it again from nothing: the list stood empty for seconds. Built on beside the search, it
// is kept when it lands, and the search cleared shows it with no build of its own, whether it landed before the
// clearing or after; any other list asked for meanwhile, or a change of the docs, lets it go.
TEST(NotesListRowsCache, AListOfEveryNoteStillBuildingWhenASearchComesIsKeptForTheSearchCleared)
{
    VaultDocs docs;
    for (int i = 0; i < 60; ++i)
        docs << doc(QStringLiteral("/v/n%1.md").arg(i), QStringLiteral("Note %1").arg(i), QStringList {"a", "b"}[i % 2],
            QStringLiteral("2024-03-0%1T10:00:00Z").arg(i % 8 + 1), QStringLiteral("plan %1").arg(i));
    const NotesListRequest every = listRequest(docs, 1, true, 3);
    NotesListRequest search = every;
    search.docs = VaultDocs(docs.mid(0, 5));
    search.query = QStringLiteral("plan");
    search.rowsShowContext = true;
    NotesListRequest folder = every;
    VaultDocs inA;
    for (const VaultDoc& d : docs)
        if (d.folder == QLatin1String("a"))
            inA << d;
    folder.docs = inA;
    folder.folder = QStringLiteral("a");
    NotesListRowsCache onMain;
    const QList<NotesListGroup> expected = onMain.resolve(every);

    const struct {
        const char* name;
        bool landsBeforeClearing;
        std::function<void(NotesListRowsCache&)> meanwhile; // before the build of every note lands
        bool kept;
    } cases[] = {
        {"it lands, then the search is cleared", true, {}, true},
        {"the search is cleared, then it lands", false, {}, true},
        {"a folder is opened meanwhile", true, [&](NotesListRowsCache& c) { c.resolve(folder); }, false},
        {"the docs change meanwhile", true,
            [&](NotesListRowsCache& c) { c.docsChanged(VaultDocsChange {{}, {}, {docs[3].path}}, 2); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<std::function<void()>> held;
        int ready = 0;
        NotesListRowsCache cache;
        cache.setBuildsOffMain(
            1, [&] { ++ready; }, [&](std::function<void()> job) { held << std::move(job); });
        cache.resolve(every);
        cache.resolve(search);
        if (c.meanwhile)
            c.meanwhile(cache);
        ASSERT_GE(held.size(), 2);
        std::thread(held.takeLast()).join(); // the last request's build
        std::function<void()> whole = held.takeFirst();
        const int builtBefore = cache.buildCount();
        if (c.landsBeforeClearing) {
            std::thread(whole).join();
            ASSERT_TRUE(test::waitFor([&] { return cache.buildCount() + cache.buildsDropped() > builtBefore + 1; }));
            if (!c.kept) {
                EXPECT_TRUE(cache.wouldBuild(every)) << "kept all the same";
                continue;
            }
            EXPECT_EQ(cache.resolve(every), expected) << "shown again at once";
            EXPECT_FALSE(cache.isBuilding());
        } else {
            cache.resolve(every);
            EXPECT_TRUE(cache.isBuilding());
            std::thread(whole).join();
            ASSERT_TRUE(test::waitFor([&] { return !cache.isBuilding(); }));
            EXPECT_EQ(ready, 1) << "only the list of every note landed";
            EXPECT_EQ(cache.resolve(every), expected);
        }
        EXPECT_TRUE(held.isEmpty()) << "built again";
        EXPECT_EQ(cache.buildsDropped(), c.landsBeforeClearing ? 0 : 1) << "only the search's, cleared before it landed";
    }
}

// At a million notes a search typed right after the count waited 14 s behind the list of every note, built on one
// thread while the prewarm formed the same rows beside it. The search asked for meanwhile is built at that build's
// next check, before its own rows; the prewarm waits while a list is built; and each row is formed once, whichever
// thread asks for it first.
TEST(NotesListRowsCache, ASearchAskedWhileEveryNoteIsBuiltGoesFirstAndNoRowIsFormedTwice)
{
    constexpr int notes = 20000;
    VaultDocs docs;
    for (int i = 0; i < notes; ++i)
        docs << doc(QStringLiteral("/v/f%1/n%2.md").arg(i % 97).arg(i), QStringLiteral("Note %1").arg(i),
            QStringLiteral("f%1").arg(i % 97), QStringLiteral("2024-03-0%1T10:00:00Z").arg(i % 8 + 1),
            QStringLiteral("plan %1 %2").arg(i, 0, 10).arg(i % 10 == 0 ? "zephyrine" : "kestrel"));
    const NotesListRequest every = listRequest(docs, 1, true, 3);
    NotesListRequest search = every;
    VaultDocs hits;
    for (int i = 0; i < notes; i += 10)
        hits << docs[i];
    search.docs = hits;
    search.query = QStringLiteral("zephyrine");
    search.rowsShowContext = true;
    NotesListRowsCache onMain;
    const QList<NotesListGroup> expectedSearch = onMain.resolve(search);
    NotesListRowsCache onMainEvery;
    const QList<NotesListGroup> expectedEvery = onMainEvery.resolve(every);

    QList<std::function<void()>> held;
    int ready = 0;
    QList<NotesListGroup> firstShown;
    NotesListRowsCache cache;
    cache.setBuildsOffMain(
        1,
        [&] {
            if (++ready == 1)
                firstShown = cache.resolve(search);
        },
        [&](std::function<void()> job) { held << std::move(job); });
    cache.resolve(every);
    cache.resolve(search);
    ASSERT_EQ(held.size(), 2);
    // The list of every note on the build thread, the prewarm of every note beside it, as a launch starts both.
    NotesListPrewarm::Input warm;
    warm.docs = docs;
    warm.docsGeneration = 1;
    warm.now = every.now;
    warm.zone = every.zone;
    warm.locale = every.locale;
    warm.yesterdayLabel = every.yesterdayLabel;
    std::jthread whole(held.takeFirst());
    NotesListPrewarm::schedule(cache.memo(), warm);
    EXPECT_TRUE(test::waitFor([&] { return ready >= 1 && !cache.isBuilding(); }))
        << "the search waits behind the list of every note";
    EXPECT_EQ(cache.resolve(search), expectedSearch);
    // Its groups first on screen came before the rest, formed from their own hits alone.
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(cache.firstPartCount(), 1);
    ASSERT_FALSE(firstShown.isEmpty());
    ASSERT_LT(firstShown.size(), expectedSearch.size());
    EXPECT_EQ(firstShown, expectedSearch.mid(0, firstShown.size()));
    whole.join();
    std::thread(held.takeFirst()).join(); // the search's own turn on the build thread: nothing left to run
    NotesListPrewarm::drain();
    ASSERT_TRUE(test::waitFor([&] { return cache.buildCount() == 2; }));
    EXPECT_EQ(ready, 2);
    // The search cleared: the list of every note kept beside it shows at once.
    EXPECT_EQ(cache.resolve(every), expectedEvery);
    EXPECT_FALSE(cache.isBuilding());
    EXPECT_EQ(cache.memo()->formed(), notes) << "a row formed twice";
}

// Whether a request would be built from every note is told before it is made, as `resolve` then does it: a list not
// on screen forms ahead only what showing it would form, and leaves a change it can follow to the showing.
TEST(NotesListRowsCache, TellsAheadWhetherARequestWouldBeBuiltFromEveryNote)
{
    VaultDocs docs;
    for (int i = 0; i < 12; ++i)
        docs << doc(QStringLiteral("/v/n%1.md").arg(i), QStringLiteral("Note %1").arg(i),
            QStringList {"a", "meetings", "c"}[i % 3], QStringLiteral("2024-03-0%1T10:00:00Z").arg(i % 8 + 1));
    VaultDocs edited = docs;
    edited[4].title = QStringLiteral("Renamed");
    const VaultDocsChange change = VaultDocsChange::between(docs, edited);
    const NotesListRequest first = listRequest(docs, 1, true, 3);
    const auto sorted = [](NotesListRequest r) {
        r.sortMode = NoteSortMode::title;
        return r;
    };
    const auto shown = [&](NotesListRowsCache& cache) { cache.resolve(first); };
    const auto followed = [&](NotesListRowsCache& cache) {
        cache.resolve(first);
        cache.docsChanged(change, 2);
    };
    const struct {
        const char* name;
        std::function<void(NotesListRowsCache&)> before;
        NotesListRequest next;
        bool builds;
    } cases[] = {
        {"nothing built yet", [](NotesListRowsCache&) {}, first, true},
        {"the same request", shown, first, false},
        {"a change it followed", followed, listRequest(edited, 2, true, 3), false},
        {"a change it did not hear of", shown, listRequest(edited, 2, true, 3), true},
        {"another order", shown, sorted(first), true},
        {"a change it followed, in another order", followed, sorted(listRequest(edited, 2, true, 3)), true},
    };
    for (const auto& c : cases) {
        NotesListRowsCache cache;
        c.before(cache);
        EXPECT_EQ(cache.wouldBuild(c.next), c.builds) << c.name;
        const int builds = cache.buildCount();
        cache.resolve(c.next);
        EXPECT_EQ(cache.buildCount() - builds, c.builds ? 1 : 0) << c.name;
    }

    // A build under way for the request is not asked for again; another request still is.
    QList<std::function<void()>> held;
    NotesListRowsCache cache;
    cache.setBuildsOffMain(1, {}, [&](std::function<void()> job) { held << std::move(job); });
    cache.resolve(first);
    EXPECT_FALSE(cache.wouldBuild(first));
    EXPECT_TRUE(cache.wouldBuild(sorted(first)));
    std::thread(held.takeFirst()).join();
    ASSERT_TRUE(test::waitFor([&] { return !cache.isBuilding(); }));
    EXPECT_FALSE(cache.wouldBuild(first));
}

// A vault of a few thousand notes over a hundred folders (some dated alike, some undated), and a word all but one
// note in seven hold: its answer is picked out of the list of every note, the groups first on screen at once.
TEST(NotesListRowsCache, ABroadAnswerShowsItsFirstGroupsBeforeTheRestWithoutFormingARow)
{
    VaultDocs docs;
    for (int i = 0; i < 3000; ++i) {
        const QString folder = i % 97 == 0 ? QString() : QStringLiteral("F%1/sub %2").arg(i % 10).arg(i % 11);
        const std::optional<QString> created = i % 13 == 0
            ? std::nullopt
            : std::optional<QString>(
                QStringLiteral("2024-0%1-%2T10:00:00Z").arg(i % 3 + 1).arg(i % 28 + 1, 2, 10, QLatin1Char('0')));
        docs << doc(QStringLiteral("/v/%1/n%2.md").arg(folder).arg(i), QStringLiteral("Note %1").arg(i % 400), folder,
            created, QStringLiteral("plan %1").arg(i));
    }
    std::vector<qint32> hitAt;
    for (qint32 i = 0; i < docs.size(); ++i)
        if (i % 7 != 3)
            hitAt.push_back(i);
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < docs.size(); ++i)
        positions.insert(docs[i].path, i);
    const auto positionOf = [positions](const QString& path) { return positions.value(path, -1); };

    const struct {
        const char* name;
        NoteSortMode wholeSort, searchSort;
        bool grouped;
        QSet<QString> expanded;
    } cases[] = {
        {"grouped, by date", NoteSortMode::recency, NoteSortMode::recency, true, {}},
        {"grouped, by relevance over a list by date", NoteSortMode::recency, NoteSortMode::relevance, true, {}},
        {"grouped, by title", NoteSortMode::title, NoteSortMode::title, true, {}},
        {"grouped, a group opened in full", NoteSortMode::recency, NoteSortMode::recency, true, {"F0/sub 0"}},
        {"not grouped", NoteSortMode::recency, NoteSortMode::recency, false, {}},
    };
    for (const auto& c : cases) {
        QList<std::function<void()>> held;
        int ready = 0;
        NotesListRowsCache cache;
        cache.setBuildsOffMain(
            1, [&] { ++ready; }, [&](std::function<void()> job) { held << std::move(job); });
        NotesListRequest whole = listRequest(docs, 1, c.grouped, 5);
        whole.sortMode = c.wholeSort;
        cache.resolve(whole);
        ASSERT_EQ(held.size(), 1) << c.name;
        std::thread(held.takeFirst()).join();
        ASSERT_TRUE(test::waitFor([&] { return ready == 1; })) << c.name;
        const QList<NotesListGroup> wholeGroups = cache.resolve(whole);
        const qint64 formats = cache.memo()->formats();
        const qint64 resolved = cache.resolvedRowCount();

        NotesListRequest search = whole;
        search.docs = VaultDocsView(docs, hitAt);
        search.query = QStringLiteral("plan");
        search.rowsShowContext = true;
        search.sortMode = c.searchSort;
        search.expandedFolders = c.expanded;
        search.positionInBase = positionOf;
        NotesListRowsCache onMain;
        const QList<NotesListGroup> expected = onMain.resolve(search);
        ASSERT_FALSE(expected.isEmpty()) << c.name;

        // At once: the first groups as they will stay, each with its count, read from a part of the list only.
        const QList<NotesListGroup> first = cache.resolve(search);
        EXPECT_TRUE(cache.isBuilding()) << c.name;
        EXPECT_EQ(cache.firstPartCount(), 1) << c.name;
        EXPECT_LT(cache.firstPartReads(), qint64(hitAt.size()) / 2) << c.name;
        EXPECT_EQ(cache.memo()->formats(), formats) << c.name;
        EXPECT_EQ(cache.resolvedRowCount(), resolved) << c.name;
        ASSERT_FALSE(first.isEmpty()) << c.name;
        ASSERT_LE(first.size(), expected.size()) << c.name;
        qsizetype lines = 0;
        for (qsizetype g = 0; g < first.size(); ++g) {
            const NotesListGroup& got = first[g];
            const NotesListGroup& want = expected[g];
            lines += (got.showsHeader ? 1 : 0) + got.rows.size();
            EXPECT_EQ(got.folder, want.folder) << c.name << " group " << g;
            EXPECT_EQ(got.matchedCount, want.matchedCount) << c.name << " group " << g;
            EXPECT_EQ(got.total, want.total) << c.name << " group " << g;
            EXPECT_EQ(got.showsHeader, want.showsHeader) << c.name << " group " << g;
            EXPECT_EQ(got.isExpanded, want.isExpanded) << c.name << " group " << g;
            // Only the last group shown may stop short of its rows, as the screen does.
            if (g + 1 < first.size())
                EXPECT_EQ(got.rows, want.rows) << c.name << " group " << g;
            else
                EXPECT_EQ(got.rows, want.rows.mid(0, got.rows.size())) << c.name << " group " << g;
        }
        EXPECT_GE(lines, std::min<qsizetype>(NotesListRowsCache::firstLines, 40)) << c.name;

        // Then the rest, every group exactly as formed hit by hit.
        ASSERT_EQ(held.size(), 1) << c.name;
        std::thread(held.takeFirst()).join();
        ASSERT_TRUE(test::waitFor([&] { return ready == 2; })) << c.name;
        EXPECT_FALSE(cache.isBuilding()) << c.name;
        EXPECT_EQ(cache.resolve(search), expected) << c.name;
        EXPECT_EQ(cache.memo()->formats(), formats) << c.name;

        // A word typed on is picked out of the same list; the search cleared shows that list again, unbuilt.
        NotesListRequest more = search;
        std::vector<qint32> fewer;
        for (const qint32 at : hitAt)
            if (at % 3 != 0)
                fewer.push_back(at);
        more.docs = VaultDocsView(docs, fewer);
        more.query = QStringLiteral("plans");
        cache.resolve(more);
        EXPECT_EQ(cache.firstPartCount(), 2) << c.name;
        ASSERT_EQ(held.size(), 1) << c.name;
        std::thread(held.takeFirst()).join();
        ASSERT_TRUE(test::waitFor([&] { return ready == 3; })) << c.name;
        NotesListRowsCache moreOnMain;
        EXPECT_EQ(cache.resolve(more), moreOnMain.resolve(more)) << c.name;
        const int builds = cache.buildCount();
        EXPECT_EQ(cache.resolve(whole), wholeGroups) << c.name;
        EXPECT_FALSE(cache.isBuilding()) << c.name;
        EXPECT_EQ(cache.buildCount(), builds) << c.name;
        EXPECT_TRUE(held.isEmpty()) << c.name;
    }

    // A narrow answer, built on the main thread, keeps the list of every note too: cleared, the search shows it
    // again unbuilt, and a broad answer after it is picked out of it.
    {
        QList<std::function<void()>> held;
        int ready = 0;
        NotesListRowsCache cache;
        cache.setBuildsOffMain(
            1000, [&] { ++ready; }, [&](std::function<void()> job) { held << std::move(job); });
        const NotesListRequest whole = listRequest(docs, 1, true, 5);
        cache.resolve(whole);
        std::thread(held.takeFirst()).join();
        ASSERT_TRUE(test::waitFor([&] { return ready == 1; }));
        const QList<NotesListGroup> wholeGroups = cache.resolve(whole);
        NotesListRequest narrow = whole;
        narrow.docs = VaultDocsView(docs, std::vector<qint32>(hitAt.begin(), hitAt.begin() + 50));
        narrow.query = QStringLiteral("plan 1");
        narrow.rowsShowContext = true;
        narrow.positionInBase = positionOf;
        NotesListRowsCache onMain;
        EXPECT_EQ(cache.resolve(narrow), onMain.resolve(narrow));
        const int builds = cache.buildCount();
        EXPECT_EQ(cache.resolve(whole), wholeGroups);
        EXPECT_EQ(cache.buildCount(), builds);
        EXPECT_TRUE(held.isEmpty());
        NotesListRequest broad = narrow;
        broad.docs = VaultDocsView(docs, hitAt);
        broad.query = QStringLiteral("plan");
        EXPECT_FALSE(cache.resolve(broad).isEmpty());
        EXPECT_EQ(cache.firstPartCount(), 1);
        std::thread(held.takeFirst()).join();
        ASSERT_TRUE(test::waitFor([&] { return ready == 2; }));

        // The vault changes under the search: the list of every note shown again once it is cleared holds the
        // change, put in without a build.
        VaultDocs edited = docs;
        edited[10].title = QStringLiteral("Renamed");
        edited[11].created = QStringLiteral("2025-01-01T10:00:00Z");
        const VaultDocsChange change = VaultDocsChange::between(docs, edited);
        const VaultNamedDocs named {VaultDocs {docs[10], docs[11]}, VaultDocs {edited[10], edited[11]}};
        cache.docsChanged(change, 2, &named);
        const NotesListRequest later = listRequest(edited, 2, true, 5);
        const int before = cache.buildCount();
        NotesListRowsCache fresh;
        EXPECT_EQ(cache.resolve(later), fresh.resolve(later));
        EXPECT_EQ(cache.buildCount(), before);
        EXPECT_TRUE(held.isEmpty());
    }

    // Where the list of every note cannot stand for the answer, the answer's groups are formed hit by hit, as
    // before: folders that compare the same (whose order the answer's own order decides), a note that shares its
    // path with another, a vault changed since.
    const auto throughBuild = [&](const char* name, const VaultDocs& vault, const std::vector<qint32>& at, bool picked,
                                  const std::optional<VaultDocs>& changedTo = std::nullopt) {
        QList<std::function<void()>> held;
        int ready = 0;
        NotesListRowsCache cache;
        cache.setBuildsOffMain(
            1, [&] { ++ready; }, [&](std::function<void()> job) { held << std::move(job); });
        const NotesListRequest whole = listRequest(vault, 1, true, 5);
        cache.resolve(whole);
        std::thread(held.takeFirst()).join();
        ASSERT_TRUE(test::waitFor([&] { return ready == 1; })) << name;
        const VaultDocs& searched = changedTo ? *changedTo : vault;
        if (changedTo)
            cache.docsChanged(VaultDocsChange::between(vault, *changedTo), 2);
        QHash<QString, qsizetype> byPath;
        for (qsizetype i = searched.size() - 1; i >= 0; --i)
            byPath.insert(searched[i].path, i);
        NotesListRequest search = listRequest(searched, changedTo ? 2 : 1, true, 5);
        search.docs = VaultDocsView(searched, at);
        search.query = QStringLiteral("plan");
        search.rowsShowContext = true;
        search.positionInBase = [byPath](const QString& path) { return byPath.value(path, -1); };
        cache.resolve(search);
        ASSERT_EQ(held.size(), 1) << name;
        std::thread(held.takeFirst()).join();
        ASSERT_TRUE(test::waitFor([&] { return ready >= 2 && !cache.isBuilding(); })) << name;
        NotesListRowsCache onMain;
        EXPECT_EQ(cache.resolve(search), onMain.resolve(search)) << name;
        // Picked out or formed from the hits, a first part is shown before the rest (formed, it lands on its own).
        EXPECT_EQ(cache.firstPartCount(), 1) << name;
        EXPECT_EQ(ready, picked ? 2 : 3) << name;
    };
    std::vector<qint32> all(600);
    std::iota(all.begin(), all.end(), 0);
    {
        VaultDocs tied = docs.mid(0, 600);
        for (qsizetype i = 0; i < tied.size(); ++i)
            if (i / 7 % 2 == 0)
                tied[i].folder = tied[i].folder.toUpper();
        std::vector<qint32> backwards(all.rbegin(), all.rend()); // the answer names the later notes first
        throughBuild("folders alike but for case", tied, backwards, false);
    }
    {
        VaultDocs twice = docs.mid(0, 600);
        twice[5].path = twice[4].path;
        std::vector<qint32> withoutFirst = all;
        withoutFirst.erase(withoutFirst.begin() + 4); // the second of the two passes, the first does not
        throughBuild("two notes of one path", twice, withoutFirst, true);
    }
    {
        VaultDocs edited = docs.mid(0, 600);
        edited[3].title = QStringLiteral("Renamed");
        edited[3].folder = QStringLiteral("Moved");
        throughBuild("the docs changed since", docs.mid(0, 600), all, false, edited);
    }
}

// --- header controls, folder page, export, window wiring

TEST(NotesListHeaderControls, ItemsAndSortMenu)
{
    using I = NotesListHeaderControls::Item;
    EXPECT_EQ(NotesListHeaderControls::items(),
        (QList<I> {I::groupingPill, I::sortPill, I::rowsButton, I::sortButton, I::composeButton}));
    EXPECT_EQ(NotesListHeaderControls::sortMenuItems(false),
        (QList<NoteSortMode> {NoteSortMode::recency, NoteSortMode::title}));
    EXPECT_EQ(NotesListHeaderControls::sortMenuItems(true),
        (QList<NoteSortMode> {NoteSortMode::recency, NoteSortMode::title, NoteSortMode::relevance}));
}

TEST(FolderPageContent, RowsCaptionAndEmptyTexts)
{
    const QStringList folders {"a", "a/b", "a/B", "a/c", "a/c/deep", "a/b/c", "z"};
    const QHash<QString, int> counts {{"a/b", 2}, {"a/c/deep", 3}, {"a/b/c", 1}};
    const auto rows = FolderPageContent::rows(QStringLiteral("a"), folders, counts, QString());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].identity, QStringLiteral("a/b"));
    EXPECT_EQ(rows[0].noteCount, 3);
    EXPECT_EQ(rows[1].identity, QStringLiteral("a/c"));
    EXPECT_EQ(rows[1].noteCount, 3);
    EXPECT_TRUE(FolderPageContent::rows(std::nullopt, folders, counts, QString()).isEmpty());
    EXPECT_TRUE(FolderPageContent::rows(QStringLiteral("a"), folders, counts, QStringLiteral(" x ")).isEmpty());

    EXPECT_TRUE(FolderPageContent::showsInboxCaption(QStringLiteral("inbox"), true));
    EXPECT_FALSE(FolderPageContent::showsInboxCaption(QStringLiteral("Inbox"), true));
    EXPECT_FALSE(FolderPageContent::showsInboxCaption(QStringLiteral("inbox"), false));
    EXPECT_FALSE(FolderPageContent::showsInboxCaption(std::nullopt, true));

    const QList<CustomNotebook> notebooks {{QStringLiteral("Garden"), QStringLiteral("Seeds and beds")},
        {QStringLiteral("meetings"), QStringLiteral("My meetings")}};
    EXPECT_EQ(FolderPageContent::emptyMessage(std::nullopt, QStringLiteral("q"), notebooks),
        QStringLiteral("No notes here yet."));
    EXPECT_EQ(FolderPageContent::emptyMessage(QStringLiteral("meetings"), QStringLiteral(" q"), notebooks),
        QStringLiteral("No matches here."));
    EXPECT_EQ(FolderPageContent::emptyMessage(QStringLiteral("Inbox"), QString(), notebooks),
        QStringLiteral("Notes that could not be filed automatically land here."));
    EXPECT_EQ(FolderPageContent::emptyMessage(QStringLiteral("garden"), QString(), notebooks),
        QStringLiteral("Seeds and beds"));
    EXPECT_EQ(FolderPageContent::emptyMessage(QStringLiteral("meetings"), QString(), notebooks),
        QStringLiteral("Start a meeting capture and the structured notes land here."));
    EXPECT_EQ(FolderPageContent::emptyMessage(QStringLiteral("other"), QString(), notebooks),
        QStringLiteral("No notes here yet."));
}

TEST(FolderPageContent, DroppedTextsActOnlyOnKnownIdentities)
{
    using K = FolderPageContent::DropAction::Kind;
    const QSet<QString> notes {QStringLiteral("/v/a/n.md")};
    const QSet<QString> folders {QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("z")};
    struct Case {
        const char* text;
        const char* target;
        K kind;
    };
    const Case cases[] = {
        {"note-id:/v/a/n.md", "a/b", K::moveNote},
        {"note-id:/v/a/../a/n.md", "a/b", K::ignore},
        {"note-id:/v/other.md", "a/b", K::ignore},
        {"note-id:/v/a/n.md", "missing", K::ignore},
        {"folder-id:z", "a/b", K::reparentFolder},
        {"folder-id:a", "a/b", K::ignore},
        {"folder-id:a/b", "a/b", K::ignore},
        {"folder-id:../z", "a/b", K::ignore},
        {"folder-id:/z", "a/b", K::ignore},
        {"folder-id:", "a/b", K::ignore},
        {"hello", "a/b", K::ignore},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            FolderPageContent::dropAction(QString::fromLatin1(c.text), QString::fromLatin1(c.target), notes, folders)
                .kind,
            c.kind)
            << c.text;
}

TEST(NoteListExport, SavesTheOpenDirtyNoteFirst)
{
    const VaultDocs docs {doc("/v/a.md", "A"), doc("/v/b.md", "B")};
    LiveDraft draft;
    draft.seeded = true;
    draft.text = QStringLiteral("edited");
    draft.editTitle = QStringLiteral("A");
    draft.origin = QStringLiteral("/v/a.md");
    QStringList log;
    std::function<void()> pendingSave;
    NoteListExport::Hooks hooks;
    hooks.saveEdit = [&](const QString& body, const QString&, const QStringList&, const std::optional<QString>&,
                         std::function<void()> done) {
        log << QStringLiteral("save:") + body;
        pendingSave = std::move(done);
    };
    hooks.presentPanel = [&](const VaultDoc& d, NoteExport::Format f) {
        log << QStringLiteral("panel:") + d.title + (f == NoteExport::Format::pdf ? ".pdf" : ".md");
    };
    const std::optional<VaultDoc> selectedA = docs[0];

    NoteListExport::exportNote("/v/b.md", NoteExport::Format::pdf, docs, draft, true, selectedA, hooks);
    NoteListExport::exportNote("/v/a.md", NoteExport::Format::markdown, docs, draft, false, selectedA, hooks);
    EXPECT_EQ(log, (QStringList {"panel:B.pdf", "panel:A.md"}));
    log.clear();
    NoteListExport::exportNote("/v/a/../a.md", NoteExport::Format::markdown, docs, draft, true, selectedA, hooks);
    EXPECT_TRUE(log.isEmpty()); // identifiers match exactly
    draft.transcriptTail = QStringLiteral("## Transcript\nhello");
    NoteListExport::exportNote("/v/a.md", NoteExport::Format::markdown, docs, draft, true, selectedA, hooks);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], QStringLiteral("save:") + draft.composedBody());
    EXPECT_TRUE(log[0].contains(QStringLiteral("hello")));
    ASSERT_TRUE(pendingSave);
    pendingSave(); // the save reported back, whatever its outcome
    EXPECT_EQ(log.last(), QStringLiteral("panel:A.md"));
}

TEST(NotesListWindow, OpeningExpansionNamesAndCompose)
{
    NoteTabs tabs;
    auto r = NotesListWindow::open(tabs, QStringLiteral("/v/a.md"), NotesListWindow::Open::normal);
    EXPECT_EQ(r.analyticsSource, QStringLiteral("library_row"));
    EXPECT_TRUE(r.changesSelection);
    const auto again = NotesListWindow::open(r.tabs, QStringLiteral("/v/a.md"), NotesListWindow::Open::normal);
    EXPECT_EQ(again.tabs.tabs.size(), r.tabs.tabs.size());
    const auto background = NotesListWindow::open(r.tabs, QStringLiteral("/v/a.md"), NotesListWindow::Open::background);
    EXPECT_EQ(background.tabs.tabs.size(), r.tabs.tabs.size());
    EXPECT_FALSE(background.changesSelection);
    EXPECT_EQ(background.analyticsSource, QStringLiteral("library_row_new_tab"));
    const auto promoted = NotesListWindow::open(tabs, QStringLiteral("/v/b.md"), NotesListWindow::Open::promote);
    EXPECT_FALSE(promoted.tabs.active().isPreview);
    EXPECT_EQ(promoted.analyticsSource, QStringLiteral("library_row_promote"));

    NotesListWindowState state;
    state.toggleGroupExpansion(QStringLiteral("Projects"));
    EXPECT_TRUE(state.expandedFolders().contains(QStringLiteral("Projects")));
    EXPECT_FALSE(state.expandedFolders().contains(QStringLiteral("projects")));
    state.toggleGroupExpansion(QStringLiteral("Projects"));
    EXPECT_TRUE(state.expandedFolders().isEmpty());

    EXPECT_EQ(NotesListWindow::folderDisplayName(QString()), QStringLiteral("No notebook"));
    EXPECT_EQ(NotesListWindow::folderColorHex(QStringLiteral("Meetings")), 0xFF5A5Fu);
    EXPECT_EQ(NotesListWindow::folderColorHex(QStringLiteral("projects/sub")), 0xFFC300u);
    EXPECT_FALSE(NotesListWindow::showsSearchField(false, QStringLiteral("   ")));
    EXPECT_TRUE(NotesListWindow::showsSearchField(true, QString()));
    EXPECT_EQ(NotesListWindow::composeDestination(WindowNav::Nav::ofFolder(QStringLiteral("inbox")), {}),
        QStringLiteral("inbox"));
    EXPECT_EQ(NotesListWindow::composeDestination(WindowNav::Nav::of(WindowNav::Case::all), {}), std::nullopt);
}

TEST(PhoneNotesRows, ThePhonePagesRowsReadLikeTheListsAndSortByTheListsParse)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(at("2024-03-05T15:00:00Z"), utc);
    struct Case {
        std::optional<QString> created;
        const char* body;
        PhoneNotesPresentation::Row row;
    };
    const Case cases[] = {
        {QStringLiteral("2024-03-05T09:07:00Z"), "# Idea\n\n- Buy paint\n", {"Idea", "Buy paint", "9:07 AM"}},
        {QStringLiteral("2024-03-04T10:00:00Z"), "\n> quoted first line\n", {"Idea", "quoted first line", "Yesterday"}},
        {QStringLiteral("2023-12-31"), "plain", {"Idea", "plain", "Dec 31, 2023"}},
        {std::nullopt, "", {"Idea", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneNotesRows::rowAt(
                      doc("/v/Phone Notes/i.md", "Idea", "Phone Notes", c.created, QString::fromLatin1(c.body)), now,
                      utc, enUS),
            c.row)
            << c.body;

    // The page's order takes the list's parse: a day-only text and a fraction the fast path refuses both date.
    const VaultDocs docs {doc("/v/Phone Notes/a.md", "a", "Phone Notes", QStringLiteral("2024-03-01")),
        doc("/v/Phone Notes/b.md", "b", "Phone Notes", QStringLiteral("garbage")),
        doc("/v/Phone Notes/c.md", "c", "Phone Notes", QStringLiteral("2024-03-02T09:30:00.250000Z"))};
    EXPECT_EQ(titles(PhoneNotesList::select(docs, {}, PhoneNotesRows::parseCreated)), (QStringList {"c", "a", "b"}));
}

TEST(NotesListItemModel, LinesFollowTheContextHeadersAndRowsAndOnlyRowsDrag)
{
    NotesListItemModel model;
    NotesListGroup work {"work", 3, {{"/v/work/a.md", "A"}, {"/v/work/b.md", "B"}}, 2, false, true};
    NotesListGroup flat {NotesListRows::flatListKey(), 1, {{"/v/c.md", "C"}}, 1, false, false};
    model.setGroups({work, flat});
    ASSERT_EQ(model.rowCount(), 4); // header, two rows, the flat group's row without a header
    EXPECT_EQ(model.line(0).kind, NotesListItemModel::LineKind::header);
    EXPECT_EQ(model.noteIDs(), QStringList({"/v/work/a.md", "/v/work/b.md", "/v/c.md"}));
    EXPECT_EQ(model.lineOfNote("/v/c.md"), 3);
    EXPECT_EQ(model.lineOfHeader("work"), 0);
    EXPECT_EQ(model.lineOfHeader(NotesListRows::flatListKey()), std::nullopt);
    EXPECT_EQ(model.data(model.index(1)).toString(), "A");

    // The context block comes first and moves every line down by one.
    model.setHasContext(true);
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.line(0).kind, NotesListItemModel::LineKind::context);
    EXPECT_EQ(model.lineOfNote("/v/c.md"), 4);
    EXPECT_EQ(model.rowAt(0), nullptr);

    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model.flags(model.index(1)) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(model.flags(model.index(2)) & Qt::ItemIsDragEnabled);
    std::unique_ptr<QMimeData> data(model.mimeData({model.index(1), model.index(3)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), "note-id:/v/work/b.md");
    EXPECT_EQ(std::unique_ptr<QMimeData>(model.mimeData({model.index(1)})), nullptr);
}

TEST(NotesListItemModel, KeysMoveTheKeyboardRowAndStopAtTheEnds)
{
    const QStringList ids {"a", "b", "c"};
    struct Case {
        std::optional<qsizetype> from;
        int key;
        std::optional<qsizetype> to;
    };
    const Case cases[] = {
        {std::nullopt, Qt::Key_Down, 0},
        {std::nullopt, Qt::Key_Up, 2},
        {0, Qt::Key_Down, 1},
        {2, Qt::Key_Down, 2},
        {1, Qt::Key_Up, 0},
        {0, Qt::Key_Up, 0},
        {1, Qt::Key_Home, 0},
        {1, Qt::Key_End, 2},
        {1, Qt::Key_Left, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotesListItemModel::keyTarget(ids, c.from, c.key), c.to) << c.key;
    EXPECT_EQ(NotesListItemModel::keyTarget({}, std::nullopt, Qt::Key_Down), std::nullopt);
}

namespace {

// Every line of a model as the view reads it: kind, then the note or the group, then what a row draws.
QStringList modelLines(const NotesListItemModel& model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i);
        const auto kind = NotesListItemModel::LineKind(index.data(NotesListItemModel::kindRole).toInt());
        if (kind == NotesListItemModel::LineKind::row) {
            const NotesListRow* row = model.rowAt(i);
            out << QStringLiteral("row %1 %2 %3")
                       .arg(row->id, row->title, model.groups()[model.line(i).group].dateText(*row));
            if (model.lineOfNote(row->id) != i)
                out << QStringLiteral("misplaced %1").arg(row->id);
        } else if (kind == NotesListItemModel::LineKind::header) {
            const NotesListGroup& g = model.groups()[model.line(i).group];
            out << QStringLiteral("header %1 %2/%3").arg(g.folder).arg(g.rows.size()).arg(g.total);
            if (model.lineOfHeader(g.folder) != i)
                out << QStringLiteral("misplaced %1").arg(g.folder);
        } else {
            out << QStringLiteral("context");
        }
    }
    return out;
}

// What a model announced: "reset", or each insert, remove and change as its first and last line.
struct ModelSignals {
    explicit ModelSignals(NotesListItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { seen << QStringLiteral("reset"); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
            [this](const QModelIndex&, int a, int b) { seen << QStringLiteral("insert %1-%2").arg(a).arg(b); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
            [this](const QModelIndex&, int a, int b) { seen << QStringLiteral("remove %1-%2").arg(a).arg(b); });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged, &model, [this](const QModelIndex& a, const QModelIndex& b) {
                seen << QStringLiteral("change %1-%2").arg(a.row()).arg(b.row());
            });
    }
    QStringList take() { return std::exchange(seen, {}); }
    QStringList seen;
};

} // namespace

TEST(NotesListItemModel, ANewDayRedrawsTheRowsWithTheirNewDates)
{
    // A row keeps its instant; its text comes from the day of the build it was drawn from.
    const VaultDocs docs {doc("/v/a/x.md", "X", "a", QStringLiteral("2024-03-09T10:00:00Z")),
        doc("/v/a/y.md", "Y", "a", QStringLiteral("2024-03-08T10:00:00Z")),
        doc("/v/b/z.md", "Z", "b", QStringLiteral("2023-12-31T10:00:00Z"))};
    NotesListRequest r = listRequest(docs, 1, true, 5);
    NotesListRowsCache cache;
    NotesListItemModel model;
    model.setGroups(cache.resolve(r));
    EXPECT_EQ(modelLines(model),
        (QStringList {"header a 2/2", "row /v/a/x.md X 10:00 AM", "row /v/a/y.md Y Yesterday", "header b 1/1",
            "row /v/b/z.md Z Dec 31, 2023"}));
    ModelSignals seen(model);
    r.now += 24LL * 3600 * 1000;
    model.setGroups(cache.resolve(r));
    EXPECT_EQ(modelLines(model),
        (QStringList {"header a 2/2", "row /v/a/x.md X Yesterday", "row /v/a/y.md Y Mar 8", "header b 1/1",
            "row /v/b/z.md Z Dec 31, 2023"}));
    EXPECT_EQ(seen.take(), (QStringList {"change 1-2", "change 4-4"}));
    r.now += 3600 * 1000; // later the same day: the same texts
    model.setGroups(cache.resolve(r));
    EXPECT_EQ(seen.take(), QStringList());
}

TEST(NotesListItemModel, AChangedNoteMovesOnlyItsOwnLinesAndAStreamEndsAsAFreshBuild)
{
    // Forty folders of six notes, five shown per group, the list drawn from the rows cache as the window does.
    VaultDocs docs;
    for (int i = 0; i < 240; ++i)
        docs << doc(QStringLiteral("/v/f%1/n%2.md").arg(i % 40).arg(i), QStringLiteral("N%1").arg(i),
            QStringLiteral("f%1").arg(i % 40, 2, 10, QChar(u'0')),
            QStringLiteral("2024-03-%1T10:00:00Z").arg(i / 40 + 1, 2, 10, QChar(u'0')),
            QStringLiteral("Body %1").arg(i));
    const auto request
        = [](const VaultDocs& d, qint64 generation, bool grouped) { return listRequest(d, generation, grouped, 5); };
    const auto index = [&](const VaultDocs& d, const QString& path) {
        for (qsizetype i = 0; i < d.size(); ++i)
            if (d[i].path == path)
                return i;
        return qsizetype(-1);
    };
    for (const bool grouped : {true, false}) {
        VaultDocs now = docs;
        qint64 generation = 1;
        NotesListRowsCache cache;
        NotesListItemModel model;
        model.setHasContext(true);
        model.setGroups(cache.resolve(request(now, generation, grouped)));
        ModelSignals seen(model);
        const auto apply = [&](const std::function<void(VaultDocs&)>& edit) {
            VaultDocs after = now;
            edit(after);
            cache.docsChanged(VaultDocsChange::between(now, after), ++generation);
            now = after;
            model.setGroups(cache.resolve(request(now, generation, grouped)));
        };
        const auto lineOf = [&](const char* path) { return model.lineOfNote(QString::fromLatin1(path)).value_or(-1); };

        // An edit in place (an autosave): that note's line changes, nothing else.
        const int edited = lineOf("/v/f3/n43.md");
        ASSERT_GT(edited, 0);
        apply([&](VaultDocs& d) { d[index(d, "/v/f3/n43.md")].setBodyText(QStringLiteral("Typed")); });
        ASSERT_EQ(model.rowAt(edited)->snippet, QStringLiteral("Typed"));
        EXPECT_EQ(seen.take(), QStringList {QStringLiteral("change %1-%1").arg(edited)}) << grouped;

        // A note whose date moves it to the top of its group leaves its line and comes in at the top.
        const int moved = lineOf("/v/f5/n5.md");
        apply([&](VaultDocs& d) { d[index(d, "/v/f5/n5.md")].created = QStringLiteral("2024-03-09T09:00:00Z"); });
        const int top = lineOf("/v/f5/n5.md");
        if (grouped) {
            // The group's fifth row fell off the cap when it rose, and came back: only its own group's lines.
            EXPECT_EQ(top, model.lineOfHeader("f05").value() + 1);
            for (const QString& s : seen.take())
                EXPECT_FALSE(s == QStringLiteral("reset")) << s.toStdString();
        } else {
            EXPECT_EQ(top, 1);
            EXPECT_EQ(seen.take(), (QStringList {QStringLiteral("remove %1-%1").arg(moved), "insert 1-1"}));
        }

        // A stream of changes of every kind, each checked against a build from nothing.
        const std::vector<std::function<void(VaultDocs&)>> stream {
            [&](VaultDocs& d) { d.removeAt(index(d, "/v/f7/n7.md")); },
            [&](VaultDocs& d) { d << doc("/v/new/a.md", "A new one", "new", QStringLiteral("2024-03-09T12:00:00Z")); },
            [&](VaultDocs& d) { d[index(d, "/v/f9/n9.md")].folder = QStringLiteral("f10"); },
            [&](VaultDocs& d) {
                for (const char* p : {"/v/f11/n11.md", "/v/f11/n51.md", "/v/f11/n91.md", "/v/f11/n131.md",
                         "/v/f11/n171.md", "/v/f11/n211.md"})
                    d.removeAt(index(d, QString::fromLatin1(p)));
            },
            [&](VaultDocs& d) { d << doc("/v/dictations/x.md", "Said", "dictations"); },
            [&](VaultDocs& d) {
                d[index(d, "/v/f2/n2.md")].title = QStringLiteral("Again");
                d[index(d, "/v/f20/n20.md")].created = QStringLiteral("2024-01-01T00:00:00Z");
                d.removeAt(index(d, "/v/new/a.md"));
            },
        };
        for (size_t step = 0; step < stream.size(); ++step) {
            apply(stream[step]);
            EXPECT_FALSE(seen.take().contains(QStringLiteral("reset"))) << step;
            NotesListRowsCache freshCache;
            NotesListItemModel fresh;
            fresh.setHasContext(true);
            fresh.setGroups(freshCache.resolve(request(now, generation, grouped)));
            EXPECT_EQ(modelLines(model), modelLines(fresh)) << step << " grouped " << grouped;
            EXPECT_EQ(model.groups(), fresh.groups()) << step;
        }
    }
}

TEST(NotesListItemModel, ANewOrderOfMostRowsResetsAndLinesFindTheirGroupAndOffset)
{
    QList<NotesListGroup> groups;
    for (int g = 0; g < 4; ++g) {
        NotesListGroup group {QStringLiteral("g%1").arg(g), 40, {}, 40, true, g != 2};
        for (int r = 0; r < 40; ++r)
            group.rows << NotesListRow {QStringLiteral("/v/g%1/%2.md").arg(g).arg(r), QStringLiteral("T%1").arg(r)};
        groups << group;
    }
    NotesListItemModel model;
    model.setGroups(groups);
    EXPECT_EQ(model.rowCount(), 4 * 40 + 3);
    EXPECT_EQ(model.headersBefore(model.lineOfNote("/v/g3/0.md").value()), 3);
    EXPECT_EQ(model.lineOfNote("/v/g2/39.md"), 2 * 41 + 39);
    EXPECT_EQ(model.lineOfHeader("g2"), std::nullopt);
    ModelSignals seen(model);
    // Every row reversed: too many moves to announce one by one.
    QList<NotesListGroup> reversed = groups;
    for (NotesListGroup& g : reversed)
        std::reverse(g.rows.begin(), g.rows.end());
    model.setGroups(reversed);
    EXPECT_EQ(seen.take(), QStringList {"reset"});
    EXPECT_EQ(model.lineOfNote("/v/g0/39.md"), 1);
    // The same groups again announce nothing.
    model.setGroups(reversed);
    EXPECT_TRUE(seen.take().isEmpty());
    // A group gone and its header's neighbour changed.
    QList<NotesListGroup> fewer = reversed;
    fewer.removeAt(1);
    fewer[0].total = 41;
    model.setGroups(fewer);
    EXPECT_EQ(seen.take(), (QStringList {"remove 41-81", "change 0-0"}));
    EXPECT_EQ(model.lineOfNote("/v/g3/39.md"), 41 + 40 + 1);
}

// The line under each row of a search's answer is asked for as the row is drawn: the row's note is found where the
// index says it stands, not by a walk over every note for each row in view.
TEST(NotesListWindowState, ARowsSearchContextIsFoundWithoutAWalkOverTheNotes)
{
    const VaultDocs notes = test::titledNotes(2000, [](int i) {
        return QStringLiteral("about the garden") + (i % 50 == 0 ? QStringLiteral(" and the harbour") : QString());
    });
    test::SearchedModel searched(notes);
    VaultBrowserModel& model = searched.model;
    NotesSearchCache& cache = *searched.cache;
    ASSERT_TRUE(searched.scanned());
    model.setSearch(QStringLiteral("harbour"));
    model.filtered();
    ASSERT_TRUE(
        test::waitFor([&] { return model.answeredSearch() == QStringLiteral("harbour") && !cache.answerPending(); }));
    const VaultDocs hits = model.filtered();
    ASSERT_EQ(hits.size(), 40);
    const int walks = model.generationCache().idWalkCount();
    for (const VaultDoc& hit : hits) {
        const std::optional<QString> context = NotesListWindowState::searchContext(model, hit.path);
        ASSERT_TRUE(context);
        EXPECT_TRUE(context->contains(QStringLiteral("harbour"))) << context->toStdString();
    }
    EXPECT_EQ(model.generationCache().idWalkCount(), walks);
}
