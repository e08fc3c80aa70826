#include "graph/GraphBuilder.h"
#include "graph/GraphID.h"
#include "graph/WikilinkTarget.h"
#include "graph/tests/GraphTestNotes.h"

#include <QDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

using namespace tollvane;
using test::graphNote;

namespace {

QStringList nodeIDs(const VaultGraph& g)
{
    QStringList out;
    for (const GraphNode& n : g.nodes)
        out << n.id;
    return out;
}

QStringList edgeKeys(const VaultGraph& g)
{
    QStringList out;
    for (const GraphEdge& e : g.edges)
        out << e.source + u' ' + e.relation.text() + u' ' + e.target;
    return out;
}

} // namespace

TEST(GraphID, NormalisesNamesAndNotePaths)
{
    const struct {
        QString in;
        QString out;
    } names[] = {
        {QStringLiteral("Weekly Review"), QStringLiteral("weekly_review")},
        {QStringLiteral("  --Deep  Work!! "), QStringLiteral("deep_work")},
        {QStringLiteral("snake__case"), QStringLiteral("snake_case")},
        {QStringLiteral("ＡＢＣ Café"), QStringLiteral("abc_café")},
        {QStringLiteral("!!!"), QString()},
    };
    for (const auto& c : names)
        EXPECT_EQ(GraphID::normalize(c.in), c.out) << c.in.toStdString();
    const struct {
        QString path;
        QString id;
    } paths[] = {
        {QStringLiteral("Notes/Weekly Review.md"), QStringLiteral("notes_weekly_review")},
        {QStringLiteral("Inbox/2024-05-01 Call.mdlock"), QStringLiteral("inbox_2024_05_01_call")},
        {QStringLiteral("Plan.MD"), QStringLiteral("plan")},
        {QStringLiteral("Plan.markdown"), QStringLiteral("plan_markdown")},
    };
    for (const auto& c : paths)
        EXPECT_EQ(GraphID::noteID(c.path), c.id) << c.path.toStdString();
    EXPECT_EQ(GraphID::entityID(QStringLiteral("tag"), QStringLiteral("Deep Work")), QStringLiteral("tag_deep_work"));
    EXPECT_EQ(GraphID::entityID(QStringLiteral("notebook"), QStringLiteral("Projects/Alpha")),
        QStringLiteral("notebook_projects_alpha"));
    EXPECT_TRUE(GraphID::entityID(QStringLiteral("tag"), QStringLiteral("###")).isEmpty());
}

