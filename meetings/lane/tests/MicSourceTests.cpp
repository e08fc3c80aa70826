#include "meetings/lane/MeetingEnergyTimeline.h"
#include "meetings/lane/MeetingInputResolver.h"
#include "meetings/lane/MeetingMicHealth.h"
#include "meetings/lane/MeetingSpeechGate.h"
#include "meetings/lane/MicSource.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace tollvane;
using tollvane::test::PrivatePulseAudio;

namespace {

constexpr const char* kMeetingFeed = "tollvane_meeting_feed";
constexpr const char* kMeetingMic = "tollvane_meeting_mic";
constexpr const char* kBackupFeed = "tollvane_backup_feed";
constexpr const char* kBackupMic = "tollvane_backup_mic";

// The recording streams of clients (the remapped microphones' own streams left out).
int clientStreams(PrivatePulseAudio& server)
{
    QString outputs;
    if (!server.pactl({"list", "short", "source-outputs"}, &outputs))
        return -1;
    return int(outputs.count(QStringLiteral("protocol-native")));
}

float peakOf(const std::vector<float>& samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

class MicSourceTest : public ::testing::Test {
protected:
    // The meeting microphone and a backup that is the default input, each fed by a sink of its own.
    void plugBoth()
    {
        ASSERT_TRUE(server.addMicrophone(kMeetingFeed, kMeetingMic, "Meeting"));
        ASSERT_TRUE(server.addMicrophone(kBackupFeed, kBackupMic, "Backup"));
        ASSERT_TRUE(server.pactl({"set-default-source", kBackupMic}));
        meeting = uint32_t(server.sourceIndex(kMeetingMic));
        backup = uint32_t(server.sourceIndex(kBackupMic));
    }
    void makeSource()
    {
        devices = std::make_unique<PulseAudioDevices>(server.serverAddress());
        source = std::make_unique<MicSource>(
            *devices, [this](const QString& line) { log << line; },
            [this](const QString& code, const QString& message) { reports << code + ": " + message; });
    }
    bool logged(const QString& part) const
    {
        return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.contains(part); });
    }
    // Plays `wav` into `feed` while the chunk loop's 100 ms ticks fill `timeline` from the lane's tail.
    void playWhileTicking(const QString& feed, const QString& wav, MeetingEnergyTimeline& timeline)
    {
        QTimer tick;
        double t = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            timeline.record(t, source->buffer().tailPeak(1600), 0);
            t += 0.1;
        });
        tick.start(100);
        ASSERT_TRUE(test::waitFor([&] { return timeline.windows.size() >= 5; }, 5000)) << "lead-in ticks";
        std::atomic<bool> played {false};
        std::atomic<bool> ok {false};
        std::thread player([&] {
            ok = server.playInto(feed, wav);
            played = true;
        });
        const bool finished = test::waitFor([&] { return played.load(); }, 30000);
        player.join();
        ASSERT_TRUE(finished && ok) << "playback";
        const size_t after = timeline.windows.size() + 10; // a second of quiet after the speech
        ASSERT_TRUE(test::waitFor([&] { return timeline.windows.size() >= after; }, 5000));
    }

    PrivatePulseAudio server;
    std::unique_ptr<PulseAudioDevices> devices;
    std::unique_ptr<MicSource> source;
    QStringList log;
    QStringList reports;
    uint32_t meeting = 0;
    uint32_t backup = 0;
};

} // namespace

