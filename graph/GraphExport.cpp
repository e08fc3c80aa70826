#include "graph/GraphExport.h"

#include "graph/CompactJson.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/files/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tollvane {

namespace {

int documentNodes(const VaultGraph& graph)
{
    int n = 0;
    for (const GraphNode& node : graph.nodes)
        n += node.fileType == QLatin1String("document") ? 1 : 0;
    return n;
}

int existingDocumentNodeCount(const QString& path, const vaultcrypto::VaultLockState& state)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const std::optional<QByteArray> opened = vaultcrypto::SealedSidecar::openBlob(file.readAll(), state);
    if (!opened)
        return 0;
    const std::optional<VaultGraph> graph = GraphExport::decode(*opened);
    return graph ? documentNodes(*graph) : 0;
}

} // namespace

// Written out directly rather than through a QJsonDocument: a vault of 100,000 notes gives a file of 150 MB, whose
// document tree took over a gigabyte. The bytes are those of Qt's compact writer, keys in sorted order.
QByteArray GraphExport::json(const VaultGraph& graph, const QString& generatedAt)
{
    QByteArray out;
    qsizetype estimate = 160 + generatedAt.size();
    for (const GraphNode& n : graph.nodes)
        estimate += 64 + n.id.size() + n.label.size() + n.fileType.size() + n.sourceFile.size();
    for (const GraphEdge& e : graph.edges)
        estimate
            += 112 + e.source.size() + e.target.size() + e.relation.size() + e.confidence.size() + e.sourceFile.size();
    out.reserve(estimate + estimate / 8);
    write(graph, generatedAt, [&out](QByteArrayView piece) {
        out.append(piece);
        return true;
    });
    return out;
}

bool GraphExport::write(
    const VaultGraph& graph, const QString& generatedAt, const std::function<bool(QByteArrayView)>& take)
{
    constexpr qsizetype piece = 1 << 20;
    QByteArray out;
    out.reserve(piece + 4096);
    const auto handOn = [&](bool last) {
        if (!last && out.size() < piece)
            return true;
        const bool taken = take(out);
        out.resize(0); // keeps the capacity for the next piece
        return taken;
    };
    out.append("{\"directed\":false,\"generated_at\":");
    CompactJson::appendString(out, generatedAt);
    out.append(",\"graph\":{},\"hyperedges\":[],\"links\":[");
    bool first = true;
    for (const GraphEdge& e : graph.edges) {
        out.append(first ? "{\"confidence\":" : ",{\"confidence\":");
        first = false;
        CompactJson::appendString(out, e.confidence);
        out.append(",\"confidence_score\":");
        CompactJson::appendNumber(out, e.confidenceScore);
        CompactJson::appendField(out, "relation", e.relation);
        CompactJson::appendField(out, "source", e.source);
        CompactJson::appendField(out, "source_file", e.sourceFile);
        CompactJson::appendField(out, "target", e.target);
        out.append('}');
        if (!handOn(false))
            return false;
    }
    out.append("],\"multigraph\":false,\"nodes\":[");
    first = true;
    for (const GraphNode& n : graph.nodes) {
        out.append(first ? "{\"file_type\":" : ",{\"file_type\":");
        first = false;
        CompactJson::appendString(out, n.fileType);
        CompactJson::appendField(out, "id", n.id);
        CompactJson::appendField(out, "label", n.label);
        CompactJson::appendField(out, "source_file", n.sourceFile);
        out.append('}');
        if (!handOn(false))
            return false;
    }
    out.append("]}");
    return handOn(true);
}

std::optional<VaultGraph> GraphExport::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    const auto strings = [](const QJsonObject& o, std::initializer_list<const char*> keys) {
        for (const char* k : keys) {
            if (!o.value(QLatin1String(k)).isString())
                return false;
        }
        return true;
    };
    if (!top.value(QLatin1String("directed")).isBool() || !top.value(QLatin1String("multigraph")).isBool()
        || !top.value(QLatin1String("graph")).isObject() || !top.value(QLatin1String("nodes")).isArray()
        || !top.value(QLatin1String("links")).isArray() || !top.value(QLatin1String("hyperedges")).isArray()
        || !top.value(QLatin1String("generated_at")).isString())
        return std::nullopt;
    for (const QJsonValue v : top.value(QLatin1String("graph")).toObject()) {
        if (!v.isString())
            return std::nullopt;
    }
    for (const QJsonValue v : top.value(QLatin1String("hyperedges")).toArray()) {
        if (!v.isString())
            return std::nullopt;
    }
    VaultGraph graph;
    for (const QJsonValue v : top.value(QLatin1String("nodes")).toArray()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || !strings(o, {"id", "label", "file_type", "source_file"}))
            return std::nullopt;
        graph.nodes << GraphNode {o.value(QLatin1String("id")).toString(), o.value(QLatin1String("label")).toString(),
            o.value(QLatin1String("file_type")).toString(), o.value(QLatin1String("source_file")).toString()};
    }
    for (const QJsonValue v : top.value(QLatin1String("links")).toArray()) {
        const QJsonObject o = v.toObject();
        if (!v.isObject() || !strings(o, {"source", "target", "relation", "confidence", "source_file"})
            || !o.value(QLatin1String("confidence_score")).isDouble())
            return std::nullopt;
        graph.edges << GraphEdge {o.value(QLatin1String("source")).toString(),
            o.value(QLatin1String("target")).toString(), o.value(QLatin1String("relation")).toString(),
            o.value(QLatin1String("confidence")).toString(), o.value(QLatin1String("confidence_score")).toDouble(),
            o.value(QLatin1String("source_file")).toString()};
    }
    return graph;
}

