#include "meetings/calendar/CalendarEventSnapshot.h"
#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/session/MeetingController.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/notify/MemoryDesktopNotifications.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "testing/TestEnv.h"
#include "testing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

// The real recorder over a microphone buffer the test fills, with the recognizer's texts scripted, under a
// controller whose alerts answer as the test says and whose time is a virtual clock.
// What a file holds now, as text; empty where it cannot be read.
QString textOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The note the writer hook puts at `path`, as the finalizer would, and what it hands back.
FinalizeResult writtenAt(const QString& path, const MeetingNote& note, bool structured)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(note.markdown(QStringLiteral("2026-12-19T10:00:00Z")).toUtf8());
    FinalizeResult written;
    written.url = path;
    written.structured = structured;
    return written;
}

struct ControllerRig {
    QTemporaryDir dir;
    SampleBuffer buffer;
    std::mutex mutex;
    QStringList lines;
    std::deque<QString> script;
    std::optional<QString> micError;
    // When set, each decode waits for it: a slow recognizer.
    std::optional<std::shared_future<void>> holdDecodes;
    std::atomic<int> decodesEntered {0};
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    QDateTime base = QDateTime(QDate(2026, 12, 19), QTime(10, 0), Qt::UTC);

    std::function<MeetingStartChoice(const MeetingConsentRequest&)> consent = [](const MeetingConsentRequest&) {
        return MeetingStartChoice {true, std::nullopt};
    };
    QList<MeetingConsentRequest> consentAsked;
    bool conflictAnswer = true;
    int conflictAsked = 0;
    QList<std::pair<ConsentSurface, bool>> evidence;
    bool dictating = false;
    std::optional<QString> glossaryPrompt;
    std::optional<MeetingAppContext> frontContext;

    std::unique_ptr<MeetingRecorder> recorder;
    std::unique_ptr<MeetingController> controller;

    QString checkpointURL() const { return dir.filePath(QStringLiteral("meeting-checkpoint.json")); }
    QString markerURL() const { return dir.filePath(QStringLiteral("meeting-session.marker")); }

    ControllerRig()
    {
        MeetingRecorder::Options options;
        options.partials = PartialStore {dir.filePath(QStringLiteral("partials"))};
        options.checkpoints = MeetingCheckpointStore {checkpointURL()};
        options.markerURL = markerURL();
        options.lockState = [] { return VaultLockState::plaintext(); };
        options.log = [this](const QString& line) { record(line); };
        options.loadModel = [](const QString& model) { return std::optional<QString>(model); };
        options.decode = [this](const std::vector<float>&, MeetingAudioPath, bool, const QString& label) {
            if (label.startsWith(QLatin1String("preview")))
                return QList<DecodedSegment>(); // the live preview hears nothing: the script is the chunks'
            ++decodesEntered;
            if (holdDecodes)
                holdDecodes->wait();
            std::lock_guard lock(mutex);
            QList<DecodedSegment> out;
            if (!script.empty()) {
                DecodedSegment segment;
                segment.text = script.front();
                segment.end = 2;
                script.pop_front();
                out.append(segment);
            }
            return out;
        };
        MeetingRecorder::MicLane mic {[this](bool) { return micError; }, [] {}, &buffer};
        recorder = std::make_unique<MeetingRecorder>(nullptr, mic, options);

        MeetingController::Hooks hooks;
        hooks.confirmManualStart = [this](const MeetingConsentRequest& request) {
            consentAsked.append(request);
            return consent(request);
        };
        hooks.confirmEndCurrentAndStartNew = [this] {
            ++conflictAsked;
            return conflictAnswer;
        };
        hooks.recordConsent = [this](ConsentSurface surface, const QString&, bool proceeded) {
            evidence.append({surface, proceeded});
        };
        hooks.probeAppContext = [this](const std::optional<CallSource>&) { return frontContext; };
        hooks.selfBundleID = QStringLiteral("tollvane");
        hooks.chooseSpeech = [] { return MeetingController::SpeechChoice {QStringLiteral("small.en"), false}; };
        hooks.buildGlossary = [] { return QStringList {QStringLiteral("Tollvane")}; };
        hooks.setGlossaryPrompt = [this](const QString& prompt) { glossaryPrompt = prompt; };
        hooks.dictationInFlight = [this] { return dictating; };
        hooks.log = [this](const QString& line) { record(line); };
        hooks.now = [this] { return base.addMSecs(qint64(clock->now() * 1000)); };
        hooks.healthPollTimer = false;
        controller = std::make_unique<MeetingController>(*recorder, hooks);
    }

    ~ControllerRig()
    {
        // A capture left running ends before its recorder goes.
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
    bool loggedContaining(const QString& part)
    {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(part); });
    }
    int loggedCount(const QString& line)
    {
        std::lock_guard lock(mutex);
        return int(lines.count(line));
    }

    // Starts by hand and waits until the recorder runs.
    bool startByHand(ConsentSurface surface = ConsentSurface::menu, MeetingCaptureMode mode = MeetingCaptureMode::call)
    {
        bool started = false;
        QMetaObject::Connection c
            = QObject::connect(controller.get(), &MeetingController::captureStarted, [&] { started = true; });
        controller->start(std::nullopt, surface, mode);
        const bool ok = test::waitFor([&] { return started; });
        QObject::disconnect(c);
        return ok;
    }
    bool startCall(CallSource source)
    {
        bool started = false;
        QMetaObject::Connection c
            = QObject::connect(controller.get(), &MeetingController::captureStarted, [&] { started = true; });
        controller->start(source, ConsentSurface::huddle, MeetingCaptureMode::call);
        const bool ok = test::waitFor([&] { return started; });
        QObject::disconnect(c);
        return ok;
    }
    bool waitForState(MeetingState state, int timeoutMs = 10000)
    {
        return test::waitFor([&] { return controller->state() == state; }, timeoutMs);
    }
    // One health-poll tick at `seconds` on the virtual clock, carried out to its end.
    void tickAt(double seconds)
    {
        clock->advance(seconds - clock->now());
        bool ticked = false;
        QMetaObject::Connection c
            = QObject::connect(controller.get(), &MeetingController::healthPollTicked, [&] { ticked = true; });
        controller->healthPollTick();
        test::waitFor([&] { return ticked; });
        QObject::disconnect(c);
    }
    void speak(double seconds, const QString& text)
    {
        {
            std::lock_guard lock(mutex);
            script.push_back(text);
        }
        const std::vector<float> samples(size_t(seconds * 16000), 0.3f);
        buffer.append(samples);
    }
};

} // namespace

