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

using namespace tollvane;

namespace {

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
            return std::optional<MeetingAppContext>(
                MeetingAppContext {QStringLiteral("zoom"), QStringLiteral("zoom"), QStringLiteral("Weekly sync - Zoom")});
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
        monitorHooks.windowTitle = [this](qint64 pid) { return pid == 1000 ? std::optional<QString>(windowTitle) : std::nullopt; };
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
        {
            std::lock_guard lock(mutex);
            if (!recordingIDs) {
                processes.reset();
            } else {
                processes.emplace();
                uint32_t pid = 100;
                for (const QString& id : *recordingIDs) {
                    TapScopePolicy::AudioProcess p;
                    p.objectID = pid++;
                    p.bundleID = id;
                    p.isRunningInput = true;
                    processes->processes.push_back(p);
                    if (id == QLatin1String("chromium"))
                        processes->debugPorts.insert(p.objectID, 9222);
                    if (id == QLatin1String("google-chrome"))
                        processes->windowOwners.insert(p.objectID, 1000);
                }
            }
        }
        const int before = evaluations;
        const int delivered = int(lines.count());
        monitor->requestSnapshot();
        // A failed read is delivered but not evaluated: wait for the hand-back instead.
        if (recordingIDs)
            ASSERT_TRUE(test::waitFor([&] { return evaluations > before; }));
        else
            test::waitFor([&] { return int(lines.count()) > delivered; }, 200);
    }
    bool waitForState(MeetingState state) { return test::waitFor([&] { return controller->state() == state; }, 15000); }
};

const QStringList kZoom = {QStringLiteral("us.zoom.Zoom")};

TEST(CallMonitor, ACallIsOfferedStartedAfterStartAndEndsWithTheCall)
{
    MonitorRig rig;
    rig.monitor->start();
    rig.snapshot(kZoom);
    EXPECT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::zoom));
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-detect: input sources = [zoom]")));
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-detect: prompting for zoom")));
    EXPECT_EQ(rig.controller->state(), MeetingState::idle) << "nothing records before Start";

    rig.bar.meetingStart(CallSource::zoom);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    EXPECT_EQ(rig.controller->activeSource(), CallSource::zoom);
    EXPECT_EQ(rig.bar.model().state(), BarState::idle());
    EXPECT_EQ(rig.monitor->boundaryDetector().state.kind, MeetingBoundaryDetector::Kind::capturing);

    rig.snapshot(QStringList {});
    rig.snapshot(QStringList {});
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    rig.snapshot(QStringList {});
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-detect: source ended → stopping capture")));
    EXPECT_NE(rig.controller->state(), MeetingState::recording);
    EXPECT_EQ(rig.monitor->detector().state.kind, HuddleDetector::Kind::idle);
}

TEST(CallMonitor, AnUnreadableProcessListIsNoEndOfTheCall)
{
    MonitorRig rig;
    rig.monitor->start();
    rig.snapshot(kZoom);
    rig.bar.meetingStart(CallSource::zoom);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    for (int i = 0; i < 5; ++i)
        rig.snapshot(std::nullopt);
    rig.snapshot(kZoom);
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    EXPECT_EQ(rig.monitor->detector().capturingMissCount, 0);
}

TEST(CallMonitor, AnotherCallBesideTheCapturedOneEndsItAndIsOfferedNotRecorded)
{
    MonitorRig rig;
    rig.monitor->start();
    rig.snapshot(kZoom);
    rig.bar.meetingStart(CallSource::zoom);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    rig.snapshot(QStringList {QStringLiteral("us.zoom.Zoom"), QStringLiteral("teams")});
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting-boundary: call boundary detected — splitting (next=microsoft-teams)")));
    EXPECT_NE(rig.controller->state(), MeetingState::recording);
    EXPECT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::teams));
    EXPECT_FALSE(rig.controller->pendingStartAfterCurrentEnds()) << "no capture of the new call before Start";
    // Ignore leaves the bar idle, and the ignored call is not offered again while it runs.
    rig.bar.meetingIgnore(CallSource::teams);
    EXPECT_EQ(rig.bar.model().state(), BarState::idle());
    rig.snapshot(QStringList {QStringLiteral("us.zoom.Zoom"), QStringLiteral("teams")});
    EXPECT_EQ(rig.bar.model().state(), BarState::idle());
}

