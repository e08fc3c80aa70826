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
    explicit LaunchDeferredWork(double fallbackDelay = 2.0, double scanFallbackDelay = 10.0, QObject* parent = nullptr);

    static LaunchDeferredWork& shared();

    void afterFirstFrame(std::function<void()> job);
    // The main window's first-frame signal; later calls do nothing.
    void markFirstFrame();

    // Jobs that read the whole vault or load models: held past the first frame until the window has shown the
    // vault's first scan, or `scanFallbackDelay` seconds after the first frame, so that on a large vault they do not
    // take the cores from that scan and the first list. Then they run as the first-frame jobs do, after them.
    void afterFirstScan(std::function<void()> job);
    // The window showed its first scan's notes (or has no vault to scan); later calls do nothing.
    void markFirstScanShown();

    // Termination began: jobs not yet run never start (a model warm-up would outlive the exit). Jobs queued
    // afterwards belong to a later launch in the same process and run as usual.
    void cancelPending();

    bool isReleased() const { return m_released; }
    bool isScanReleased() const { return m_released && m_scanShown; }
    std::size_t pendingCount() const { return m_pending.size() + m_afterScan.size(); }

private:
    void release();
    void releaseScanJobs();
    void drainNext();

    double m_fallbackDelay;
    double m_scanFallbackDelay;
    std::deque<std::function<void()>> m_pending;
    std::deque<std::function<void()>> m_afterScan; // until the first scan is shown
    bool m_released = false;
    bool m_scanShown = false;
    bool m_fallbackArmed = false;
    quint64 m_generation = 0; // raised by every cancel; a drain posted before it does nothing
};

} // namespace tollvane
