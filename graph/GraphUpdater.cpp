#include "graph/GraphUpdater.h"

#include "graph/GraphBuilder.h"
#include "graph/GraphID.h"
#include "graph/GraphReadKept.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"

#include <QCryptographicHash>
#include <QSet>
#include <algorithm>
#include <tuple>
#include <vector>

namespace tollvane {

namespace {

struct Indexed {
    const VaultDoc* doc; // into the build's list of indexable notes
    QString relPath;
};

// A key's hash and the note (its vault-relative path) whose links or project name it, sorted by hash: which notes
// to derive again when a note that key may name comes, goes or is renamed.
struct Naming {
    quint32 hash = 0;
    GraphWord note;
};
using Namings = std::vector<Naming>;

bool hashLess(const Naming& a, const Naming& b)
{
    return a.hash < b.hash;
}

// Stably by hash, as std::stable_sort with hashLess orders them: a byte of the hash a pass, from the lowest.
void sortByHash(Namings& namings)
{
    Namings other(namings.size());
    for (int shift = 0; shift < 32; shift += 8) {
        std::array<size_t, 257> at {};
        for (const Naming& n : namings)
            ++at[((n.hash >> shift) & 0xff) + 1];
        for (size_t b = 1; b < at.size(); ++b)
            at[b] += at[b - 1];
        for (const Naming& n : namings)
            other[at[(n.hash >> shift) & 0xff]++] = n;
        namings.swap(other);
    }
}

// A note naming an entity, and the name as it wrote it first.
struct Mention {
    GraphWord note;
    GraphWord label;
};

// The notes naming an entity in path order: the first gives the node its label and its source file.
struct Mentions {
    GraphWord kind;
    QList<Mention> notes;
};

bool pathLess(const GraphWord& a, const GraphWord& b)
{
    return GraphID::scalarLess(a, b);
}

bool edgeLess(const GraphEdge& a, const GraphEdge& b)
{
    if (a.source != b.source)
        return GraphID::scalarLess(a.source, b.source);
    if (a.relation != b.relation)
        return GraphID::scalarLess(a.relation, b.relation);
    return GraphID::scalarLess(a.target, b.target);
}

bool sameEdge(const GraphEdge& a, const GraphEdge& b)
{
    return a.source == b.source && a.relation == b.relation && a.target == b.target;
}

bool nodeLess(const GraphNode& a, const GraphNode& b)
{
    return GraphID::scalarLess(a.id, b.id);
}

// The nodes by id and the edges by source, relation and target (the edges stably), as nodeLess and edgeLess order
// them: each word they are sorted by is ranked once in scalar order, and the sorts compare ranks. A whole vault's
// edges compared as strings took most of a whole build.
void sortByRanks(VaultGraph& graph)
{
    quint32 most = 0;
    for (const GraphNode& n : std::as_const(graph.nodes))
        most = std::max(most, n.id.number());
    for (const GraphEdge& e : std::as_const(graph.edges))
        most = std::max({most, e.source.number(), e.relation.number(), e.target.number()});
    std::vector<quint32> rank(size_t(most) + 1, 0);
    // Each word's characters looked up once, not at every comparison.
    std::vector<std::pair<QStringView, quint32>> words;
    const auto meet = [&](const GraphWord& w) {
        if (w.number() != 0 && rank[w.number()] == 0) {
            rank[w.number()] = 1;
            words.emplace_back(w.view(), w.number());
        }
    };
    for (const GraphNode& n : std::as_const(graph.nodes))
        meet(n.id);
    for (const GraphEdge& e : std::as_const(graph.edges)) {
        meet(e.source);
        meet(e.relation);
        meet(e.target);
    }
    // One text is one word, so the ranks tie only where the texts are equal; the empty word ranks first.
    std::sort(words.begin(), words.end(),
        [](const auto& a, const auto& b) { return GraphID::scalarLessView(a.first, b.first); });
    for (size_t i = 0; i < words.size(); ++i)
        rank[words[i].second] = quint32(i + 1);
    std::sort(graph.nodes.begin(), graph.nodes.end(),
        [&rank](const GraphNode& a, const GraphNode& b) { return rank[a.id.number()] < rank[b.id.number()]; });
    struct Key {
        quint32 source, relation, target, at;
        bool operator<(const Key& o) const
        {
            return std::tie(source, relation, target, at) < std::tie(o.source, o.relation, o.target, o.at);
        }
    };
    std::vector<Key> keys;
    keys.reserve(size_t(graph.edges.size()));
    for (qsizetype i = 0; i < graph.edges.size(); ++i) {
        const GraphEdge& e = graph.edges[i];
        keys.push_back({rank[e.source.number()], rank[e.relation.number()], rank[e.target.number()], quint32(i)});
    }
    rank = {};
    std::sort(keys.begin(), keys.end());
    QList<GraphEdge> sorted;
    sorted.reserve(graph.edges.size());
    for (const Key& k : keys)
        sorted.append(graph.edges[k.at]);
    graph.edges = std::move(sorted);
}

struct Words {
    GraphWord document {QStringLiteral("document")};
    GraphWord extracted {QStringLiteral("EXTRACTED")};
    GraphWord references {QStringLiteral("references")};
    GraphWord inProject {QStringLiteral("in_project")};
    GraphWord mentions {QStringLiteral("mentions")};
    GraphWord taggedWith {QStringLiteral("tagged_with")};
    GraphWord filedIn {QStringLiteral("filed_in")};
    GraphWord project {QStringLiteral("project")};
    GraphWord person {QStringLiteral("person")};
    GraphWord tag {QStringLiteral("tag")};
    GraphWord notebook {QStringLiteral("notebook")};
    GraphScore certain {1.0};