// The lane end to end: speech into the meeting microphone is gated as speech and lifts the timeline; when that
// microphone is unplugged mid-run the loss is logged and the lane records on from the default input.
TEST_F(MicSourceTest, SpeechIsGatedAndTheLaneSurvivesAnUnpluggedMicrophone)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    QString why;
    if (!test::canSpeak(QStringLiteral("slt"), &why))
        GTEST_SKIP() << why.toStdString();
    const QString wav = test::makeTempDir(QStringLiteral("lane")) + QStringLiteral("/spoken.wav");
    ASSERT_TRUE(test::speak(
        QStringLiteral("please send the quarterly report to the marketing team"), QStringLiteral("slt"), wav, &why));
    plugBoth();
    makeSource();
    MeetingSpeechGate gate(
        {}, [](const QString&) {}, [] { return 0.0; });
    MeetingMicHealthSession health;

    ASSERT_EQ(source->start(true, meeting), std::nullopt);
    EXPECT_TRUE(logged(QStringLiteral("mic: input pinned to dev=%1").arg(meeting)));
    EXPECT_TRUE(logged("mic: voice processing stays off; the software echo canceller handles the speaker echo path "
                       "(output=Speaker, transport=virtual)"));
    EXPECT_EQ(source->liveDevice()->id, meeting);
    (void)source->buffer().drainNew();

    MeetingEnergyTimeline timeline;
    playWhileTicking(kMeetingFeed, wav, timeline);
    const auto spoken = source->buffer().drainNew();
    EXPECT_GT(peakOf(spoken), 0.05f);
    const auto plan = gate.plan(spoken, MeetingAudioPath::microphone);
    ASSERT_TRUE(plan.hasSpeech);
    EXPECT_LT(plan.end - plan.lead, (long long)spoken.size()) << "dead air trimmed";
    EXPECT_EQ(health.observe(spoken, false, 5), MeetingMicHealth::Verdict::healthy);
    EXPECT_LT(timeline.windows.front().micPeak, 0.001f) << "quiet before the speech";
    float top = 0;
    for (const auto& w : timeline.windows)
        top = std::max(top, w.micPeak);
    EXPECT_GT(top, 0.05f) << "the timeline rises with the speech";

    std::vector<AudioDeviceIdentity> moved;
    QObject::connect(source.get(), &MicSource::inputMoved, [&](const AudioDeviceIdentity& d) { moved.push_back(d); });
    ASSERT_TRUE(server.unplugMicrophone(kMeetingMic, &why)) << why.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return !moved.empty(); }, 10000)) << log.join('\n').toStdString();
    EXPECT_EQ(moved.front(), (AudioDeviceIdentity {backup, QStringLiteral("Backup")}));
    EXPECT_TRUE(logged(QStringLiteral("mic: input device Meeting (dev=%1) went away").arg(meeting)));
    EXPECT_TRUE(source->isStarted());
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();

    (void)source->buffer().drainNew();
    MeetingEnergyTimeline after;
    playWhileTicking(kBackupFeed, wav, after);
    const auto fromBackup = source->buffer().drainNew();
    EXPECT_GT(peakOf(fromBackup), 0.05f);
    EXPECT_TRUE(gate.plan(fromBackup, MeetingAudioPath::microphone).hasSpeech);
    EXPECT_EQ(health.observe(fromBackup, false, 40), MeetingMicHealth::Verdict::healthy);
}

// A switch that fails used to leave the source marked running on a stopped stream.
TEST_F(MicSourceTest, FailedSwitchKeepsTheOldDeviceRecording)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    plugBoth();
    makeSource();
    ASSERT_EQ(source->start(false, meeting), std::nullopt);
    EXPECT_TRUE(source->switchInput(987654).has_value());
    EXPECT_TRUE(source->isStarted());
    EXPECT_EQ(source->liveDevice()->id, meeting);
    (void)source->buffer().drainNew();
    // The null sink's monitor keeps delivering (silence), so a live stream keeps filling the buffer.
    EXPECT_TRUE(test::waitFor([&] { return source->buffer().count() >= 3200; }, 5000));

    ASSERT_EQ(source->switchInput(backup), std::nullopt);
    EXPECT_EQ(source->liveDevice()->id, backup);
    EXPECT_EQ(clientStreams(server), 1) << "the old stream is closed once the new one runs";
}

// A failed start used to leave what it opened behind, so that every later start failed.
TEST_F(MicSourceTest, FailedStartReleasesWhatItOpenedAndTheNextStartWorks)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    ASSERT_TRUE(server.unplugMicrophone());
    makeSource();
    EXPECT_TRUE(source->start(true, 4242).has_value()) << "no microphone at all";
    EXPECT_FALSE(source->isStarted());
    EXPECT_EQ(clientStreams(server), 0);
    EXPECT_TRUE(logged("mic: could not pin input to dev=4242 (no input device 4242), staying on the default input"));

    plugBoth();
    ASSERT_EQ(source->start(true, std::nullopt), std::nullopt);
    EXPECT_EQ(source->liveDevice()->id, backup);
}