TEST(WikilinkTarget, CutsAtBarThenHashAndTrims)
{
    EXPECT_EQ(WikilinkTarget::targets(QStringLiteral("See [[Alpha|the plan]], ![[Beta#Risks]], [[#Local]] and "
                                                     "[[ Gamma ]].")),
        (QStringList {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
    EXPECT_EQ(WikilinkTarget::targets(QStringLiteral("[[a [[b]] c]]")), QStringList {QStringLiteral("a [[b")});
    EXPECT_EQ(WikilinkTarget::targets(QStringLiteral("[[open only")), QStringList {});
    // A stored body (UTF-8, not always valid) gives the targets its decoded text gives.
    const QByteArray bodies[] = {"", "no links", "See [[Alpha|x]] and [[ Beta#h ]]", "[[[x]]] ]][[y]]", "[[a [[b]] c]]",
        "caf\xc3\xa9 [[Caf\xc3\xa9]] [[\xe6\x97\xa5\xe6\x9c\xac]] [[\xf0\x9f\x98\x80 smile]]",
        "\xe2[[cut lead]] \x80[[lone follower\xe2]] [[\xf0\x9f]] [[half\xc3]]\xa9]] \xff[[x\xfe y]]", "[[open only",
        "[[", "]]", "[]]", "[[]]"};
    for (const QByteArray& body : bodies)
        EXPECT_EQ(WikilinkTarget::targetsOfUtf8(body), WikilinkTarget::targets(QString::fromUtf8(body)))
            << body.toStdString();
}

TEST(WikilinkTargetIndex, ResolvesByTitleThenPathThenNormalisedTitle)
{
    const VaultDocs docs {graphNote(QStringLiteral("Projects/Apollo.md"), QStringLiteral("Moonshot")),
        graphNote(QStringLiteral("plans.md"), QStringLiteral("Plans")),
        graphNote(QStringLiteral("b.md"), QStringLiteral("Plans")),
        graphNote(QStringLiteral("cafe.md"), QStringLiteral("Cafe\u0301")),
        graphNote(QStringLiteral("Work/2024-q3 review.md"), QStringLiteral("Quarter")),
        graphNote(QStringLiteral("Work/Z.md"), QStringLiteral("Zed"))};
    VaultDocs withAliases = docs;
    withAliases[4].aliases = {QStringLiteral("  Third Quarter ")};
    withAliases[5].aliases = {QStringLiteral("third quarter")};
    const WikilinkTargetIndex index(withAliases);
    const struct {
        QString target;
        std::optional<qsizetype> at;
    } cases[] = {
        {QStringLiteral("Plans"), 2}, // of two titles, the path sorting first ("b.md")
        {QStringLiteral("plans"), 1}, // no exact title: by path before the normalised title
        {QStringLiteral("Projects/Apollo"), 0},
        {QStringLiteral("projects/apollo.md"), 0},
        {QStringLiteral("moonshot"), 0},
        {QStringLiteral("Café"), 3}, // precomposed equals decomposed
        {QStringLiteral("THIRD QUARTER"), 4}, // an alias, trimmed and case-folded; of two, the path sorting first
        {QStringLiteral("2024-Q3 Review"), 4}, // the file's stem
        {QStringLiteral("work/z"), 5},
        {QStringLiteral("Nowhere"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(index.resolve(c.target), c.at) << c.target.toStdString();
}

TEST(GraphBuilder, BuildsSortedNodesAndDeduplicatedEdges)
{
    VaultDoc a = graphNote(
        QStringLiteral("a.md"), QStringLiteral("A"), QStringLiteral("[[B]] and [[B|again]] and [[A]] and [[Missing]]"));
    a.tags = QStringList {QStringLiteral("Deep Work"), QStringLiteral("###")};
    a.project = QStringLiteral("Apollo");
    a.people = QStringList {QStringLiteral("Bob")};
    VaultDoc b = graphNote(QStringLiteral("Work/Clients/b.md"), QStringLiteral("B"));
    b.tags = QStringList {QStringLiteral("deep-work")};
    b.project = QStringLiteral("Zeus");
    const VaultDoc apollo = graphNote(QStringLiteral("Projects/Apollo.md"), QStringLiteral("Apollo"));
    VaultDoc locked = graphNote(QStringLiteral("z.mdlock"), QStringLiteral("Z"));
    locked.isLocked = true;

    const VaultGraph g = GraphBuilder::build({b, a, apollo, locked}, QStringLiteral("/V"));
    EXPECT_EQ(nodeIDs(g),
        (QStringList {QStringLiteral("a"), QStringLiteral("notebook_projects"), QStringLiteral("notebook_work_clients"),
            QStringLiteral("person_bob"), QStringLiteral("project_zeus"), QStringLiteral("projects_apollo"),
            QStringLiteral("tag_deep_work"), QStringLiteral("work_clients_b")}));
    EXPECT_EQ(edgeKeys(g),
        (QStringList {QStringLiteral("a in_project projects_apollo"), QStringLiteral("a mentions person_bob"),
            QStringLiteral("a references work_clients_b"), QStringLiteral("a tagged_with tag_deep_work"),
            QStringLiteral("projects_apollo filed_in notebook_projects"),
            QStringLiteral("work_clients_b filed_in notebook_work_clients"),
            QStringLiteral("work_clients_b in_project project_zeus"),
            QStringLiteral("work_clients_b tagged_with tag_deep_work")}));
    const auto tag = g.node(QStringLiteral("tag_deep_work"));
    ASSERT_TRUE(tag);
    // "Work/…" sorts before "a.md" (upper case first), so b named the tag first.
    EXPECT_EQ(tag->label, QStringLiteral("deep-work"));
    EXPECT_EQ(tag->sourceFile, QStringLiteral("Work/Clients/b.md"));
    EXPECT_EQ(g.node(QStringLiteral("notebook_work_clients"))->label, QStringLiteral("Work/Clients"));
    EXPECT_EQ(g.neighbors(QStringLiteral("person_bob")).size(), 1);
    EXPECT_TRUE(g.neighbors(QStringLiteral("nothing")).isEmpty());
    EXPECT_EQ(GraphBuilder::build({}, QStringLiteral("/V")), VaultGraph {});
}

// Ids order by their characters' scalar values: one beyond U+FFFF (two UTF-16 units from U+D800 on) sorts after
// U+FA0E, where UTF-16 order has it first; the edges follow their sources and targets alike.
TEST(GraphBuilder, OrdersNodesAndEdgesByScalarValues)
{
    const QString wide = QStringLiteral("\ufa0e"), beyond = QString::fromUcs4(U"\U00020000");
    VaultDoc a = graphNote(wide + QStringLiteral(".md"), wide, QStringLiteral("[[") + beyond + QStringLiteral("]]"));
    VaultDoc b = graphNote(beyond + QStringLiteral(".md"), beyond, QStringLiteral("[[") + wide + QStringLiteral("]]"));
    a.tags = b.tags = QStringList {wide, beyond};
    const VaultGraph g = GraphBuilder::build({b, a}, QStringLiteral("/V"));
    EXPECT_EQ(nodeIDs(g), (QStringList {QStringLiteral("tag_") + wide, QStringLiteral("tag_") + beyond, wide, beyond}));
    EXPECT_EQ(edgeKeys(g),
        (QStringList {wide + QStringLiteral(" references ") + beyond, wide + QStringLiteral(" tagged_with tag_") + wide,
            wide + QStringLiteral(" tagged_with tag_") + beyond, beyond + QStringLiteral(" references ") + wide,
            beyond + QStringLiteral(" tagged_with tag_") + wide,
            beyond + QStringLiteral(" tagged_with tag_") + beyond}));
}

TEST(GraphBuilder, NoteAndEntityThatNormaliseAlikeKeepUniqueStableIds)
{
    VaultDoc writer = graphNote(QStringLiteral("notes.md"), QStringLiteral("Notes"));
    writer.people = QStringList {QStringLiteral("alice")};
    const VaultDoc alice = graphNote(QStringLiteral("person/alice.md"), QStringLiteral("Alice's page"));
    const VaultGraph g = GraphBuilder::build({writer, alice}, QStringLiteral("/V"));
    QStringList ids = nodeIDs(g);
    EXPECT_EQ(ids.size(), QSet<QString>(ids.cbegin(), ids.cend()).size());
    EXPECT_EQ(g.node(QStringLiteral("person_alice"))->fileType, QStringLiteral("document"));
    EXPECT_EQ(g.node(QStringLiteral("person__alice"))->fileType, QStringLiteral("person"));
    EXPECT_TRUE(edgeKeys(g).contains(QStringLiteral("notes mentions person__alice")));
    // The same notes in another order give the same graph.
    EXPECT_EQ(GraphBuilder::build({alice, writer}, QStringLiteral("/V")), g);
}

TEST(GraphBuilder, NotesSharingAnIdMakeOneNodeFromThePathSortingLast)
{
    const VaultDoc spaced = graphNote(QStringLiteral("a b.md"), QStringLiteral("Spaced"), QStringLiteral("[[C]]"));
    const VaultDoc joined = graphNote(QStringLiteral("a_b.md"), QStringLiteral("Joined"), QStringLiteral("[[C]]"));
    const VaultDoc c = graphNote(QStringLiteral("c.md"), QStringLiteral("C"));
    const VaultGraph g = GraphBuilder::build({joined, spaced, c}, QStringLiteral("/V"));
    EXPECT_EQ(nodeIDs(g), (QStringList {QStringLiteral("a_b"), QStringLiteral("c")}));
    EXPECT_EQ(g.node(QStringLiteral("a_b"))->label, QStringLiteral("Joined"));
    EXPECT_EQ(edgeKeys(g), QStringList {QStringLiteral("a_b references c")});
}

TEST(GraphBuilder, RelativePaths)
{
    EXPECT_EQ(GraphBuilder::relativePath(QStringLiteral("/V/a/../b.md"), QStringLiteral("/V")), QStringLiteral("b.md"));
    EXPECT_EQ(GraphBuilder::relativePath(QStringLiteral("/W/x/c.md"), QStringLiteral("/V")), QStringLiteral("c.md"));
    EXPECT_EQ(GraphBuilder::relativePath(QStringLiteral("/V/x/c.md"), QStringLiteral("/V/")), QStringLiteral("x/c.md"));
    EXPECT_EQ(GraphBuilder::relativePath(QStringLiteral("/V"), QStringLiteral("/V")), QStringLiteral("V"));
}

// Edge words are numbered in a table shared by every thread that builds or reads a graph: words made on many
// threads at once keep their texts, and one text is one word whichever thread made it.
TEST(GraphWord, WordsMadeOnManyThreadsKeepTheirTextsAndEqualTextsAreOneWord)
{
    constexpr int threads = 8, perThread = 600;
    std::vector<std::vector<GraphWord>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&made, t] {
            for (int i = 0; i < perThread; ++i)
                made[t].push_back(GraphWord(QStringLiteral("word-%1").arg((i * 7 + t) % 1000)));
        });
    for (std::thread& w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i) {
            const QString text = QStringLiteral("word-%1").arg((i * 7 + t) % 1000);
            ASSERT_EQ(made[t][i].text(), text);
            ASSERT_TRUE(made[t][i] == GraphWord(text));
        }
    EXPECT_TRUE(GraphWord(QStringLiteral("references")) == "references");
    EXPECT_TRUE(GraphWord(QStringLiteral("references")) != QLatin1String("in_project"));
    EXPECT_TRUE(GraphWord(QString()).isEmpty());
    EXPECT_TRUE(GraphWord() == GraphWord(QString()));
    EXPECT_EQ(GraphWord().text(), QString());
}

// The table keeps each text's characters and size itself: texts of every length (past a chunk, past 65,535
// characters), outside ASCII, with lone surrogates or a zero inside read back whole, and are found again.
TEST(GraphWord, TextsOfAnyLengthAndCharactersReadBackWhole)
{
    const QString lone = QString(QChar(0xd83d)) + QStringLiteral("x") + QString(QChar(0xdc00));
    const QStringList texts {QStringLiteral("a"), QString::fromUtf8("notes/Zoë/東京 🎉.md"), lone,
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"), QString(4095, u'c'), QString(40000, QChar(0x00e9)),
        QString(70000, u'z') + QStringLiteral("end")};
    QList<GraphWord> words;
    for (const QString& text : texts)
        words << GraphWord(text);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const QString text = words[i].text();
        EXPECT_EQ(text, texts[i]);
        EXPECT_EQ(words[i].size(), texts[i].size());
        EXPECT_EQ(text.utf16()[text.size()], 0);
        EXPECT_TRUE(words[i] == GraphWord(QString(texts[i]).append(QChar(u'x')).chopped(1)));
    }
}

// A score is kept as its text: every double reads back as itself, and equality is that of the doubles.
TEST(GraphScore, ScoresReadBackAsTheDoublesTheyWereMadeFrom)
{
    for (const double d : {0.0, 1.0, 0.5, 0.1, 1e-7, 123456789.125, -2.0, 0.30000000000000004, 5e-324,
             1.7976931348623157e308, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(d);
        const double back = GraphScore(d);
        EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
        EXPECT_TRUE(GraphScore(d) == GraphScore(d));
    }
    EXPECT_TRUE(GraphScore(-0.0) == GraphScore(0.0));
    EXPECT_TRUE(GraphScore() == 0.0);
    EXPECT_FALSE(GraphScore(0.1) == GraphScore(0.30000000000000004));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(double(GraphScore(nan))));
    EXPECT_FALSE(GraphScore(nan) == GraphScore(nan));
}

// The quick cut for clean paths gives what the walk over both paths' components gives, for any form of path and root.
TEST(GraphBuilder, ARelativePathIsTheSameForAnyFormOfPathAndRoot)
{
    const auto byComponents = [](const QString& path, const QString& root) {
        const QStringList r = QDir::cleanPath(root).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QStringList f = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (r.size() < f.size() && std::equal(r.cbegin(), r.cend(), f.cbegin()))
            return f.mid(r.size()).join(QLatin1Char('/'));
        return f.isEmpty() ? QString() : f.last();
    };
    const QString roots[] = {QStringLiteral("/V"), QStringLiteral("/V/"), QStringLiteral("/V/./"), QStringLiteral("/"),
        QStringLiteral("V"), QStringLiteral("/V/sub/..")};
    const QString paths[] = {QStringLiteral("/V/a.md"), QStringLiteral("/V/sub/b.md"), QStringLiteral("/V//a.md"),
        QStringLiteral("/V/./a.md"), QStringLiteral("/V/../W/a.md"), QStringLiteral("/W/a.md"),
        QStringLiteral("/Vx/a.md"), QStringLiteral("/V"), QStringLiteral("/V/"), QStringLiteral("a.md"), QString(),
        QStringLiteral("/V/sub/"), QStringLiteral("/V/.hidden/c.md"), QStringLiteral("/V/..d/c.md")};
    for (const QString& root : roots)
        for (const QString& path : paths)
            EXPECT_EQ(GraphBuilder::relativePath(path, root), byComponents(path, root))
                << root.toStdString() << ' ' << path.toStdString();
}