    static const Words& shared()
    {
        static const Words words;
        return words;
    }
};

// What deriving one note's edges asks of the graph around it.
struct Around {
    const WikilinkTargetIndex& links;
    std::function<GraphWord(qsizetype at)> noteIDAt; // the id of the note at a place in the index's docs
    std::function<bool(const QString& id)> isDocument;
    // The id each entity named so far got, by its kind and name, while the documents stay as they are (a whole
    // build): a vault's notes name a few tags and folders many times over. None: made each time.
    QHash<std::pair<quint32, QString>, GraphWord>* entityIDs = nullptr;
};

// The edges of one note in the order met, each entity it names reported once with the name it first gave, and the
// link targets of its body: the one derivation a whole build and an update share.
// With `hashes`, the hashes each target is looked up by, in the order of `targets`.
void derive(const VaultDoc& doc, const GraphWord& s, const GraphWord& p, const Around& around, QByteArray& unpacked,
    QList<GraphEdge>& edges,
    const std::function<void(const GraphWord& id, const GraphWord& kind, const QString&)>& named, QStringList& targets,
    std::vector<WikilinkTargetIndex::KeyHashes>* hashes = nullptr)
{
    const Words& w = Words::shared();
    const auto edge = [&](const GraphWord& relation, const GraphWord& t) {
        if (t.isEmpty() || s == t)
            return;
        edges.append(GraphEdge {s, t, relation, w.extracted, w.certain, p});
    };
    const auto idOf = [&](const GraphWord& kind, const QString& name) {
        QString id = GraphID::entityID(kind, name);
        if (id.isEmpty())
            return GraphWord();
        // A note at "person/alice.md" and the person "alice" would share an id: the entity steps aside.
        if (around.isDocument(id))
            id = GraphID::separatedEntityID(kind, name);
        return GraphWord(id);
    };
    const auto entity = [&](const GraphWord& kind, const QString& name) {
        GraphWord word;
        if (around.entityIDs) {
            const std::pair key {kind.number(), name};
            auto at = around.entityIDs->constFind(key);
            if (at == around.entityIDs->constEnd())
                at = around.entityIDs->insert(key, idOf(kind, name));
            word = at.value();
        } else {
            word = idOf(kind, name);
        }
        if (!word.isEmpty())
            named(word, kind, name);
        return word;
    };
    targets = WikilinkTarget::targetsOfUtf8(doc.body.view(unpacked));
    if (hashes)
        hashes->resize(size_t(targets.size()));
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const auto at
            = hashes ? around.links.resolve(targets[i], (*hashes)[size_t(i)]) : around.links.resolve(targets[i]);
        if (at)
            edge(w.references, around.noteIDAt(*at));
    }
    if (!doc.project.isEmpty()) {
        const auto note = around.links.resolveProject(doc.project);
        edge(w.inProject, note ? around.noteIDAt(*note) : entity(w.project, doc.project));
    }
    for (const QString& person : doc.people)
        edge(w.mentions, entity(w.person, person));
    for (const QString& tag : doc.tags)
        edge(w.taggedWith, entity(w.tag, tag));
    if (!doc.folder.isEmpty())
        edge(w.filedIn, entity(w.notebook, doc.folder));
}

// The hashes the note's links and project are looked up by, one list per folding and one for the project.
std::array<QList<quint32>, 4> namingHashes(const VaultDoc& doc, const std::vector<WikilinkTargetIndex::KeyHashes>& keys)
{
    std::array<QList<quint32>, 4> out;
    for (QList<quint32>& list : out)
        list.reserve(qsizetype(keys.size()) + 1);
    for (const WikilinkTargetIndex::KeyHashes& h : keys) {
        out[0] << h[0];
        out[1] << h[1];
        out[2] << h[2];
    }
    if (!doc.project.isEmpty())
        out[3] << WikilinkTargetIndex::projectHash(doc.project);
    for (QList<quint32>& list : out) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return out;
}

std::array<QList<quint32>, 4> namingHashes(const VaultDoc& doc, const QStringList& targets)
{
    std::vector<WikilinkTargetIndex::KeyHashes> keys;
    keys.reserve(size_t(targets.size()));
    for (const QString& target : targets)
        keys.push_back(WikilinkTargetIndex::targetKeyHashes(target));
    return namingHashes(doc, keys);
}

// Whether the graph reads the two records alike: the fields it reads are equal. A record taken over from the
// previous list shares its text, which compares at once; its dates and icon do not matter here.
bool sameForGraph(const VaultDoc& a, const VaultDoc& b)
{
    const auto sameList = [](const QStringList& x, const QStringList& y) { return x.isSharedWith(y) || x == y; };
    return a.path == b.path && a.title == b.title && a.folder == b.folder && a.filenameStem == b.filenameStem
        && a.project == b.project && sameList(a.tags, b.tags) && sameList(a.people, b.people)
        && sameList(a.aliases, b.aliases) && (a.body.sharesBuffer(b.body) || a.body == b.body);
}

const QStringList& entityKinds()
{
    static const QStringList kinds {
        QStringLiteral("project"), QStringLiteral("person"), QStringLiteral("tag"), QStringLiteral("notebook")};
    return kinds;
}

// `nodes` (sorted by id) with each of `upserts` put in its id's place and the ids `gone` taken out.
QList<GraphNode> spliced(
    const QList<GraphNode>& nodes, const QHash<QString, GraphNode>& upserts, const QSet<QString>& gone)
{
    struct Cut {
        qsizetype at;
        bool replaces;
        const GraphNode* node; // none: the node at `at` leaves
    };
    std::vector<Cut> cuts;
    const auto place = [&nodes](const QString& id) {
        return std::lower_bound(nodes.cbegin(), nodes.cend(), id, [](const GraphNode& n, const QString& i) {
            return GraphID::scalarLess(n.id, i);
        }) - nodes.cbegin();
    };
    for (auto it = upserts.cbegin(); it != upserts.cend(); ++it) {
        const qsizetype at = place(it.key());
        const bool present = at < nodes.size() && nodes[at].id == it.key();
        if (present && nodes[at] == *it)
            continue;
        cuts.push_back({at, present, &*it});
    }
    for (const QString& id : gone) {
        const qsizetype at = place(id);
        if (at < nodes.size() && nodes[at].id == id)
            cuts.push_back({at, true, nullptr});
    }
    if (cuts.empty())
        return nodes;
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) {
        if (a.at != b.at)
            return a.at < b.at;
        // New ids before the one found in their place, in id order.
        if (a.replaces != b.replaces)
            return !a.replaces;
        return !a.replaces && nodeLess(*a.node, *b.node);
    });
    QList<GraphNode> out;
    out.reserve(nodes.size() + qsizetype(cuts.size()));
    qsizetype from = 0;
    for (const Cut& cut : cuts) {
        out.append(nodes.cbegin() + from, nodes.cbegin() + cut.at);
        if (cut.node)
            out.append(*cut.node);
        from = cut.replaces ? cut.at + 1 : cut.at;
    }
    out.append(nodes.cbegin() + from, nodes.cend());
    return out;
}