TEST(MeetingController, AStartByHandAsksConsentRecordsAndKeepsTheWholeTranscriptWhenNoNoteCanBeWritten)
{
    ControllerRig rig;
    QList<MeetingState> states;
    QObject::connect(rig.controller.get(), &MeetingController::stateChanged, [&](MeetingState s) { states.append(s); });
    ASSERT_TRUE(rig.startByHand());

    ASSERT_EQ(rig.consentAsked.size(), 1);
    EXPECT_EQ(rig.consentAsked[0].surface, ConsentSurface::menu);
    EXPECT_EQ(rig.consentAsked[0].mode, MeetingCaptureMode::call);
    EXPECT_FALSE(rig.consentAsked[0].sessionID.isEmpty());
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    EXPECT_TRUE(rig.controller->idlePlan().has_value()) << "a start by hand watches for an empty room";
    EXPECT_TRUE(rig.controller->healthPollRunning());
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: app context captured (app=unknown, window=absent)")));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: new note (identity=none)")));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: them-lane unavailable (mic only)")));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: recording…")));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting-forensics: capture-start mode=call source=marrowbeck liveCall=0")));
    ASSERT_TRUE(test::waitFor([&] { return rig.glossaryPrompt.has_value(); }));
    EXPECT_TRUE(rig.glossaryPrompt->contains(QStringLiteral("Tollvane")));
    EXPECT_EQ(rig.controller->meetingGlossary(), QStringList {QStringLiteral("Tollvane")});

    rig.speak(3, QStringLiteral("we ship the release on friday morning"));
    const QString sessionID = rig.recorder->sessionID();
    rig.controller->stop();
    EXPECT_EQ(rig.controller->state(), MeetingState::transcribing);
    EXPECT_FALSE(rig.controller->healthPollRunning());
    ASSERT_TRUE(rig.waitForState(MeetingState::idle));

    EXPECT_EQ(states,
        (QList<MeetingState> {MeetingState::recording, MeetingState::transcribing, MeetingState::structuring,
            MeetingState::saved, MeetingState::idle}));
    EXPECT_EQ(rig.controller->lastMeetingTranscript(), QStringLiteral("Me: we ship the release on friday morning"));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: checkpoint retained (note write failed)")));
    EXPECT_TRUE(
        rig.logged(QStringLiteral("meeting: couldn't write this meeting's note (41 chars kept in the checkpoint)")));
    EXPECT_FALSE(rig.loggedContaining(QStringLiteral("structured + saved")))
        << "a failed write is not reported as saved";
    const auto checkpoint = MeetingCheckpointStore::read(rig.checkpointURL(), VaultLockState::plaintext());
    ASSERT_TRUE(checkpoint.has_value());
    EXPECT_EQ(checkpoint->transcript, QStringLiteral("Me: we ship the release on friday morning"));
    EXPECT_EQ(checkpoint->sessionID, sessionID);
    EXPECT_EQ(checkpoint->sourceSlug, QStringLiteral("marrowbeck"));
    EXPECT_TRUE(QFile::exists(rig.markerURL())) << "the marker stays for recovery";
    EXPECT_FALSE(rig.controller->idlePlan().has_value());

    rig.controller->stop();
    EXPECT_EQ(rig.controller->state(), MeetingState::idle) << "a second stop is refused";
}

TEST(MeetingController, ACaptureThatHeardNothingIsDiscardedWithItsFiles)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startByHand());
    ASSERT_TRUE(QFile::exists(rig.markerURL()));
    rig.controller->stop();
    ASSERT_TRUE(rig.waitForState(MeetingState::idle));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: nothing captured — nothing saved")));
    EXPECT_FALSE(QFile::exists(rig.markerURL()));
}

TEST(MeetingController, ACancelledConsentStartsNothing)
{
    ControllerRig rig;
    rig.consent = [](const MeetingConsentRequest&) { return MeetingStartChoice {false, std::nullopt}; };
    rig.controller->start(std::nullopt, ConsentSurface::hotkey, MeetingCaptureMode::inPerson);
    EXPECT_EQ(rig.controller->state(), MeetingState::idle);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: consent cancelled — capture not started")));
    EXPECT_TRUE(rig.recorder->sessionID().isEmpty());
    EXPECT_FALSE(QFile::exists(rig.markerURL()));
}

TEST(MeetingController, ADetectedCallStartsWithoutAnAlertAndMarksTheNoticeSeen)
{
    ControllerRig rig;
    UserDefaults::standard().remove(QLatin1String(PrefsKey::hasSeenMeetingConsentNotice));
    ASSERT_TRUE(rig.startCall(CallSource::zoom));
    EXPECT_TRUE(rig.consentAsked.isEmpty());
    ASSERT_EQ(rig.evidence.size(), 1);
    EXPECT_EQ(rig.evidence[0], std::make_pair(ConsentSurface::huddle, true));
    EXPECT_TRUE(Prefs::hasSeenMeetingConsentNotice());
    EXPECT_FALSE(rig.controller->idlePlan().has_value()) << "call detection ends a call's capture";
    EXPECT_EQ(rig.controller->activeSource(), CallSource::zoom);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting-forensics: capture-start mode=call source=zoom liveCall=1")));
}

// The consent alert waits in an event loop of its own; a detected call that starts meanwhile owns the capture,
// and the refused manual start must not put its source, mode, template or device pin onto it.
TEST(MeetingController, ARefusedStartAfterTheConsentAlertLeavesTheRunningCaptureUntouched)
{
    ControllerRig rig;
    rig.consent = [&](const MeetingConsentRequest&) {
        rig.controller->start(CallSource::teams, ConsentSurface::huddle, MeetingCaptureMode::call);
        rig.controller->chooseInputDevice(7);
        return MeetingStartChoice {true, QStringLiteral("standup")};
    };
    rig.controller->start(std::nullopt, ConsentSurface::menu, MeetingCaptureMode::inPerson);

    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    EXPECT_EQ(rig.controller->activeSource(), CallSource::teams);
    EXPECT_EQ(rig.controller->activeMode(), MeetingCaptureMode::call);
    EXPECT_EQ(rig.controller->activeTemplateID(), std::nullopt);
    EXPECT_EQ(rig.controller->inputDeviceOverride(), 7u);
    ASSERT_TRUE(rig.waitForState(MeetingState::recording));
    ASSERT_TRUE(test::waitFor([&] { return rig.logged(QStringLiteral("meeting: recording…")); }));
    EXPECT_EQ(rig.loggedCount(QStringLiteral("meeting: recording…")), 1);
}

TEST(MeetingController, TheChosenTemplateAndAContextOfOurOwnWindow)
{
    ControllerRig rig;
    rig.frontContext
        = MeetingAppContext {QStringLiteral("Tollvane"), QStringLiteral("tollvane"), QStringLiteral("Notes")};
    rig.consent = [](const MeetingConsentRequest&) { return MeetingStartChoice {true, QStringLiteral("standup")}; };
    ASSERT_TRUE(rig.startByHand());
    EXPECT_EQ(rig.controller->activeTemplateID(), QStringLiteral("standup"));
    EXPECT_EQ(rig.controller->activeAppContext(), std::nullopt);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: app context captured (app=unknown, window=absent, reason=self)")));
}

// The microphone menu's pick reached only a hook nobody installed: the recorder kept the meeting app's device.
TEST(MeetingController, AMicrophonePickedFromTheMenuReachesTheRecorder)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startByHand());
    rig.controller->chooseInputDevice(7);
    EXPECT_TRUE(test::waitFor([&] { return rig.logged(QStringLiteral("meeting: mic menu picked 7")); }));
    rig.controller->chooseInputDevice(std::nullopt);
    EXPECT_TRUE(
        test::waitFor([&] { return rig.logged(QStringLiteral("meeting: mic menu picked follow the meeting app")); }));
}

TEST(MeetingController, TheHotKeyStopsARecordingCaptureAndMeetsTheConflictWhilePaused)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startByHand(ConsentSurface::hotkey));
    rig.controller->pause();
    EXPECT_EQ(rig.controller->state(), MeetingState::paused);
    ASSERT_TRUE(test::waitFor([&] { return rig.logged(QStringLiteral("meeting: paused")); }));

    rig.conflictAnswer = false;
    rig.controller->toggle(ConsentSurface::hotkey);
    EXPECT_EQ(rig.conflictAsked, 1);
    EXPECT_EQ(rig.controller->state(), MeetingState::paused);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: end-and-start-new cancelled — current capture left running")));

    rig.controller->resume();
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    rig.controller->toggle(ConsentSurface::hotkey);
    EXPECT_EQ(rig.controller->state(), MeetingState::transcribing);
    EXPECT_EQ(rig.consentAsked.size(), 1);
    EXPECT_TRUE(rig.waitForState(MeetingState::idle));
}

// Resume reopened the microphone only once the pause's decode let go of the recorder: what was said in between
// never reached the note, with the face saying Recording.
TEST(MeetingController, WordsSaidRightAfterResumeAreKeptWhileThePausesAudioStillDecodes)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startByHand());
    std::promise<void> release;
    rig.holdDecodes = release.get_future().share();
    rig.speak(3, QStringLiteral("before the pause"));
    rig.controller->pause();
    ASSERT_TRUE(test::waitFor([&] { return rig.decodesEntered.load() >= 1; })) << "the pause decodes its audio";

    rig.controller->resume();
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    rig.speak(3, QStringLiteral("right after the resume"));
    release.set_value();
    ASSERT_TRUE(test::waitFor([&] { return rig.logged(QStringLiteral("meeting: resumed")); }));

    rig.controller->stop();
    ASSERT_TRUE(rig.waitForState(MeetingState::idle));
    const QString transcript = rig.controller->lastMeetingTranscript();
    EXPECT_TRUE(transcript.contains(QStringLiteral("before the pause"))) << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(QStringLiteral("right after the resume"))) << transcript.toStdString();
}

