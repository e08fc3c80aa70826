#include "graph/GraphBuilder.h"

#include "graph/GraphID.h"
#include "graph/WikilinkTarget.h"
#include "packages/TollvaneVaultCrypto/SealedSidecar.h"

#include <QDir>
#include <QHash>
#include <algorithm>

namespace tollvane {

namespace {

QStringList components(const QString& path)
{
    return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

struct Indexed {
    const VaultDoc* doc; // into the build's list of indexable notes
    QString relPath;
};

} // namespace

QString GraphBuilder::relativePath(const QString& filePath, const QString& vaultRoot)
{
    const QStringList root = components(vaultRoot);
    const QStringList file = components(filePath);
    if (root.size() < file.size() && std::equal(root.cbegin(), root.cend(), file.cbegin()))
        return file.mid(root.size()).join(QLatin1Char('/'));
    return file.isEmpty() ? QString() : file.last();
}

VaultGraph GraphBuilder::build(const VaultDocs& docs, const QString& vaultRoot, const std::function<bool()>& cancelled)
{
    // Asked once every few thousand notes: a million notes take seconds at each pass over them.
    const auto stopped = [&cancelled](qsizetype i) { return cancelled && i % 4096 == 0 && cancelled(); };
    // A vault's worth of nodes and edges: tables made to size rather than grown, which held twice their contents
    // for a moment at every doubling.
    const VaultDocs indexable = vaultcrypto::VaultLockedNotes::indexable(docs);
    QList<Indexed> notes;
    notes.reserve(indexable.size());
    for (const VaultDoc& doc : indexable)
        notes.append(Indexed {&doc, relativePath(doc.path, vaultRoot)});
    std::stable_sort(notes.begin(), notes.end(),
        [](const Indexed& a, const Indexed& b) { return GraphID::scalarLess(a.relPath, b.relPath); });

    // Document nodes: the last note of an id wins, as the id is what edges point at.
    QHash<QString, GraphNode> documents;
    documents.reserve(notes.size());
    // A note's id and path as words, made once: each of its edges holds their numbers.
    QList<GraphWord> noteIDs, notePaths;
    noteIDs.reserve(notes.size());
    notePaths.reserve(notes.size());
    const GraphWord document(QStringLiteral("document"));
    for (const Indexed& n : notes) {
        if (stopped(noteIDs.size()))
            return {};
        const QString id = GraphID::noteID(n.relPath);
        const GraphWord word(id), path(n.relPath);
        documents.insert(id, GraphNode {word, n.doc->title, document, path});
        noteIDs << word;
        notePaths << path;
    }
    // Over the notes as they are, not a sorted copy of every one (a vault's worth of notes at each rebuild): the
    // index sorts by path itself, and numbers a note by its place in `indexable`, which `noteOf` turns into its place
    // in `notes`.
    const WikilinkTargetIndex links(indexable);
    QList<qsizetype> noteOf(indexable.size());
    for (qsizetype i = 0; i < notes.size(); ++i)
        noteOf[notes[i].doc - indexable.constData()] = i;

    QHash<QString, GraphNode> entities;
    // Every edge as met; repeats go after the sort below, the first met of each staying, without a table keyed by
    // a joined string per edge (on a large vault the two took more than the edges themselves).
    QList<GraphEdge> edges;
    const auto entity = [&](const QString& kind, const QString& name, const GraphWord& relPath) {
        QString id = GraphID::entityID(kind, name);
        if (id.isEmpty())
            return GraphWord();
        // A note at "person/alice.md" and the person "alice" would share an id: the entity steps aside.
        if (documents.contains(id))
            id = GraphID::separatedEntityID(kind, name);
        auto it = entities.find(id);
        if (it == entities.end())
            it = entities.insert(id, GraphNode {GraphWord(id), name, GraphWord(kind), relPath});
        return it->id;
    };
    const GraphWord extracted(QStringLiteral("EXTRACTED")), references(QStringLiteral("references")),
        inProject(QStringLiteral("in_project")), mentions(QStringLiteral("mentions")),
        taggedWith(QStringLiteral("tagged_with")), filedIn(QStringLiteral("filed_in"));
    const GraphScore certain(1.0);
    const auto edge = [&](const GraphWord& s, const GraphWord& relation, const GraphWord& t, const GraphWord& relPath) {
        if (t.isEmpty() || s == t)
            return;
        edges.append(GraphEdge {s, t, relation, extracted, certain, relPath});
    };

    QByteArray unpacked;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (stopped(i))
            return {};
        const VaultDoc& doc = *notes[i].doc;
        const GraphWord& s = noteIDs[i];
        const GraphWord& p = notePaths[i];
        for (const QString& target : WikilinkTarget::targetsOfUtf8(doc.body.view(unpacked))) {
            if (const auto at = links.resolve(target))
                edge(s, references, noteIDs[noteOf[*at]], p);
        }
        if (!doc.project.isEmpty()) {
            const auto note = links.resolveProject(doc.project);
            edge(s, inProject, note ? noteIDs[noteOf[*note]] : entity(QStringLiteral("project"), doc.project, p), p);
        }
        for (const QString& person : doc.people)
            edge(s, mentions, entity(QStringLiteral("person"), person, p), p);
        for (const QString& tag : doc.tags)
            edge(s, taggedWith, entity(QStringLiteral("tag"), tag, p), p);
        if (!doc.folder.isEmpty())
            edge(s, filedIn, entity(QStringLiteral("notebook"), doc.folder, p), p);
    }

    if (cancelled && cancelled())
        return {};
    VaultGraph graph;
    graph.nodes.reserve(documents.size() + entities.size());
    for (const GraphNode& n : std::as_const(documents))
        graph.nodes << n;
    for (const GraphNode& n : std::as_const(entities))
        graph.nodes << n;
    std::sort(graph.nodes.begin(), graph.nodes.end(),
        [](const GraphNode& a, const GraphNode& b) { return GraphID::scalarLess(a.id, b.id); });
    graph.edges = std::move(edges);
    std::stable_sort(graph.edges.begin(), graph.edges.end(), [](const GraphEdge& a, const GraphEdge& b) {
        if (a.source != b.source)
            return GraphID::scalarLess(a.source, b.source);
        if (a.relation != b.relation)
            return GraphID::scalarLess(a.relation, b.relation);
        return GraphID::scalarLess(a.target, b.target);
    });
    const auto repeats
        = std::unique(graph.edges.begin(), graph.edges.end(), [](const GraphEdge& a, const GraphEdge& b) {
              return a.source == b.source && a.relation == b.relation && a.target == b.target;
          });
    graph.edges.erase(repeats, graph.edges.end());
    graph.edges.squeeze();
    return graph;
}

} // namespace tollvane
