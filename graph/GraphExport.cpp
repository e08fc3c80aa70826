#include "graph/GraphExport.h"

#include "graph/CompactJson.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/files/AtomicFile.h"
#include "services/ShellLog.h"
#include "vault/VaultRootFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstring>
#include <vector>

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
    return write(graph, generatedAt, 0, [&take](QByteArrayView piece, qsizetype) { return take(piece); });
}

// Element i is the link i, then the node i - links; the text between the links and the nodes opens the first node,
// so a piece handed on at element i's start holds the text of the elements before it and nothing of i's.
bool GraphExport::write(const VaultGraph& graph, const QString& generatedAt, qsizetype from, const Take& take)
{
    constexpr qsizetype piece = 1 << 20;
    const qsizetype links = graph.edges.size();
    QByteArray out;
    out.reserve(piece + 4096);
    qsizetype next = from;
    const auto handOn = [&](bool last) {
        if (!last && out.size() < piece)
            return true;
        const bool taken = take(out, next);
        out.resize(0); // keeps the capacity for the next piece
        return taken;
    };
    if (from == 0) {
        out.append("{\"directed\":false,\"generated_at\":");
        CompactJson::appendString(out, generatedAt);
        out.append(",\"graph\":{},\"hyperedges\":[],\"links\":[");
    }
    for (qsizetype i = from; i < links; ++i) {
        const GraphEdge& e = graph.edges[i];
        out.append(i == 0 ? "{\"confidence\":" : ",{\"confidence\":");
        CompactJson::appendString(out, e.confidence);
        out.append(",\"confidence_score\":");
        CompactJson::appendNumber(out, e.confidenceScore);
        CompactJson::appendField(out, "relation", e.relation);
        CompactJson::appendField(out, "source", e.source);
        CompactJson::appendField(out, "source_file", e.sourceFile);
        CompactJson::appendField(out, "target", e.target);
        out.append('}');
        next = i + 1;
        if (!handOn(false))
            return false;
    }
    if (from <= links)
        out.append("],\"multigraph\":false,\"nodes\":[");
    for (qsizetype i = std::max(from - links, qsizetype(0)); i < graph.nodes.size(); ++i) {
        const GraphNode& n = graph.nodes[i];
        out.append(i == 0 ? "{\"file_type\":" : ",{\"file_type\":");
        CompactJson::appendString(out, n.fileType);
        CompactJson::appendField(out, "id", n.id);
        CompactJson::appendField(out, "label", n.label);
        CompactJson::appendField(out, "source_file", n.sourceFile);
        out.append('}');
        next = links + i + 1;
        if (!handOn(false))
            return false;
    }
    out.append("]}");
    return handOn(true);
}