TEST(MeetingController, OfTwoConfirmedStartsDuringACaptureOnlyTheLastFiresOnceItEnds)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startByHand());
    rig.controller->start(CallSource::teams, ConsentSurface::huddle, MeetingCaptureMode::call);
    EXPECT_EQ(rig.controller->state(), MeetingState::transcribing);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: queued a start to fire once the current capture reaches idle")));
    rig.controller->start(CallSource::zoom, ConsentSurface::huddle, MeetingCaptureMode::call);
    EXPECT_EQ(rig.conflictAsked, 2);

    ASSERT_TRUE(test::waitFor([&] { return rig.controller->activeSource() == CallSource::zoom; }, 10000));
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    EXPECT_FALSE(rig.controller->pendingStartAfterCurrentEnds().has_value());
    EXPECT_EQ(rig.evidence, (QList<std::pair<ConsentSurface, bool>> {{ConsentSurface::huddle, true}}));
    EXPECT_EQ(
        rig.loggedCount(QStringLiteral("meeting: starting the queued meeting now that the previous one ended")), 1);
}

TEST(MeetingController, ASplitWhilePausedEndsTheMeetingAndStartsTheNextCall)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startCall(CallSource::zoom));
    rig.controller->pause();
    rig.controller->splitCapture(CallSource::googleMeet);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: call boundary detected, splitting capture (next=google-meet)")));
    ASSERT_TRUE(test::waitFor([&] { return rig.controller->activeSource() == CallSource::googleMeet; }, 10000));
    EXPECT_EQ(rig.evidence.last(), std::make_pair(ConsentSurface::huddleAutoSplit, true));
    EXPECT_TRUE(rig.consentAsked.isEmpty());
}

TEST(MeetingController, ARecorderThatCannotStartEndsIdleWithTheIndicatorHidden)
{
    ControllerRig rig;
    rig.micError = QStringLiteral("no microphone");
    QList<bool> visibility;
    QObject::connect(rig.controller.get(), &MeetingController::indicatorVisibilityChanged,
        [&](bool shown) { visibility.append(shown); });
    QList<MeetingState> states;
    QObject::connect(rig.controller.get(), &MeetingController::stateChanged, [&](MeetingState s) { states.append(s); });
    QString failure;
    QObject::connect(
        rig.controller.get(), &MeetingController::captureStartFailed, [&](const QString& e) { failure = e; });
    QStringList said;
    QObject::connect(rig.controller.get(), &MeetingController::indicatorStartFailed,
        [&](const QString& reason) { said.append(reason); });
    rig.controller->start(std::nullopt, ConsentSurface::menu, MeetingCaptureMode::call);
    ASSERT_TRUE(test::waitFor([&] { return !failure.isEmpty(); }));
    EXPECT_EQ(failure, QStringLiteral("no microphone"));
    EXPECT_EQ(rig.controller->state(), MeetingState::idle);
    EXPECT_EQ(states, (QList<MeetingState> {MeetingState::recording, MeetingState::failed, MeetingState::idle}));
    // The indicator that showed the start says why it failed, and stays for the user to read it.
    EXPECT_EQ(visibility, (QList<bool> {true}));
    EXPECT_EQ(said, QStringList {QStringLiteral("no microphone")});
    EXPECT_FALSE(rig.controller->healthPollRunning());
}

TEST(MeetingController, ResumeWaitsForADictationToFinish)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startByHand());
    rig.controller->pause();
    rig.dictating = true;
    QString notice;
    QObject::connect(
        rig.controller.get(), &MeetingController::indicatorNotice, [&](const QString& text) { notice = text; });
    rig.controller->resume();
    EXPECT_EQ(rig.controller->state(), MeetingState::paused);
    EXPECT_EQ(notice, QStringLiteral("Finish dictating first, then resume the meeting."));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: resume refused, a dictation is in flight")));

    rig.dictating = false;
    rig.controller->resume();
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
    ASSERT_TRUE(test::waitFor([&] { return rig.logged(QStringLiteral("meeting: resumed")); }));
    EXPECT_TRUE(rig.controller->healthPollRunning());
}

TEST(MeetingController, AnEmptyRoomIsNudgedThenPausedAndResumingRearmsThePlan)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startByHand());
    const QString session = rig.recorder->sessionID();
    rig.tickAt(299);
    EXPECT_FALSE(rig.controller->idleNudgeShowing());
    rig.tickAt(300);
    EXPECT_TRUE(rig.controller->idleNudgeShowing());
    EXPECT_TRUE(rig.logged(MeetingEndLogLines::idleNudgeShown(300, session)));

    rig.controller->idleKeepGoing();
    EXPECT_FALSE(rig.controller->idleNudgeShowing());
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: idle nudge snoozed by Keep going")));
    rig.tickAt(599);
    EXPECT_FALSE(rig.controller->idleNudgeShowing());
    rig.tickAt(600);
    EXPECT_TRUE(rig.controller->idleNudgeShowing());
    rig.tickAt(900);
    EXPECT_EQ(rig.controller->state(), MeetingState::paused);
    EXPECT_TRUE(rig.controller->idleAutoPaused());
    EXPECT_FALSE(rig.controller->idleNudgeShowing());
    EXPECT_FALSE(rig.controller->healthPollRunning());
    EXPECT_TRUE(rig.logged(MeetingEndLogLines::idleAutoPaused(300, session)));

    rig.tickAt(1500);
    EXPECT_EQ(rig.controller->state(), MeetingState::paused) << "ticks while paused do nothing";
    rig.controller->resume();
    const QString resumed = QStringLiteral("meeting: idle auto-pause resumed session=") + session;
    ASSERT_TRUE(test::waitFor([&] { return rig.logged(QStringLiteral("meeting: resumed")); }));
    EXPECT_EQ(rig.loggedCount(resumed), 1);
    EXPECT_FALSE(rig.controller->idleAutoPaused());
    ASSERT_TRUE(rig.controller->idlePlan().has_value());
    EXPECT_EQ(rig.controller->idlePlan()->lastActivityAt, rig.base.addSecs(1500));
    rig.tickAt(1799);
    EXPECT_FALSE(rig.controller->idleNudgeShowing());
    rig.tickAt(1800);
    EXPECT_TRUE(rig.controller->idleNudgeShowing());
}

TEST(MeetingController, NothingCapturedWarnsAfterSixtySecondsAndAPauseRestartsTheClock)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startCall(CallSource::zoom));
    QString warning = QStringLiteral("unset");
    QObject::connect(
        rig.controller.get(), &MeetingController::micWarningChanged, [&](const QString& text) { warning = text; });
    rig.tickAt(59);
    EXPECT_EQ(warning, QString());
    rig.tickAt(60);
    EXPECT_EQ(warning, QStringLiteral("Nothing is being captured. Check your audio devices."));

    rig.controller->pause();
    EXPECT_EQ(warning, QString()) << "the pause clears the warning";
    rig.clock->advance(30);
    rig.controller->resume();
    ASSERT_TRUE(test::waitFor([&] { return rig.logged(QStringLiteral("meeting: resumed")); }));
    rig.tickAt(149);
    EXPECT_EQ(warning, QString());
    rig.tickAt(150);
    EXPECT_EQ(warning, QStringLiteral("Nothing is being captured. Check your audio devices."));
    rig.tickAt(700);
    EXPECT_FALSE(rig.controller->idleNudgeShowing()) << "a call has no idle plan";
    EXPECT_EQ(rig.controller->state(), MeetingState::recording);
}

