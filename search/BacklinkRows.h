#pragma once
#include "graph/VaultGraph.h"
#include "vault/VaultDoc.h"

#include <QHash>
#include <QList>
#include <optional>

namespace tollvane {

struct BacklinkListModel {
    struct Row {
        QString id; // the linking note's path
        QString title;
        QString notebook; // display name of its folder
        bool operator==(const Row&) const = default;
    };
    // The path of the note a row opens; none when it is gone.
    static std::optional<QString> selection(const QString& rowID, const VaultDocs& docs);
    // The rows of these linking notes: dated notes first, newest first; undated after, by title.
    static QList<Row> rows(QList<VaultDoc> sources);
};

// The popover's list: the notes the graph's "references" and "in_project" edges bring to a note. Built once per
// (library, graph, root); a value, any thread.
class BacklinkRowsIndex {
public:
    static BacklinkRowsIndex build(
        const std::optional<VaultGraph>& graph, const VaultDocs& library, const QString& vaultRoot);
    // Dated notes first, newest first; undated after, by title. Meant for the library the index was built from; a
    // position another library does not hold is skipped rather than read.
    QList<BacklinkListModel::Row> rows(const VaultDoc& doc, const VaultDocs& library, const QString& vaultRoot) const;

private:
    QHash<QString, qsizetype> m_docIndexByRelPath;
    QHash<QString, GraphNode> m_nodeByID;
    QHash<QString, QString> m_documentNodeIDBySourceFile;
    QHash<QString, QStringList> m_sourceIDsByTarget;
};

// One window's memo of the rows: the same note with the same library, graph and root answers at once. Main
// thread only.
class BacklinkRowsCache {
public:
    // No root: no rows.
    QList<BacklinkListModel::Row> rows(const VaultDoc& doc, const VaultDocs& library, qint64 libraryGeneration,
        const std::optional<VaultGraph>& graph, qint64 graphGeneration, const std::optional<QString>& vaultRoot);
    int indexBuildCount() const { return m_indexBuildCount; }
    int resolveCount() const { return m_resolveCount; }

private:
    struct IndexKey {
        qint64 libraryGeneration = 0;
        qint64 graphGeneration = 0;
        QString vaultRootPath;
        bool operator==(const IndexKey&) const = default;
    };
    struct ResultKey {
        QString docID;
        IndexKey index;
        bool operator==(const ResultKey&) const = default;
    };
    BacklinkRowsIndex m_index = BacklinkRowsIndex::build(std::nullopt, {}, QStringLiteral("/"));
    std::optional<IndexKey> m_indexKey;
    std::optional<ResultKey> m_lastKey;
    QList<BacklinkListModel::Row> m_lastRows;
    int m_indexBuildCount = 0;
    int m_resolveCount = 0;
};

} // namespace tollvane
