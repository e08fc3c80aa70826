#include "window/palette/PaletteIndex.h"
#include "window/palette/PaletteRanking.h"
#include "window/palette/tests/PaletteTestDocs.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;
using namespace tollvane::test;

TEST(PaletteIndex, LoadsBodiesOnceAndOnlyWhenAsked)
{
    const VaultDocs docs {makeDoc({.title = "A", .body = "Hello World"}), makeDoc({.title = "B", .body = "café"}),
        makeDoc({.title = "C", .body = "secret", .locked = true})};
    PaletteIndex index(docs, 1, {}, {});
    EXPECT_FALSE(index.bodies());
    index.ensureBodies();
    const auto first = index.bodies();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 3);
    EXPECT_EQ((*first)[0], QByteArray("hello world"));
    EXPECT_EQ((*first)[1], std::nullopt); // not plain ASCII: searched as a string
    EXPECT_EQ((*first)[2], QByteArray()); // locked: present and empty
    index.ensureBodies();
    EXPECT_EQ(index.bodies()->constData(), first->constData()); // the same load, not a second one
}

// The first pass through an index visits only the notes its haystacks say may hold the longest word, and those
// without a haystack: the same notes in the same order as visiting every one.
TEST(PaletteIndex, TheFirstPassThroughTheIndexRanksAsAVisitToEveryNote)
{
    const QStringList words {"plan", "budget", "Plant", "roadmap", "planning", "café", "Ünits", "review"};
    VaultDocs docs;
    for (int i = 0; i < 400; ++i) {
        const QString title = words[i % words.size()] + QLatin1Char(' ') + words[(i / 3) % words.size()]
            + QLatin1Char(' ') + QString::number(i);
        docs << makeDoc({.title = title,
            .tags = {words[(i / 7) % words.size()].toLower()},
            .stem = QStringLiteral("n%1").arg(i),
            .created = i % 5 == 0 ? std::nullopt : std::optional(day(2020 + i % 4, 1 + i % 12, 1)),
            .locked = i % 37 == 0});
    }
    const PaletteIndex index(docs, 3, {}, {});
    for (const QString q : {"plan", "pl", "plan budget", "budget plan", "an 1", "n12", "zzz", "units", "café", "p"}) {
        for (const std::optional<int> limit : {std::optional<int>(5), std::optional<int>()}) {
            EXPECT_EQ(titles(PaletteRanking::rankedNotes(q, docs, 3, 0, limit, &index)),
                titles(PaletteRanking::rankedNotes(q, docs, 3, 0, limit, nullptr)))
                << q.toStdString();
        }
    }
    // A note without a haystack (not plain ASCII) is always a candidate; the others only where the word is.
    const std::vector<qsizetype> held = index.mayHold("roadmap");
    EXPECT_TRUE(std::is_sorted(held.begin(), held.end()));
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const bool expected = docs[i].paletteFold.all().isEmpty() || docs[i].paletteFold.all().contains("roadmap");
        EXPECT_EQ(std::binary_search(held.begin(), held.end(), i), expected) << i;
    }
}

TEST(PaletteIndex, OnlyTheFirstFiftyThousandBytesDecideWhetherABodyHasBytes)
{
    const QString late = QString(50000, QLatin1Char('a')) + QStringLiteral("é");
    const QString early = QString(49999, QLatin1Char('a')) + QStringLiteral("é");
    PaletteIndex index(
        {makeDoc({.title = "late", .body = late}), makeDoc({.title = "early", .body = early})}, 1, {}, {});
    index.ensureBodies();
    const auto bodies = *index.bodies();
    ASSERT_TRUE(bodies[0]);
    EXPECT_EQ(bodies[0]->size(), 50000);
    EXPECT_FALSE(bodies[1]);
}

// The notes list is known by the owner's generation, not by where its storage lies: a list set again counts as
// new even when it lies in the very storage the index was built from.
TEST(PaletteIndex, ANotesListSetAgainInTheSameStorageIsNotCovered)
{
    const VaultDocs first {makeDoc({.title = "Old title"})};
    const PaletteIndex index(first, 1, {}, {});
    EXPECT_TRUE(index.coversNotes(first, 1));
    const VaultDocs rebuilt = index.notes(); // shares the storage
    ASSERT_EQ(rebuilt.constData(), first.constData());
    EXPECT_FALSE(index.coversNotes(rebuilt, 2));
    EXPECT_FALSE(index.coversNotes(VaultDocs {}, 1)); // and the count must agree
}