TEST(MeetingController, LiveControlsOutsideACapture)
{
    ControllerRig rig;
    rig.controller->openScratchPad();
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: scratch pad refused, nothing is capturing")));
    rig.controller->idleKeepGoing();
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: idle nudge snoozed by Keep going")));
    rig.controller->splitCapture(CallSource::zoom);
    EXPECT_FALSE(rig.controller->pendingStartAfterCurrentEnds().has_value());

    bool answered = false;
    rig.controller->liveTranscriptWithStarts([&](const MeetingController::LiveTranscript& live) {
        EXPECT_TRUE(live.transcript.isEmpty());
        EXPECT_TRUE(live.lineStartSeconds.isEmpty());
        answered = true;
    });
    EXPECT_TRUE(test::waitFor([&] { return answered; }));
}

TEST(MeetingController, WithBiasingOffTheGlossaryPromptIsEmpty)
{
    UserDefaults::standard().set(QLatin1String(PrefsKey::biasTranscription), false);
    ControllerRig rig;
    ASSERT_TRUE(rig.startByHand());
    ASSERT_TRUE(test::waitFor([&] { return rig.glossaryPrompt.has_value(); }));
    EXPECT_EQ(*rig.glossaryPrompt, QString());
    UserDefaults::standard().remove(QLatin1String(PrefsKey::biasTranscription));
}

TEST(MeetingController, AStartKeepsTheCalendarEventGoingOnFromTheUsersCalendar)
{
    ControllerRig rig;
    const QString ics = rig.dir.filePath(QStringLiteral("work.ics"));
    QFile file(ics);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:planning-7\r\nSUMMARY:Planning\r\n"
               "ATTENDEE;CN=Ana:mailto:ana@example.org\r\nDTSTART:20261219T095500Z\r\nDTEND:20261219T110000Z\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n");
    file.close();
    Prefs::d().set(QString::fromLatin1(PrefsKey::calendarSources), QStringList {ics});
    Prefs::d().set(QString::fromLatin1(PrefsKey::calendarConnectionEnabled), true);

    ASSERT_TRUE(rig.startByHand());
    ASSERT_TRUE(test::waitFor([&] { return rig.controller->activeCalendarEvent() != nullptr; }));
    const auto event = rig.controller->activeCalendarEvent();
    EXPECT_EQ(event->id, QStringLiteral("planning-7"));
    EXPECT_EQ(event->attendees, QStringList {QStringLiteral("Ana")});
    rig.controller->stop();
    ASSERT_TRUE(rig.waitForState(MeetingState::idle));

    Prefs::d().remove(QString::fromLatin1(PrefsKey::calendarConnectionEnabled));
    ASSERT_TRUE(rig.startByHand());
    EXPECT_FALSE(rig.controller->activeCalendarEvent()) << "the calendar connection is off";
    Prefs::d().remove(QString::fromLatin1(PrefsKey::calendarSources));
}

TEST(MeetingController, TheStartNeverWaitsForTheCalendarAndALateMatchBecomesTheMeetingsEvent)
{
    ControllerRig rig;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    rig.controller->hooks().matchCalendarEvent = [released](const QDateTime&, const QDateTime&) {
        released.wait(); // a feed that takes long to read
        CalendarEventSnapshot event;
        event.id = QStringLiteral("late-1");
        event.title = QStringLiteral("Planning");
        return std::make_shared<const CalendarEventSnapshot>(event);
    };
    ASSERT_TRUE(rig.startByHand()) << "the capture started while the calendar was still being read";
    EXPECT_FALSE(rig.controller->activeCalendarEvent());
    release.set_value();
    ASSERT_TRUE(test::waitFor([&] { return rig.controller->activeCalendarEvent() != nullptr; }));
    EXPECT_EQ(rig.controller->activeCalendarEvent()->id, QStringLiteral("late-1"));
}

namespace {

// The desktop notices posted while it lives.
struct PostedNotices {
    std::shared_ptr<MemoryDesktopNotifications> memory = std::make_shared<MemoryDesktopNotifications>();
    PostedNotices() { DesktopNotifications::setShared(memory); }
    ~PostedNotices() { DesktopNotifications::setShared(nullptr); }
    QStringList titles() const
    {
        QStringList titles;
        for (const DesktopNotification& notice : memory->posted())
            titles << notice.title;
        return titles;
    }
};

// Records one capture's stop with the given note writer and waits until the controller is idle again.
QString speakAndStop(ControllerRig& rig, MeetingNoteWriter writer)
{
    rig.controller->hooks().writeMeetingNote = std::move(writer);
    EXPECT_TRUE(rig.startByHand());
    rig.speak(3, QStringLiteral("we ship the release on friday morning"));
    const QString sessionID = rig.recorder->sessionID();
    rig.controller->stop();
    EXPECT_TRUE(rig.waitForState(MeetingState::idle));
    return sessionID;
}

} // namespace

TEST(MeetingControllerSave, ANoteThatCouldNotBeWrittenTellsTheUserAndKeepsTheTranscriptForTheNextStart)
{
    // The save used to pass through "saved" in silence unless the vault was locked: a user whose note failed to
    // write for any other reason was never told.
    ControllerRig rig;
    PostedNotices notices;
    std::optional<MeetingNoteRequest> asked;
    const QString sessionID = speakAndStop(rig, [&](const MeetingNoteRequest& request) {
        asked = request;
        return FinalizeResult {};
    });
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->transcript, QStringLiteral("Me: we ship the release on friday morning"));
    EXPECT_EQ(asked->sessionID, sessionID);
    EXPECT_EQ(asked->source, QStringLiteral("marrowbeck"));
    EXPECT_EQ(notices.titles(), QStringList {QStringLiteral("Meeting note not written")});
    const auto checkpoint = MeetingCheckpointStore::read(rig.checkpointURL(), VaultLockState::plaintext());
    ASSERT_TRUE(checkpoint);
    EXPECT_EQ(checkpoint->transcript, asked->transcript);
    EXPECT_TRUE(QFile::exists(rig.markerURL()));
    EXPECT_FALSE(rig.controller->lastMeetingNoteURL());
}

TEST(MeetingControllerSave, AWrittenNoteClearsOnlyItsOwnSessionsCheckpointAndSaysWhenItHasNoSummary)
{
    ControllerRig rig;
    PostedNotices notices;
    const QString note = rig.dir.filePath(QStringLiteral("meetings/2026-12-19 Meeting.md"));
    const QString sessionID = speakAndStop(rig, [&](const MeetingNoteRequest&) {
        // Another capture's checkpoint, written while this note was being made, is not this save's to remove.
        MeetingCheckpoint other;
        other.sessionID = QStringLiteral("other-session");
        other.transcript = QStringLiteral("Me: keep me");
        MeetingCheckpointStore {rig.checkpointURL()}.write(other, VaultLockState::plaintext());
        FinalizeResult written;
        written.url = note;
        return written;
    });
    EXPECT_EQ(rig.controller->lastMeetingNoteURL(), QUrl::fromLocalFile(note));
    EXPECT_EQ(notices.titles(), QStringList {QStringLiteral("Meeting saved without a summary")});
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: saved RAW (no summary) — auth expired=false provider=claude")));
    EXPECT_FALSE(QFile::exists(rig.markerURL()));
    const auto checkpoint = MeetingCheckpointStore::read(rig.checkpointURL(), VaultLockState::plaintext());
    ASSERT_TRUE(checkpoint);
    EXPECT_EQ(checkpoint->sessionID, QStringLiteral("other-session"));
    EXPECT_NE(sessionID, checkpoint->sessionID);

    // With the Claude login found expired, the notice says so.
    ControllerRig expired;
    PostedNotices told;
    expired.controller->hooks().claudeLoginExpired = [] { return true; };
    speakAndStop(expired, [&](const MeetingNoteRequest&) {
        FinalizeResult written;
        written.url = note;
        return written;
    });
    ASSERT_EQ(told.memory->posted().size(), 1);
    EXPECT_TRUE(told.memory->posted().first().body.startsWith(QStringLiteral("Your Claude login expired")));
    EXPECT_TRUE(expired.logged(QStringLiteral("meeting: saved RAW (no summary) — auth expired=true provider=claude")));

    // With a summary there is nothing to tell.
    ControllerRig second;
    PostedNotices quiet;
    speakAndStop(second, [&](const MeetingNoteRequest&) {
        FinalizeResult written;
        written.url = note;
        written.structured = true;
        return written;
    });
    EXPECT_TRUE(quiet.titles().isEmpty());
}

