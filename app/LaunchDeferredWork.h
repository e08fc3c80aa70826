#pragma once
#include <QObject>
#include <deque>
#include <functional>

namespace tollvane {

// Holds launch jobs until the main window has shown its first frame, or until `fallbackDelay` seconds after
// the first job was handed in, whichever comes first; then runs them one per main-loop turn, in order, so
// input and drawing get a turn between two jobs. Once released it stays released: a later job runs on the
// next turn. Main thread only.
class LaunchDeferredWork : public QObject {
    Q_OBJECT
public:
    explicit LaunchDeferredWork(double fallbackDelay = 2.0, QObject* parent = nullptr);

    static LaunchDeferredWork& shared();

    void afterFirstFrame(std::function<void()> job);
    // The main window's first-frame signal; later calls do nothing.
    void markFirstFrame();

    // Termination began: jobs not yet run never start (a model warm-up would outlive the exit). Jobs queued
    // afterwards belong to a later launch in the same process and run as usual.
    void cancelPending();

    bool isReleased() const { return m_released; }
    std::size_t pendingCount() const { return m_pending.size(); }

private:
    void drainNext();

    double m_fallbackDelay;
    std::deque<std::function<void()>> m_pending;
    bool m_released = false;
    bool m_fallbackArmed = false;
    quint64 m_generation = 0; // raised by every cancel; a drain posted before it does nothing
};

} // namespace tollvane