// `edges` (sorted) with the runs of the sources `redone` replaced by `fresh` (sorted, of those sources only).
QList<GraphEdge> splicedEdges(const QList<GraphEdge>& edges, const QList<GraphEdge>& fresh, const QSet<QString>& redone)
{
    const auto runOf = [&edges](const QString& source) {
        const auto from = std::lower_bound(edges.cbegin(), edges.cend(), source,
            [](const GraphEdge& e, const QString& s) { return GraphID::scalarLess(e.source, s); });
        auto to = from;
        while (to != edges.cend() && to->source == source)
            ++to;
        return std::pair {from - edges.cbegin(), to - edges.cbegin()};
    };
    struct Cut {
        qsizetype from, to; // the run replaced in `edges`
        qsizetype freshFrom, freshTo; // and its replacement in `fresh`
        QString source;
    };
    std::vector<Cut> cuts;
    QSet<QString> made;
    for (qsizetype i = 0; i < fresh.size();) {
        qsizetype j = i;
        while (j < fresh.size() && fresh[j].source == fresh[i].source)
            ++j;
        const QString source = fresh[i].source;
        const auto [from, to] = runOf(source);
        cuts.push_back({from, to, i, j, source});
        made.insert(source);
        i = j;
    }
    for (const QString& source : redone) {
        if (made.contains(source))
            continue;
        const auto [from, to] = runOf(source);
        if (from != to)
            cuts.push_back({from, to, 0, 0, source});
    }
    const bool same = std::all_of(cuts.begin(), cuts.end(), [&](const Cut& c) {
        return c.to - c.from == c.freshTo - c.freshFrom
            && std::equal(edges.cbegin() + c.from, edges.cbegin() + c.to, fresh.cbegin() + c.freshFrom);
    });
    if (same)
        return edges;
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) {
        if (a.from != b.from)
            return a.from < b.from;
        return GraphID::scalarLess(a.source, b.source);
    });
    QList<GraphEdge> out;
    out.reserve(edges.size() + fresh.size());
    qsizetype from = 0;
    for (const Cut& cut : cuts) {
        out.append(edges.cbegin() + from, edges.cbegin() + cut.from);
        out.append(fresh.cbegin() + cut.freshFrom, fresh.cbegin() + cut.freshTo);
        from = std::max(from, cut.to);
    }
    out.append(edges.cbegin() + from, edges.cend());
    return out;
}