// "Your Claude login expired" came with Ollama chosen, with cleanup off, and whenever Claude Code was not installed
// (the cleaner reports a missing tool as expired): the notice names the provider that failed and says no word of
// a login for one that has none.
TEST(MeetingControllerSave, ANoteWithoutASummaryNamesTheProviderThatFailed)
{
    struct Row {
        QString provider;
        bool claudeFound;
        const char* starts;
        const char* log;
    };
    const Row rows[] = {
        {QStringLiteral("ollama"), false, "Tollvane couldn't reach Ollama", "auth expired=false provider=ollama"},
        {QString(), false, "Cleanup is switched off in Settings", "auth expired=false provider=none (cleanup off)"},
        {QStringLiteral("claude"), false, "Tollvane couldn't find Claude Code", "auth expired=false provider=claude"},
        {QStringLiteral("claude"), true, "Your Claude login expired", "auth expired=true provider=claude"},
        {QStringLiteral("openrouter"), true, "Tollvane couldn't reach OpenRouter",
            "auth expired=false provider=openrouter"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.log);
        ControllerRig rig;
        PostedNotices notices;
        rig.controller->hooks().claudeLoginExpired = [] { return true; }; // as the cleaner reports a missing tool
        rig.controller->hooks().claudeFound = [found = row.claudeFound] { return found; };
        rig.controller->hooks().summaryProvider = [provider = row.provider] { return provider; };
        speakAndStop(rig, [&](const MeetingNoteRequest&) {
            FinalizeResult written;
            written.url = rig.dir.filePath(QStringLiteral("meetings/2026-12-19 Meeting.md"));
            return written;
        });
        ASSERT_EQ(notices.memory->posted().size(), 1);
        const QString body = notices.memory->posted().first().body;
        EXPECT_TRUE(body.startsWith(QLatin1String(row.starts))) << body.toStdString();
        if (row.provider != u"claude") {
            EXPECT_FALSE(body.contains(QStringLiteral("login"))) << body.toStdString();
        }
        EXPECT_TRUE(rig.logged(QStringLiteral("meeting: saved RAW (no summary) — ") + QLatin1String(row.log)));
    }
}

TEST(MeetingControllerSave, ACaptureThatHeardNothingLeavesAnotherSessionsCheckpointForRecovery)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.startByHand());
    MeetingCheckpoint other;
    other.sessionID = QStringLiteral("other-session");
    other.transcript = QStringLiteral("Me: keep me");
    ASSERT_TRUE(MeetingCheckpointStore {rig.checkpointURL()}.write(other, VaultLockState::plaintext()));
    rig.controller->stop();
    ASSERT_TRUE(rig.waitForState(MeetingState::idle));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: nothing captured — nothing saved")));
    const MeetingCheckpointStore store {rig.checkpointURL()};
    ASSERT_TRUE(store.fileFor(QStringLiteral("other-session"))) << "kept, moved aside by this session's checkpoint";
    const auto kept
        = MeetingCheckpointStore::read(*store.fileFor(QStringLiteral("other-session")), VaultLockState::plaintext());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->transcript, QStringLiteral("Me: keep me"));
}

TEST(MeetingControllerSave, ThePadGoesIntoTheNoteAndLearnsAfterwardsWhetherTheNoteWasWritten)
{
    struct Case {
        const char* name;
        bool written;
    };
    for (const Case c : {Case {"written", true}, Case {"not written", false}}) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        PostedNotices notices;
        QList<MeetingScratchStop> stops;
        rig.controller->hooks().scratchNotes = [] { return QStringLiteral("### Today\nship it"); };
        rig.controller->hooks().scratchSkeleton = [] { return std::optional<QString>("### Today\n"); };
        rig.controller->hooks().finishScratchPad = [&](const MeetingScratchStop& stop) { stops << stop; };
        std::optional<MeetingNoteRequest> asked;
        QString padSeen;
        const QString sessionID = speakAndStop(rig, [&](const MeetingNoteRequest& request) {
            asked = request;
            padSeen = request.scratchNotes ? request.scratchNotes() : QString();
            FinalizeResult result;
            result.scratchMerged = padSeen;
            result.carriedTemplate = QStringLiteral("## Enhanced notes");
            if (c.written)
                result.url = rig.dir.filePath(QStringLiteral("meetings/2026-12-19 Meeting.md"));
            return result;
        });
        ASSERT_TRUE(asked);
        EXPECT_EQ(padSeen, QStringLiteral("### Today\nship it"));
        EXPECT_EQ(asked->scratchSkeleton, QStringLiteral("### Today\n"));
        ASSERT_EQ(stops.size(), 1);
        EXPECT_TRUE(stops.front().savePath);
        EXPECT_EQ(stops.front().noteWritten, c.written);
        EXPECT_EQ(stops.front().mergedText, QStringLiteral("### Today\nship it"));
        EXPECT_EQ(stops.front().carriedTemplate, QStringLiteral("## Enhanced notes"));
        EXPECT_EQ(stops.front().sessionID, sessionID);
    }

    // A capture that heard nothing takes the other path, with no pad carried into it.
    ControllerRig silent;
    QList<MeetingScratchStop> stops;
    silent.controller->hooks().finishScratchPad = [&](const MeetingScratchStop& stop) { stops << stop; };
    ASSERT_TRUE(silent.startByHand());
    silent.controller->stop();
    ASSERT_TRUE(silent.waitForState(MeetingState::idle));
    ASSERT_EQ(stops.size(), 1);
    EXPECT_FALSE(stops.front().savePath);
    EXPECT_FALSE(stops.front().noteWritten);
    EXPECT_EQ(stops.front().mergedText, QString());
}

TEST(MeetingController, TemplatePicksBeforeTheCallAndSwapsDuringIt)
{
    ControllerRig rig;
    rig.controller->swapTemplate(std::nullopt);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: template pre-call pick unchanged")));
    rig.controller->swapTemplate(QStringLiteral("c1"));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: template pre-call pick -> c1")));
    rig.consent = [](const MeetingConsentRequest& request) { return MeetingStartChoice {true, request.preselectID}; };
    ASSERT_TRUE(rig.startByHand());
    EXPECT_EQ(rig.controller->activeTemplateID(), QStringLiteral("c1")) << "the alert preselects the pick";
    rig.controller->swapTemplate(QStringLiteral("c1"));
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: template swap refused (unchanged)")));
    rig.controller->swapTemplate(std::nullopt);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: template -> none")));
    EXPECT_EQ(rig.controller->activeTemplateID(), std::nullopt);
}

namespace {

// The pad the controller seeds: its text, the skeleton last put in and whether it carries an earlier session.
struct SeedablePad {
    QString text;
    std::optional<QString> seeded;
    bool carried = false;

    void install(ControllerRig& rig)
    {
        MeetingController::Hooks::ScratchPadSeeding& hooks = rig.controller->hooks().scratchPad;
        hooks.text = [this] { return text; };
        hooks.carried = [this] { return carried; };
        hooks.seed = [this](const QString& skeleton) {
            text = skeleton;
            seeded = skeleton;
            carried = false;
        };
        hooks.appendHeadings = [this](const QString& newText, const QString& skeleton) {
            text = newText;
            seeded = skeleton;
        };
    }
};

const QString kStandup = QStringLiteral("### Yesterday\n\n### Today\n\n### Blockers\n");
const QString kOneOnOne = QStringLiteral("### Wins\n\n### Blockers\n\n### Feedback\n\n### Next steps\n");

} // namespace

