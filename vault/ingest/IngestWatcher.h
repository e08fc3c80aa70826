#pragma once
#include "vault/ingest/IngestProcessor.h"
#include "vault/ingest/IngestReadiness.h"

#include <QString>
#include <functional>
#include <memory>

namespace tollvane {

// Watches the inbox folder (inotify) and runs the scan passes that hand settled files to the processor, one pass
// at a time on the ledger's queue. A burst of events gives one pass half a second after the last; a file is read
// once its size and modification time have not changed for `debounce` seconds, and a pass that finds one still
// settling asks for another once it may have settled. The folder's deletion or move
// closes the watch and reopens it after 0.2 s, 1 s, 5 s, then every 30 s. Public calls may come from any thread.
class IngestWatcher {
public:
    struct Snapshot {
        int lockedWaitingCount = 0;
        IngestStuckPlan::State stuck;
    };

    IngestWatcher(QString ingestDir, double debounceSeconds, IngestFiler file);
    ~IngestWatcher();
    IngestWatcher(const IngestWatcher&) = delete;
    IngestWatcher& operator=(const IngestWatcher&) = delete;

    void start();
    void requestImmediateScan();
    // What the last pass left, safe to read from any thread.
    Snapshot snapshot() const;
    const QString& ingestDir() const;
    // Called on the queue at the end of every pass with what it left. Set before start().
    void setOnCycleComplete(std::function<void(const Snapshot&)> callback);
    // Seconds a scan waits after its trigger (tests shorten it).
    void setScanDelay(double seconds);
    // Whether start() makes a missing inbox folder (the default); else the watch waits for it to appear.
    void setCreatesFolder(bool creates);

    static constexpr double scanDelaySeconds = 0.5;

private:
    struct Core;
    std::shared_ptr<Core> m;
};

} // namespace tollvane
