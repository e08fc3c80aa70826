#include "search/BacklinkRows.h"

#include "graph/GraphBuilder.h"
#include "graph/GraphID.h"
#include "search/NotesSearchIndex.h"
#include "vault/folders/FolderDisplayName.h"

#include <QSet>
#include <algorithm>

namespace tollvane {

std::optional<QString> BacklinkListModel::selection(const QString& rowID, const VaultDocs& docs)
{
    for (const VaultDoc& doc : docs) {
        if (doc.path == rowID)
            return doc.path;
    }
    return std::nullopt;
}

BacklinkRowsIndex BacklinkRowsIndex::build(
    const std::optional<VaultGraph>& graph, const VaultDocs& library, const QString& vaultRoot)
{
    BacklinkRowsIndex index;
    for (qsizetype i = 0; i < library.size(); ++i) {
        const QString rel = GraphBuilder::relativePath(library[i].path, vaultRoot);
        if (!index.m_docIndexByRelPath.contains(rel))
            index.m_docIndexByRelPath.insert(rel, i);
    }
    if (!graph)
        return index;
    for (const GraphNode& node : graph->nodes) {
        if (!index.m_nodeByID.contains(node.id))
            index.m_nodeByID.insert(node.id, node);
        if (node.fileType == QLatin1String("document") && !index.m_documentNodeIDBySourceFile.contains(node.sourceFile))
            index.m_documentNodeIDBySourceFile.insert(node.sourceFile, node.id);
    }
    for (const GraphEdge& edge : graph->edges) {
        if (edge.relation != QLatin1String("references") && edge.relation != QLatin1String("in_project"))
            continue;
        QStringList& sources = index.m_sourceIDsByTarget[edge.target];
        if (!sources.contains(edge.source))
            sources << edge.source;
    }
    return index;
}

QList<BacklinkListModel::Row> BacklinkRowsIndex::rows(
    const VaultDoc& doc, const VaultDocs& library, const QString& vaultRoot) const
{
    const auto nodeID = m_documentNodeIDBySourceFile.constFind(GraphBuilder::relativePath(doc.path, vaultRoot));
    if (nodeID == m_documentNodeIDBySourceFile.constEnd())
        return {};
    const bool selfIsDictation = NotesSearchIndex::isDictationNote(doc);
    QList<VaultDoc> taken;
    QSet<QString> takenPaths;
    for (const QString& sourceID : m_sourceIDsByTarget.value(*nodeID)) {
        const auto node = m_nodeByID.constFind(sourceID);
        if (node == m_nodeByID.constEnd() || node->fileType != QLatin1String("document"))
            continue;
        const auto position = m_docIndexByRelPath.constFind(node->sourceFile);
        // Another library than the one indexed may be shorter: such a position names no note of it.
        if (position == m_docIndexByRelPath.constEnd() || *position < 0 || *position >= library.size())
            continue;
        const VaultDoc& source = library[*position];
        if (source.path == doc.path || takenPaths.contains(source.path))
            continue;
        if (!selfIsDictation && NotesSearchIndex::isDictationNote(source))
            continue;
        takenPaths.insert(source.path);
        taken << source;
    }
    return BacklinkListModel::rows(std::move(taken));
}

QList<BacklinkListModel::Row> BacklinkListModel::rows(QList<VaultDoc> sources)
{
    std::stable_sort(sources.begin(), sources.end(), [](const VaultDoc& a, const VaultDoc& b) {
        if (a.created.has_value() != b.created.has_value())
            return a.created.has_value();
        if (a.created && *a.created != *b.created)
            return *a.created > *b.created;
        return GraphID::scalarLess(a.title, b.title);
    });
    QList<Row> out;
    for (const VaultDoc& d : sources)
        out << Row {d.path, d.title, FolderDisplayName::title(d.folder)};
    return out;
}

QList<BacklinkListModel::Row> BacklinkRowsCache::rows(const VaultDoc& doc, const VaultDocs& library,
    qint64 libraryGeneration, const std::optional<VaultGraph>& graph, qint64 graphGeneration,
    const std::optional<QString>& vaultRoot)
{
    if (!vaultRoot)
        return {};
    const IndexKey indexKey {libraryGeneration, graphGeneration, *vaultRoot};
    const ResultKey key {doc.path, indexKey};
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

} // namespace tollvane
