#pragma once
#include "foundation/OffMainThread.h"
#include "vault/browser/VaultDocsChange.h"
#include "window/library/NotesListRowMemo.h"
#include "window/library/NotesListRows.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tollvane {

// What the notes list is built from, as the window gathers it.
struct NotesListRequest {
    VaultDocsView docs; // already filtered by the query and narrowed by the caller
    qint64 docsGeneration = 0;
    QString query;
    bool rowsShowContext = false; // a row shows why it matched the query
    std::optional<QString> folder;
    QStringList folderOrder;
    NotesListInstant now = 0;
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
    QString yesterdayLabel;
    std::function<int(const QString& folder)> folderTotal; // not part of the key
    // Where a note stands in the base of `docs`, by its path (-1: not there); safe on any thread; not part of the
    // key. With it a search's groups are picked out of the last list of every note rather than formed hit by hit.
    std::function<qsizetype(const QString& path)> positionInBase;
    NoteSortMode sortMode = NoteSortMode::recency;
    bool isGrouped = true;
    std::optional<int> cap;
    QSet<QString> expandedFolders;
    QSet<QString> ledgerVaultPaths;
};

// The start of the day of `now` in `zone`.
NotesListInstant notesListDayStart(NotesListInstant now, const QTimeZone& zone);

// One window's last notes-list groups: a repeated request with equal inputs costs one key comparison, and a build
// takes its rows from the memo. Called on the main thread only; a build run off it works on copies of the request
// and the shared memo, and hands its groups back to the main thread, where they are taken only if still wanted.
class NotesListRowsCache {
public:
    // Below this many notes a build stays on the main thread: it costs less than the frame its hand-back would.
    static constexpr qsizetype offMainFrom = 4096;

    NotesListRowsCache();
    ~NotesListRowsCache();
    NotesListRowsCache(const NotesListRowsCache&) = delete;
    NotesListRowsCache& operator=(const NotesListRowsCache&) = delete;

    const QList<NotesListGroup>& resolve(const NotesListRequest& request);
    // From now on a build of at least `fromNotes` notes runs where `start` puts it (by default the list's own build
    // pool): `resolve` gives the last groups until the new ones are in, then `ready` runs on the main thread and the
    // same request answers from them. A build superseded before it lands is dropped, cut short when it can be.
    void setBuildsOffMain(qsizetype fromNotes, std::function<void()> ready, OffMainThread::Start start = {});
    // A build for the last request is on its way; the groups `resolve` gave are an earlier request's, or the first
    // of its own.
    bool isBuilding() const { return m_pendingKey.has_value(); }
    // Whether `resolve` would start a build of every row for this request: not when its groups are the last ones,
    // are on their way, or are the last ones with only the notes named since to put in.
    bool wouldBuild(const NotesListRequest& request) const;
    // Of a large search's answer picked out of the list of every note, the groups that are first on screen come at
    // once, with their counts, and the rest after them off the main thread: past this many lines the first part
    // ends, and it reads no more than this many rows of the list of every note.
    static constexpr qsizetype firstLines = 128;
    static constexpr qsizetype firstReads = 65536;
    // Answers whose first groups came before the rest, and rows read for them, over all requests.
    int firstPartCount() const { return m_firstPartCount; }
    qint64 firstPartReads() const { return m_firstPartReads; }
    // Whether the last groups are of this folder's page (none: the page of every note), whatever their order,
    // grouping, search or generation.
    bool lastListed(const std::optional<QString>& folder) const;
    // The docs moved to `generation` by `change`: the next request like the last one forms only the rows of the
    // notes named since, as long as every change since the last groups is known. With the notes each change named
    // (`named`, as they were and as they are), a list of every note finds their rows by their place in its groups
    // instead of walking the vault.
    void docsChanged(const VaultDocsChange& change, qint64 generation, const VaultNamedDocs* named = nullptr);
    const std::shared_ptr<NotesListRowMemo>& memo() const { return m_memo; }
    // Takes over the memo of a list this one replaces (the window made again for another appearance).
    void adoptMemo(std::shared_ptr<NotesListRowMemo> memo) { m_memo = std::move(memo); }
    // For a warm of `generation`'s notes: the notes changed since the generation the last warm was handed, when
    // every change since is known with its notes.
    std::optional<NotesListRowMemo::Change> warmChange(qint64 generation);
    int buildCount() const { return m_buildCount; }
    int updateCount() const { return m_updateCount; } // requests answered by updating the last groups
    // Rows taken through the memo or formed, over all builds.
    qint64 resolvedRowCount() const { return m_resolvedRowCount; }
    int buildsDropped() const { return m_buildsDropped; } // off the main thread, superseded before they landed
    // Rows and docs the last update walked past to find the notes a change named (none when it knew them all).
    qint64 lastUpdateWalked() const { return m_lastUpdateWalked; }

private:
    struct Key {
        qint64 docsGeneration = 0;
        QString query;
        bool rowsShowContext = false;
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
    struct Built;
    static Key keyOf(const NotesListRequest& request);
    // The list of every note a search's groups are picked out of: the last groups of a page without a search, kept
    // while searches are shown for the same generation.
    struct Whole {
        Key key;
        NotesListRows::Buckets buckets;
        QStringList groupOrder;
        QList<NotesListGroup> groups;
        bool tied = false; // two of its folders compare the same: a search may order them otherwise
    };
    bool updateGroups(const Key& key, const NotesListRows::BuildInput& input);
    // Whether the kept list of every note `whole` is the list `key` asks for, of its docs or of earlier ones.
    static bool keptFor(const Key& whole, const Key& key);
    // Whether the search of `key` can be picked out of the kept list of every note.
    bool narrows(const Key& key, const NotesListRequest& request) const;
    // The groups first on screen now, every group off the main thread.
    void narrow(const Key& key, const NotesListRowMemo::Stamp& stamp, NotesListRows::BuildInput input,
        std::function<qsizetype(const QString&)> positionInBase);
    // From a build's thread: a dropped build freed there, the rest to land on the main thread while the cache lives.
    void handBack(const std::weak_ptr<int>& alive, const Key& key, quint64 ticket, std::shared_ptr<Built> built);
    void land(const Key& key, quint64 ticket, std::shared_ptr<Built> built);
    // The first groups of a search's answer built off the main thread, shown while the rest is formed.
    void showFirst(const Key& key, quint64 ticket, QList<NotesListGroup> first);
    // The groups shown from now on, of `key`'s page.
    void show(QList<NotesListGroup> groups, const Key& key);
    // Takes the rows of `paths` out of the buckets by a walk over all of them; the folders they stood in.
    void takeOutByWalk(const QSet<QString>& paths, QStringList& folders, QSet<QString>& dirty);
    void buildOffMain(const Key& key, const NotesListRowMemo::Stamp& stamp, NotesListRows::BuildInput input);
    // The build on its way is not wanted any more.
    void dropPending();

