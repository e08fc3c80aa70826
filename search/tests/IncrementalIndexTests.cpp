#include "graph/GraphUpdater.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "search/NoteBacklinkIndex.h"
#include "search/NotesSearchIndex.h"
#include "search/WikilinkIndex.h"
#include "vault/VaultIndexWork.h"
#include "vault/VaultScan.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <thread>

using namespace tollvane;

namespace {

void write(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

QString noteText(int title, int linkA, int linkB, const QString& extra)
{
    return QStringLiteral("---\ntitle: Note %1\ntags: [t%2]\nproject: Note %3\n---\nSee [[Note %4]] and [[note %5|it]] "
                          "in Zürich. %6\n")
        .arg(title)
        .arg(title % 3)
        .arg(linkB)
        .arg(linkA)
        .arg(linkB)
        .arg(extra);
}

// What a reader can see of the indexes: the entries the search holds, each note's backlink count, and where each
// written link leads.
struct Observed {
    QList<QByteArray> searchFields;
    QList<int> backlinkCounts;
    QStringList linkTargets;
    bool operator==(const Observed&) const = default;
};

Observed observe(const VaultDocs& docs, const NotesSearchIndex& search, const NoteBacklinkIndex& backlinks,
    const WikilinkIndex& wikilinks)
{
    Observed o;
    for (qsizetype i = 0; i < search.entries().size(); ++i) {
        const NoteSearchEntry& e = search.entries().at(i);
        const VaultDoc& d = search.docs().at(i);
        o.searchFields << d.path.toUtf8() + '|' + e.foldedTitle().toByteArray() + '|' + e.foldedTags().toByteArray() + '|'
                + e.foldedBodyText(d.body.utf8()) + '|' + e.foldedFilename().toByteArray();
    }
    for (const VaultDoc& d : docs) {
        o.backlinkCounts << backlinks.count(d.path);
        for (int n = 0; n < 40; ++n) {
            const auto doc = wikilinks.doc(QStringLiteral("Note %1").arg(n));
            o.linkTargets << (doc ? doc->path : QString());
        }
    }
    return o;
}

} // namespace

// Each round edits a few notes of a vault on disk (bodies, links, titles, a new note, a deleted one) and scans
// again: the indexes built from the previous round's equal those built from nothing.
TEST(IncrementalIndex, EqualsAFullBuildOverSeededEditsOfAVaultOnDisk)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    const auto pathOf = [&](int i) { return root + QStringLiteral("/area%1/note-%2.md").arg(i % 4).arg(i); };
    QRandomGenerator random(64);
    int notes = 30;
    for (int i = 0; i < notes; ++i)
        write(pathOf(i), noteText(i, (i * 7) % notes, (i * 3 + 1) % notes, {}));
    const auto scan = [&] { return VaultLibrary::scan(root, {}, vaultcrypto::VaultLockState::plaintext()); };

    VaultDocs docs = scan();
    NotesSearchIndex search(docs, nullptr);
    NoteBacklinkIndex backlinks = NoteBacklinkIndex::build(docs, nullptr);
    WikilinkIndex wikilinks(docs);
    for (int round = 0; round < 25; ++round) {
        const int edits = 1 + int(random.bounded(3));
        for (int e = 0; e < edits; ++e) {
            const int i = int(random.bounded(notes));
            switch (random.bounded(5)) {
            case 0: // a body edit that adds a link
                write(pathOf(i), noteText(i, int(random.bounded(notes)), (i * 3 + 1) % notes, "more"));
                break;
            case 1: // a retitle: links to the old title now lead elsewhere or nowhere
                write(pathOf(i), noteText(int(random.bounded(40)), (i * 7) % notes, (i * 3 + 1) % notes, {}));
                break;
            case 2: // a new note
                write(pathOf(notes), noteText(notes, i, (i + 1) % notes, "new"));
                ++notes;
                break;
            case 3: // a deleted note
                QFile::remove(pathOf(i));
                break;
            default: // an accent in the body only
                write(pathOf(i), noteText(i, (i * 7) % notes, (i * 3 + 1) % notes, "Café"));
            }
        }
        const VaultDocs next = scan();
        const NotesSearchIndex reusedSearch(next, &search);
        const NoteBacklinkIndex reusedBacklinks = NoteBacklinkIndex::build(next, &backlinks);
        const WikilinkIndex reusedWikilinks(next, &wikilinks);
        const NotesSearchIndex fullSearch(next, nullptr);
        const NoteBacklinkIndex fullBacklinks = NoteBacklinkIndex::build(next, nullptr);
        const WikilinkIndex fullWikilinks(next);
        // Sharing the wikilink index's table, as the bench does, resolves alike.
        const NoteBacklinkIndex sharedBacklinks = NoteBacklinkIndex::build(next, &backlinks, reusedWikilinks.targets());
        const Observed full = observe(next, fullSearch, fullBacklinks, fullWikilinks);
        ASSERT_EQ(observe(next, reusedSearch, reusedBacklinks, reusedWikilinks), full) << "round " << round;
        ASSERT_EQ(observe(next, reusedSearch, sharedBacklinks, reusedWikilinks), full) << "round " << round;
        EXPECT_LE(reusedBacklinks.parsedDocs(), edits + 1) << "round " << round; // only the edited notes are read
        docs = next;
        search = reusedSearch;
        backlinks = reusedBacklinks;
        wikilinks = reusedWikilinks;
    }
}

