#pragma once
#include "vault/VaultDoc.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

// The links between notes, by note path: which notes each note links to with a [[Title]] (or [[Title|shown]])
// link. Built from the library's bodies: the same edges the knowledge graph draws between notes.
struct NoteLinkGraph {
    QHash<QString, QSet<QString>> linksFrom; // source path -> target paths
    static NoteLinkGraph fromLibrary(const VaultDocs& library);
};

struct BacklinkListModel {
    struct Row {
        QString id; // the linking note's path
        QString title;
        QString notebook; // display name of its folder
        bool operator==(const Row&) const = default;
    };
    static std::optional<QString> selection(const QString& rowID, const VaultDocs& docs);
};

// Who links to whom, indexed once per library and graph.
class BacklinkRowsIndex {
public:
    static BacklinkRowsIndex build(const std::optional<NoteLinkGraph>& graph, const VaultDocs& library,
        const QString& vaultRoot);
    // The distinct notes that link to `doc` (itself excluded), newest creation stamp first, undated after dated,
    // equal stamps by title.
    QList<BacklinkListModel::Row> rows(const VaultDoc& doc, const VaultDocs& library, const QString& vaultRoot) const;

private:
    QHash<QString, QSet<QString>> m_linkersOf; // target path -> linking paths
};

// The memo the page asks on every render: the same note, library, graph and root answer at once; the index is
// rebuilt only when the library, the graph or the root changes.
class BacklinkRowsCache {
public:
    struct IndexKey {
        qint64 libraryGeneration = 0;
        qint64 graphGeneration = 0;
        QString vaultRootPath;
        bool operator==(const IndexKey&) const = default;
    };
    struct LastKey {
        QString docID;
        IndexKey index;
        bool operator==(const LastKey&) const = default;
    };
    BacklinkRowsCache();
    // No root: no rows, and the memo is left alone.
    QList<BacklinkListModel::Row> rows(const VaultDoc& doc, const VaultDocs& library, qint64 libraryGeneration,
        const std::optional<NoteLinkGraph>& graph, qint64 graphGeneration, const std::optional<QString>& vaultRoot);
    int indexBuildCount() const { return m_indexBuildCount; }
    int resolveCount() const { return m_resolveCount; }

private:
    BacklinkRowsIndex m_index;
    std::optional<IndexKey> m_indexKey;
    std::optional<LastKey> m_lastKey;
    QList<BacklinkListModel::Row> m_lastRows;
    int m_indexBuildCount = 0;
    int m_resolveCount = 0;
};

// The graph the page reads, rebuilt from the library once per generation (no graph index runs here yet).
class NoteLinkGraphSource {
public:
    const std::optional<NoteLinkGraph>& graph(const VaultDocs& library, qint64 libraryGeneration);
    qint64 graphGeneration() const { return m_generation; }

private:
    std::optional<qint64> m_builtFor;
    std::optional<NoteLinkGraph> m_graph;
    qint64 m_generation = 0;
};

} // namespace tollvane
