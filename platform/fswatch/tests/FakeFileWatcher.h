#pragma once
#include "platform/fswatch/RecursiveFileWatcher.h"

namespace tollvane {

// The double for tests: delivers whatever the test hands it, synchronously on the calling thread.
class FakeFileWatcher : public RecursiveFileWatcher {
public:
    bool start(const QString& root, double latencySeconds, Callback callback) override;
    void stop() override;
    bool isWatching() const override { return static_cast<bool>(m_callback); }

    void deliver(const FileEventBatch& batch);
    const QString& root() const { return m_root; }
    int startCount() const { return m_starts; }

private:
    QString m_root;
    Callback m_callback;
    int m_starts = 0;
};

} // namespace tollvane