// Every word as its text where the graph first names it and as the count of distinct words before it after that: the
// words as this run numbered them, renumbered in the order the graph holds them. Hashed in pieces, not held whole.
QByteArray GraphExport::fingerprint(const VaultGraph& graph, const std::function<bool()>& cancelled)
{
    // Asked once every many elements: a million notes' graph takes a second.
    qsizetype met = 0;
    const auto stop = [&] { return cancelled && ++met % 65536 == 0 && cancelled(); };
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    QByteArray buffer;
    buffer.reserve((1 << 20) + 4096);
    std::vector<quint32> rank;
    quint32 ranked = 0;
    const auto add = [&buffer](quint32 value) { buffer.append(reinterpret_cast<const char*>(&value), sizeof value); };
    const auto addText = [&](QStringView text) {
        add(quint32(text.size()));
        buffer.append(reinterpret_cast<const char*>(text.data()), text.size() * qsizetype(sizeof(QChar)));
    };
    const auto addWord = [&](quint32 n) {
        if (n >= rank.size())
            rank.resize(std::max<size_t>(size_t(n) + 1, rank.size() * 2), 0);
        if (rank[n] == 0 && n != 0) {
            rank[n] = ++ranked;
            add(0xffffffffu);
            addText(graphwords::storedView(n));
        } else {
            add(rank[n]);
        }
        if (buffer.size() >= (1 << 20)) {
            hash.addData(buffer);
            buffer.resize(0);
        }
    };
    add(quint32(graph.nodes.size()));
    for (const GraphNode& node : graph.nodes) {
        if (stop())
            return {};
        addWord(node.id.number());
        addWord(node.fileType.number());
        addWord(node.sourceFile.number());
        addText(node.label);
    }
    // An edge is its six words, the score's text among them.
    static_assert(sizeof(GraphEdge) == 6 * sizeof(quint32));
    add(quint32(graph.edges.size()));
    for (const GraphEdge& edge : graph.edges) {
        if (stop())
            return {};
        quint32 words[6];
        std::memcpy(words, &edge, sizeof words);
        for (const quint32 n : words)
            addWord(n);
    }
    hash.addData(buffer);
    return hash.result();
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

namespace {

std::atomic<qint64> g_keptRecordBytes {GraphPersistPolicy::keptRecordBytes};

// How far a plain graph's kept part got: its durable bytes end where element `element` starts, in the text of the
// graph of `fingerprint` stamped `generatedAt`.
struct KeptPart {
    qint64 bytes = 0;
    qsizetype element = 0;
    QByteArray fingerprint;
    QString generatedAt;
};

std::optional<KeptPart> readKept(const QString& vaultRoot)
{
    QFile file(GraphPersistPolicy::keptRecordPath(vaultRoot));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    const QJsonValue bytes = o.value(QLatin1String("bytes")), element = o.value(QLatin1String("element"));
    KeptPart kept {qint64(bytes.toDouble(-1)), qsizetype(element.toDouble(-1)),
        QByteArray::fromHex(o.value(QLatin1String("fingerprint")).toString().toLatin1()),
        o.value(QLatin1String("generated_at")).toString()};
    if (!bytes.isDouble() || !element.isDouble() || kept.bytes <= 0 || kept.element <= 0 || kept.fingerprint.isEmpty()
        || kept.generatedAt.isEmpty())
        return std::nullopt;
    return kept;
}

bool recordKept(const QString& vaultRoot, const KeptPart& kept)
{
    const QJsonObject o {{QStringLiteral("bytes"), double(kept.bytes)},
        {QStringLiteral("element"), double(kept.element)},
        {QStringLiteral("fingerprint"), QString::fromLatin1(kept.fingerprint.toHex())},
        {QStringLiteral("generated_at"), kept.generatedAt}};
    return bool(AtomicFile::write(
        GraphPersistPolicy::keptRecordPath(vaultRoot), QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// Whether the part at `path` holds `bytes` of plain text: the vault's encryption seals a part left from before it
// (it is one of the files beside the notes), and a sealed start is never continued plain.
bool partIsPlain(const QString& path, qint64 bytes)
{
    QFile part(path);
    return part.open(QIODevice::ReadOnly) && part.size() >= bytes && part.read(1) == "{";
}

// A plain graph, written as it is made and continued where a cut write of the same graph left off. A record of how far
// the part got follows every keptRecordBytes or so, after the bytes it counts are on the disk: a crash between the two
// leaves a record short of the part, whose excess the next write drops.
bool writePlain(
    const VaultGraph& graph, const QString& generatedAt, const QString& vaultRoot, const std::function<bool()>& stopped)
{
    const QString path = GraphPersistPolicy::graphPath(vaultRoot);
    const qsizetype elements = GraphExport::elements(graph);
    // Made only where a record is read or written: a graph whose text is shorter than a record's stretch has none.
    QByteArray fingerprint;
    const auto printed = [&] {
        if (fingerprint.isEmpty())
            fingerprint = GraphExport::fingerprint(graph, stopped);
        return !fingerprint.isEmpty();
    };
    KeptPart at {0, 0, {}, generatedAt};
    if (const std::optional<KeptPart> kept = readKept(vaultRoot)) {
        if (!printed())
            return false;
        if (kept->fingerprint == fingerprint && kept->element < elements
            && partIsPlain(AtomicFile::partPath(path), kept->bytes))
            at = *kept;
        else
            QFile::remove(GraphPersistPolicy::keptRecordPath(vaultRoot));
    }
    const qint64 every = g_keptRecordBytes.load();
    const auto written
        = AtomicFile::writeResumable(path, at.bytes, [&](const AtomicFile::Sink& sink, const AtomicFile::Sync& sync) {
              qint64 unrecorded = 0;
              return GraphExport::write(graph, at.generatedAt, at.element, [&](QByteArrayView piece, qsizetype next) {
                  if (stopped() || !sink(piece))
                      return false;
                  unrecorded += piece.size();
                  if (unrecorded < every || next >= elements)
                      return true;
                  if (!printed())
                      return false;
                  const std::optional<qint64> durable = sync();
                  if (!durable)
                      return false;
                  unrecorded = 0;
                  recordKept(vaultRoot, KeptPart {*durable, next, fingerprint, at.generatedAt});
                  return true;
              });
          });
    // Kept only while the part it counts is.
    if (written || written.error().typeName != QLatin1String(AtomicFile::cutError))
        QFile::remove(GraphPersistPolicy::keptRecordPath(vaultRoot));
    return bool(written);
}

} // namespace

QString GraphPersistPolicy::keptRecordPath(const QString& vaultRoot)
{
    return QDir(vaultRoot).filePath(QStringLiteral(".tollvane/graph-kept.json"));
}

void GraphPersistPolicy::dropKept(const QString& vaultRoot)
{
    QFile::remove(keptRecordPath(vaultRoot));
    AtomicFile::dropPart(graphPath(vaultRoot));
}

void GraphPersistPolicy::setKeptRecordBytes(qint64 bytes)
{
    g_keptRecordBytes.store(bytes);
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
    // A vault folder that is gone waits for its graph until it is back; nothing is made in its place.
    if (!VaultRootFolder::isThere(vaultRoot)) {
        ShellLog::write(
            QStringLiteral("graph index: the vault folder %1 is not there; graph.json waits for it").arg(vaultRoot));
        return false;
    }
    return vaultcrypto::VaultCeremonyBarrier::sidecarWriter(state, path, [&] {
        if (const tollvane::SecureBytes* key = state.key()) {
            // A seal covers the whole text, so a sealed graph is made whole, and a plain part kept from before the
            // vault was sealed goes.
            dropKept(vaultRoot);
            auto sealed = vaultcrypto::VaultCryptoEnvelope::seal(GraphExport::json(graph, generatedAt), *key);
            if (!sealed || stopped() || !VaultRootFolder::make(vaultRoot, folder)
                || !AtomicFile::write(path, sealed.value()))
                return false;
        } else {
            // A plain one goes to the file as it is made: held whole, a large vault's text was a second graph's
            // worth of memory on every write.
            if (!VaultRootFolder::make(vaultRoot, folder) || !writePlain(graph, generatedAt, vaultRoot, stopped))
                return false;
        }
        AtomicFile::write(QDir(folder).filePath(QStringLiteral("AGENTS.md")), GraphExport::agentGuide().toUtf8());
        return true;
    });
}

} // namespace tollvane
