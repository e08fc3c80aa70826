#include "graph/GraphExport.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/files/AtomicFile.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

VaultGraph sampleGraph()
{
    VaultGraph g;
    g.nodes = {GraphNode {QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("document"), QStringLiteral("a.md")},
        GraphNode {QStringLiteral("tag_x"), QStringLiteral("x"), QStringLiteral("tag"), QStringLiteral("a.md")}};
    g.edges = {GraphEdge {QStringLiteral("a"), QStringLiteral("tag_x"), QStringLiteral("tagged_with"),
        QStringLiteral("EXTRACTED"), 1.0, QStringLiteral("a.md")}};
    return g;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Some megabytes of text: several pieces.
VaultGraph largeGraph()
{
    VaultGraph graph;
    for (int i = 0; i < 20000; ++i) {
        const QString id = QStringLiteral("note-%1").arg(i);
        graph.nodes << GraphNode {id, id, QStringLiteral("document"), id + QStringLiteral(".md")};
        graph.edges << GraphEdge {id, QStringLiteral("tag_x"), QStringLiteral("tagged_with"),
            QStringLiteral("EXTRACTED"), 1.0, id + QStringLiteral(".md")};
    }
    return graph;
}

} // namespace

TEST(GraphExport, WritesCompactSortedKeysAndReadsThemBack)
{
    const QByteArray json = GraphExport::json(sampleGraph(), QStringLiteral("2026-12-14T17:53:16Z"));
    EXPECT_TRUE(json.startsWith(R"({"directed":false,"generated_at":"2026-12-14T17:53:16Z","graph":{},"hyperedges":[],)"
                                R"("links":[{"confidence":"EXTRACTED","confidence_score":1,"relation":"tagged_with",)"
                                R"("source":"a","source_file":"a.md","target":"tag_x"}],"multigraph":false,)"
                                R"("nodes":[{"file_type":"document","id":"a","label":"A","source_file":"a.md"})"))
        << json.toStdString();
    EXPECT_EQ(GraphExport::decode(json), sampleGraph());
}

// The file is written byte by byte now; outside readers and the unchanged-file check expect what Qt's writer gave.
TEST(GraphExport, WritesTheBytesQtsCompactWriterGives)
{
    const QString lone = QString(QChar(0xd83d)) + QStringLiteral("x") + QString(QChar(0xdc00));
    const QStringList texts {QStringLiteral(""), QStringLiteral("plain"), QStringLiteral("quote \" and \\ slash /"),
        QStringLiteral("tab\there\nline\rcr\bbs\ffeed"), QString::fromUtf8("\x01\x1f\x7f"),
        QString::fromUtf8("Zoë · 東京 · 🎉 · \u2028"), lone};
    const QList<double> scores {0.0, 1.0, 0.5, 0.1, 1e-7, 123456789.125, -2.0, 0.30000000000000004};
    VaultGraph graph;
    for (qsizetype i = 0; i < texts.size(); ++i)
        graph.nodes << GraphNode {texts[i], texts[(i + 1) % texts.size()], QStringLiteral("document"), texts[i]};
    for (qsizetype i = 0; i < scores.size(); ++i)
        graph.edges << GraphEdge {texts[i % texts.size()], texts[(i + 2) % texts.size()], QStringLiteral("references"),
            texts[(i + 3) % texts.size()], scores[i], texts[(i + 4) % texts.size()]};
    QJsonArray nodes;
    for (const GraphNode& n : graph.nodes)
        nodes.append(QJsonObject {{"id", n.id.text()}, {"label", n.label}, {"file_type", n.fileType.text()},
            {"source_file", n.sourceFile.text()}});
    QJsonArray links;
    for (const GraphEdge& e : graph.edges)
        links.append(QJsonObject {{"source", e.source.text()}, {"target", e.target.text()},
            {"relation", e.relation.text()}, {"confidence", e.confidence.text()},
            {"confidence_score", double(e.confidenceScore)}, {"source_file", e.sourceFile.text()}});
    const QJsonObject top {{"directed", false}, {"multigraph", false}, {"graph", QJsonObject()}, {"nodes", nodes},
        {"links", links}, {"hyperedges", QJsonArray()}, {"generated_at", texts[2]}};
    EXPECT_EQ(GraphExport::json(graph, texts[2]), QJsonDocument(top).toJson(QJsonDocument::Compact));
    EXPECT_EQ(GraphExport::json(VaultGraph {}, QStringLiteral("t")),
        QJsonDocument(
            QJsonObject {{"directed", false}, {"multigraph", false}, {"graph", QJsonObject()}, {"nodes", QJsonArray()},
                {"links", QJsonArray()}, {"hyperedges", QJsonArray()}, {"generated_at", "t"}})
            .toJson(QJsonDocument::Compact));
}