TEST(MeetingController, TheTemplatePickedInTheAlertSeedsThePadAndASwapReplacesAnUntouchedSkeleton)
{
    ControllerRig rig;
    SeedablePad pad;
    pad.install(rig);
    rig.consent = [](const MeetingConsentRequest&) {
        return MeetingStartChoice {true, QStringLiteral("builtin.standup")};
    };
    ASSERT_TRUE(rig.startByHand());
    EXPECT_EQ(pad.text, kStandup);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: template skeleton seeded (3 sections)")));

    rig.controller->swapTemplate(QStringLiteral("builtin.one-on-one"));
    EXPECT_EQ(pad.text, kOneOnOne) << "only the skeleton was in the pad";
    EXPECT_EQ(pad.seeded, kOneOnOne);
    EXPECT_EQ(rig.loggedCount(QStringLiteral("meeting: template skeleton seeded (4 sections)")), 1);

    rig.controller->swapTemplate(std::nullopt);
    EXPECT_EQ(pad.text, QString());
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: template skeleton cleared (no template)")));
}

TEST(MeetingController, ThePadsOwnTextIsKeptAtTheStartAndGainsOnlyTheMissingHeadingsOnASwap)
{
    ControllerRig rig;
    SeedablePad pad;
    pad.install(rig);
    pad.text = QStringLiteral("### Blockers\nthe build is red\n");
    rig.consent = [](const MeetingConsentRequest&) {
        return MeetingStartChoice {true, QStringLiteral("builtin.standup")};
    };
    ASSERT_TRUE(rig.startByHand());
    EXPECT_EQ(pad.text, QStringLiteral("### Blockers\nthe build is red\n")) << "text is never extended at the start";
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: template skeleton kept (user text)")));

    rig.controller->swapTemplate(QStringLiteral("builtin.one-on-one"));
    EXPECT_EQ(
        pad.text, QStringLiteral("### Blockers\nthe build is red\n\n### Wins\n\n### Feedback\n\n### Next steps\n"));
    EXPECT_EQ(pad.seeded, kOneOnOne);
    EXPECT_TRUE(rig.logged(QStringLiteral("meeting: template headings appended (user text kept)")));
}

TEST(MeetingController, APickOfADeletedTemplateSeedsTheDefaultAndACarriedPadIsReplaced)
{
    UserDefaults::standard().set(QLatin1String(PrefsKey::defaultMeetingTemplateID), QStringLiteral("builtin.standup"));
    ControllerRig rig;
    SeedablePad pad;
    pad.install(rig);
    pad.text = QStringLiteral("notes carried from the call before");
    pad.carried = true;
    MeetingTemplate mine;
    mine.id = QStringLiteral("c1");
    mine.name = QStringLiteral("Sales sync");
    mine.sections = {{QStringLiteral("Budget"), QString()}};
    QList<MeetingTemplate> onDisk {mine};
    rig.controller->hooks().loadTemplates = [&onDisk] { return onDisk; };
    // Picked before the call, then deleted from the vault before the meeting starts.
    rig.controller->swapTemplate(QStringLiteral("c1"));
    EXPECT_EQ(pad.text, QStringLiteral("### Budget\n"));
    EXPECT_EQ(rig.controller->swappableTemplates().last().meetingTemplate.name, QStringLiteral("Sales sync"));
    onDisk.clear();
    pad.text = QString();
    rig.consent = [](const MeetingConsentRequest& request) { return MeetingStartChoice {true, request.preselectID}; };
    ASSERT_TRUE(rig.startByHand());
    EXPECT_EQ(rig.controller->activeTemplateID(), QStringLiteral("c1"));
    EXPECT_EQ(pad.text, kStandup);
    UserDefaults::standard().remove(QLatin1String(PrefsKey::defaultMeetingTemplateID));
}

