#pragma once
#include "dictation/controller/PeriodicWork.h"
#include "dictation/recovery/AudioSpillStore.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace tollvane {

// Keeps a running capture's spill file within a fraction of a second of the microphone: a thread of its own
// appends the new samples every `periodMs`, whatever the decoder is doing, so a hard kill loses at most about
// one period of speech. Samples past `maxSamples` are not spilled. The thread is the file's one writer while it
// runs; stop() joins it, so the session's files may be removed after it. Main thread only for start and stop.
class CaptureSpiller {
public:
    // The recorded samples from..<to, clamped; any thread.
    using Slice = std::function<std::vector<float>(qsizetype from, qsizetype to)>;
    using Count = std::function<qsizetype()>;

    CaptureSpiller() = default;
    ~CaptureSpiller() { stop(); }
    CaptureSpiller(const CaptureSpiller&) = delete;
    CaptureSpiller& operator=(const CaptureSpiller&) = delete;

    void start(
        AudioSpillStore store, QString sessionID, Count count, Slice slice, qsizetype maxSamples, int periodMs = 200);
    // One last append of what was recorded, then the thread ends; returns the samples spilled.
    qsizetype stop();
    qsizetype spilled() const { return m_spilled.load(); }
    bool running() const { return m_thread.running(); }

private:
    void flush();

    AudioSpillStore m_store;
    QString m_sessionID;
    Count m_count;
    Slice m_slice;
    qsizetype m_max = 0;
    int m_periodMs = 200;
    std::atomic<qsizetype> m_spilled {0};
    PeriodicWork m_thread;
};

} // namespace tollvane