TEST(GraphExport, DecodeRefusesMissingKeysAndWrongTypesButKeepsUnknownValues)
{
    QByteArray json = GraphExport::json(sampleGraph(), QStringLiteral("t"));
    EXPECT_FALSE(GraphExport::decode(QByteArray(json).replace(R"("hyperedges":[],)", "")));
    EXPECT_FALSE(GraphExport::decode(QByteArray(json).replace(R"("confidence_score":1)", R"("confidence_score":"1")")));
    EXPECT_FALSE(GraphExport::decode("not json"));
    const auto odd = GraphExport::decode(QByteArray(json).replace("tagged_with", "likes"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->edges[0].relation, QStringLiteral("likes"));
}

// A large vault's file is handed on in pieces of about a mebibyte that join into the whole text, and a refusal
// stops the making at once: held whole, the text was a second graph's worth of memory on every write.
TEST(GraphExport, WritesALargeGraphInBoundedPiecesThatJoinIntoItsText)
{
    const VaultGraph graph = largeGraph();
    const QByteArray whole = GraphExport::json(graph, QStringLiteral("t"));
    ASSERT_GT(whole.size(), 3 << 20);
    QByteArray joined;
    qsizetype largest = 0;
    int pieces = 0;
    ASSERT_TRUE(GraphExport::write(graph, QStringLiteral("t"), [&](QByteArrayView piece) {
        joined.append(piece);
        largest = std::max(largest, piece.size());
        ++pieces;
        return true;
    }));
    EXPECT_EQ(joined, whole);
    EXPECT_GE(pieces, 3);

    // A write from the element a piece ended before gives the rest of the text, nothing of it again; so does one
    // from the first node and one from past the last.
    std::vector<std::pair<qsizetype, qsizetype>> starts; // bytes before, element
    qsizetype offset = 0;
    ASSERT_TRUE(GraphExport::write(graph, QStringLiteral("t"), 0, [&](QByteArrayView piece, qsizetype next) {
        offset += piece.size();
        starts.emplace_back(offset, next);
        return true;
    }));
    starts.pop_back(); // the whole text
    starts.emplace_back(whole.indexOf("],\"multigraph\""), graph.edges.size());
    starts.emplace_back(whole.size() - 2, GraphExport::elements(graph));
    for (const auto& [before, element] : starts) {
        QByteArray rest;
        ASSERT_TRUE(GraphExport::write(graph, QStringLiteral("other"), element, [&](QByteArrayView piece, qsizetype) {
            rest.append(piece);
            return true;
        }));
        EXPECT_EQ(rest, whole.mid(before)) << "from element " << element;
    }
    EXPECT_LE(largest, (1 << 20) + 4096);
    int offered = 0;
    EXPECT_FALSE(GraphExport::write(graph, QStringLiteral("t"), [&](QByteArrayView) { return ++offered < 2; }));
    EXPECT_EQ(offered, 2);

    const QString root = test::makeTempDir(QStringLiteral("graph-large"));
    ASSERT_TRUE(GraphPersistPolicy::persist(graph, QStringLiteral("t"), root, VaultLockState::plaintext()));
    EXPECT_EQ(readAll(GraphPersistPolicy::graphPath(root)), whole);
}

TEST(GraphPersistPolicy, NeverReplacesNotesWithAnEmptyGraphAndWritesNothingWhileLocked)
{
    const QString root = test::makeTempDir(QStringLiteral("graph"));
    const QString path = GraphPersistPolicy::graphPath(root);
    // An empty graph is written when nothing is there yet.
    EXPECT_TRUE(GraphPersistPolicy::persist(VaultGraph {}, QStringLiteral("t0"), root, VaultLockState::plaintext()));
    EXPECT_TRUE(GraphPersistPolicy::persist(sampleGraph(), QStringLiteral("t1"), root, VaultLockState::plaintext()));
    EXPECT_EQ(GraphExport::decode(readAll(path)), sampleGraph());
    EXPECT_TRUE(readAll(QDir(root).filePath(QStringLiteral(".tollvane/AGENTS.md")))
                    .startsWith("# Tollvane vault knowledge graph\n\n"));
    // Entities alone hold no notes: refused over a graph with a document.
    VaultGraph entitiesOnly;
    entitiesOnly.nodes = {sampleGraph().nodes[1]};
    EXPECT_FALSE(GraphPersistPolicy::persist(entitiesOnly, QStringLiteral("t2"), root, VaultLockState::plaintext()));
    EXPECT_FALSE(GraphPersistPolicy::persist(sampleGraph(), QStringLiteral("t3"), root, VaultLockState::locked()));
    EXPECT_EQ(GraphExport::decode(readAll(path)), sampleGraph());
    EXPECT_TRUE(readAll(path).contains("\"t1\""));
}

TEST(GraphPersistPolicy, SealsTheGraphButNotTheGuideInAnUnlockedVault)
{
    const QString root = test::makeTempDir(QStringLiteral("graph-sealed"));
    const VaultLockState unlocked = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x07')));
    // A plain write cut short before the vault was sealed: its kept part goes with the first sealed write.
    GraphPersistPolicy::setKeptRecordBytes(1);
    const auto restore
        = qScopeGuard([] { GraphPersistPolicy::setKeptRecordBytes(GraphPersistPolicy::keptRecordBytes); });
    int pieces = 0;
    ASSERT_FALSE(GraphPersistPolicy::persist(
        largeGraph(), QStringLiteral("t"), root, VaultLockState::plaintext(), [&] { return ++pieces > 2; }));
    const QString part = AtomicFile::partPath(GraphPersistPolicy::graphPath(root));
    ASSERT_TRUE(QFile::exists(part));
    ASSERT_TRUE(QFile::exists(GraphPersistPolicy::keptRecordPath(root)));
    ASSERT_TRUE(GraphPersistPolicy::persist(sampleGraph(), QStringLiteral("t"), root, unlocked));
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_FALSE(QFile::exists(GraphPersistPolicy::keptRecordPath(root)));
    const QByteArray onDisk = readAll(GraphPersistPolicy::graphPath(root));
    EXPECT_FALSE(GraphExport::decode(onDisk));
    EXPECT_FALSE(onDisk.contains("tagged_with"));
    EXPECT_TRUE(readAll(QDir(root).filePath(QStringLiteral(".tollvane/AGENTS.md"))).contains("## Schema"));
    // Under plaintext the sealed file cannot be opened, so it counts as empty and an empty graph replaces it.
    EXPECT_TRUE(GraphPersistPolicy::persist(VaultGraph {}, QStringLiteral("t"), root, VaultLockState::plaintext()));
}