QString GraphExport::agentGuide()
{
    static const char* const lines[] = {
        "# Tollvane vault knowledge graph",
        "",
        "`.tollvane/graph.json` is a deterministic export of this vault's notes and how they connect, in the "
        "node-link layout that common graph libraries read. It is rebuilt automatically whenever the vault changes. "
        "Treat it as a read-only index, not something to hand-edit.",
        "",
        "## Schema",
        "",
        "Top-level keys: `directed`, `multigraph`, `graph`, `nodes`, `links`, `hyperedges`, `generated_at`.",
        "",
        "### Nodes (`nodes`)",
        "",
        "Every node has exactly these fields:",
        "",
        "- `id`: a normalized, unique identifier.",
        "- `label`: the human-readable display name.",
        "- `file_type`: one of `document`, `project`, `person`, `tag`, `notebook`.",
        "- `source_file`: the vault-relative path of the note that defines this node (for a `document` node, that "
        "note itself).",
        "",
        "### Edges (`links`)",
        "",
        "Every edge has exactly these fields:",
        "",
        "- `source`: the id of the node the edge starts at.",
        "- `target`: the id of the node the edge points to.",
        "- `relation`: one of `references`, `in_project`, `mentions`, `tagged_with`, `filed_in` (see Relations "
        "below).",
        "- `confidence`: a provenance tag, `EXTRACTED` or `INFERRED` (see Provenance below).",
        "- `confidence_score`: a number from 0.0 to 1.0.",
        "- `source_file`: the vault-relative path of the note the edge was extracted from.",
        "",
        "### Relations (v1)",
        "",
        "- `references`: note A links to note B via a `[[wikilink]]` in its body.",
        "- `in_project`: note A's frontmatter `project:` names project B.",
        "- `mentions`: note A's frontmatter `people:` names person B.",
        "- `tagged_with`: note A carries frontmatter tag B.",
        "- `filed_in`: note A lives in top-level notebook (folder) B.",
        "",
        "### Provenance",
        "",
        "- `EXTRACTED`: mechanically derived straight from a note's own text or frontmatter, always "
        "`confidence_score` 1.0. Every edge in v1 is `EXTRACTED`.",
        "- `INFERRED`: reserved for a future edge some heuristic or model proposes rather than reads directly off "
        "the page. No `INFERRED` edges exist yet.",
        "",
        "## Traversal recipes",
        "",
        "**Backlinks** (what links to note X): find every edge whose `target` is X's id and whose `relation` is "
        "`references` or `in_project`; the `source` of each matching edge is a note that links to X.",
        "",
        "**Project cluster** (everything filed under project P): find P's node id, then every edge whose `relation` "
        "is `in_project` and whose `target` is that id; the `source` of each matching edge is a note in the project.",
        "",
        "**1-hop related** (what's connected to note X): find every edge whose `source` or `target` is X's id, in "
        "either direction, any relation; the node at the other end of each matching edge is one hop from X.",
    };
    QStringList out;
    for (const char* line : lines)
        out << QString::fromUtf8(line);
    return out.join(QLatin1Char('\n'));
}

QString GraphPersistPolicy::graphPath(const QString& vaultRoot)
{
    return QDir(vaultRoot).filePath(QStringLiteral(".tollvane/graph.json"));
}

bool GraphPersistPolicy::persist(const VaultGraph& graph, const QString& generatedAt, const QString& vaultRoot,
    const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled)
{
    const auto stopped = [&cancelled] { return cancelled && cancelled(); };
    const QString folder = QDir(vaultRoot).filePath(QStringLiteral(".tollvane"));
    const QString path = graphPath(vaultRoot);
    if (documentNodes(graph) == 0 && existingDocumentNodeCount(path, state) > 0)
        return false;
    if (state.kind() == vaultcrypto::VaultLockState::Case::locked)
        return false;
    return vaultcrypto::VaultCeremonyBarrier::sidecarWriter(state, path, [&] {
        if (const tollvane::SecureBytes* key = state.key()) {
            // A seal covers the whole text, so a sealed graph is made whole.
            auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(GraphExport::json(graph, generatedAt), *key);
            if (!sealed || stopped() || !QDir().mkpath(folder) || !AtomicFile::write(path, sealed.value()))
                return false;
        } else {
            // A plain one goes to the file as it is made: held whole, a large vault's text was a second graph's
            // worth of memory on every write.
            if (!QDir().mkpath(folder) || !AtomicFile::writeStreamed(path, [&](const AtomicFile::Sink& sink) {
                    return GraphExport::write(
                        graph, generatedAt, [&](QByteArrayView piece) { return !stopped() && sink(piece); });
                }))
                return false;
        }
        AtomicFile::write(QDir(folder).filePath(QStringLiteral("AGENTS.md")), GraphExport::agentGuide().toUtf8());
        return true;
    });
}

} // namespace tollvane
