#pragma once
#include "vault/browser/VaultDocsChange.h"
#include "window/library/NotesListRowMemo.h"
#include "window/library/NotesListRows.h"

#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// What the notes list is built from, as the window gathers it.
struct NotesListRequest {
    VaultDocs docs; // already filtered by the query and narrowed by the caller
    qint64 docsGeneration = 0;
    QString query;
    std::optional<QString> folder;
    QStringList folderOrder;
    NotesListInstant now = 0;
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
    QString yesterdayLabel;
    std::function<int(const QString& folder)> folderTotal; // not part of the key
    NoteSortMode sortMode = NoteSortMode::recency;
    bool isGrouped = true;
    std::optional<int> cap;
    QSet<QString> expandedFolders;
    QSet<QString> ledgerVaultPaths;
};

// The start of the day of `now` in `zone`.
NotesListInstant notesListDayStart(NotesListInstant now, const QTimeZone& zone);

// One window's last notes-list groups: a repeated request with equal inputs costs one key comparison, and a build
// takes its rows from the memo. Main thread only.
class NotesListRowsCache {
public:
    NotesListRowsCache();
    const QList<NotesListGroup>& resolve(const NotesListRequest& request);
    // The docs moved to `generation` by `change`: the next request like the last one forms only the rows of the
    // notes named since, as long as every change since the last groups is known and no group comes or goes.
    void docsChanged(const VaultDocsChange& change, qint64 generation);
    const std::shared_ptr<NotesListRowMemo>& memo() const { return m_memo; }
    int buildCount() const { return m_buildCount; }
    int updateCount() const { return m_updateCount; } // requests answered by updating the last groups
    // Rows taken through the memo or formed, over all builds.
    qint64 resolvedRowCount() const { return m_resolvedRowCount; }

private:
    struct Key {
        qint64 docsGeneration = 0;
        QString query;
        std::optional<QString> folder;
        QStringList folderOrder;
        NotesListInstant dayStart = 0;
        QString localeIdentifier;
        QString yesterdayLabel;
        NoteSortMode sortMode = NoteSortMode::recency;
        bool isGrouped = true;
        std::optional<int> cap;
        QSet<QString> expandedFolders;
        QSet<QString> ledgerVaultPaths;
        bool operator==(const Key&) const = default;
    };
    bool updateGroups(const Key& key, const NotesListRows::BuildInput& input);

    std::optional<Key> m_lastKey;
    QList<NotesListGroup> m_lastGroups;
    NotesListRows::Buckets m_buckets; // the last groups' rows, every one of them
    QStringList m_groupOrder;
    VaultDocsTouched m_touched;
    std::shared_ptr<NotesListRowMemo> m_memo;
    int m_buildCount = 0;
    int m_updateCount = 0;
    qint64 m_resolvedRowCount = 0;
};

// Forms rows ahead of time into a memo, on the serial utility queue "tollvane.notes-list-prewarm".
namespace NotesListPrewarm {

struct Input {
    VaultDocs docs;
    qint64 docsGeneration = 0;
    NotesListInstant now = 0;
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
    QString yesterdayLabel;
    QSet<QString> ledgerVaultPaths;
    bool titleKeys = false; // the list is sorted by title: its keys are made here too
};
// Returns at once; `completion` (optional) runs on the queue's thread after the warm.
void schedule(std::shared_ptr<NotesListRowMemo> memo, Input input, std::function<void()> completion = {});
// On the calling thread; the rows it stored.
int warm(NotesListRowMemo& memo, const Input& input);
// Waits until every scheduled warm has run (tests, shutdown).
void drain();

} // namespace NotesListPrewarm

} // namespace tollvane