TEST(PaletteIndex, ConcurrentReadersWaitForTheLoadAndSeeItWhole)
{
    VaultDocs docs;
    for (int i = 0; i < 2000; ++i)
        docs << makeDoc({.title = QString::number(i), .body = QString(2000, QLatin1Char('b'))});
    PaletteIndex index(docs, 1, {}, {});
    std::thread loader([&] { index.ensureBodies(); });
    for (int i = 0; i < 1000; ++i) {
        const auto b = index.bodies();
        if (b) {
            EXPECT_EQ(b->size(), docs.size());
            break;
        }
    }
    loader.join();
    EXPECT_EQ(index.bodies()->size(), docs.size());
}

TEST(PaletteFolder, AllMergesMemoKeysAndLowerCasedNoteFolders)
{
    const VaultDocs docs {
        makeDoc({.title = "a", .folder = "Work"}), makeDoc({.title = "b", .folder = "work"}), makeDoc({.title = "c"})};
    const QList<PaletteFolder> folders = PaletteFolder::all(docs, {{"Work", 4}});
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders[0].path, "");
    EXPECT_EQ(folders[1].path, "Work");
    EXPECT_EQ(folders[1].noteCount, 4);
    EXPECT_EQ(folders[2].path, "work");
    EXPECT_EQ(folders[2].noteCount, 0);
}

// Folders of one name in different parents read the same but for their place; a name no other folder has gets none.
TEST(PaletteFolder, FoldersOfOneNameAreToldApartByTheirPlace)
{
    const VaultDocs docs {makeDoc({.title = "a", .folder = "projects/2025/plan 0"}),
        makeDoc({.title = "b", .folder = "research/Plan 0"}), makeDoc({.title = "c", .folder = "plan 0"}),
        makeDoc({.title = "d", .folder = "research/solo"})};
    QHash<QString, QString> places;
    for (const PaletteFolder& f : PaletteFolder::all(docs, {}))
        places.insert(f.path, f.place);
    EXPECT_EQ(places.value("projects/2025/plan 0"), "Projects / 2025");
    EXPECT_EQ(places.value("research/plan 0"), "research");
    // The letters a note wrote its folder in, where the path itself is lower-cased.
    const VaultDocs written {
        makeDoc({.title = "e", .folder = "Archive/plan 0"}), makeDoc({.title = "f", .folder = "Home/Plan 0"})};
    for (const PaletteFolder& f : PaletteFolder::all(written, {{"archive/plan 0", 3}}))
        places.insert(f.path, f.place);
    EXPECT_EQ(places.value("archive/plan 0"), "Archive");
    EXPECT_EQ(places.value("home/plan 0"), "Home");
    EXPECT_EQ(places.value("plan 0"), ""); // at the top there is nothing above it to show
    EXPECT_EQ(places.value("research/solo"), "");

    PaletteRanking::Input in;
    in.query = "plan 0";
    in.scope = PaletteScope::folders;
    in.folders = PaletteFolder::all(docs, {{"projects/2025/plan 0", 145}, {"research/plan 0", 1}});
    QStringList metas;
    for (const PaletteRow& r : PaletteRanking::rows(PaletteRanking::sections(in)))
        metas << r.title + " | " + r.meta;
    EXPECT_EQ(metas,
        (QStringList {"plan 0 | 0 notes", "plan 0 | Projects / 2025 · 145 notes", "plan 0 | research · 1 note"}));
}

TEST(PaletteFolder, PinnedDocPathsJoinRootAndPinWithOneSlash)
{
    const QSet<QString> expected {"/Users/a/Vault/Notes/a.md"};
    EXPECT_EQ(PaletteRanking::pinnedDocPaths({"Notes/a.md"}, "/Users/a/Vault"), expected);
    EXPECT_EQ(PaletteRanking::pinnedDocPaths({"Notes/a.md"}, "/Users/a/Vault/"), expected);
}

TEST(PaletteIndex, DeepPassFindsBodiesOnlyThroughACoveringIndex)
{
    PaletteRanking::Input in;
    in.notes = {makeDoc({.title = "Plan", .body = "the zebra crossing"}),
        makeDoc({.title = "Plän", .body = "zebra über alles"})};
    in.notesGeneration = 7;
    in.query = "zebra";
    in.index = std::make_shared<PaletteIndex>(in.notes, 7, QList<SourcedTask> {}, QList<PaletteFolder> {});
    in.scope = PaletteScope::notes;
    EXPECT_TRUE(PaletteRanking::sections(in).isEmpty()); // the shallow pass reads no bodies
    in.bodyScanLimit = 50000;
    in.index->ensureBodies();
    EXPECT_EQ(PaletteRanking::rows(PaletteRanking::sections(in)).size(), 2);
    in.notesGeneration = 8; // not this index's list: bodies are searched as strings, with the same result
    EXPECT_EQ(PaletteRanking::rows(PaletteRanking::sections(in)).size(), 2);
}