// The same in any run for notes a whole build reads alike, and another for any other: what each note's links,
// project, people, tags and folder are made of, and what links resolve by. A body counts by its size and its file's
// time, as the scan tells a changed file.
QByteArray readSignature(const QList<Indexed>& notes, const std::function<bool(qsizetype)>& stopped)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    // Hashed a block at a time: a call per field of a million notes cost more than the hashing itself.
    QByteArray block;
    const auto add = [&](const auto& value) { block.append(reinterpret_cast<const char*>(&value), sizeof value); };
    const auto text = [&](const QString& s) {
        add(qint64(s.size()));
        block.append(reinterpret_cast<const char*>(s.constData()), s.size() * qsizetype(sizeof(QChar)));
    };
    const auto texts = [&](const QStringList& list) {
        add(qint64(list.size()));
        for (const QString& s : list)
            text(s);
    };
    add(qint64(notes.size()));
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (stopped(i))
            return {};
        const Indexed& n = notes[i];
        const VaultDoc& d = *n.doc;
        text(n.relPath);
        text(d.title);
        text(d.folder);
        text(d.filenameStem);
        text(d.project);
        texts(d.tags);
        texts(d.people);
        texts(d.aliases);
        add(d.modified ? d.modified->toMSecsSinceEpoch() : qint64(-1));
        add(qint64(d.body.size()));
        add(d.isDamaged);
        if (block.size() >= (64 << 10)) {
            hash.addData(block);
            block.resize(0);
        }
    }
    hash.addData(block);
    return hash.result();
}

} // namespace

struct GraphUpdater::Kept {
    QString root;
    WikilinkTargetIndex links; // over the notes the graph was made of
    VaultGraph graph;
    QHash<QString, Mentions> entities; // by entity id
    // Link targets by each folding's hash, then projects.
    std::array<Namings, 4> namings;
};

GraphUpdater::GraphUpdater() = default;
GraphUpdater::~GraphUpdater() = default;

void GraphUpdater::reset()
{
    m_kept.reset();
}

VaultGraph GraphUpdater::update(
    const VaultDocs& docs, const QString& vaultRoot, const std::function<bool()>& cancelled, bool keep)
{
    const VaultDocs indexable = vaultcrypto::VaultLockedNotes::indexable(docs);
    if (keep && m_kept && m_kept->root == vaultRoot) {
        if (std::optional<VaultGraph> graph = changed(indexable, vaultRoot))
            return *std::move(graph);
    }
    return whole(indexable, vaultRoot, cancelled, keep);
}

