#pragma once
#include "vault/VaultDoc.h"
#include "vault/folders/FolderIconState.h"

#include <QCollator>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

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

    // The split kept across changes: the notes' folders, the visible folders on disk and the custom notebooks are
    // told as they change, and only the names that came or went are placed again, so one note in a vault of 15,000
    // folders costs a lookup, not a split. Its value equals split(notes' folders + disk, custom, save to vault or
    // a "dictations" folder, true), the disk's folders as DiskFolderRows::visibleIdentities(disk, 8) keeps them.
    // Main thread (one per model).
    class KeptSplit {
    public:
        struct Change {
            QStringList added;
            QStringList removed;
        };
        KeptSplit() { refreshCore(); }
        // The whole vault's notes, as at launch, for a new vault or a bulk change.
        void resetNotes(const VaultDocs& docs);
        // Notes as they were and as they are, for the paths one publish named.
        void updateNotes(const VaultDocs& gone, const VaultDocs& come);
        // The folders on disk as listed; only the part that differs from the last listing is looked at.
        void setDisk(const QStringList& identities);
        void setCustomNotebooks(const QStringList& names);
        void setSaveToVault(bool on);

        const QStringList& value() const { return m_value; }
        qint64 version() const { return m_version; }
        // What came into and went out of the value after `version`, while that is still known.
        std::optional<Change> changesSince(qint64 version) const;
        // Whether `a` comes before `b` in the value; both must be in it.
        bool before(const QString& a, const QString& b) const;
        // The name the value holds for a lower-cased one.
        std::optional<QString> shown(const QString& key) const;
        // The notes' folders under the Phone Notes folder, lower-cased.
        const QSet<QString>& phoneNotesKeys() const { return m_phoneKeys; }
        // Moves whenever a folder on disk under the Phone Notes folder comes or goes, hidden ones too: what reads
        // those folders asks again only then, and a listing that changed elsewhere is not walked for them.
        qint64 phoneDiskVersion() const { return m_phoneDiskVersion; }
        // The folder of a lower-cased name as its first note spells it; none while no note is in it.
        std::optional<QString> notesSpelling(const QString& key) const;
        const QStringList& customNotebooks() const { return m_custom; }
        // A copy to be changed on another thread, with a collator of its own: it may take this one's place while
        // this one's stamp is still the one it was copied at.
        KeptSplit copyForThread() const;
        // Moves with every change of what the split holds.
        qint64 stamp() const { return m_stamp; }
        int fullBuilds() const { return m_fullBuilds; }
        qint64 caseFolds() const { return m_caseFolds; } // folder names lowered by resetNotes, over all resets
        qint64 diskNamesHashed() const { return m_diskNamesHashed; } // names setDisk put in sets, over all listings

    private:
        struct Slot {
            QString notes; // the first note's spelling
            int notesCount = 0;
            QStringList disk; // the visible spellings on disk, the first one shown
            QString custom;
            QString shown; // as the value holds it, or empty
            bool empty() const { return notesCount == 0 && disk.isEmpty() && custom.isEmpty() && shown.isEmpty(); }
        };
        struct Kept {
            QCollatorSortKey key;
            QString identity;
        };
        QString wanted(const QString& key, const Slot& slot) const;
        void refresh(const QString& key);
        void refreshCore();
        void rebuild();
        void note(const QString& identity, bool added);
        void noteCame(Slot& slot, const QString& key, const QString& folder);
        qsizetype keptIndex(const QCollatorSortKey& key, const QString& identity) const;
        QCollatorSortKey sortKey(const QString& name) const;

        QCollator m_collator = [] {
            QCollator c;
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        QHash<QString, Slot> m_slots; // by lower-cased name
        QList<Kept> m_kept; // the value after its core names, in order
        QStringList m_core;
        QStringList m_value;
        QStringList m_disk;
        QStringList m_custom;
        bool m_saveToVault = false;
        QSet<QString> m_phoneKeys;
        qint64 m_phoneDiskVersion = 0;
        qint64 m_version = 0;
        qint64 m_stamp = 0;
        qint64 m_logFrom = 0; // the log holds every change after this version
        struct Logged {
            qint64 version;
            QString identity;
            bool added;
        };
        std::deque<Logged> m_log;
        int m_fullBuilds = 0;
        qint64 m_caseFolds = 0;
        qint64 m_diskNamesHashed = 0;
    };

    // The notebook tree of nest(), kept across single folders coming and going, drawn by its open rows alone.
    // Roots keep the order `before` gives; children are ordered ignoring case. Main thread.
    class KeptTree {
    public:
        using Before = std::function<bool(const QString&, const QString&)>;
        void reset(const QStringList& identities, Before before);
        // The tree reset() makes of `identities`, made on any thread; the order of the roots placed later comes
        // with takeOver.
        static KeptTree built(const QStringList& identities);
        // Takes the place of this tree with one built(), this one's counts kept.
        void takeOver(KeptTree built, Before before);
        void add(const QString& identity);
        void remove(const QString& identity);
        // The rows a walk shows: every root, and the children of a row whose lower-cased identity `open` holds.
        QList<NotebookRow> visible(const QSet<QString>& open) const;
        bool hasChildren(const QString& identity) const;
        bool contains(const QString& identity) const { return m_present.contains(identity.toLower()); }
        int resets() const { return m_resets; }
        qint64 splitParents() const { return m_splitParents; } // parents found by splitting the identity, over resets

    private:
        void placeRoot(const QString& identity);
        void dropRoot(const QString& identity);
        QSet<QString> m_present; // lower-cased
        QHash<QString, QStringList> m_byParent; // lower-cased parent path: its present children, ordered
        QStringList m_roots;
        Before m_before;
        int m_resets = 0;
        qint64 m_splitParents = 0;
    };

    static QList<TopEntry> topEntries(bool hasInbox);
    static QStringList split(const QStringList& folders, const QStringList& customNotebooks, bool showDictations,
        bool hidesPinnedPhoneNotes);
    static QList<NotebookRow> nest(const QStringList& identities);
    static QList<PinnedEntry> pinnedEntries(const QStringList& pins, const VaultDocs& docs, const QString& vaultRoot,
        const QStringList& folders, const FolderIconState& folderIcons);
    // Whether the path's first part is the Phone Notes folder.
    static bool underPhoneNotes(const QString& identity);
    static std::optional<QString> inboxFolder(const QStringList& folders);
    static QStringList pinInboxFirst(const QStringList& folders);
    static std::optional<QString> inboxRowTooltip(const QString& folder);
};

} // namespace tollvane
