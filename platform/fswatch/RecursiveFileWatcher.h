#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <memory>

namespace tollvane {

struct FileEventBatch {
    QStringList paths; // absolute paths that changed, each once per batch, in the order first seen
    bool overflowed = false; // events were lost: the receiver must treat the whole tree as changed
    // Set when the watch's coverage changes: true once every folder of the tree is watched (the first registration
    // has ended), false once one could not be (out of watches, no permission). Unset: as before.
    std::optional<bool> wholeTree;
};

// A recursive watch of one folder tree. Events that arrive within the latency of the first one are delivered
// together. Callbacks run on the watcher's own thread, one batch at a time; stop() may not be called from a
// callback.
class RecursiveFileWatcher {
public:
    using Callback = std::function<void(const FileEventBatch&)>;
    virtual ~RecursiveFileWatcher() = default;

    // False when the tree cannot be watched at all; nothing is delivered then.
    virtual bool start(const QString& root, double latencySeconds, Callback callback) = 0;
    virtual void stop() = 0;
    virtual bool isWatching() const = 0;

    // The Linux watcher (inotify).
    static std::unique_ptr<RecursiveFileWatcher> create();
};

} // namespace tollvane
