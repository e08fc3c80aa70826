#pragma once
#include "vault/VaultDoc.h"
#include "vault/folders/FolderIconState.h"

#include <QCollator>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <unordered_map>

namespace tollvane {

// The shape of the main window's sidebar: the top entries, the library folders in sidebar order, their nesting
// into an indented tree, the pinned rows and the Inbox. Pure; every result depends on the arguments alone.
struct SidebarGrouping {
    enum class TopEntry { home, inbox, allNotes, reminders, actionItems, secondBrain, phoneNotes, ask, graph };
    enum class FooterEntry { connectAI, help, settings };

    struct NotebookRow {
        QString identity; // as given to nest(), letter case kept
        int depth = 0;
        bool operator==(const NotebookRow&) const = default;
    };

    struct PinnedEntry {
        QString id; // a note's scanned path, or the folder pin itself
        QString relativePath; // the pin as stored
        QString title;
        std::optional<QString> folderIdentity; // folder pins only
        std::optional<QString> emoji;
        bool operator==(const PinnedEntry&) const = default;
    };

    static const QStringList& coreOrder(); // "dictations", "meetings"

    // The collation keys of the names a split sorts, kept between splits: a change that adds one folder to a vault
    // of thousands makes one key, not one per folder. Main thread (one per model).
    class SortKeys {
    public:
        const QCollatorSortKey& key(const QString& name);
        // Forgets the keys of names no longer sorted once they outnumber the ones in use.
        void keepOnly(const QStringList& names);
        int madeCount() const { return m_made; }

    private:
        QCollator m_collator = [] {
            QCollator c;
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        std::unordered_map<QString, QCollatorSortKey> m_keys;
        int m_made = 0;
    };

    static QList<TopEntry> topEntries(bool hasInbox);
    static QStringList split(const QStringList& folders, const QStringList& customNotebooks, bool showDictations,
        bool hidesPinnedPhoneNotes, SortKeys* keys = nullptr);
    static QList<NotebookRow> nest(const QStringList& identities);
    static QList<PinnedEntry> pinnedEntries(const QStringList& pins, const VaultDocs& docs, const QString& vaultRoot,
        const QStringList& folders, const FolderIconState& folderIcons);
    static std::optional<QString> inboxFolder(const QStringList& folders);
    static QStringList pinInboxFirst(const QStringList& folders);
    static std::optional<QString> inboxRowTooltip(const QString& folder);
};

} // namespace tollvane
