#pragma once
#include "platform/fswatch/RecursiveFileWatcher.h"

#include <QHash>
#include <QSet>
#include <atomic>
#include <chrono>
#include <thread>

namespace tollvane {

// inotify watches single folders, so every folder of the tree gets its own watch; folders that appear later are
// added as they are seen (with their contents reported, since files may land before the watch does). Symbolic
// links are never followed, so link loops cannot trap the walk. start() watches the root alone and the watcher
// thread registers the rest, so watchCount() climbs to the whole tree after start() has returned; a batch with
// `wholeTree` set says when it has (or that a folder could not be watched). The watch list is owned by the watcher
// thread.
class InotifyWatcher : public RecursiveFileWatcher {
public:
    InotifyWatcher() = default;
    ~InotifyWatcher() override;

    bool start(const QString& root, double latencySeconds, Callback callback) override;
    void stop() override;
    bool isWatching() const override { return m_running.load(); }

    int watchCount() const { return m_watchCount.load(); }

private:
    void run();
    // Registers one folder; false when it was watched already or cannot be.
    bool watchFolder(const QString& dir);
    void addTree(const QString& dir, bool reportContents, bool topWatched = false);
    void removeTree(const QString& dir);
    void readEvents();
    void note(const QString& path);
    void noteOverflow();
    void notePartial();

    QString m_root;
    Callback m_callback;
    std::chrono::milliseconds m_latency {200};
    int m_fd = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_running {false};
    std::atomic<int> m_watchCount {0};

    QHash<int, QString> m_pathOf;
    QHash<QString, int> m_watchOf;
    FileEventBatch m_pending;
    QSet<QString> m_pendingSet;
    std::chrono::steady_clock::time_point m_batchStart;
    bool m_hasPending = false;
    bool m_partial = false; // a folder of the tree could not be watched
};

} // namespace tollvane
