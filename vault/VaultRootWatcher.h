#pragma once
#include "foundation/SerialQueue.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

class RecursiveFileWatcher;
struct FileEventBatch;
class OwnWriteLedger;
class VaultChangeJournal;

// Which changed paths can change the notes: note files (plain or sealed) and extension-less entries such as
// folders under the root, outside any dot folder.
struct VaultRootWatchPlan {
    static bool shouldRefresh(const QStringList& changedPaths, const QString& vaultRoot);
};

// Turns file events under the vault root into change announcements, dropping the echoes of our own writes. While
// the stream watches every folder, the announcements go through the journal with the paths they cover, so a rescan
// can reread just those; an overflow announces without paths. A test's own `announce` hears every announcement
// that names paths or none alike. Batches are handled on m_queue, one at a time.
class VaultRootWatcher {
public:
    using Announce = std::function<void()>;
    using WatcherFactory = std::function<std::unique_ptr<RecursiveFileWatcher>()>;

    static constexpr double latency = 0.2;

    explicit VaultRootWatcher(QString vaultRoot, Announce announce = {}, WatcherFactory factory = {},
        OwnWriteLedger* ledger = nullptr, VaultChangeJournal* journal = nullptr);
    ~VaultRootWatcher();
    VaultRootWatcher(const VaultRootWatcher&) = delete;
    VaultRootWatcher& operator=(const VaultRootWatcher&) = delete;

    void start();
    void stop();
    bool isWatching() const;
    const QString& vaultRoot() const { return m_vaultRoot; }

    // Drains batches already handed to the queue (tests, shutdown).
    void waitUntilIdle() { m_queue.drain(); }

private:
    void handle(const FileEventBatch& batch);
    void announce(const std::optional<QStringList>& paths);

    QString m_vaultRoot;
    Announce m_announce;
    WatcherFactory m_factory;
    OwnWriteLedger* m_ledger;
    VaultChangeJournal* m_journal; // none with a test's own announce and no journal
    bool m_following = false; // on m_queue
    SerialQueue m_queue;
    std::unique_ptr<RecursiveFileWatcher> m_stream;
};

} // namespace tollvane