TEST(MeetingControllerSave, ACallThatDroppedAndCameBackWithinHalfAnHourGoesIntoTheFirstNote)
{
    ControllerRig rig;
    PostedNotices notices;
    rig.frontContext
        = MeetingAppContext {QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom Meeting")};
    const QString first = rig.dir.filePath(QStringLiteral("meetings/2026-12-19 Sync.md"));
    const QString second = rig.dir.filePath(QStringLiteral("meetings/2026-12-19 Sync 2.md"));
    int written = 0;
    QList<MeetingContinuationRequest> continued;
    bool continuable = true;
    rig.controller->hooks().writeMeetingNote = [&](const MeetingNoteRequest&) {
        FinalizeResult result;
        result.url = ++written == 1 ? first : second;
        result.structured = true;
        return result;
    };
    rig.controller->hooks().continueMeetingNote
        = [&](const MeetingContinuationRequest& request, const MeetingNoteRequest&) -> std::optional<FinalizeResult> {
        continued.append(request);
        if (!continuable)
            return std::nullopt; // the note was deleted meanwhile
        FinalizeResult result;
        result.url = request.notePath;
        result.structured = true;
        result.scratchMerged = request.padText;
        return result;
    };
    rig.controller->hooks().padText = [] { return QStringLiteral("Agenda"); };
    const auto capture = [&](const QString& words, bool endedByTheCall) {
        EXPECT_TRUE(rig.startByHand());
        rig.speak(3, words);
        if (endedByTheCall)
            rig.controller->setPendingEndReason(MeetingContinuation::EndReason::sourceEnded);
        rig.controller->stop();
        EXPECT_TRUE(rig.waitForState(MeetingState::idle));
    };

    capture(QStringLiteral("we ship on friday"), true);
    EXPECT_EQ(written, 1);
    rig.clock->advance(600); // ten minutes later the same call is back
    capture(QStringLiteral("sorry we dropped"), true);
    ASSERT_EQ(continued.size(), 1);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(continued[0].notePath, first);
    EXPECT_EQ(continued[0].segment, QStringLiteral("Me: sorry we dropped"));
    EXPECT_EQ(continued[0].padText, QStringLiteral("Agenda"));
    EXPECT_EQ(rig.controller->lastMeetingNoteURL(), QUrl::fromLocalFile(first));
    EXPECT_EQ(rig.loggedCount(QStringLiteral("meeting: continues the first note (identity=present)")), 1);

    // The first note is gone: the resumed capture gets a note of its own.
    continuable = false;
    rig.clock->advance(60);
    capture(QStringLiteral("back again"), false);
    EXPECT_EQ(continued.size(), 2);
    EXPECT_EQ(written, 2);

    // That one the user stopped: a start a minute later is a new note.
    rig.clock->advance(60);
    capture(QStringLiteral("one more thing"), true);
    EXPECT_EQ(continued.size(), 2);
    EXPECT_EQ(written, 3);
}

// The writer's word on its polish becomes the controller's flag on the main thread: up while it runs, down after,
// and down at the end of the save even when the writer never said so (its polish threw or it had none).
TEST(MeetingControllerSave, ThePolishingFlagIsUpWhileTheWriterPolishesAndDownOnceTheSaveEnds)
{
    for (const bool saysItEnded : {true, false}) {
        ControllerRig rig;
        PostedNotices notices;
        QList<bool> seen;
        QObject::connect(rig.controller.get(), &MeetingController::polishingTranscriptChanged,
            [&](bool polishing) { seen << polishing; });
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> told {false};
        rig.controller->hooks().writeMeetingNote = [&, released, saysItEnded](const MeetingNoteRequest& request) {
            request.polishing(true);
            told = true;
            released.wait();
            if (saysItEnded)
                request.polishing(false);
            return FinalizeResult {};
        };
        ASSERT_TRUE(rig.startByHand());
        rig.speak(3, QStringLiteral("we ship the release on friday morning"));
        rig.controller->stop();
        ASSERT_TRUE(test::waitFor([&] { return rig.controller->isPolishingTranscript(); })) << saysItEnded;
        release.set_value();
        ASSERT_TRUE(rig.waitForState(MeetingState::idle));
        EXPECT_FALSE(rig.controller->isPolishingTranscript());
        EXPECT_EQ(seen, (QList<bool> {true, false})) << saysItEnded;
    }
}

// The indicator stands in for the companion window while it is away: the controller must tell the indicator to go
// before it puts the companion away at a meeting's end, or the indicator would come back for a moment over the note.
TEST(MeetingControllerSave, AMeetingsEndTellsTheIndicatorToGoBeforeTheCompanionIsPutAway)
{
    const auto events = [](ControllerRig& rig) {
        auto said = std::make_shared<QStringList>();
        QObject::connect(rig.controller.get(), &MeetingController::indicatorVisibilityChanged, [said](bool wanted) {
            said->append(wanted ? QStringLiteral("indicator") : QStringLiteral("no indicator"));
        });
        QObject::connect(rig.controller.get(), &MeetingController::companionPresentationChanged,
            [said](bool shown) { said->append(shown ? QStringLiteral("companion") : QStringLiteral("no companion")); });
        // Back to idle the application puts the companion away.
        QObject::connect(rig.controller.get(), &MeetingController::stateChanged, [said](MeetingState state) {
            if (state == MeetingState::idle)
                said->append(QStringLiteral("idle"));
        });
        return said;
    };
    const auto endsWithTheIndicatorGoneFirst = [](const QStringList& said) {
        const qsizetype gone = said.lastIndexOf(QStringLiteral("no indicator"));
        const qsizetype idle = said.indexOf(QStringLiteral("idle"));
        const qsizetype putAway = said.indexOf(QStringLiteral("no companion"));
        const qsizetype away = putAway < 0 ? idle : std::min(idle, putAway);
        return gone >= 0 && idle >= 0 && away > gone && !said.mid(gone).contains(QStringLiteral("indicator"));
    };

    {
        // A note written: the companion shows through the save, then both go.
        ControllerRig rig;
        const auto said = events(rig);
        speakAndStop(rig, [&](const MeetingNoteRequest&) {
            FinalizeResult written;
            written.url = rig.dir.filePath(QStringLiteral("meetings/2026-12-19 Meeting.md"));
            return written;
        });
        EXPECT_TRUE(endsWithTheIndicatorGoneFirst(*said)) << said->join(u',').toStdString();
        EXPECT_FALSE(said->mid(said->indexOf(QStringLiteral("indicator")) + 1).contains(QStringLiteral("no companion")))
            << "the companion stays up through the save\n"
            << said->join(u',').toStdString();
    }
    {
        // Nothing heard: discarded.
        ControllerRig rig;
        const auto said = events(rig);
        ASSERT_TRUE(rig.startByHand());
        rig.controller->stop();
        ASSERT_TRUE(rig.waitForState(MeetingState::idle));
        EXPECT_TRUE(endsWithTheIndicatorGoneFirst(*said)) << said->join(u',').toStdString();
    }
    {
        // A resume whose microphone cannot start again fails the meeting.
        ControllerRig rig;
        const auto said = events(rig);
        ASSERT_TRUE(rig.startByHand());
        rig.controller->pause();
        // Once the pause has stopped the microphone: a Resume before that finds it still running.
        ASSERT_TRUE(test::waitFor([&] { return rig.logged(QStringLiteral("meeting: paused")); }));
        rig.micError = QStringLiteral("no microphone");
        rig.controller->resume();
        ASSERT_TRUE(rig.waitForState(MeetingState::idle));
        EXPECT_TRUE(endsWithTheIndicatorGoneFirst(*said)) << said->join(u',').toStdString();
    }
}

// A Stop under load: the last chunk's decode outlasts the Stop's time, so the note is written at once with the
// chunk's stand-in, marked; when the decode ends its words replace the mark in the note, over what the user typed
// into the note meanwhile, and the session's checkpoint and audio go only then.
TEST(MeetingControllerSave, AStandInsWordsReplaceItsMarkInTheWrittenNoteOnceItsDecodeEnds)
{
    ControllerRig rig;
    rig.recorder->setStopDecodeSeconds(0.2);
    const QString note = rig.dir.filePath(QStringLiteral("meetings/2026-12-19 Meeting.md"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(note).absolutePath()));
    rig.controller->hooks().writeMeetingNote = [&](const MeetingNoteRequest& request) {
        QFile file(note);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("# Meeting\n\n## Transcript\n\n" + request.transcript + "\n").toUtf8());
        FinalizeResult written;
        written.url = note;
        written.structured = true;
        return written;
    };
    ASSERT_TRUE(rig.startByHand());
    std::promise<void> release;
    rig.holdDecodes = release.get_future().share();
    rig.speak(3, QStringLiteral("we ship the release on friday morning"));
    const QString sessionID = rig.recorder->sessionID();
    rig.controller->stop();
    ASSERT_TRUE(rig.waitForState(MeetingState::idle, 30000));

    const auto read = [&] { return textOf(note); };
    const QString first = read();
    EXPECT_TRUE(first.contains(QStringLiteral("Me: [still decoding #1]"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("friday"))) << first.toStdString();
    const auto checkpoint = MeetingCheckpointStore::read(rig.checkpointURL(), VaultLockState::plaintext());
    ASSERT_TRUE(checkpoint) << "the checkpoint went while a word still stood in";
    EXPECT_EQ(checkpoint->standIns.size(), 1);
    EXPECT_TRUE(rig.recorder->audioSpill().exists(sessionID));
    // The user writes in the note meanwhile.
    {
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\nMy own line\n");
    }

    release.set_value();
    ASSERT_TRUE(test::waitFor([&] { return read().contains(QStringLiteral("friday")); }, 30000)) << read().toStdString();
    const QString last = read();
    EXPECT_TRUE(last.contains(QStringLiteral("Me: we ship the release on friday morning\n"))) << last.toStdString();
    EXPECT_FALSE(MeetingStandIn::anyIn(last)) << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("My own line"))) << last.toStdString();
    EXPECT_TRUE(test::waitFor([&] { return !QFile::exists(rig.checkpointURL()); }));
    EXPECT_TRUE(test::waitFor([&] { return !rig.recorder->audioSpill().exists(sessionID); }));
}

