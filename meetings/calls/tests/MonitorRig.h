#pragma once
#include "meetings/calls/CallMonitor.h"

#include "dictation/bar/MarrowbeckBar.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/session/MeetingController.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <mutex>

namespace tollvane::calltest {

// The real controller and recorder (no note writer, a silent microphone) under a monitor whose process lists
// the test hands over one snapshot at a time.
struct MonitorRig {
    QTemporaryDir dir;
    SampleBuffer buffer;
    std::mutex mutex;
    QStringList lines;
    std::optional<CallSnapshot> processes = CallSnapshot {};
    QList<BrowserTab> tabs; // of the browser's debugging port
    QString windowTitle; // of the browser without one
    std::function<QStringList(qint64 pid, const QString& bundleID)> windowTitles; // in place of that one
    std::unique_ptr<MeetingRecorder> recorder;
    std::unique_ptr<MeetingController> controller;
    MarrowbeckBar bar;
    std::unique_ptr<CallMonitor> monitor;
    int evaluations = 0;
    double seconds = 0; // the monitor's steady clock
    QStringList notified;

    MonitorRig()
    {
        MeetingRecorder::Options options;
        options.partials = PartialStore {dir.filePath(QStringLiteral("partials"))};
        options.checkpoints = MeetingCheckpointStore {dir.filePath(QStringLiteral("meeting-checkpoint.json"))};
        options.markerURL = dir.filePath(QStringLiteral("meeting-session.marker"));
        options.lockState = [] { return vaultcrypto::VaultLockState::plaintext(); };
        options.log = [this](const QString& line) { record(line); };
        options.loadModel = [](const QString& model) { return std::optional<QString>(model); };
        options.decode = [](const std::vector<float>&, MeetingAudioPath, bool, const QString&) {
            return QList<DecodedSegment> {};
        };
        MeetingRecorder::MicLane mic {[](bool) { return std::optional<QString>(); }, [] {}, &buffer};
        recorder = std::make_unique<MeetingRecorder>(nullptr, mic, options);
        MeetingController::Hooks hooks;
        hooks.recordConsent = [](ConsentSurface, const QString&, bool) {};
        hooks.probeAppContext = [](const std::optional<CallSource>&) {
            return std::optional<MeetingAppContext>(MeetingAppContext {
                QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Weekly sync - Zoom")});
        };
        hooks.chooseSpeech = [] { return MeetingController::SpeechChoice {QStringLiteral("small.en"), false}; };
        hooks.buildGlossary = [] { return QStringList {}; };
        hooks.setGlossaryPrompt = [](const QString&) {};
        hooks.dictationInFlight = [] { return false; };
        hooks.log = [this](const QString& line) { record(line); };
        hooks.healthPollTimer = false;
        controller = std::make_unique<MeetingController>(*recorder, hooks);

        CallMonitor::Hooks monitorHooks;
        monitorHooks.gather = [this] {
            std::lock_guard lock(mutex);
            return processes;
        };
        monitorHooks.gatherOn = [](std::function<void()> job) { job(); };
        monitorHooks.tabs = [this](quint16) { return tabs; };
        monitorHooks.windowTitles = [this](qint64 pid, const QString& bundleID) {
            if (windowTitles)
                return windowTitles(pid, bundleID);
            return pid == 1000 ? QStringList {windowTitle} : QStringList {};
        };
        monitorHooks.log = [this](const QString& line) { record(line); };
        monitorHooks.enabled = [](CallSource) { return true; };
        monitorHooks.pollIntervalMs = 3600 * 1000;
        monitorHooks.now = [this] { return seconds; };
        monitorHooks.dictationBusy = [] { return false; };
        monitorHooks.notify = [this](const QString& title, const QString& body) { notified << title + u'|' + body; };
        monitor = std::make_unique<CallMonitor>(bar, *controller, monitorHooks);
        QObject::connect(monitor.get(), &CallMonitor::evaluated, [this] { ++evaluations; });
    }
    ~MonitorRig()
    {
        monitor.reset();
        controller.reset();
        recorder->stop();
    }
    void record(const QString& line)
    {
        std::lock_guard lock(mutex);
        lines.append(line);
    }
    bool logged(const QString& line)
    {
        std::lock_guard lock(mutex);
        return lines.contains(line);
    }
    // One snapshot of these recording processes (none: the list could not be read), carried to its delivery.
    void snapshot(std::optional<QStringList> recordingIDs)
    {
        if (!recordingIDs) {
            {
                std::lock_guard lock(mutex);
                processes.reset();
            }
            // A failed read is delivered but not evaluated: wait for the hand-back instead.
            const int delivered = int(lines.count());
            monitor->requestSnapshot();
            test::waitFor([&] { return int(lines.count()) > delivered; }, 200);
            return;
        }
        CallSnapshot made;
        uint32_t pid = 100;
        for (const QString& id : *recordingIDs) {
            TapScopePolicy::AudioProcess p;
            p.objectID = pid++;
            p.bundleID = id;
            p.isRunningInput = true;
            made.processes.push_back(p);
            if (id == QLatin1String("chromium"))
                made.debugPorts.insert(p.objectID, 9222);
            if (id == QLatin1String("google-chrome"))
                made.windowOwners.insert(p.objectID, 1000);
        }
        deliver(made);
    }
    // This snapshot, carried to its evaluation.
    void deliver(const CallSnapshot& snapshot)
    {
        {
            std::lock_guard lock(mutex);
            processes = snapshot;
        }
        const int before = evaluations;
        monitor->requestSnapshot();
        ASSERT_TRUE(test::waitFor([&] { return evaluations > before; }));
    }
    bool waitForState(MeetingState state)
    {
        return test::waitFor([&] { return controller->state() == state; }, 15000);
    }
};

} // namespace tollvane::calltest
