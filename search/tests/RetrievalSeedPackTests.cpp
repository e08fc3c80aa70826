#include "graph/GraphBuilder.h"
#include "search/RetrievalSeedPack.h"

#include "search/tests/TestNotes.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

RetrievalSnapshot snapshotOf(const VaultDocs& docs, bool withGraph = true)
{
    RetrievalSnapshot s;
    s.vaultRoot = QStringLiteral("/V");
    s.docs = docs;
    if (withGraph) {
        s.graph = GraphBuilder::build(docs, s.vaultRoot);
        s.graphBuiltForLibraryGeneration = 1;
    }
    s.libraryGeneration = 1;
    for (const VaultDoc& d : docs)
        s.docsByRelativePath.insert(GraphBuilder::relativePath(d.path, s.vaultRoot), d);
    return s;
}

} // namespace

TEST(RetrievalSeedPack, RoutesByTemporalWordsEntitiesThenTranscripts)
{
    VaultDoc withPerson = testnotes::at(QStringLiteral("a.md"), QStringLiteral("A"), QStringLiteral("budget"));
    withPerson.people = QStringList {QStringLiteral("Ada Lovelace")};
    VaultDoc tagged = testnotes::at(QStringLiteral("b.md"), QStringLiteral("B"));
    tagged.tags = QStringList {QStringLiteral("roadmap")};
    const RetrievalSnapshot s = snapshotOf({withPerson, tagged});
    const struct {
        QString question;
        RetrievalRoute route;
    } cases[] = {
        {QStringLiteral("what did Ada Lovelace say yesterday?"), RetrievalRoute::temporal},
        {QStringLiteral("notes about Ada Lovelace"), RetrievalRoute::entity},
        {QStringLiteral("notes about Ada"), RetrievalRoute::lexical}, // a two-word label needs both words
        {QStringLiteral("the roadmap"), RetrievalRoute::entity},
        {QStringLiteral("last meeting"), RetrievalRoute::transcript},
        {QStringLiteral("what is it?"), RetrievalRoute::lexical},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RetrievalSeedPack::routeFor(c.question, s), c.route) << c.question.toStdString();
    EXPECT_EQ(RetrievalSeedPack::routeFor(QStringLiteral("the roadmap"), snapshotOf({tagged}, false)),
        RetrievalRoute::lexical);
}

TEST(RetrievalSeedPack, TemporalPacksAreTheNewestNotesWithoutScores)
{
    VaultDocs docs;
    for (int i = 0; i < 10; ++i)
        docs << testnotes::at(QStringLiteral("n%1.md").arg(i), QStringLiteral("N%1").arg(i), {},
            QStringLiteral("2024-01-%1").arg(i + 10));
    docs << testnotes::at(QStringLiteral("undated.md"), QStringLiteral("Undated"));
    const RetrievalSeedPack pack = RetrievalSeedPack::build(QStringLiteral("recent notes"), snapshotOf(docs));
    ASSERT_EQ(pack.candidates.size(), 8);
    EXPECT_EQ(pack.candidates.first().path, QStringLiteral("n9.md"));
    EXPECT_FALSE(pack.candidates.first().score);
    EXPECT_FALSE(pack.stale);
    EXPECT_EQ(RetrievalSeedPack::recencyOrdered(docs).last().title, QStringLiteral("Undated"));
}

TEST(RetrievalSeedPack, EntityRouteAddsTwoLinkedNotesAndNeighboursOnce)
{
    VaultDocs docs;
    for (int i = 0; i < 5; ++i) {
        VaultDoc d = testnotes::at(QStringLiteral("p%1.md").arg(i), QStringLiteral("P%1").arg(i), QStringLiteral("x"));
        d.people = QStringList {QStringLiteral("Grace")};
        docs << d;
    }
    for (int i = 0; i < 8; ++i)
        docs << testnotes::at(QStringLiteral("g%1.md").arg(i), QStringLiteral("G%1").arg(i), QStringLiteral("grace"));
    const RetrievalSeedPack pack = RetrievalSeedPack::build(QStringLiteral("grace"), snapshotOf(docs));
    EXPECT_EQ(pack.route, RetrievalRoute::entity);
    ASSERT_EQ(pack.candidates.size(), 8);
    EXPECT_EQ(pack.candidates[6].origin, RetrievalSeedPack::Origin::expanded);
    EXPECT_EQ(pack.candidates[6].path, QStringLiteral("p0.md"));
    EXPECT_EQ(pack.candidates[6].neighbors.size(), 1); // one "mentions -> Grace"
}

TEST(RetrievalSeedPack, RendersFlattenedRowsAndDropsTheLowestToFitTheBudget)
{
    RetrievalSeedPack pack;
    pack.route = RetrievalRoute::lexical;
    pack.query = QStringLiteral("a|b\r\nc");
    pack.stale = true;
    for (int i = 0; i < 8; ++i)
        pack.candidates << RetrievalSeedPack::Candidate {QStringLiteral("n%1.md").arg(i), QStringLiteral("T|%1").arg(i),
            std::nullopt, 2.25, RetrievalSeedPack::Origin::ranked, {}};
    const QString header = QStringLiteral("route: lexical\nquery: a/b  c\nstale: true\nfallback: search_vault");
    const QString full = RetrievalSeedPack::render(pack, 4000);
    EXPECT_TRUE(full.startsWith(header + QStringLiteral("\n1. n0.md | T/0 | score: 2.2"))) << full.toStdString();
    const QString dropped = QStringLiteral("\n[lower-ranked candidates were dropped to fit the seed budget]");
    EXPECT_EQ(RetrievalSeedPack::render(pack, 10), header + dropped);
    const QString three = RetrievalSeedPack::render(pack, int(header.size() + dropped.size() + 3 * 28));
    EXPECT_TRUE(three.contains(QStringLiteral("\n3. n2.md")));
    EXPECT_FALSE(three.contains(QStringLiteral("\n4. ")));
    EXPECT_TRUE(three.endsWith(dropped));
    EXPECT_EQ(RetrievalSeedPack::render(RetrievalSeedPack {}, 100),
        QStringLiteral("route: lexical\nquery: \nstale: true\nfallback: search_vault"));
}
