#include "graph/GraphBuilder.h"
#include "search/BacklinkRows.h"
#include "search/NoteBacklinkIndex.h"
#include "search/WikilinkIndex.h"

#include "search/tests/TestNotes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tollvane;

namespace {

QStringList rowTitles(const QList<BacklinkListModel::Row>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.title;
    return out;
}

std::optional<QString> openedTitle(const std::optional<VaultDoc>& doc)
{
    return doc ? std::optional<QString>(doc->title) : std::nullopt;
}

} // namespace

TEST(WikilinkIndex, ResolvesTheTextBeforeBarAndHashByTitleOrPath)
{
    const VaultDocs docs {testnotes::at(QStringLiteral("Work/plans.md"), QStringLiteral("Plans")),
        testnotes::at(QStringLiteral("z.md"), QStringLiteral("Plans")),
        testnotes::at(QStringLiteral("Exact Title.md"), QStringLiteral("Exact Title"))};
    const WikilinkIndex index(docs);
    const struct {
        QString link;
        std::optional<QString> path;
    } cases[] = {
        {QStringLiteral("Plans"), QStringLiteral("/V/Work/plans.md")}, // two titles: the first path wins
        {QStringLiteral("Plans|later"), QStringLiteral("/V/Work/plans.md")},
        {QStringLiteral("Plans#Goals"), QStringLiteral("/V/Work/plans.md")},
        {QStringLiteral(" Plans "), QStringLiteral("/V/Work/plans.md")},
        {QStringLiteral("Work/plans"), QStringLiteral("/V/Work/plans.md")},
        {QStringLiteral("exact title"), QStringLiteral("/V/Exact Title.md")},
        {QStringLiteral("#Local"), std::nullopt},
        {QStringLiteral("Elsewhere"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto doc = index.doc(c.link);
        EXPECT_EQ(doc ? std::optional<QString>(doc->path) : std::nullopt, c.path) << c.link.toStdString();
        EXPECT_EQ(WikilinkResolver::matchingDoc(c.link, docs).has_value(), c.path.has_value());
    }
}

// A link used to reach a note only by its title or path: its frontmatter aliases and, once the note was retitled,
// its file name (the file keeps its name) named nothing, and the note lost those backlinks.
TEST(WikilinkIndex, ResolvesAliasesAndTheFileNameOfARetitledNote)
{
    VaultDoc dana = testnotes::at(QStringLiteral("People/1-on-1 with Dana.md"), QStringLiteral("1-on-1 with Dana"));
    dana.aliases = QStringList {QStringLiteral("Dana"), QStringLiteral("D. Smith")};
    // Retitled from "Spring planting plan"; the file kept its old name.
    const VaultDoc spring = testnotes::at(
        QStringLiteral("Projects/Garden/Plans/Spring planting plan.md"), QStringLiteral("Spring plan 2025"));
    VaultDoc daniel = testnotes::at(QStringLiteral("Work/Daniel.md"), QStringLiteral("Daniel"));
    daniel.aliases = QStringList {QStringLiteral("Dana")}; // the later path loses the tie
    const VaultDocs docs {dana, spring, daniel};
    const WikilinkIndex index(docs);
    const struct {
        QString link;
        std::optional<QString> path;
    } cases[] = {
        {QStringLiteral("Dana"), dana.path},
        {QStringLiteral("dana|her"), dana.path},
        {QStringLiteral("D. Smith"), dana.path},
        {QStringLiteral("Daniel"), daniel.path},
        {QStringLiteral("Spring planting plan"), spring.path},
        {QStringLiteral("Projects/Garden/Plans/Spring planting plan"), spring.path},
        {QStringLiteral("Spring plan 2025"), spring.path},
    };
    for (const auto& c : cases) {
        const auto doc = index.doc(c.link);
        EXPECT_EQ(doc ? std::optional<QString>(doc->path) : std::nullopt, c.path) << c.link.toStdString();
    }

    // Backlinks count a note linked only through its alias or its old title.
    const VaultDocs library {dana, spring,
        testnotes::at(QStringLiteral("week.md"), QStringLiteral("Week"),
            QStringLiteral("Talk to [[Dana]] about [[Spring planting plan]]"))};
    const NoteBacklinkIndex counts = NoteBacklinkIndex::build(library, nullptr);
    EXPECT_EQ(counts.count(dana.path), 1);
    EXPECT_EQ(counts.count(spring.path), 1);
    const BacklinkRowsIndex rows = BacklinkRowsIndex::build(GraphBuilder::build(library, "/V"), library, "/V");
    EXPECT_EQ(rowTitles(rows.rows(library[0], library, "/V")), QStringList {QStringLiteral("Week")});
}

TEST(WikilinkHit, OpensResolvedLinksOffTheActiveLineOnly)
{
    const VaultDocs docs {testnotes::at(QStringLiteral("Exact Title.md"), QStringLiteral("Exact Title"))};
    const QString text = QStringLiteral("first line\nsee [[Exact Title]] and [[Nowhere]]\n![[Exact Title]]");
    const int onLink = int(text.indexOf(QStringLiteral("Exact"))) + 2;
    const int onBracket = int(text.indexOf(QStringLiteral("[[")));
    const int onUnresolved = int(text.indexOf(QStringLiteral("Nowhere"))) + 1;
    const int onEmbed = int(text.lastIndexOf(QStringLiteral("Exact"))) + 1;
    const struct {
        int index;
        QSet<int> active;
        std::optional<QString> title;
    } cases[] = {
        {onLink, {0}, QStringLiteral("Exact Title")},
        {onLink, {1}, std::nullopt},
        {onBracket, {0}, std::nullopt},
        {onUnresolved, {0}, std::nullopt},
        {onEmbed, {0}, std::nullopt},
        {-1, {}, std::nullopt},
        {int(text.size()) + 5, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openedTitle(WikilinkHit::doc(c.index, text, c.active, docs)), c.title) << c.index;
    EXPECT_FALSE(WikilinkHit::doc(0, QString(), {}, docs));
}

// The footer used to count the whole link text case-folded while the list cut at "|" and "#": a note showed
// "0 backlinks" beside a list of one. Both now follow the graph's rule.
TEST(NoteBacklinkIndex, FooterCountAgreesWithThePopoverList)
{
    VaultDoc dictated
        = testnotes::at(QStringLiteral("Dictations/d.md"), QStringLiteral("Said"), QStringLiteral("[[Plans]]"));
    VaultDoc locked = testnotes::at(QStringLiteral("l.mdlock"), QStringLiteral("Locked"), QStringLiteral("[[Plans]]"));
    locked.isLocked = true;
    VaultDoc byProject = testnotes::at(QStringLiteral("p.md"), QStringLiteral("By project"));
    byProject.project = QStringLiteral("PLANS");
    byProject.created = QStringLiteral("2024-05-01");
    VaultDoc newest
        = testnotes::at(QStringLiteral("n.md"), QStringLiteral("Newest"), QStringLiteral("[[Plans|later]]"));
    newest.created = QStringLiteral("2025-01-01");
    const VaultDocs library {testnotes::at(QStringLiteral("Projects/Plans.md"), QStringLiteral("Plans"),
                                 QStringLiteral("[[Plans]] links itself")),
        testnotes::at(
            QStringLiteral("a.md"), QStringLiteral("Beta"), QStringLiteral("see [[Plans#Goals]] and [[ Plans]]")),
        testnotes::at(QStringLiteral("b.md"), QStringLiteral("Alpha"), QStringLiteral("[[plans]]")), newest, byProject,
        dictated, locked,
        testnotes::at(QStringLiteral("c.md"), QStringLiteral("Other"), QStringLiteral("[[Elsewhere]]"))};
    const QString root = QStringLiteral("/V");

    const NoteBacklinkIndex counts = NoteBacklinkIndex::build(library, nullptr);
    const BacklinkRowsIndex rows = BacklinkRowsIndex::build(GraphBuilder::build(library, root), library, root);
    const QList<BacklinkListModel::Row> list = rows.rows(library[0], library, root);
    EXPECT_EQ(rowTitles(list),
        (QStringList {
            QStringLiteral("Newest"), QStringLiteral("By project"), QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    EXPECT_EQ(counts.count(library[0].path), list.size());
    for (const VaultDoc& doc : library) {
        if (!doc.isLocked) {
            EXPECT_EQ(counts.count(doc.path), rows.rows(doc, library, root).size()) << doc.title.toStdString();
        }
    }
    // A dictation note counts another dictation note's links.
    const VaultDoc dictatedTarget = testnotes::at(QStringLiteral("Dictations/t.md"), QStringLiteral("Target"));
    VaultDocs withDictations = library;
    withDictations << dictatedTarget;
    withDictations[5].setBodyText(QStringLiteral("[[Target]]"));
    EXPECT_EQ(NoteBacklinkIndex::build(withDictations, nullptr).count(dictatedTarget.path), 1);
    EXPECT_EQ(counts.count(QStringLiteral("/V/unknown.md")), 0);
}

TEST(NoteBacklinkIndex, ReusesUnchangedLinksAndStillResolvesAgainstNewTitles)
{
    VaultDocs library {testnotes::at(QStringLiteral("a.md"), QStringLiteral("A"), QStringLiteral("[[Later]]")),
        testnotes::at(QStringLiteral("b.md"), QStringLiteral("B"))};
    const NoteBacklinkIndex first = NoteBacklinkIndex::build(library, nullptr);
    library << testnotes::at(QStringLiteral("later.md"), QStringLiteral("Later"));
    const NoteBacklinkIndex second = NoteBacklinkIndex::build(library, &first);
    EXPECT_EQ(second.parsedDocs(), 1);
    EXPECT_EQ(second.readDocs(), 2); // the new note and the one naming it
    EXPECT_EQ(second.count(library[2].path), 1);
}

// A note come, gone or renamed moves the links that name one of its keys under any rule, and only those: each
// change is built from the index before it and compared with a build from nothing.
TEST(NoteBacklinkIndex, NotesComeGoneOrRenamedMoveTheLinksNamingThem)
{
    const auto projectNote = [](const QString& relPath, const QString& title, const QString& project) {
        VaultDoc d = testnotes::at(relPath, title);
        d.project = project;
        return d;
    };
    VaultDocs base {testnotes::at(QStringLiteral("a.md"), QStringLiteral("A"), QStringLiteral("[[Plan]] [[b]]")),
        testnotes::at(QStringLiteral("b.md"), QStringLiteral("B"), QStringLiteral("[[Work/Plan]] [[Alias Name]]")),
        testnotes::at(QStringLiteral("c.md"), QStringLiteral("C"), QStringLiteral("[[plan ]] [[Nobody]]")),
        testnotes::at(QStringLiteral("Work/plan.md"), QStringLiteral("Other"), QStringLiteral("[[A]]")),
        projectNote(QStringLiteral("d.md"), QStringLiteral("D"), QStringLiteral("Alpha"))};
    for (int i = 0; i < 40; ++i)
        base << testnotes::at(QStringLiteral("f%1.md").arg(i), QStringLiteral("Filler %1").arg(i),
            QStringLiteral("[[Filler %1]]").arg((i + 1) % 40));
    struct Change {
        const char* what;
        std::function<void(VaultDocs&)> apply;
        std::vector<std::pair<const char*, int>> counts; // expected after the change
    };
    const std::vector<Change> changes {
        {"a note titled as a link names it takes that link from the stem rule",
            [](VaultDocs& d) { d.insert(1, testnotes::at(QStringLiteral("aa.md"), QStringLiteral("Plan"))); },
            {{"aa.md", 1}, {"Work/plan.md", 2}}},
        {"the note they named leaves, and the stem rule answers again", [](VaultDocs& d) { d.removeAt(1); },
            {{"Work/plan.md", 3}}},
        {"an alias added to a note, its path kept", [](VaultDocs& d) { d[2].aliases = {QStringLiteral("alias name")}; },
            {{"c.md", 1}}},
        {"a project note comes under projects/",
            [&](VaultDocs& d) { d << testnotes::at(QStringLiteral("projects/alpha.md"), QStringLiteral("Alpha")); },
            {{"projects/alpha.md", 1}}},
        {"a retitled note loses the links to its title and keeps those to its file",
            [](VaultDocs& d) { d[3].title = QStringLiteral("Renamed"); }, {{"Work/plan.md", 3}}},
        {"the note the stem rule found leaves: its links name nothing", [](VaultDocs& d) { d.removeAt(3); },
            {{"a.md", 0}, {"b.md", 1}}},
        {"a note named by nobody comes",
            [](VaultDocs& d) { d.insert(5, testnotes::at(QStringLiteral("n.md"), QStringLiteral("Nobody"))); },
            {{"n.md", 1}}},
    };
    VaultDocs library = base;
    NoteBacklinkIndex index = NoteBacklinkIndex::build(library, nullptr);
    for (const Change& change : changes) {
        change.apply(library);
        const NoteBacklinkIndex incremental = NoteBacklinkIndex::build(library, &index);
        const NoteBacklinkIndex full = NoteBacklinkIndex::build(library, nullptr);
        for (const VaultDoc& doc : library)
            ASSERT_EQ(incremental.sources(doc.path), full.sources(doc.path))
                << change.what << " " << doc.path.toStdString();
        for (const auto& [path, count] : change.counts)
            EXPECT_EQ(incremental.count(QStringLiteral("/V/") + QLatin1String(path)), count)
                << change.what << " " << path;
        EXPECT_LT(incremental.readDocs(), 8) << change.what; // never the forty fillers
        index = incremental;
    }
}

// The rows of a note asked against another library than the indexed one must not read past its end.
TEST(BacklinkRowsIndex, SkipsPositionsOutOfRangeOfAnotherLibrary)
{
    const QString root = QStringLiteral("/V");
    const VaultDocs library {testnotes::at(QStringLiteral("t.md"), QStringLiteral("T")),
        testnotes::at(QStringLiteral("s.md"), QStringLiteral("S"), QStringLiteral("[[T]]"))};
    const BacklinkRowsIndex index = BacklinkRowsIndex::build(GraphBuilder::build(library, root), library, root);
    EXPECT_EQ(rowTitles(index.rows(library[0], library, root)), QStringList {QStringLiteral("S")});
    EXPECT_TRUE(index.rows(library[0], VaultDocs {library[0]}, root).isEmpty());
}

TEST(BacklinkRowsCache, MemoisesPerNoteAndRebuildsOncePerGraph)
{
    const QString root = QStringLiteral("/V");
    const VaultDocs library {testnotes::at(QStringLiteral("t.md"), QStringLiteral("T")),
        testnotes::at(QStringLiteral("s.md"), QStringLiteral("S"), QStringLiteral("[[T]]"))};
    const VaultGraph graph = GraphBuilder::build(library, root);
    BacklinkRowsCache cache;
    EXPECT_TRUE(cache.rows(library[0], library, 1, graph, 1, std::nullopt).isEmpty());
    cache.rows(library[0], library, 1, graph, 1, root);
    cache.rows(library[0], library, 1, graph, 1, root);
    EXPECT_EQ(cache.resolveCount(), 1);
    cache.rows(library[1], library, 1, graph, 1, root);
    cache.rows(library[0], library, 1, graph, 2, root);
    cache.rows(library[1], library, 1, graph, 2, root);
    EXPECT_EQ(cache.indexBuildCount(), 2);
    EXPECT_EQ(cache.resolveCount(), 4);
    EXPECT_EQ(BacklinkListModel::selection(QStringLiteral("/V/s.md"), library), QStringLiteral("/V/s.md"));
    EXPECT_FALSE(BacklinkListModel::selection(QStringLiteral("/V/gone.md"), library));
}

TEST(NoteBacklinkIndex, IncrementalBuildCountsAsAFullBuildOverSeededEdits)
{
    VaultDocs library;
    for (int i = 0; i < 120; ++i) {
        library << testnotes::at(QStringLiteral("n%1.md").arg(i), QStringLiteral("Note %1").arg(i),
            QStringLiteral("[[Note %1]] [[Note %2|x]]").arg((i * 7) % 120).arg((i * 11 + 3) % 120));
    }
    NoteBacklinkIndex index = NoteBacklinkIndex::build(library, nullptr);
    quint32 seed = 99;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 30; ++round) {
        const int at = int(next() % quint32(library.size()));
        switch (next() % 4) {
        case 0:
            library[at].setBodyText(library[at].bodyText() + QStringLiteral(" [[Note %1]]").arg(next() % 130));
            break;
        case 1:
            library[at].title = QStringLiteral("Note %1").arg(next() % 130);
            break; // retitled: links move
        case 2:
            library.removeAt(at);
            break;
        default:
            library.insert(at,
                testnotes::at(QStringLiteral("new%1.md").arg(round), QStringLiteral("Note %1").arg(round),
                    QStringLiteral("[[Note %1]]").arg(next() % 130)));
            break;
        }
        const NoteBacklinkIndex incremental = NoteBacklinkIndex::build(library, &index);
        const NoteBacklinkIndex full = NoteBacklinkIndex::build(library, nullptr);
        EXPECT_LE(incremental.parsedDocs(), 1);
        // Each title is named by two notes or so: a note come, gone or retitled reads those, not the vault.
        EXPECT_LT(incremental.readDocs(), library.size() / 10) << round;
        for (const VaultDoc& doc : library)
            ASSERT_EQ(incremental.sources(doc.path), full.sources(doc.path)) << round << doc.title.toStdString();
        index = incremental;
    }
}

// Notes of one path are one note to the footer: the backlinks of the first, none of them counting another, before
// and after an edit that moves a link.
TEST(NoteBacklinkIndex, NotesOfOnePathCountAsOneNote)
{
    VaultDocs library {testnotes::at(QStringLiteral("a.md"), QStringLiteral("A")),
        testnotes::at(QStringLiteral("a.md"), QStringLiteral("A2"), QStringLiteral("[[A]] [[B]]")),
        testnotes::at(QStringLiteral("b.md"), QStringLiteral("B"), QStringLiteral("[[A]] [[A2]]")),
        testnotes::at(QStringLiteral("c.md"), QStringLiteral("C"), QStringLiteral("[[A2]]"))};
    const NoteBacklinkIndex first = NoteBacklinkIndex::build(library, nullptr);
    const auto counts = [](const NoteBacklinkIndex& index) {
        QList<int> out;
        for (const char* path : {"/V/a.md", "/V/b.md", "/V/c.md"})
            out << index.count(QString::fromLatin1(path));
        return out;
    };
    EXPECT_EQ(counts(first), (QList<int> {1, 1, 0}));
    library[2].setBodyText(QStringLiteral("[[C]]"));
    const NoteBacklinkIndex patched = NoteBacklinkIndex::build(library, &first);
    EXPECT_EQ(patched.parsedDocs(), 1);
    EXPECT_EQ(counts(patched), (QList<int> {0, 1, 1}));
    EXPECT_EQ(counts(patched), counts(NoteBacklinkIndex::build(library, nullptr)));
}
