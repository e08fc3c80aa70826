#include "window/notetools/BacklinkRows.h"
#include "graph/WikilinkTarget.h"
#include "vault/folders/NotebookPath.h"

#include <QCollator>
#include <algorithm>

namespace tollvane {

NoteLinkGraph NoteLinkGraph::fromLibrary(const VaultDocs& library)
{
    // The vault's one link rule (titles, paths, aliases, file names), as the editor opens links and the graph
    // draws them: a note linked only through its alias had no row here.
    const WikilinkTargetIndex index(library);
    NoteLinkGraph g;
    for (const VaultDoc& d : library) {
        const QString& body = d.bodyText;
        qsizetype at = 0;
        while ((at = body.indexOf(QLatin1String("[["), at)) >= 0) {
            const qsizetype end = body.indexOf(QLatin1String("]]"), at + 2);
            if (end < 0)
                break;
            const QString inner = body.mid(at + 2, end - at - 2);
            at = end + 2;
            if (inner.contains(QLatin1Char('\n')))
                continue;
            if (const auto target = index.resolve(WikilinkTarget::target(inner));
                target && library[*target].path != d.path)
                g.linksFrom[d.path].insert(library[*target].path);
        }
    }
    return g;
}

std::optional<QString> BacklinkListModel::selection(const QString& rowID, const VaultDocs& docs)
{
    for (const VaultDoc& d : docs)
        if (d.path == rowID)
            return d.path;
    return std::nullopt;
}

BacklinkRowsIndex BacklinkRowsIndex::build(
    const std::optional<NoteLinkGraph>& graph, const VaultDocs& library, const QString& vaultRoot)
{
    Q_UNUSED(library)
    Q_UNUSED(vaultRoot)
    BacklinkRowsIndex index;
    if (!graph)
        return index;
    for (auto it = graph->linksFrom.cbegin(); it != graph->linksFrom.cend(); ++it)
        for (const QString& target : it.value())
            index.m_linkersOf[target].insert(it.key());
    return index;
}

QList<BacklinkListModel::Row> BacklinkRowsIndex::rows(
    const VaultDoc& doc, const VaultDocs& library, const QString& vaultRoot) const
{
    Q_UNUSED(vaultRoot)
    const QSet<QString> linkers = m_linkersOf.value(doc.path);
    QList<const VaultDoc*> found;
    for (const VaultDoc& d : library)
        if (d.path != doc.path && linkers.contains(d.path))
            found.append(&d);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(found.begin(), found.end(), [&](const VaultDoc* a, const VaultDoc* b) {
        const bool da = a->created && !a->created->isEmpty();
        const bool db = b->created && !b->created->isEmpty();
        if (da != db)
            return da;
        if (da && *a->created != *b->created)
            return *a->created > *b->created;
        return collator.compare(a->title, b->title) < 0;
    });
    QList<BacklinkListModel::Row> out;
    for (const VaultDoc* d : found)
        out.append({d->path, d->title, NotebookPath::displayName(d->folder)});
    return out;
}

BacklinkRowsCache::BacklinkRowsCache() : m_index(BacklinkRowsIndex::build(std::nullopt, {}, QStringLiteral("/"))) {}

QList<BacklinkListModel::Row> BacklinkRowsCache::rows(const VaultDoc& doc, const VaultDocs& library,
    qint64 libraryGeneration, const std::optional<NoteLinkGraph>& graph, qint64 graphGeneration,
    const std::optional<QString>& vaultRoot)
{
    if (!vaultRoot)
        return {};
    const IndexKey indexKey{libraryGeneration, graphGeneration, *vaultRoot};
    const LastKey key{doc.path, indexKey};
    if (m_lastKey == key)
        return m_lastRows;
    ++m_resolveCount;
    if (m_indexKey != indexKey) {
        m_index = BacklinkRowsIndex::build(graph, library, *vaultRoot);
        m_indexKey = indexKey;
        ++m_indexBuildCount;
    }
    m_lastRows = m_index.rows(doc, library, *vaultRoot);
    m_lastKey = key;
    return m_lastRows;
}

const std::optional<NoteLinkGraph>& NoteLinkGraphSource::graph(const VaultDocs& library, qint64 libraryGeneration)
{
    if (m_builtFor != libraryGeneration) {
        m_graph = NoteLinkGraph::fromLibrary(library);
        m_builtFor = libraryGeneration;
        ++m_generation;
    }
    return m_graph;
}

} // namespace tollvane