TEST(CallMonitor, APromptHeldBackBehindABusyBarIsEscalatedOnceAfterThirtySeconds)
{
    MonitorRig rig;
    rig.bar.set(BarState::listening(), QString());
    rig.monitor->start();
    rig.snapshot(kZoom);
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-prompt: deferred (zoom, bar=listening)")));
    EXPECT_TRUE(rig.logged(QStringLiteral("huddle-prompt: anomaly, bar wedged at listening with no active dictation")));
    rig.seconds = 29;
    rig.snapshot(kZoom);
    EXPECT_TRUE(rig.notified.isEmpty());
    rig.seconds = 30;
    rig.snapshot(kZoom);
    rig.seconds = 90;
    rig.snapshot(kZoom);
    EXPECT_EQ(rig.notified, QStringList {QStringLiteral("Tollvane found a meeting|Zoom looks like it's using your "
                                                        "microphone. Open Tollvane to start capturing it.")});
    // The bar comes free: the prompt shows.
    rig.bar.set(BarState::idle(), QString());
    rig.snapshot(kZoom);
    EXPECT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::zoom));
}

// Without a debugging port only the browser's window title is seen, which is its active tab's: another tab in
// front says nothing of the call, which lasts while the browser records.
TEST(CallMonitor, AMeetCallSeenInTheWindowTitleSurvivesATabSwitch)
{
    MonitorRig rig;
    const QStringList chrome = {QStringLiteral("google-chrome")};
    rig.windowTitle = QStringLiteral("Meet - abc-defg-hij - Google Chrome");
    rig.monitor->start();
    rig.snapshot(chrome);
    ASSERT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::googleMeet));
    EXPECT_FALSE(rig.monitor->callURL(CallSource::googleMeet)) << "a window title has no address";
    rig.bar.meetingStart(CallSource::googleMeet);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    rig.windowTitle = QStringLiteral("Inbox (3) - Google Chrome");
    for (int i = 0; i < 5; ++i)
        rig.snapshot(chrome);
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    for (int i = 0; i < 3; ++i)
        rig.snapshot(QStringList {});
    EXPECT_NE(rig.controller->state(), MeetingState::recording) << "the browser let the microphone go";
}

TEST(CallMonitor, CallURLComesOnlyFromATabAddress)
{
    MonitorRig rig;
    rig.monitor->start();
    rig.snapshot(kZoom);
    EXPECT_FALSE(rig.monitor->callURL(CallSource::zoom)) << "an application's evidence has no address";
    EXPECT_FALSE(rig.monitor->callURL(CallSource::teams));
    const QString meet = QStringLiteral("https://meet.google.com/abc-defg-hij?authuser=0");
    rig.tabs = {{meet, QStringLiteral("Meet - abc-defg-hij"), {}}};
    rig.snapshot(QStringList {QStringLiteral("chromium")});
    EXPECT_EQ(rig.monitor->callURL(CallSource::googleMeet), QUrl(meet));
}

// A Google Meet call captured from its tab ends when the tab's own title changes, not when another tab comes to
// the front: the tab list gives each tab its own title.
TEST(CallMonitor, ABrowserCallEndsWhenItsTabsTitleChanges)
{
    MonitorRig rig;
    const QString meet = QStringLiteral("https://meet.google.com/abc-defg-hij");
    const BrowserTab call {meet, QStringLiteral("Meet - abc-defg-hij"), {}};
    const BrowserTab mail {QStringLiteral("https://mail.example.com/"), QStringLiteral("Inbox (3)"), {}};
    const QStringList chromium = {QStringLiteral("chromium")};
    rig.tabs = {call};
    rig.monitor->start();
    rig.snapshot(chromium);
    ASSERT_EQ(rig.bar.model().state(), BarState::meetingDetected(CallSource::googleMeet));
    rig.bar.meetingStart(CallSource::googleMeet);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    rig.tabs = {mail, call}; // the user reads mail beside the call
    for (int i = 0; i < 5; ++i)
        rig.snapshot(chromium);
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    EXPECT_TRUE(rig.logged(QStringLiteral(
        "huddle-detect[diag]: transition isRunningInput=true url=https://meet.google.com/abc-defg-hij title=Meet - abc-defg-hij")));
    rig.tabs = {mail, {meet, QStringLiteral("You left the meeting"), {}}};
    rig.snapshot(chromium);
    rig.snapshot(chromium);
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    rig.snapshot(chromium);
    EXPECT_TRUE(rig.logged(QStringLiteral(
        "huddle-detect: call ended by tab title (google-meet) in-call=\"meet - abc-defg-hij\" now=\"you left the meeting\"")));
    EXPECT_NE(rig.controller->state(), MeetingState::recording);
}

} // namespace