VaultGraph GraphUpdater::whole(
    const VaultDocs& indexable, const QString& vaultRoot, const std::function<bool()>& cancelled, bool keep)
{
    m_kept.reset();
    m_lastWasWhole = true;
    m_lastNotesRead = 0;
    // Asked once every few thousand notes: a million notes take seconds at each pass over them.
    const auto stopped = [&cancelled](qsizetype i) { return cancelled && i % 4096 == 0 && cancelled(); };
    // A vault's worth of nodes and edges: tables made to size rather than grown, which held twice their contents
    // for a moment at every doubling.
    QList<Indexed> notes;
    notes.reserve(indexable.size());
    for (const VaultDoc& doc : indexable)
        notes.append(Indexed {&doc, GraphBuilder::relativePath(doc.path, vaultRoot)});
    std::stable_sort(notes.begin(), notes.end(),
        [](const Indexed& a, const Indexed& b) { return GraphID::scalarLess(a.relPath, b.relPath); });

    // Document nodes: the last note of an id wins, as the id is what edges point at. Two notes of one id are kept
    // from updates: one leaving would hand its node to the other.
    bool sharedIDs = false;
    QHash<QString, GraphNode> documents;
    documents.reserve(notes.size());
    // A note's id and path as words, made once: each of its edges holds their numbers.
    QList<GraphWord> noteIDs, notePaths;
    noteIDs.reserve(notes.size());
    notePaths.reserve(notes.size());
    const Words& w = Words::shared();
    for (const Indexed& n : notes) {
        if (stopped(noteIDs.size()))
            return {};
        const QString id = GraphID::noteID(n.relPath);
        const GraphWord word(id), path(n.relPath);
        auto at = documents.find(id);
        if (at != documents.end()) {
            sharedIDs = true;
            *at = GraphNode {word, n.doc->title, w.document, path};
        } else {
            documents.insert(id, GraphNode {word, n.doc->title, w.document, path});
        }
        noteIDs << word;
        notePaths << path;
    }
    // Over the notes as they are, not a sorted copy of every one (a vault's worth of notes at each rebuild): the
    // index sorts by path itself, and numbers a note by its place in `indexable`, which `noteOf` turns into its place
    // in `notes`.
    WikilinkTargetIndex links(indexable);
    QList<qsizetype> noteOf(indexable.size());
    for (qsizetype i = 0; i < notes.size(); ++i)
        noteOf[notes[i].doc - indexable.constData()] = i;

    // What an earlier build of the same notes read and kept, taken as read: a whole build of a large vault outlasts
    // a short launch.
    const bool keepsReading = m_keepsReading && !sharedIDs && quint64(notes.size()) < GraphReadKept::entityBit;
    const QByteArray signature = keepsReading ? readSignature(notes, stopped) : QByteArray();
    if (keepsReading && signature.isEmpty())
        return {};
    GraphReadKept::Kept read = keepsReading
        ? GraphReadKept::read(vaultRoot, signature, quint32(notes.size()), cancelled)
        : GraphReadKept::Kept {};
    if (cancelled && cancelled())
        return {};
    // A note taken as read left no link hashes for an update to go by: the next change builds the whole graph.
    auto kept = keep && !sharedIDs && read.notes == 0 ? std::make_unique<Kept>() : nullptr;
    QHash<QString, GraphNode> entities;
    // Every edge as met; repeats go after the sort below, the first met of each staying, without a table keyed by
    // a joined string per edge (on a large vault the two took more than the edges themselves).
    QList<GraphEdge> edges;
    const std::array<GraphWord, GraphReadKept::kindCount> kinds {w.project, w.person, w.tag, w.notebook};
    const std::array<GraphWord, GraphReadKept::relationCount> relations {
        w.references, w.inProject, w.mentions, w.taggedWith, w.filedIn};
    // The entities by the numbers the kept file gives them, in the order the notes first named them.
    std::vector<GraphWord> entityWords;
    QHash<quint32, quint32> entityNumbers; // by word
    for (const GraphReadKept::Entity& e : read.entities) {
        const GraphWord id(e.id);
        entities.insert(id, GraphNode {id, e.name, kinds[e.kind], notePaths[e.firstNote]});
        entityNumbers.insert(id.number(), quint32(entityWords.size()));
        entityWords.push_back(id);
    }
    edges.reserve(qsizetype(read.edges.size()));
    for (size_t i = 0; i < read.edges.size(); ++i) {
        if (stopped(qsizetype(i)))
            return {};
        const GraphReadKept::Edge& e = read.edges[i];
        const quint32 t = e.target & ~GraphReadKept::entityBit;
        edges.append(GraphEdge {noteIDs[e.source], (e.target & GraphReadKept::entityBit) ? entityWords[t] : noteIDs[t],
            relations[e.relation], w.extracted, w.certain, notePaths[e.source]});
    }
    read.entities = {};
    read.edges = {};
    QHash<std::pair<quint32, QString>, GraphWord> entityIDs;
    const Around around {links, [&](qsizetype at) { return noteIDs[noteOf[at]]; },
        [&](const QString& id) { return documents.contains(id); }, &entityIDs};
    QByteArray unpacked;
    QStringList targets;
    std::vector<WikilinkTargetIndex::KeyHashes> targetHashes;
    // The note a word names, for the kept file's targets.
    std::vector<qint32> noteOfWord;
    if (keepsReading && !read.whole) {
        quint32 most = 0;
        for (const GraphWord& id : std::as_const(noteIDs))
            most = std::max(most, id.number());
        noteOfWord.assign(size_t(most) + 1, -1);
        for (qsizetype i = 0; i < noteIDs.size(); ++i)
            noteOfWord[noteIDs[i].number()] = qint32(i);
    }
    const auto code = [](const auto& words, const GraphWord& word) {
        return quint8(std::find(words.begin(), words.end(), word) - words.begin());
    };
    // Reads the notes from `from` on, telling `writer` what each gave; false when cut short.
    const auto readNotes = [&](qsizetype from, GraphReadKept::Writer* writer) {
        for (qsizetype i = from; i < notes.size(); ++i) {
            if (stopped(i))
                return false;
            const VaultDoc& doc = *notes[i].doc;
            const GraphWord& p = notePaths[i];
            const qsizetype edgesBefore = edges.size();
            derive(
                doc, noteIDs[i], p, around, unpacked, edges,
                [&](const GraphWord& id, const GraphWord& kind, const QString& name) {
                    auto it = entities.find(id);
                    if (it == entities.end()) {
                        it = entities.insert(id, GraphNode {id, name, kind, p});
                        if (writer) {
                            entityNumbers.insert(id.number(), quint32(entityWords.size()));
                            entityWords.push_back(id);
                            writer->entity({code(kinds, kind), quint32(i), id.text(), name});
                        }
                    }
                    if (!kept)
                        return;
                    Mentions& m = kept->entities[id];
                    m.kind = kind;
                    if (m.notes.isEmpty() || m.notes.last().note != p)
                        m.notes.append(Mention {p, GraphWord(name)});
                },
                targets, kept ? &targetHashes : nullptr);
            if (kept) {
                const auto hashes = namingHashes(doc, targetHashes);
                for (size_t k = 0; k < hashes.size(); ++k)
                    for (const quint32 h : hashes[k])
                        kept->namings[k].push_back(Naming {h, p});
            }
            ++m_lastNotesRead;
            if (!writer)
                continue;
            for (qsizetype k = edgesBefore; k < edges.size(); ++k) {
                const GraphEdge& e = edges[k];
                const quint32 n = e.target.number();
                const auto entity = entityNumbers.constFind(n);
                const qint32 note = n < noteOfWord.size() ? noteOfWord[n] : -1;
                if (note < 0 && entity == entityNumbers.constEnd()) {
                    writer->abandon();
                    break;
                }
                writer->edge({quint32(i), code(relations, e.relation),
                    note >= 0 ? quint32(note) : (GraphReadKept::entityBit | entity.value())});
            }
            // A write that failed keeps nothing more; the build goes on.
            if (!writer->notesRead(quint32(i + 1)))
                writer = nullptr;
        }
        return true;
    };
    bool readAll = read.whole;
    bool readHere = read.whole;
    if (keepsReading && !read.whole) {
        GraphReadKept::write(vaultRoot, signature, quint32(notes.size()), read, [&](GraphReadKept::Writer& writer) {
            readHere = true;
            return readAll = readNotes(read.notes, &writer);
        });
    }
    // Nothing to keep it in (no folder for it, a part that cannot be opened): read without keeping.
    if (!readHere)
        readAll = readNotes(read.notes, nullptr);
    if (!readAll || (cancelled && cancelled()))
        return {};
    VaultGraph graph;
    graph.nodes.reserve(documents.size() + entities.size());
    for (const GraphNode& n : std::as_const(documents))
        graph.nodes << n;
    for (const GraphNode& n : std::as_const(entities))
        graph.nodes << n;
    documents = {};
    entities = {};
    graph.edges = std::move(edges);
    sortByRanks(graph);
    graph.edges.erase(std::unique(graph.edges.begin(), graph.edges.end(), sameEdge), graph.edges.end());
    graph.edges.squeeze();
    if (kept) {
        for (Namings& n : kept->namings) {
            sortByHash(n);
            n.shrink_to_fit();
        }
        kept->root = vaultRoot;
        kept->links = std::move(links);
        kept->graph = graph;
        m_kept = std::move(kept);
    }
    return graph;
}