// A note written at a Stop whose last chunk stood in was structured from the mark: once the decode replaces it, the
// structuring is asked again with the decoded words, never a mark, and the note's summary becomes the new one, unless
// the user rewrote it meanwhile. With cleanup off no model is asked, then or later.
TEST(MeetingControllerSave, ASummaryMadeFromAStandInsMarkIsMadeAgainOnceItsDecodeEnds)
{
    struct Case {
        const char* name;
        bool cleanupOn;
        bool userRewritesSummary;
    };
    for (const Case& c : {Case {"untouched", true, false}, Case {"the user's summary", true, true},
             Case {"cleanup off", false, false}}) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        rig.recorder->setStopDecodeSeconds(0.2);
        const QString path = rig.dir.filePath(QStringLiteral("meetings/2026-12-19 Meeting.md"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        const auto read = [&] { return textOf(path); };
        std::mutex mutex;
        QStringList asked; // the transcripts the structuring was given
        const auto structure = [&](const QString& transcript) {
            std::lock_guard lock(mutex);
            asked << transcript;
            MeetingNote made;
            made.summary = transcript.contains(QStringLiteral("friday")) ? QStringLiteral("The release ships on Friday.")
                                                                         : QStringLiteral("Something is still said.");
            return made;
        };
        rig.controller->hooks().writeMeetingNote = [&](const MeetingNoteRequest& request) {
            MeetingNote note = c.cleanupOn ? structure(request.transcript) : MeetingNote {};
            note.title = QStringLiteral("Meeting");
            note.summaryMissing = !c.cleanupOn;
            note.cleanupOff = !c.cleanupOn;
            note.transcript = request.transcript;
            note.sessionID = request.sessionID;
            return writtenAt(path, note, c.cleanupOn);
        };
        rig.controller->hooks().restructureMeetingNote
            = [&](const MeetingNoteRequest&, const QString& transcript) -> std::optional<MeetingNote> {
            if (!c.cleanupOn)
                return std::nullopt;
            return structure(transcript);
        };
        ASSERT_TRUE(rig.startByHand());
        std::promise<void> release;
        rig.holdDecodes = release.get_future().share();
        rig.speak(3, QStringLiteral("we ship the release on friday morning"));
        rig.controller->stop();
        ASSERT_TRUE(rig.waitForState(MeetingState::idle, 30000));
        const QString first = read();
        ASSERT_TRUE(MeetingStandIn::anyIn(first)) << first.toStdString();
        if (c.cleanupOn) {
            std::lock_guard lock(mutex);
            ASSERT_EQ(asked.size(), 1);
            EXPECT_TRUE(MeetingStandIn::anyIn(asked[0])) << "the Stop's structuring had only the mark";
            EXPECT_TRUE(first.contains(QStringLiteral("Something is still said."))) << first.toStdString();
        }
        // The checkpoint kept for the decodes keeps the summary as written, for a start after a kill to make again.
        const std::optional<MeetingCheckpoint> kept
            = MeetingCheckpointStore::read(rig.checkpointURL(), VaultLockState::plaintext());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->writtenSummary.value_or(QStringLiteral("(none)")).toStdString(),
            (c.cleanupOn ? MeetingContinuation::summarySections(first) : QStringLiteral("(none)")).toStdString());
        if (c.userRewritesSummary) {
            QString edited = first;
            edited.replace(QStringLiteral("Something is still said."), QStringLiteral("My own summary."));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(edited.toUtf8());
        }

        release.set_value();
        ASSERT_TRUE(test::waitFor([&] { return !QFile::exists(rig.checkpointURL()); }, 30000));
        if (c.cleanupOn) {
            ASSERT_TRUE(test::waitFor(
                [&] { return rig.loggedContaining(QStringLiteral("meeting: the note's summary")); }, 30000));
        }
        const QString last = read();
        EXPECT_TRUE(last.contains(QStringLiteral("Me: we ship the release on friday morning"))) << last.toStdString();
        std::lock_guard lock(mutex);
        if (!c.cleanupOn) {
            EXPECT_TRUE(asked.isEmpty()) << asked.join(u'|').toStdString();
            continue;
        }
        ASSERT_EQ(asked.size(), 2) << asked.join(u'|').toStdString();
        EXPECT_TRUE(asked[1].contains(QStringLiteral("we ship the release on friday morning")))
            << asked[1].toStdString();
        EXPECT_FALSE(asked[1].contains(QStringLiteral("[still decoding"))) << asked[1].toStdString();
        const QString summary = c.userRewritesSummary ? QStringLiteral("My own summary.")
                                                      : QStringLiteral("The release ships on Friday.");
        EXPECT_TRUE(last.contains(QStringLiteral("## Summary\n\n") + summary + u'\n')) << last.toStdString();
        EXPECT_FALSE(last.contains(QStringLiteral("Something is still said."))) << last.toStdString();
    }
}

// The summary made again from the decoded words waits for a model, which may take minutes: a kill meanwhile leaves
// the checkpoint with the summary as written, and the audio, for the next start to make it again; they go once the
// new summary is in. Whether the last decode ended after the note was written or while it was.
TEST(MeetingControllerSave, TheFilesOfASummaryBeingMadeAgainStayUntilItIsIn)
{
    for (const bool duringTheWrite : {false, true}) {
        SCOPED_TRACE(duringTheWrite);
        ControllerRig rig;
        rig.recorder->setStopDecodeSeconds(0.2);
        const QString path = rig.dir.filePath(QStringLiteral("meetings/2026-12-19 Meeting.md"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        const auto read = [&] { return textOf(path); };
        std::promise<void> release;
        rig.holdDecodes = release.get_future().share();
        rig.controller->hooks().writeMeetingNote = [&](const MeetingNoteRequest& request) {
            if (duringTheWrite) {
                release.set_value();
                EXPECT_TRUE(test::waitFor(
                    [&] { return rig.loggedContaining(QStringLiteral("stand-in #1 decoded")); }, 30000));
            }
            MeetingNote note;
            note.title = QStringLiteral("Meeting");
            note.summary = QStringLiteral("Something is still said.");
            note.transcript = request.transcript;
            note.sessionID = request.sessionID;
            return writtenAt(path, note, true);
        };
        std::promise<void> answer;
        const std::shared_future<void> answered = answer.get_future().share();
        std::atomic<bool> asked = false;
        // A failed step still lets the model answer, so the rig can end.
        const auto answerAtTheEnd = qScopeGuard([&] {
            if (answered.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                answer.set_value();
        });
        rig.controller->hooks().restructureMeetingNote = [&](const MeetingNoteRequest&, const QString&) {
            asked = true;
            answered.wait();
            MeetingNote made;
            made.summary = QStringLiteral("The release ships on Friday.");
            return std::optional<MeetingNote>(made);
        };
        ASSERT_TRUE(rig.startByHand());
        const QString sessionID = rig.recorder->sessionID();
        rig.speak(3, QStringLiteral("we ship the release on friday morning"));
        rig.controller->stop();
        ASSERT_TRUE(rig.waitForState(MeetingState::idle, 30000));
        if (!duringTheWrite)
            release.set_value();
        ASSERT_TRUE(test::waitFor([&] { return asked.load(); }, 30000));

        // What a kill now leaves (a checkpoint going would go at once).
        std::optional<MeetingCheckpoint> kept;
        EXPECT_FALSE(test::waitFor(
            [&] {
                kept = MeetingCheckpointStore::read(rig.checkpointURL(), VaultLockState::plaintext());
                return !kept;
            },
            300))
            << "the checkpoint went before the summary was made again";
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->writtenSummary.value_or(QStringLiteral("(none)")).toStdString(),
            MeetingContinuation::summarySections(read()).toStdString());
        EXPECT_TRUE(kept->standIns.isEmpty());
        EXPECT_TRUE(rig.recorder->audioSpill().exists(sessionID));

        answer.set_value();
        ASSERT_TRUE(test::waitFor([&] { return !QFile::exists(rig.checkpointURL()); }, 30000));
        EXPECT_TRUE(test::waitFor([&] { return !rig.recorder->audioSpill().exists(sessionID); }));
        const QString last = read();
        EXPECT_TRUE(last.contains(QStringLiteral("## Summary\n\nThe release ships on Friday.\n"))) << last.toStdString();
    }
}

// Speech that gave no words (a gate that took it all for silence): nothing is saved now, but the audio stays with a
// checkpoint that covers none of it, for the next start to decode whole. A capture of silence leaves nothing.
TEST(MeetingControllerSave, SpeechThatGaveNoWordsKeepsItsAudioForTheNextStart)
{
    for (const float level : {0.3f, 0.0f}) {
        SCOPED_TRACE(level);
        ControllerRig rig;
        ASSERT_TRUE(rig.startByHand());
        const QString sessionID = rig.recorder->sessionID();
        rig.buffer.append(std::vector<float>(3 * 16000, level)); // the decodes find no words in it
        rig.controller->stop();
        ASSERT_TRUE(rig.waitForState(MeetingState::idle));
        EXPECT_TRUE(rig.logged(QStringLiteral("meeting: nothing captured — nothing saved")));
        EXPECT_FALSE(QFile::exists(rig.markerURL()));
        const bool speech = level > 0;
        EXPECT_EQ(rig.recorder->audioSpill().exists(sessionID), speech);
        const MeetingCheckpointStore store {rig.checkpointURL()};
        ASSERT_EQ(store.fileFor(sessionID).has_value(), speech);
        if (speech) {
            const auto checkpoint = MeetingCheckpointStore::read(*store.fileFor(sessionID), VaultLockState::plaintext());
            ASSERT_TRUE(checkpoint);
            EXPECT_EQ(checkpoint->micSamplesCovered, 0);
            EXPECT_TRUE(checkpoint->transcript.isEmpty());
        }
    }
}