TEST_F(MicSourceTest, LostDeviceWithNoOtherRetriesEveryTwoSecondsUntilOneAppears)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    ASSERT_TRUE(server.unplugMicrophone());
    ASSERT_TRUE(server.addMicrophone(kMeetingFeed, kMeetingMic, "Meeting"));
    meeting = uint32_t(server.sourceIndex(kMeetingMic));
    makeSource();
    ASSERT_EQ(source->start(true, meeting), std::nullopt);
    ASSERT_TRUE(server.unplugMicrophone(kMeetingMic, nullptr));
    ASSERT_TRUE(test::waitFor([&] { return reports.size() >= 2; }, 10000)) << reports.join('\n').toStdString();
    EXPECT_TRUE(reports[0].startsWith("engine_restart_failed: mic: engine restart after configuration change failed"));
    EXPECT_TRUE(reports[1].startsWith("engine_rebuild_retry_failed: mic: engine rebuild retry failed"));
    EXPECT_TRUE(source->needsRebuild());

    ASSERT_TRUE(server.addMicrophone(kBackupFeed, kBackupMic, "Backup"));
    ASSERT_TRUE(server.pactl({"set-default-source", kBackupMic}));
    ASSERT_TRUE(test::waitFor([&] { return logged("mic: engine rebuild retry succeeded"); }, 10000));
    EXPECT_FALSE(source->needsRebuild());
    EXPECT_EQ(source->liveDevice()->id, uint32_t(server.sourceIndex(kBackupMic)));
    source->stop();
    EXPECT_FALSE(source->isStarted());
}

// The application keeps the source on a thread of its own: the retry has to run on that thread, or it never fires.
TEST_F(MicSourceTest, OnAThreadOfItsOwnALostDeviceIsRetriedUntilOneAppears)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    ASSERT_TRUE(server.unplugMicrophone());
    ASSERT_TRUE(server.addMicrophone(kMeetingFeed, kMeetingMic, "Meeting"));
    meeting = uint32_t(server.sourceIndex(kMeetingMic));
    devices = std::make_unique<PulseAudioDevices>(server.serverAddress());
    std::mutex mutex;
    QStringList lines;
    const auto note = [&](const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    };
    const auto seen = [&](const QString& part) {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(part); });
    };
    QThread thread;
    thread.start();
    auto* mic = new MicSource(*devices, note, [&](const QString& code, const QString&) { note(code); });
    mic->moveToThread(&thread);
    const auto onThread = [&](const std::function<void()>& work) {
        QMetaObject::invokeMethod(mic, work, Qt::BlockingQueuedConnection);
    };
    std::optional<QString> started = QStringLiteral("not run");
    onThread([&] { started = mic->start(true, meeting); });
    ASSERT_EQ(started, std::nullopt);
    ASSERT_TRUE(server.unplugMicrophone(kMeetingMic, nullptr));
    ASSERT_TRUE(test::waitFor([&] { return seen(QStringLiteral("engine_rebuild_retry_failed")); }, 10000))
        << "the retry never fired";
    ASSERT_TRUE(server.addMicrophone(kBackupFeed, kBackupMic, "Backup"));
    ASSERT_TRUE(server.pactl({"set-default-source", kBackupMic}));
    EXPECT_TRUE(test::waitFor([&] { return seen(QStringLiteral("mic: engine rebuild retry succeeded")); }, 10000));
    onThread([&] { delete mic; });
    thread.quit();
    thread.wait();
}

// A microphone plugged back in becomes the default input again: a source on the default input follows it.
TEST_F(MicSourceTest, OnTheDefaultInputTheSourceFollowsANewDefault)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    plugBoth();
    makeSource();
    ASSERT_EQ(source->start(true, std::nullopt), std::nullopt);
    ASSERT_EQ(source->liveDevice()->id, backup);
    std::optional<AudioDeviceIdentity> moved;
    QObject::connect(source.get(), &MicSource::inputMoved, [&](const AudioDeviceIdentity& d) { moved = d; });
    ASSERT_TRUE(server.pactl({"set-default-source", kMeetingMic}));
    ASSERT_TRUE(test::waitFor([&] { return moved.has_value(); }, 10000)) << log.join('\n').toStdString();
    EXPECT_EQ(moved->id, meeting);
    EXPECT_EQ(source->liveDevice()->id, meeting);
    EXPECT_TRUE(logged("mic: following the default input to"));
    EXPECT_EQ(clientStreams(server), 1) << "the old stream is closed";

    // A device the user picked is kept, whatever the default does.
    ASSERT_EQ(source->switchInput(backup), std::nullopt);
    moved.reset();
    ASSERT_TRUE(server.pactl({"set-default-source", kMeetingMic}));
    test::waitFor([] { return false; }, 2500); // two looks at the default
    EXPECT_FALSE(moved.has_value());
    EXPECT_EQ(source->liveDevice()->id, backup);
}

