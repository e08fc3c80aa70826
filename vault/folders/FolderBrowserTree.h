#pragma once
#include "vault/folders/NotebookPath.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tollvane {

// The indented folder list of the new-note folder picker, with the automatic choice on top. Pure.
struct FolderBrowserTree {
    struct Node {
        std::optional<QString> destination; // the folder; none for the automatic row
        QString identity; // empty for the automatic row
        int depth = 0;
        bool hasChildren = false;
        QString displayName;
        bool operator==(const Node&) const = default;
    };

    // One row of the sidebar's depth-first nesting of folder identities.
    struct NestedRow {
        QString identity;
        int depth = 0;
        bool operator==(const NestedRow&) const = default;
    };
    using Nest = std::function<QList<NestedRow>(const QStringList& identities)>;

    // `nest` is the sidebar's nesting (children under a listed parent, sorted case-insensitively).
    static QList<Node> build(const QStringList& identities, const QStringList& customNotebooks, const Nest& nest);
    static QList<Node> visibleNodes(const QList<Node>& nodes, const QSet<QString>& expanded);
};

// A folder typed into the picker: the identity to create, or why the path rules refuse it.
struct FolderBrowserCreate {
    enum class Case { create, rejected };
    Case kind = Case::rejected;
    QString identity;
    NotebookPathRejection rejection = NotebookPathRejection::invalidName;
    bool operator==(const FolderBrowserCreate&) const = default;

    static FolderBrowserCreate plan(const std::optional<QString>& parent, const QString& name);
};

// The subfolder rows of a folder's page.
struct FolderCanvasRows {
    struct Row {
        QString identity;
        QString displayName;
        int noteCount = 0; // the subfolder and all its descendants
        bool operator==(const Row&) const = default;
    };
    static QList<Row> compute(
        const QString& folder, const QStringList& allFolders, const QHash<QString, int>& noteCounts, bool isSearching);
    static int descendantInclusiveCount(const QString& lowercasedIdentity, const QHash<QString, int>& counts);
};

// Folder identities found on disk that are worth listing.
struct DiskFolderRows {
    static const QSet<QString>& excludedSegments(); // attachments
    static QStringList visibleIdentities(const QStringList& identities, int maxDepth);
    // Whether visibleIdentities keeps this one (its case aside), read without splitting it.
    static bool isVisible(QStringView identity, int maxDepth);
};

// The text a dragged notes-list row ("note-id:") or sidebar folder row ("folder-id:") carries.
struct FolderRowDropPayload {
    enum class Case { note, folder, unrecognized };
    Case kind = Case::unrecognized;
    QString value;
    bool operator==(const FolderRowDropPayload&) const = default;

    static FolderRowDropPayload parse(const QString& payload);
    static QString noteText(const QString& noteID) { return QStringLiteral("note-id:") + noteID; }
    static QString folderText(const QString& identity) { return QStringLiteral("folder-id:") + identity; }
};

} // namespace tollvane