// Tasks and folders whose text is not plain ASCII are matched on the index's folded copy: the same answers as
// without an index, for ASCII and accented queries alike.
TEST(PaletteIndex, TextsWithoutASCIIBytesRankTheSameThroughTheIndex)
{
    const auto task = [](const char* id, const char* text) {
        SourcedTask t;
        t.id = QString::fromUtf8(id);
        t.text = QString::fromUtf8(text);
        return t;
    };
    const QList<SourcedTask> tasks {
        task("1", "Café plan"), task("2", "plan the café"), task("3", "Plan bakery"), task("4", "Naïve sketch")};
    const QList<PaletteFolder> folders {
        {"résumés", "Résumés", 1}, {"resources", "Resources", 2}, {"ideas", "Ideas", 3}};
    const PaletteIndex index({}, 1, tasks, folders);
    for (const char* query : {"cafe", "CAFÉ plan", "plan", "naive", "res", "résu", "zzz"}) {
        const QString q = QString::fromUtf8(query);
        QStringList plain, indexed;
        for (const SourcedTask& t : PaletteRanking::rankedTasks(q, tasks, 10, nullptr))
            plain << t.id;
        for (const SourcedTask& t : PaletteRanking::rankedTasks(q, tasks, 10, &index))
            indexed << t.id;
        EXPECT_EQ(indexed, plain) << query;
        plain.clear();
        indexed.clear();
        for (const PaletteFolder& f : PaletteRanking::rankedFolders(q, folders, 10, nullptr))
            plain << f.path;
        for (const PaletteFolder& f : PaletteRanking::rankedFolders(q, folders, 10, &index))
            indexed << f.path;
        EXPECT_EQ(indexed, plain) << query;
    }
    QStringList hits;
    for (const SourcedTask& t : PaletteRanking::rankedTasks(QStringLiteral("cafe"), tasks, 10, &index))
        hits << t.id;
    EXPECT_EQ(hits, (QStringList {"1", "2"}));
}

// An ASCII query over bodies with other characters reads their folded heads, loaded once, and finds what the
// string search finds: the same notes in the same order, with and without the index. Without the heads each
// query folded every such body again (seconds at 100,000 notes).
TEST(PaletteIndex, AnASCIIQueryFindsInFoldedBodiesWhatTheStringSearchFinds)
{
    const VaultDocs docs {makeDoc({.title = "A", .body = "Trip to Zürich, then the CAFÉ crème"}),
        makeDoc({.title = "B", .body = "İstanbul and straße; naïve façade"}),
        makeDoc({.title = "C", .body = "проект ПРОЕКТ 日本語 zurich plain"}),
        makeDoc({.title = "D", .body = QString(49990, QLatin1Char('x')) + QStringLiteral(" Ärger ") + "late words"}),
        makeDoc({.title = "E", .body = "plain ascii body about cafes"})};
    PaletteIndex index(docs, 1, {}, {});
    index.ensureBodies();
    const auto folded = *index.foldedBodies();
    EXPECT_EQ(folded[0], QByteArray("trip to zurich, then the cafe creme"));
    EXPECT_FALSE(folded[4]); // plain ASCII: its lowered bytes serve
    for (const char* q : {"zurich", "cafe creme", "istanbul", "strasse", "naive facade", "arger", "late", "words",
             "plain", "proekt", "cafe", "x arger"}) {
        const QStringList withIndex
            = titles(PaletteRanking::rankedNotes(q, docs, 1, PaletteIndex::kBodyBytes, std::nullopt, &index));
        const QStringList withStrings
            = titles(PaletteRanking::rankedNotes(q, docs, 1, PaletteIndex::kBodyBytes, std::nullopt, nullptr));
        EXPECT_EQ(withIndex, withStrings) << q;
    }
    EXPECT_EQ(titles(PaletteRanking::rankedNotes("zurich", docs, 1, PaletteIndex::kBodyBytes, std::nullopt, &index)),
        (QStringList {"A", "C"}));
}
