#pragma once
#include <QObject>
#include <QTimer>
#include <functional>

namespace tollvane {

// A capture the inbox deferred because the model did not answer waits in the inbox. This asks the provider again,
// at growing intervals, from the first such deferral on, and asks for an inbox scan as soon as it answers (or as
// soon as another call finds it healthy), so the capture is filed then, not at the next folder event or launch.
// Main thread; captureDeferred() may be called from any thread.
class IngestProviderRecovery : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Whether the configured provider answers now; `done` runs on the main thread.
        std::function<void(std::function<void(bool reachable)> done)> probe;
        // A scan of the inbox soon.
        std::function<void()> rescan;
    };
    explicit IngestProviderRecovery(Hooks hooks, int firstDelayMs = 15'000, int longestDelayMs = 300'000,
        QObject* parent = nullptr);

    void captureDeferred();
    // Another call found the provider healthy: a waiting capture is retried at once.
    void providerAnswered();
    bool isWaiting() const { return m_waiting; }

private:
    void wait();
    void probeNow();
    void recovered();

    Hooks m_hooks;
    QTimer m_timer;
    int m_firstDelay;
    int m_longestDelay;
    int m_delay;
    bool m_waiting = false;
    bool m_probing = false;
};

} // namespace tollvane