// The work counters see what an edit costs: one search entry and one note's links, and on which thread.
TEST(IncrementalIndex, TheWorkTotalsCountOnlyTheEditedNote)
{
    VaultDocs docs;
    for (int i = 0; i < 5; ++i) {
        VaultDoc d;
        d.path = QStringLiteral("/v/n%1.md").arg(i);
        d.title = QStringLiteral("N%1").arg(i);
        d.filenameStem = QStringLiteral("n%1").arg(i);
        d.setBodyText(QStringLiteral("see [[N%1]]").arg((i + 1) % 5));
        docs << d;
    }
    const NotesSearchIndex search(docs, nullptr);
    const NoteBacklinkIndex backlinks = NoteBacklinkIndex::build(docs, nullptr);
    VaultDocs edited = docs;
    edited[2].setBodyText(edited[2].bodyText() + QStringLiteral(" and [[N0]]"));
    const VaultIndexWork::Totals before = VaultIndexWork::totals();
    const NotesSearchIndex nextSearch(edited, &search);
    const NoteBacklinkIndex nextBacklinks = NoteBacklinkIndex::build(edited, &backlinks);
    const VaultIndexWork::Totals after = VaultIndexWork::totals();
    EXPECT_EQ(after.searchEntries - before.searchEntries, 1);
    EXPECT_EQ(after.backlinkDocs - before.backlinkDocs, 1);
    EXPECT_EQ(nextBacklinks.count(QStringLiteral("/v/n0.md")), 2);

    // Built on a pool thread, none of it counts as the main thread's.
    QThreadPool::globalInstance()->start([&] { NoteBacklinkIndex::build(docs, nullptr); });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(VaultIndexWork::totals().onMainThread, after.onMainThread);
    EXPECT_GT(VaultIndexWork::totals().backlinkDocs, after.backlinkDocs);
}

// A vault read again gives equal notes in new buffers: an index that takes its old entries over must hold the new
// bodies, or every body stays in memory twice, the old read's kept by the index alone.
TEST(IncrementalIndex, EntriesTakenOverHoldTheNewReadsBodyNotTheOld)
{
    const auto docsOf = [](int count) {
        VaultDocs docs;
        for (int i = 0; i < count; ++i) {
            VaultDoc d;
            d.path = QStringLiteral("/v/n%1.md").arg(i);
            d.title = QStringLiteral("N%1").arg(i);
            d.filenameStem = QStringLiteral("n%1").arg(i);
            d.setBodyText(QStringLiteral("body %1 with [[N%2]]").arg(i).arg((i + 1) % count));
            docs << d;
        }
        return docs;
    };
    const VaultDocs first = docsOf(4);
    const NotesSearchIndex search(first, nullptr);
    for (const bool samePaths : {true, false}) {
        VaultDocs again = docsOf(4);
        if (!samePaths)
            std::swap(again[0], again[3]);
        ASSERT_FALSE(again[1].body.sharesBuffer(first[1].body));
        const VaultIndexWork::Totals before = VaultIndexWork::totals();
        const NotesSearchIndex next(again, &search);
        EXPECT_EQ(VaultIndexWork::totals().searchEntries, before.searchEntries) << samePaths; // nothing folded anew
        for (const VaultDoc& d : again) {
            const qsizetype at = next.position(d.path);
            ASSERT_GE(at, 0);
            EXPECT_TRUE(next.docs().at(at).body.sharesBuffer(d.body)) << samePaths << d.path.toStdString();
            const QByteArray body = d.body.utf8();
            EXPECT_EQ(next.entries().at(at).foldedBodyText(body), search.entry(d.path)->foldedBodyText(body));
        }
    }
}

// The window's links, the backlinks and the graph each bring their link index up to date after a change, at about
// the same time on threads of their own: a note come from outside left three copies of the vault's tables, one each.
// They keep one, and each resolves the note that came.
TEST(IncrementalIndex, TheWindowTheBacklinksAndTheGraphKeepOneLinkIndexAfterANoteComes)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (int i = 0; i < 30; ++i)
        write(root + QStringLiteral("/note-%1.md").arg(i), noteText(i, (i * 7) % 30, (i + 1) % 30, "[[Came]]"));
    const auto scan = [&] { return VaultLibrary::scan(root, {}, vaultcrypto::VaultLockState::plaintext()); };
    const VaultDocs before = scan();
    std::shared_ptr<const WikilinkTargetIndex> window = WikilinkTargetIndex::following(before, nullptr, nullptr).index;
    NoteBacklinkIndex backlinks = NoteBacklinkIndex::build(before, nullptr);
    GraphUpdater graph;
    graph.update(before, root);

    write(root + QStringLiteral("/came.md"), QStringLiteral("---\ntitle: Came\n---\nFrom outside\n"));
    const VaultDocs after = scan();
    const QString came = QDir(root).filePath(QStringLiteral("came.md"));
    const QSet<QString> named {came};
    const int builds = WikilinkTargetIndex::builds();
    const int updates = WikilinkTargetIndex::updates();
    VaultGraph drawn;
    {
        std::jthread w([&] { window = WikilinkTargetIndex::following(after, window, &named).index; });
        std::jthread b([&] { backlinks = NoteBacklinkIndex::build(after, &backlinks); });
        std::jthread g([&] { drawn = graph.update(after, root); });
    }
    EXPECT_EQ(WikilinkTargetIndex::builds() - builds, 0);
    EXPECT_EQ(WikilinkTargetIndex::updates() - updates, 1);

    const auto at = window->resolve(QStringLiteral("Came"));
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(window->docs().at(*at).path, came);
    EXPECT_EQ(backlinks.count(came), 30);
    EXPECT_EQ(std::count_if(drawn.edges.cbegin(), drawn.edges.cend(),
                  [](const GraphEdge& e) {
                      return e.relation == QLatin1String("references") && e.target.view().contains(u"came");
                  }),
        30);
}