TEST_F(MicSourceTest, InputChoiceFollowsTheUserPickOnlyWhileItExists)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    plugBoth();
    PulseAudioDevices devs(server.serverAddress());
    NoCallInputProcesses calls;
    auto r = MeetingInputResolver::resolveChoice(devs, calls, true, meeting);
    EXPECT_EQ(r.choice.deviceID, meeting);
    EXPECT_EQ(MeetingInputDevicePolicy::label(r.choice), "user");
    r = MeetingInputResolver::resolveChoice(devs, calls, true, 999999);
    EXPECT_EQ(r.choice.deviceID, backup);
    EXPECT_EQ(MeetingInputDevicePolicy::label(r.choice), "default");
    EXPECT_EQ(MeetingInputResolver::resolveChoice(devs, calls, true, QString(kMeetingMic)).choice.deviceID, meeting);
    EXPECT_EQ(MeetingInputResolver::resolveChoice(devs, calls, true, QString("gone_mic")).choice.deviceID, backup);
    // A replugged microphone comes back under a new index; the pick by name follows it.
    ASSERT_TRUE(server.unplugMicrophone(kMeetingMic, nullptr));
    ASSERT_TRUE(server.addMicrophone(kMeetingFeed + QString("_2"), kMeetingMic, "Meeting"));
    const auto replugged = uint32_t(server.sourceIndex(kMeetingMic));
    EXPECT_NE(replugged, meeting);
    EXPECT_EQ(MeetingInputResolver::resolveChoice(devs, calls, true, QString(kMeetingMic)).choice.deviceID, replugged);
    EXPECT_FALSE(MeetingInputResolver::jackMicRisk(devs, replugged)) << "virtual devices have no jack";
}

namespace {
// The call application's processes as the call detection will report them.
class ListedCalls final : public CallInputProcesses {
public:
    std::vector<MeetingInputDevicePolicy::CallProcess> processes;
    QStringList ignored;
    std::vector<MeetingInputDevicePolicy::CallProcess> callProcesses() const override { return processes; }
    QStringList ignoredRecorders() const override { return ignored; }
};
} // namespace

// The recorder switches the source to what the call's resolution names; a device that vanished between the
// resolution and the switch leaves the source recording on the device it had.
TEST_F(MicSourceTest, TheCallsResolutionMovesTheSourceAndAStaleOneLeavesItRecording)
{
    TOLLVANE_START_PRIVATE_PULSE(server);
    plugBoth();
    makeSource();
    ASSERT_EQ(source->start(true, 0), std::nullopt);
    EXPECT_EQ(source->liveDevice()->id, backup);

    ListedCalls calls;
    calls.processes = {{QStringLiteral("org.example.call"), {meeting}}};
    const auto resolution = MeetingInputResolver::resolveChoice(*devices, calls, true, std::nullopt);
    EXPECT_EQ(MeetingInputDevicePolicy::label(resolution.choice), "follows-call-app:org.example.call");
    ASSERT_EQ(source->switchInput(resolution.choice.deviceID), std::nullopt);
    EXPECT_EQ(source->liveDevice()->id, meeting);

    EXPECT_TRUE(source->switchInput(backup + 1000).has_value());
    EXPECT_TRUE(source->isStarted());
    EXPECT_EQ(source->liveDevice()->id, meeting);
    (void)source->buffer().drainNew();
    EXPECT_TRUE(test::waitFor([&] { return source->buffer().count() >= 1600; }, 5000)) << "still recording";
}

TEST(MicConverterDiagnostics, FailureMessage)
{
    EXPECT_EQ(MicConverterDiagnostics::failureMessage(false, 2, 48000), std::nullopt);
    EXPECT_EQ(MicConverterDiagnostics::failureMessage(false, 3, 48000),
        QStringLiteral("mic: tap install unhealthy (converterNil=false channels=3 sampleRate=48000.0)"));
    EXPECT_EQ(MicConverterDiagnostics::failureMessage(true, 1, 44100),
        QStringLiteral("mic: tap install unhealthy (converterNil=true channels=1 sampleRate=44100.0)"));
}