std::optional<VaultGraph> GraphUpdater::changed(const VaultDocs& indexable, const QString& vaultRoot)
{
    Kept& k = *m_kept;
    const VaultDocs& before = k.links.docs();
    if (before.constData() == indexable.constData() && before.size() == indexable.size()) {
        m_lastWasWhole = false;
        m_lastNotesRead = 0;
        return k.graph;
    }
    // The notes that differ, their record before and now (either may be none). Most lists keep the order: both are
    // walked while the paths line up, and looked up by path after that.
    struct Pair {
        const VaultDoc* old = nullptr;
        const VaultDoc* now = nullptr;
    };
    std::vector<Pair> pairs;
    // Where each earlier note whose record stands is now, for the link index; -1 for the others.
    QList<qsizetype> kept(before.size(), -1);
    const size_t most = size_t(std::max<qsizetype>(64, before.size() / wholeBuildDivisor));
    const auto pair = [&](qsizetype was, qsizetype is) {
        if (sameForGraph(before[was], indexable[is]))
            kept[was] = is;
        else
            pairs.push_back({&before[was], &indexable[is]});
        return pairs.size() <= most;
    };
    // From both ends while the paths line up: a note added or removed leaves the rest in line on either side.
    qsizetype same = 0;
    const qsizetype common = std::min(before.size(), indexable.size());
    for (; same < common && before[same].path == indexable[same].path; ++same)
        if (!pair(same, same))
            return std::nullopt;
    qsizetype wasEnd = before.size(), isEnd = indexable.size();
    for (; wasEnd > same && isEnd > same && before[wasEnd - 1].path == indexable[isEnd - 1].path; --wasEnd, --isEnd)
        if (!pair(wasEnd - 1, isEnd - 1))
            return std::nullopt;
    if (same < wasEnd || same < isEnd) {
        QHash<QString, qsizetype> old;
        old.reserve(wasEnd - same);
        for (qsizetype i = same; i < wasEnd; ++i)
            old.insert(before[i].path, i);
        for (qsizetype i = same; i < isEnd; ++i) {
            const auto it = old.find(indexable[i].path);
            if (it == old.end()) {
                pairs.push_back({nullptr, &indexable[i]});
                if (pairs.size() > most)
                    return std::nullopt;
                continue;
            }
            if (!pair(*it, i))
                return std::nullopt;
            old.erase(it);
        }
        for (const qsizetype gone : std::as_const(old))
            pairs.push_back({&before[gone], nullptr});
        if (pairs.size() > most)
            return std::nullopt;
    }

    // Every note in its place, each either as it was or changed in what links do not read: the index stands.
    const bool inPlace = same == before.size() && same == indexable.size();
    if (pairs.empty()) {
        // The same notes read again: the graph stands, over the list as it is now.
        k.links = inPlace ? k.links.over(indexable) : WikilinkTargetIndex(indexable, &k.links);
        m_lastWasWhole = false;
        m_lastNotesRead = 0;
        return k.graph;
    }
    const Words& w = Words::shared();
    const auto documentAt = [&k](const QString& id) {
        const auto at = std::lower_bound(k.graph.nodes.cbegin(), k.graph.nodes.cend(), id,
            [](const GraphNode& n, const QString& i) { return GraphID::scalarLess(n.id, i); });
        return at != k.graph.nodes.cend() && at->id == id && at->fileType == Words::shared().document
            ? at
            : k.graph.nodes.cend();
    };
    // The ids of the notes changed, as they were and as they are.
    QSet<QString> oldIDs, newIDs;
    struct Redo {
        const VaultDoc* doc;
        GraphWord path;
        GraphWord id;
    };
    std::vector<Redo> redo;
    QSet<QString> redoPaths;
    bool shapeMoved = false;
    for (const Pair& pair : pairs) {
        if (pair.old)
            oldIDs.insert(GraphID::noteID(GraphBuilder::relativePath(pair.old->path, vaultRoot)));
        if (pair.now) {
            const QString rel = GraphBuilder::relativePath(pair.now->path, vaultRoot);
            const QString id = GraphID::noteID(rel);
            if (newIDs.contains(id))
                return std::nullopt; // two notes of one id
            newIDs.insert(id);
            redo.push_back({pair.now, GraphWord(rel), GraphWord(id)});
            redoPaths.insert(rel);
        }
        shapeMoved = shapeMoved || !pair.old || !pair.now || !WikilinkTargetIndex::sameKeys(*pair.old, *pair.now);
    }
    for (const QString& id : std::as_const(newIDs)) {
        // Another note holding the id already, or an entity of it that would have to step aside.
        if (!oldIDs.contains(id) && (documentAt(id) != k.graph.nodes.cend() || k.entities.contains(id)))
            return std::nullopt;
    }
    for (const QString& id : std::as_const(oldIDs)) {
        if (newIDs.contains(id))
            continue;
        // An entity that stepped aside for the note would take its own id back.
        for (const QString& kind : entityKinds())
            if (id.startsWith(kind + u'_') && k.entities.contains(kind + QLatin1String("__") + id.mid(kind.size() + 1)))
                return std::nullopt;
    }

    // The index shared when no note moved in it, else brought up to date from the kept one, else built again.
    std::optional<WikilinkTargetIndex> brought;
    if (!shapeMoved && inPlace)
        brought = k.links.over(indexable);
    else if (!shapeMoved && k.links.builtOver(indexable))
        brought = WikilinkTargetIndex(indexable, &k.links);
    else
        brought = WikilinkTargetIndex::updated(indexable, k.links, kept);
    WikilinkTargetIndex links = brought ? *std::move(brought) : WikilinkTargetIndex(indexable);
    // The notes whose links or project may name another note now: those naming a key of a note that came, went
    // or changed its title, path or aliases.
    QSet<QString> affected;
    if (shapeMoved) {
        const auto collect = [&](const Namings& table, const QList<quint32>& hashes) {
            for (const quint32 h : hashes) {
                auto [from, to] = std::equal_range(table.cbegin(), table.cend(), Naming {h, {}}, hashLess);
                for (; from != to; ++from)
                    affected.insert(from->note);
            }
        };
        for (const Pair& pair : pairs) {
            if (pair.old && pair.now && WikilinkTargetIndex::sameKeys(*pair.old, *pair.now))
                continue;
            // The keys of each folding the note holds now or held, those it holds still dropped when it keeps its
            // place: for them it stays the candidate it was, ranked where it was.
            std::array<QList<quint32>, 4> was, is;
            for (const auto& [v, into] : {std::pair {pair.old, &was}, std::pair {pair.now, &is}}) {
                if (!v)
                    continue;
                WikilinkTargetIndex::Hashes h = WikilinkTargetIndex::noteHashes(*v);
                (*into)[0] = std::move(h.titles);
                (*into)[1] = std::move(h.folded);
                (*into)[2] = std::move(h.normalized);
                if (WikilinkTargetIndex::isUnderProjects(v->folder))
                    (*into)[3] = {WikilinkTargetIndex::projectHash(v->title)};
            }
            const bool kept = pair.old && pair.now && pair.old->path == pair.now->path;
            for (size_t t = 0; t < was.size(); ++t) {
                for (const quint32 h : std::as_const(was[t]))
                    if (!kept || !is[t].contains(h))
                        collect(k.namings[t], {h});
                for (const quint32 h : std::as_const(is[t]))
                    if (!kept || !was[t].contains(h))
                        collect(k.namings[t], {h});
            }
        }
        for (const QString& path : std::as_const(redoPaths))
            affected.remove(path);
        for (const Pair& pair : pairs)
            if (pair.old)
                affected.remove(GraphBuilder::relativePath(pair.old->path, vaultRoot));
    }
    if (!affected.isEmpty()) {
        // Their records now, found by file name first: working out every note's path would be a pass over the vault
        // of its own.
        QSet<QString> names;
        for (const QString& path : std::as_const(affected))
            names.insert(path.mid(path.lastIndexOf(u'/') + 1));
        for (const VaultDoc& doc : indexable) {
            if (!names.contains(doc.path.mid(doc.path.lastIndexOf(u'/') + 1)))
                continue;
            const QString rel = GraphBuilder::relativePath(doc.path, vaultRoot);
            if (affected.contains(rel)) {
                redo.push_back({&doc, GraphWord(rel), GraphWord(GraphID::noteID(rel))});
                // Its node stays; its edges are made again.
                oldIDs.insert(redo.back().id);
                newIDs.insert(redo.back().id);
            }
        }
    }

    // What the notes derived again named before: their edges leave, and with them their mentions of entities.
    QSet<QString> touched;
    const auto edgesOf = [&k](const QString& id) {
        const auto from = std::lower_bound(k.graph.edges.cbegin(), k.graph.edges.cend(), id,
            [](const GraphEdge& e, const QString& i) { return GraphID::scalarLess(e.source, i); });
        auto to = from;
        while (to != k.graph.edges.cend() && to->source == id)
            ++to;
        return std::pair {from, to};
    };
    for (const QString& id : std::as_const(oldIDs)) {
        const auto [from, to] = edgesOf(id);
        for (auto e = from; e != to; ++e) {
            const auto m = k.entities.find(e->target);
            if (m == k.entities.end())
                continue;
            m->notes.removeIf([&](const Mention& mention) { return mention.note == e->sourceFile; });
            touched.insert(e->target);
        }
    }
    // Their link keys, replaced for the notes that changed.
    QByteArray unpacked;
    QStringList targets;
    const auto replaceNamings = [&](const VaultDoc* old, const VaultDoc* now) {
        std::array<QList<quint32>, 4> before, after;
        GraphWord oldPath, newPath;
        if (old) {
            targets = WikilinkTarget::targetsOfUtf8(old->body.view(unpacked));
            before = namingHashes(*old, targets);
            oldPath = GraphWord(GraphBuilder::relativePath(old->path, vaultRoot));
        }
        if (now) {
            targets = WikilinkTarget::targetsOfUtf8(now->body.view(unpacked));
            after = namingHashes(*now, targets);
            newPath = GraphWord(GraphBuilder::relativePath(now->path, vaultRoot));
        }
        if (oldPath == newPath && before == after)
            return;
        for (size_t t = 0; t < k.namings.size(); ++t) {
            Namings& table = k.namings[t];
            for (const quint32 h : std::as_const(before[t])) {
                auto [from, to] = std::equal_range(table.begin(), table.end(), Naming {h, {}}, hashLess);
                const auto at = std::find_if(from, to, [&](const Naming& n) { return n.note == oldPath; });
                if (at != to)
                    table.erase(at);
            }
            for (const quint32 h : std::as_const(after[t])) {
                // Kept to size after a whole build: the first link a change adds would double a table of every
                // link of the vault, room kept for as long as the graph is.
                if (table.size() == table.capacity())
                    table.reserve(table.size() + table.size() / 8 + 16);
                table.insert(
                    std::upper_bound(table.begin(), table.end(), Naming {h, {}}, hashLess), Naming {h, newPath});
            }
        }
    };
    for (const Pair& pair : pairs)
        replaceNamings(pair.old, pair.now);

    // The notes' edges and mentions made again over the notes as they are now.
    const auto isDocument = [&](const QString& id) {
        if (newIDs.contains(id))
            return true;
        return !oldIDs.contains(id) && documentAt(id) != k.graph.nodes.cend();
    };
    const Around around {links,
        [&](qsizetype at) {
            return GraphWord(GraphID::noteID(GraphBuilder::relativePath(links.docs().at(at).path, vaultRoot)));
        },
        isDocument};
    QList<GraphEdge> fresh;
    QHash<QString, GraphNode> upserts;
    m_lastNotesRead = 0;
    for (const Redo& r : redo) {
        const qsizetype first = fresh.size();
        derive(
            *r.doc, r.id, r.path, around, unpacked, fresh,
            [&](const GraphWord& id, const GraphWord& kind, const QString& name) {
                Mentions& m = k.entities[id];
                m.kind = kind;
                const auto at = std::lower_bound(m.notes.begin(), m.notes.end(), r.path,
                    [](const Mention& mention, const GraphWord& p) { return pathLess(mention.note, p); });
                if (at == m.notes.end() || at->note != r.path)
                    m.notes.insert(at, Mention {r.path, GraphWord(name)});
                touched.insert(id);
            },
            targets);
        // One note's edges are one source's: sorted and repeats dropped among themselves, as the whole build would.
        std::stable_sort(fresh.begin() + first, fresh.end(), edgeLess);
        fresh.erase(std::unique(fresh.begin() + first, fresh.end(), sameEdge), fresh.end());
        upserts.insert(r.id, GraphNode {r.id, r.doc->title, w.document, r.path});
        ++m_lastNotesRead;
    }
    std::stable_sort(fresh.begin(), fresh.end(), edgeLess);

    QSet<QString> gone;
    for (const QString& id : std::as_const(oldIDs))
        if (!upserts.contains(id))
            gone.insert(id);
    for (const QString& id : std::as_const(touched)) {
        const auto m = k.entities.find(id);
        if (m->notes.isEmpty()) {
            gone.insert(id);
            k.entities.erase(m);
            continue;
        }
        const Mention& first = m->notes.first();
        upserts.insert(id, GraphNode {GraphWord(id), first.label.text(), m->kind, first.note});
    }

    // The graph made by splicing: each id's node and each source's run of edges is found by a binary search and
    // replaced, the rest copied by ranges; a list nothing in changed is shared as it is.
    VaultGraph graph;
    graph.nodes = spliced(k.graph.nodes, upserts, gone);
    graph.edges = splicedEdges(k.graph.edges, fresh, oldIDs);
    k.links = std::move(links);
    k.graph = graph;
    m_lastWasWhole = false;
    return graph;
}

} // namespace tollvane
