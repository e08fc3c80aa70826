#pragma once
#include "diagnostics/SetChangeGate.h"
#include "foundation/OffMainThread.h"
#include "meetings/calls/CallDetectors.h"
#include "meetings/calls/CallResolution.h"
#include "meetings/calls/HuddlePromptDiagnostics.h"
#include "cleanup/PromptStarvationPolicy.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

namespace tollvane {

class MarrowbeckBar;
class MeetingController;

// Keeps at most one snapshot in flight: requests while one runs collapse into one follow-up, and a snapshot
// older than the last applied one is dropped.
struct SnapshotPollPolicy {
    bool inFlight = false;
    bool pendingFollowUp = false;
    quint64 nextSeq = 0;
    quint64 lastAppliedSeq = 0;

    std::optional<quint64> requestSnapshot();
    struct Completion {
        bool apply = false;
        std::optional<quint64> followUp;
    };
    Completion snapshotDelivered(quint64 seq);
};

// The process-wide watcher of calls. Who records is read off the main thread on every change the sound server
// reports and every 2 s; each snapshot is resolved to the live call sources and fed to the prompt and boundary
// detectors, whose effects it carries out: the prompt on the dictation bar, a capture after Start, the capture's
// end when its call ends. Main thread only.
class CallMonitor : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The processes using audio now; none when the server could not be read. Runs where `gatherOn` says.
        std::function<std::optional<CallSnapshot>()> gather;
        // The last known tabs of a debugging port, never waiting; default: the shared tab cache.
        std::function<QList<BrowserTab>(quint16 port)> tabs;
        // The titles of a process's windows, its focused one first (main thread); the bundle id of the process
        // that records names the browser where the desktop tells no process of a window. Default: none.
        std::function<QStringList(qint64 pid, const QString& bundleID)> windowTitles;
        OffMainThread::Start gatherOn;
        std::function<bool()> cameraActive;
        std::function<bool()> dictationBusy; // the dictation controller records or processes
        std::function<void(const QString& title, const QString& body)> notify;
        std::function<void(const QString&)> log; // default: the application log
        std::function<double()> now; // seconds on a steady clock, for the held-back prompt; default: the real one
        std::function<bool(CallSource)> enabled; // default: the detection switches
        int pollIntervalMs = 2000;
    };

    CallMonitor(MarrowbeckBar& bar, MeetingController& meeting, Hooks hooks, QObject* parent = nullptr);
    ~CallMonitor() override;

    static CallMonitor* shared();

    // Starts polling and takes a first snapshot; later calls do nothing.
    void start();
    bool installed() const { return m_installed; }
    // The process list changed: a snapshot now, or one follow-up after the one in flight.
    void requestSnapshot();
    // The address of the browser call behind `source` in the last snapshot; none for an application.
    std::optional<QUrl> callURL(CallSource source) const;

    const HuddleDetector& detector() const { return m_detector; }
    const MeetingBoundaryDetector& boundaryDetector() const { return m_boundary; }
    const CallResolution& latestSnapshot() const { return m_latest; }

signals:
    // After each applied snapshot's evaluation (tests wait on it).
    void evaluated();

private:
    void startSnapshot(quint64 seq);
    void deliver(quint64 seq, const std::optional<CallSnapshot>& snapshot, std::optional<CallSource> diagnosing);
    void evaluate();
    void perform(const std::optional<HuddleDetector::Effect>& effect);
    void performBoundary(const std::optional<MeetingBoundaryDetector::Effect>& effect);
    void logPromptPresentation();
    void write(const QString& line) const;

    MarrowbeckBar& m_bar;
    MeetingController& m_meeting;
    Hooks m_hooks;
    SnapshotPollPolicy m_pollPolicy;
    CallResolution m_latest;
    std::optional<CallSource> m_latestDiagnosing;
    BrowserGateDiagnostics m_gateDiagnostics;
    BrowserFrontTitle m_frontTitle;
    BrowserCallLiveness m_liveness;
    std::optional<BrowserCallLiveness::Verdict> m_lastLivenessVerdict;
    HuddleDetector m_detector;
    MeetingBoundaryDetector m_boundary;
    bool m_installed = false;
    QTimer m_pollTimer;
    SetChangeGate<CallSource> m_inputSourcesGate;
    SetChangeGate<QString> m_appBundleGate;
    HuddlePromptLogGate m_promptGate;
    HuddlePromptDiagnostics m_promptDiagnostics;
    PromptStarvationPolicy<CallSource> m_starvation;
};

} // namespace tollvane