    std::optional<Key> m_lastKey; // of the last groups when they are whole, with their buckets
    QList<NotesListGroup> m_lastGroups;
    std::optional<Key> m_shownKey; // of the last groups, whole or the first part of an answer
    std::optional<Whole> m_whole;
    VaultDocsTouched m_wholeTouched; // the notes changed since the kept list of every note
    NotesListRows::Buckets m_buckets; // the last groups' rows, every one of them
    QStringList m_groupOrder;
    VaultDocsTouched m_touched;
    VaultDocsTouched m_warmTouched; // the notes changed since the generation the last warm was handed
    std::optional<qint64> m_warmHanded;
    bool m_lastWhole = false; // the last groups were made from every note of their docs
    bool m_lastTied = false; // two of the last groups' folders compare the same
    qint64 m_lastUpdateWalked = 0;
    std::shared_ptr<NotesListRowMemo> m_memo;
    std::optional<qsizetype> m_offMainFrom;
    std::function<void()> m_ready;
    OffMainThread::Start m_start;
    std::optional<Key> m_pendingKey;
    // The last build of a list of every note without a search, while it runs. A search asked for before it lands
    // leaves it running (`kept`), to be kept beside the search's list as one landed before is: dropped, it was built
    // again from nothing when the search was cleared, seconds at a million notes while the launch's work ran.
    // The build a search asks for while the list of every note is built on beside it, run ahead of that one.
    class Ahead {
    public:
        void put(std::function<void()> job); // replaces one not yet run: a newer search supersedes it
        void runIfAny();

    private:
        std::mutex m_lock;
        std::function<void()> m_job;
    };
    struct PendingWhole {
        Key key;
        quint64 ticket = 0;
        std::shared_ptr<std::atomic<bool>> kept;
        std::shared_ptr<Ahead> ahead;
    };
    std::optional<PendingWhole> m_pendingWhole;
    // The pending list of every note is not wanted any more, whatever asked for it.
    void letPendingWholeGo();
    std::shared_ptr<std::atomic<quint64>> m_latestBuild = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    int m_buildCount = 0;
    int m_updateCount = 0;
    int m_buildsDropped = 0;
    qint64 m_resolvedRowCount = 0;
    int m_firstPartCount = 0;
    qint64 m_firstPartReads = 0;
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
    // The notes changed since the warm before, which alone are formed when the memo holds that warm's rows whole.
    std::optional<NotesListRowMemo::Change> change;
};
// Returns at once; `completion` (optional) runs on the queue's thread after the warm.
void schedule(std::shared_ptr<NotesListRowMemo> memo, Input input, std::function<void()> completion = {});
// On the calling thread; the rows it stored.
int warm(NotesListRowMemo& memo, const Input& input);
// Waits until every scheduled warm has run (tests, shutdown).
void drain();

} // namespace NotesListPrewarm

} // namespace tollvane
