#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "meetings/recorder/MeetingForensics.h"
#include "meetings/recorder/MeetingRecorder.h"
#include "meetings/speakers/MeetingDiarizer.h"
#include "meetings/speakers/VoicePrintToolkit.h"

#include "meetings/recorder/tests/RecorderTape.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <span>
#include <thread>
#include <tuple>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

// A recorder whose two lanes play tapes of the same length, with each lane's decoded texts scripted.
struct TwoLaneRig {
    QTemporaryDir dir;
    SampleBuffer mic;
    SampleBuffer system;
    std::unique_ptr<test::RecorderTape> player;
    std::mutex mutex;
    QStringList log;
    std::deque<QString> micScript;
    std::deque<QString> systemScript;
    std::optional<QString> systemStartError;
    int systemStarts = 0;
    int systemStops = 0;
    std::atomic<int> micStarts {0};
    std::atomic<int> micStops {0};
    // Called as each chunk's decode begins, outside the rig's lock.
    std::function<void(MeetingAudioPath)> chunkDecodeBegins;
    // Speaker numbers for the system lane's chunks; none by default.
    decltype(MeetingRecorder::Options::diarize) diarize;
    std::function<bool()> speakerModelReady;
    std::function<void()> awaitSpeakerModel;
    std::function<QStringList()> forensicsProbe;
    std::function<void()> beforePlay; // the loop's thread calls it before each tenth of a second of tape
    std::unique_ptr<MeetingRecorder> recorder;

    // What the system lane plays, 1,600 samples a tick after its first `systemLead`; 0.2 throughout when empty.
    std::vector<float> systemTape;
    size_t systemLead = 0;
    float micSegmentStart = 0; // where in its window the microphone's scripted segment starts
    // Where in its window (of the given seconds) each line of a system chunk lies; equal parts when unset.
    std::function<QList<std::pair<float, float>>(float seconds)> systemTimes;

    void build(double seconds, std::vector<float> micTape = {})
    {
        if (micTape.empty())
            micTape.assign(size_t(seconds * 16000), 0.3f);
        player = std::make_unique<test::RecorderTape>(std::move(micTape), mic);
        MeetingRecorder::Clock c = player->clock();
        const auto sleep = c.sleep;
        c.sleep = [this, sleep, played = size_t(0)](double s) mutable {
            if (beforePlay)
                beforePlay();
            if (systemTape.empty()) {
                system.append(std::vector<float>(1600, 0.2f));
            } else {
                const size_t n = std::min(played == 0 ? systemLead + 1600 : 1600, systemTape.size() - played);
                system.append(std::span<const float>(systemTape.data() + played, n));
                played += n;
            }
            sleep(s);
        };
        c.wallNow = [] { return QDateTime(QDate(2026, 12, 19), QTime(14, 32, 5)); };
        MeetingRecorder::Options options;
        options.clock = c;
        options.partials = PartialStore {dir.filePath(QStringLiteral("partials"))};
        options.checkpoints = MeetingCheckpointStore {dir.filePath(QStringLiteral("meeting-checkpoint.json"))};
        options.markerURL = dir.filePath(QStringLiteral("marker"));
        options.lockState = [] { return VaultLockState::plaintext(); };
        options.log = [this](const QString& line) {
            std::lock_guard lock(mutex);
            log.append(line);
        };
        options.loadModel = [](const QString& model) { return std::optional<QString>(model); };
        options.decode = [this](const std::vector<float>& window, MeetingAudioPath path, bool, const QString& label) {
            // The scripts answer the chunks' decodes; a live preview's decode finds nothing.
            if (label.startsWith(QLatin1String("preview")))
                return QList<DecodedSegment>();
            if (chunkDecodeBegins)
                chunkDecodeBegins(path);
            std::lock_guard lock(mutex);
            auto& script = path == MeetingAudioPath::systemAudio ? systemScript : micScript;
            QList<DecodedSegment> out;
            if (!script.empty()) {
                // Lines split by "|" share the window in equal parts, unless systemTimes places them.
                const QStringList lines = script.front().split(u'|');
                const float seconds = float(double(window.size()) / 16000.0);
                const QList<std::pair<float, float>> times = path == MeetingAudioPath::systemAudio && systemTimes
                    ? systemTimes(seconds)
                    : QList<std::pair<float, float>>();
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    DecodedSegment segment;
                    segment.text = lines[i];
                    segment.start = path == MeetingAudioPath::microphone ? micSegmentStart
                                                                         : seconds * float(i) / float(lines.size());
                    segment.end = seconds * float(i + 1) / float(lines.size());
                    if (i < times.size())
                        std::tie(segment.start, segment.end) = times[i];
                    out.append(segment);
                }
                script.pop_front();
            }
            return out;
        };
        options.system.start = [this] {
            ++systemStarts;
            return systemStartError;
        };
        options.system.stop = [this] { ++systemStops; };
        options.system.buffer = &system;
        options.forensicsProbe = forensicsProbe;
        options.diarize = [this](const QString& session, const std::vector<float>& samples,
                              const QList<SpeakerOverlapVote::Span>& spans) {
            return diarize ? diarize(session, samples, spans) : QList<std::optional<int>>(spans.size());
        };
        options.speakerModelReady = speakerModelReady;
        options.awaitSpeakerModel = awaitSpeakerModel;
        recorder = std::make_unique<MeetingRecorder>(nullptr,
            MeetingRecorder::MicLane {[this](bool) {
                                          ++micStarts;
                                          return std::optional<QString>();
                                      },
                [this] { ++micStops; }, &mic, {}},
            options);
    }

    QStringList logged()
    {
        std::lock_guard lock(mutex);
        return log;
    }
};

} // namespace

TEST(RecorderSystemLane, TheOtherSidesWordsAppearOnceAsThemAndTheirEchoInTheMicrophoneIsDropped)
{
    TwoLaneRig rig;
    rig.micScript = {QStringLiteral("Can everyone hear me okay?")};
    rig.systemScript = {QStringLiteral("can everyone hear me okay")};
    rig.build(6);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.player->waitForEnd();
    const QString transcript = rig.recorder->stop();
    EXPECT_EQ(transcript, QStringLiteral("Them: can everyone hear me okay"));
    EXPECT_EQ(rig.systemStarts, 1);
    EXPECT_EQ(rig.systemStops, 1);
    // The lane that ran is what the end-of-meeting heads-up reads: it never says system audio did not arrive.
    EXPECT_TRUE(rig.recorder->systemTapEverPresent());
    EXPECT_FLOAT_EQ(rig.recorder->systemPeakObserved(), 0.2f);
    EXPECT_NE(rig.recorder->themHealthVerdict(), MeetingThemHealth::Verdict::unavailable);
    const QStringList log = rig.logged();
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: system-audio capture ON (mic + system)")));
    EXPECT_TRUE(log.contains(QStringLiteral("meeting: echo suppression dropped 1 of 1 mic segments")));
    EXPECT_TRUE(log.contains(QStringLiteral("meeting(aec): drains=1 cleaned=0 passthrough=1 lastLagMs=none")))
        << log.join(QLatin1Char('\n')).toStdString();
}

// The far side's first chunk holds both voices and comes before the speaker model is ready; the next, short chunk
// holds one print near both (two voices taken as one). Numbered after that chunk, both early voices matched its
// print and every far line went under one number. The early chunk is numbered first, in the order it was heard.
TEST(RecorderSystemLane, EarlyFarLinesOfTwoVoicesAreNumberedApartOnceTheSpeakersAreKnown)
{
    struct Toolkit final : SpeakerToolkit {
        std::optional<QString> load() override { return std::nullopt; }
        Result diarize(const std::vector<float>& samples) override
        {
            const float seconds = float(samples.size()) / 16000.0f;
            if (seconds < 20) // the short chunk: one print between the two voices
                return {std::nullopt, {{QStringLiteral("m"), {1, 1}, 0.1f, seconds - 0.1f}}};
            Result r;
            for (int i = 0; i < 4; ++i) // voices a, b, a, b, each in its quarter, cut into two windows
                for (int half = 0; half < 2; ++half)
                    r.segments.push_back({i % 2 ? QStringLiteral("b") : QStringLiteral("a"),
                        i % 2 ? std::vector<float> {0.3f, 1} : std::vector<float> {1, 0.3f},
                        seconds * (float(i) + 0.05f + 0.45f * float(half)) / 4,
                        seconds * (float(i) + 0.5f + 0.45f * float(half)) / 4});
            return r;
        }
    };
    // With the short chunk after it, and with nothing more from the far side: the meeting's last drain numbers it.
    for (const QStringList& script :
        {QStringList {QStringLiteral("a one|b one|a two|b two"), QStringLiteral("both at once")},
            QStringList {QStringLiteral("a one|b one|a two|b two")}}) {
        SCOPED_TRACE(script.size());
        MeetingDiarizer diarizer({[] { return std::make_unique<Toolkit>(); }, [](const QString&) {}});
        TwoLaneRig rig;
        rig.systemScript = {script.begin(), script.end()};
        rig.diarize = [&](const QString& session, const std::vector<float>& samples,
                          const QList<SpeakerOverlapVote::Span>& spans) {
            auto numbers = diarizer.annotate(session, samples, spans);
            diarizer.waitForLoad(); // the first chunk starts the load; the next finds it done
            return numbers;
        };
        rig.build(40);
        ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
        rig.player->waitForEnd();
        const QString transcript = rig.recorder->stop();
        for (const char* line : {"Speaker 1: a one", "Speaker 2: b one", "Speaker 1: a two", "Speaker 2: b two"})
            EXPECT_TRUE(transcript.contains(QLatin1String(line))) << line << "\n" << transcript.toStdString();
        EXPECT_EQ(transcript.contains(QStringLiteral("both at once")), script.size() == 2) << transcript.toStdString();
        EXPECT_FALSE(transcript.contains(QStringLiteral("Them:"))) << transcript.toStdString();
        EXPECT_TRUE(rig.logged().contains(QStringLiteral("meeting(diar): numbered 1 early chunks of the far side")))
            << rig.logged().join(u'\n').toStdString();
    }
}

// The far side speaks only in its first chunk, which starts the speaker model's load and so gets no number; nothing
// more comes from it. The chunk is numbered once the model is ready, in the checkpoint a kill would leave too, or
// at the Stop when that chunk was the meeting's last.
TEST(RecorderSystemLane, AFarVoiceHeardOnlyBeforeTheSpeakerModelWasReadyIsNumbered)
{
    struct Toolkit final : SpeakerToolkit {
        std::shared_future<void> loadable;
        std::optional<QString> load() override
        {
            loadable.wait();
            return std::nullopt;
        }
        Result diarize(const std::vector<float>& samples) override
        {
            return {std::nullopt, {{QStringLiteral("a"), {1, 0.3f}, 0.1f, float(samples.size()) / 16000.0f - 0.1f}}};
        }
    };
    const struct {
        const char* name;
        double seconds; // 40: the ceiling cuts the far line's chunk at 28 s; 10: the Stop's drain holds it
        bool readyBeforeTheStop;
    } cases[] = {{"heard in the first chunk, the model ready a moment later", 40, true},
        {"heard in the meeting's only chunk", 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> release;
        const std::shared_future<void> loadable = release.get_future().share();
        MeetingDiarizer diarizer({[loadable] {
                                      auto toolkit = std::make_unique<Toolkit>();
                                      toolkit->loadable = loadable;
                                      return toolkit;
                                  },
            [](const QString&) {}});
        std::atomic<bool> heard {false};
        TwoLaneRig rig;
        rig.systemScript = {QStringLiteral("hello from the far side")};
        rig.diarize = [&](const QString& session, const std::vector<float>& samples,
                          const QList<SpeakerOverlapVote::Span>& spans) {
            auto numbers = diarizer.annotate(session, samples, spans);
            if (!heard.exchange(true))
                release.set_value(); // the load this chunk started can end now
            return numbers;
        };
        rig.speakerModelReady = [&] { return diarizer.isReady(); };
        rig.awaitSpeakerModel = [&] { diarizer.waitForLoad(); };
        // The model's load ends while the meeting goes on, before the tape's next second.
        rig.beforePlay = [&, waited = false]() mutable {
            if (heard && !waited) {
                waited = true;
                diarizer.waitForLoad();
            }
        };
        rig.build(c.seconds);
        ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
        rig.player->waitForEnd();
        if (c.readyBeforeTheStop) {
            const QString url = rig.dir.filePath(QStringLiteral("meeting-checkpoint.json"));
            EXPECT_TRUE(test::waitFor(
                [&] {
                    const auto checkpoint = MeetingCheckpointStore::read(url, VaultLockState::plaintext());
                    return checkpoint && checkpoint->transcript == QLatin1String("Speaker 1: hello from the far side");
                },
                test::scaledMs(10000)))
                << rig.logged().join(u'\n').toStdString();
            // Its voice is kept beside it, for a recovery to number lines by.
            const auto checkpoint = MeetingCheckpointStore::read(url, VaultLockState::plaintext());
            ASSERT_TRUE(checkpoint.has_value());
            ASSERT_EQ(checkpoint->farVoices.size(), 1);
            ASSERT_EQ(checkpoint->segments.size(), 1);
            EXPECT_EQ(checkpoint->farVoices[0].start, checkpoint->segments[0].start);
            EXPECT_EQ(checkpoint->farVoices[0].print.size(), VoicePrintToolkit::printLength);
        }
        EXPECT_EQ(rig.recorder->stop(), QStringLiteral("Speaker 1: hello from the far side"));
    }
}

// The ceiling cuts the far side inside a sentence of the second voice that follows a line of the first, leaving too
// little of it before the cut for the toolkit to hear a voice in. The next chunk hears that last second again with
// the rest of the sentence: the sentence is the second voice's and reads in its order, whether the first chunk came
// before the speaker model was ready or after.
TEST(RecorderSystemLane, ASentenceTheChunkCutKeepsItsVoiceAndItsOrder)
{
    struct Toolkit final : SpeakerToolkit {
        std::optional<QString> load() override { return std::nullopt; }
        Result diarize(const std::vector<float>& samples) override
        {
            const float seconds = float(samples.size()) / 16000.0f;
            const std::vector<float> a {1, 0.2f}, b {0.2f, 1};
            if (seconds > 20) // a, b, a; nothing for the start of the cut sentence
                return {std::nullopt,
                    {{QStringLiteral("p"), a, 1, 6}, {QStringLiteral("q"), b, 7, 13},
                        {QStringLiteral("p"), a, 14, 20}}};
            if (seconds > 2) // the carried second and the rest of the sentence
                return {std::nullopt, {{QStringLiteral("q"), b, 0.2f, 3}}};
            return {};
        }
    };
    for (const bool warm : {false, true}) {
        SCOPED_TRACE(warm ? "model ready" : "model loading");
        MeetingDiarizer diarizer({[] { return std::make_unique<Toolkit>(); }, [](const QString&) {}});
        if (warm) {
            diarizer.annotate(QStringLiteral("before"), std::vector<float>(16000), {{0, 1}});
            diarizer.waitForLoad();
        }
        TwoLaneRig rig;
        rig.systemScript
            = {QStringLiteral("a one|b two|a three|the children"), QStringLiteral("the children played in the garden")};
        rig.systemTimes = [](float seconds) {
            if (seconds > 20)
                return QList<std::pair<float, float>> {{1, 6}, {7, 13}, {14, 20}, {seconds - 0.7f, seconds}};
            return QList<std::pair<float, float>> {{0.2f, 3}};
        };
        rig.diarize = [&](const QString& session, const std::vector<float>& samples,
                          const QList<SpeakerOverlapVote::Span>& spans) {
            auto numbers = diarizer.annotate(session, samples, spans);
            diarizer.waitForLoad();
            return numbers;
        };
        rig.build(32);
        ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
        rig.player->waitForEnd();
        EXPECT_EQ(rig.recorder->stop().toStdString(),
            "Speaker 1: a one\nSpeaker 2: b two\nSpeaker 1: a three\nSpeaker 2: the children played in the garden")
            << rig.logged().join(u'\n').toStdString();
    }
}

TEST(RecorderSystemLane, RemoteVoicesGetTheirNumbersAndTheDigestKeepsNoWords)
{
    TwoLaneRig rig;
    rig.micScript = {QStringLiteral("I think we should ship on friday")};
    rig.systemScript = {QStringLiteral("the build is green again")};
    std::vector<float> chunk;
    QList<SpeakerOverlapVote::Span> asked;
    rig.diarize
        = [&](const QString& session, const std::vector<float>& samples, const QList<SpeakerOverlapVote::Span>& spans) {
              EXPECT_EQ(session, rig.recorder->sessionID());
              chunk = samples;
              asked = spans;
              return QList<std::optional<int>>(spans.size(), 2);
          };
    rig.build(6);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.player->waitForEnd();
    const QString transcript = rig.recorder->stop();
    EXPECT_TRUE(transcript.contains(QStringLiteral("Speaker 2: the build is green again"))) << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(QStringLiteral("Me: I think we should ship on friday")));
    ASSERT_EQ(asked.size(), 1);
    // The span is in seconds from the first sample the diarizer got, which is the decoded window.
    EXPECT_DOUBLE_EQ(asked[0].start, 0.0);
    EXPECT_NEAR(asked[0].end, double(chunk.size()) / 16000.0, 1e-4);
    for (const TranscriptSegment& s : rig.recorder->segments()) {
        if (s.source == AudioSource::system) {
            EXPECT_EQ(s.speakerIndex, std::optional<int>(2));
            EXPECT_FALSE(s.speakerName);
        }
    }

    const MeetingAttributionDigest digest
        = rig.recorder->attributionDigest(QStringLiteral("2026-12-19T14:33:00Z"), QStringLiteral("success"));
    EXPECT_EQ(digest.sessionID, rig.recorder->sessionID());
    EXPECT_EQ(digest.outcome, QStringLiteral("success"));
    EXPECT_EQ(digest.echoSuppressionTotal, 1);
    EXPECT_EQ(digest.echoSuppressionDropped, 0);
    QStringList sources;
    for (const auto& s : digest.segments)
        sources.append(s.source);
    sources.sort();
    EXPECT_EQ(sources, (QStringList {QStringLiteral("mic"), QStringLiteral("system")}));
    const QByteArray json = digest.toJson();
    EXPECT_FALSE(json.contains("green")) << json.constData();
    EXPECT_FALSE(json.contains("friday"));
    EXPECT_EQ(MeetingAttributionDigest::fromJson(json), digest);
    for (const QString& line : rig.logged()) {
        EXPECT_FALSE(line.contains(QStringLiteral("green"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("friday"))) << line.toStdString();
    }
}

TEST(RecorderSystemLane, TheForensicsProbeLogsEachProcessLineOnceItAppears)
{
    TwoLaneRig rig;
    const QString a = QStringLiteral("meeting-forensics: proc-input pid=10 bundle=zoom input=1 alive=1");
    const QString b = QStringLiteral("meeting-forensics: proc-input pid=11 bundle=nil input=0 alive=1");
    const QString c = QStringLiteral("meeting-forensics: proc-input pid=12 bundle=firefox input=1 alive=1");
    std::atomic<int> probes {0};
    std::atomic<int> answered {0};
    rig.forensicsProbe = [&] {
        const int n = probes++;
        const QStringList lines = n < 3 ? QStringList {a, b} : n < 6 ? QStringList {a, b, c} : QStringList {a};
        ++answered;
        return lines;
    };
    // A probe joins every fifth tick of the tape and is skipped while the last one is still out. The tape plays
    // faster than real time, so on a loaded machine the probe's thread could answer only a few times in the whole
    // tape: before each fifth tick the tape waits for the probe out to answer.
    int plays = 0;
    rig.beforePlay = [&] {
        if (++plays % 5 != 0)
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::scaledMs(2000));
        while (answered.load() < probes.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // for the answer to be handed to the recorder
    };
    rig.build(12);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.player->waitForEnd();
    // The probe runs on a timer, which a loaded machine may hold back past the tape's end.
    test::waitFor([&] { return probes.load() >= 7; }, 30000);
    rig.recorder->stop();
    ASSERT_GE(probes.load(), 7);
    const QStringList log = rig.logged();
    EXPECT_EQ(log.count(a), 1);
    EXPECT_EQ(log.count(b), 1);
    EXPECT_EQ(log.count(c), 1);
}

TEST(MeetingForensics, ProcessLinesAndTheirChanges)
{
    TapScopePolicy::AudioProcess zoom {7, QStringLiteral("zoom"), true, std::nullopt};
    TapScopePolicy::AudioProcess anonymous {9, std::nullopt, false, std::nullopt};
    EXPECT_EQ(MeetingForensics::processLines({zoom, anonymous}),
        (QStringList {QStringLiteral("meeting-forensics: proc-input pid=7 bundle=zoom input=1 alive=1"),
            QStringLiteral("meeting-forensics: proc-input pid=9 bundle=nil input=0 alive=1")}));
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    EXPECT_EQ(MeetingForensics::changedLines({a, b}, {b, c, c}), (QStringList {c, c}));
    EXPECT_TRUE(MeetingForensics::changedLines({a, b}, {}).isEmpty());
    EXPECT_EQ(MeetingForensics::changedLines({}, {a}), (QStringList {a}));
}

// A lane that delivered less audio than the chunk lasted (the other side's capture stopped after 4 s) is placed by
// its own clock, from its start: the question comes before the reply said 3 s into the meeting.
TEST(RecorderSystemLane, ALaneThatDeliveredLessThanTheChunkIsPlacedByItsOwnClock)
{
    TwoLaneRig rig;
    rig.systemTape.assign(4 * 16000, 0.2f);
    rig.systemScript = {QStringLiteral("is the plan ready")};
    rig.micScript = {QStringLiteral("yes it went out this morning")};
    rig.micSegmentStart = 3;
    rig.build(10);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.player->waitForEnd();
    EXPECT_EQ(rig.recorder->stop(), QStringLiteral("Them: is the plan ready\nMe: yes it went out this morning"));
    const QList<TranscriptSegment> segments = rig.recorder->segments();
    ASSERT_EQ(segments.size(), 2);
    const auto them = std::find_if(segments.begin(), segments.end(),
        [](const TranscriptSegment& segment) { return segment.source == AudioSource::system; });
    ASSERT_NE(them, segments.end());
    EXPECT_LT(them->start, 0.5) << "the other side spoke from the start";
}

TEST(RecorderSystemLane, BothLanesKeepTheirOwnWords)
{
    TwoLaneRig rig;
    rig.micScript = {QStringLiteral("I will send the notes after lunch")};
    rig.systemScript = {QStringLiteral("the budget review moves to thursday")};
    rig.build(6);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.player->waitForEnd();
    const QString transcript = rig.recorder->stop();
    EXPECT_TRUE(transcript.contains(QStringLiteral("Me: I will send the notes after lunch")))
        << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(QStringLiteral("Them: the budget review moves to thursday")));
}

// The far side talks through the ceiling's cut: the next chunk's decode hears the word cut at the carried second's
// start as another, and the words it repeats after it are not in the transcript twice.
TEST(RecorderSystemLane, AFarSentenceCutMidWordIsInTheTranscriptOnce)
{
    TwoLaneRig rig;
    rig.systemScript = {QStringLiteral("please send the report to the marketing team before"),
        QStringLiteral("the tanking before friday")};
    rig.build(32);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.player->waitForEnd();
    const QString transcript = rig.recorder->stop();
    EXPECT_EQ(transcript, QStringLiteral("Them: please send the report to the marketing team before friday"));
    EXPECT_TRUE(
        rig.logged().contains(QStringLiteral("meeting: chunk boundary cut (hardCeiling) after 28.0s pause=0.30s")))
        << rig.logged().join(QLatin1Char('\n')).toStdString();
}

// On a loaded machine the other side's decode may take longer than its chunk lasted: meanwhile the window shows the
// microphone's words the drain has committed, and its read does not wait for the drain.
TEST(RecorderSystemLane, TheWindowShowsTheMicrophonesWordsWhileTheOtherSideStillDecodes)
{
    TwoLaneRig rig;
    rig.micScript = {QStringLiteral("I will send the notes after lunch")};
    rig.systemScript = {QStringLiteral("the budget review moves to thursday")};
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    rig.chunkDecodeBegins = [released](MeetingAudioPath path) {
        if (path == MeetingAudioPath::systemAudio)
            released.wait();
    };
    // Joined once the decode is let go, before the recorder goes.
    std::vector<std::thread> readers;
    const auto joinReaders = qScopeGuard([&] {
        for (std::thread& reader : readers)
            reader.join();
    });
    auto releaseOnce = [&, done = false]() mutable {
        if (!std::exchange(done, true))
            release.set_value();
    };
    const auto releaseAtExit = qScopeGuard([&] { releaseOnce(); });
    rig.build(32); // the ceiling cuts at 28 s
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    // Each read on a thread of its own, given a second: a read that waits on the drain never answers in time.
    const auto shown = [&] {
        auto answer = std::make_shared<std::promise<QString>>();
        std::future<QString> read = answer->get_future();
        readers.emplace_back(
            [recorder = rig.recorder.get(), answer] { answer->set_value(recorder->liveDisplaySnapshot().transcript); });
        return read.wait_for(std::chrono::milliseconds(test::scaledMs(1000))) == std::future_status::ready
            ? read.get()
            : QStringLiteral("(the read waited)");
    };
    QString live;
    EXPECT_TRUE(test::waitFor([&] { return (live = shown()).contains(QStringLiteral("Me: I will send")); }, 30000))
        << live.toStdString();
    EXPECT_FALSE(live.contains(QStringLiteral("Them:"))) << live.toStdString();
    releaseOnce();
    rig.player->waitForEnd();
    const QString transcript = rig.recorder->stop();
    EXPECT_TRUE(transcript.contains(QStringLiteral("Them: the budget review moves to thursday")))
        << transcript.toStdString();
}

TEST(RecorderSystemLane, TheTwoLanesDecodeAtOnce)
{
    // Decoded one after the other, a call's two lanes cost their sum; at once, the longer of the two.
    TwoLaneRig rig;
    rig.micScript = {QStringLiteral("I will send the notes after lunch")};
    rig.systemScript = {QStringLiteral("the budget review moves to thursday")};
    std::promise<void> systemBegan;
    const std::shared_future<void> began = systemBegan.get_future().share();
    std::once_flag once;
    std::atomic<int> micWaitedAlone {0};
    rig.chunkDecodeBegins = [&](MeetingAudioPath path) {
        if (path == MeetingAudioPath::systemAudio)
            std::call_once(once, [&] { systemBegan.set_value(); });
        else if (began.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            ++micWaitedAlone;
    };
    rig.build(6);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.player->waitForEnd();
    const QString transcript = rig.recorder->stop();
    EXPECT_EQ(micWaitedAlone.load(), 0) << "the system lane's decode began only after the microphone's";
    // Taken in as before: the microphone's words, then the other side's.
    EXPECT_TRUE(transcript.contains(QStringLiteral("Me: I will send the notes after lunch")))
        << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(QStringLiteral("Them: the budget review moves to thursday")));
}

TEST(RecorderSystemLane, TheEchoIsCancelledWhenTheMicrophonesFirstSecondCameLate)
{
    // The tap delivered a second before the microphone's first audio arrived: the lanes' newest samples line up,
    // their first ones do not, and the canceller must still find the echo 120 ms late.
    TwoLaneRig rig;
    std::mt19937 random(3);
    std::normal_distribution<float> white(0, 1);
    const size_t total = 16000 * 7;
    rig.systemTape.resize(total);
    float state = 0;
    for (float& v : rig.systemTape) {
        state = 0.8f * state + 0.2f * white(random);
        v = 0.5f * state;
    }
    rig.systemLead = 16000;
    std::vector<float> heard(total, 0.0f);
    for (size_t i = 1920; i < total; ++i)
        heard[i] = 0.4f * rig.systemTape[i - 1920];
    rig.build(6, std::vector<float>(heard.begin() + 16000, heard.end()));
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.player->waitForEnd();
    rig.recorder->stop();
    const QStringList log = rig.logged();
    // The drain's summary: cleaned, at the lag in milliseconds.
    const auto summary = std::find_if(log.begin(), log.end(),
        [](const QString& line) { return line.startsWith(QLatin1String("meeting(aec): drains=")); });
    ASSERT_NE(summary, log.end()) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(summary->contains(QLatin1String(" cleaned=1 "))) << summary->toStdString();
    const int lagMs = summary->section(QStringLiteral("lastLagMs="), 1).toInt();
    EXPECT_NEAR(lagMs, 120, 10) << summary->toStdString();
}

TEST(RecorderSystemLane, AnUnavailableSystemLaneLeavesTheMicrophoneAlone)
{
    TwoLaneRig rig;
    rig.micScript = {QStringLiteral("hello there")};
    rig.systemScript = {QStringLiteral("never decoded")};
    rig.systemStartError = QStringLiteral("no audio server");
    rig.build(3);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    rig.player->waitForEnd();
    EXPECT_EQ(rig.recorder->stop(), QStringLiteral("Me: hello there"));
    EXPECT_EQ(rig.systemStops, 0);
    EXPECT_TRUE(
        rig.logged().contains(QStringLiteral("meeting: system audio unavailable — mic only (no audio server)")));
    EXPECT_FALSE(rig.recorder->systemTapEverPresent());
}

TEST(RecorderSystemLane, AnInPersonMeetingNeverStartsTheSystemLane)
{
    TwoLaneRig rig;
    rig.micScript = {QStringLiteral("hello there")};
    rig.build(3);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::inPerson).has_value());
    rig.player->waitForEnd();
    rig.recorder->stop();
    EXPECT_EQ(rig.systemStarts, 0);
}

// The Pause click closes the inputs and queues the pause behind a decode; the Resume click comes before that work
// runs. Whatever the order, both lanes take audio after the resume.
TEST(RecorderSystemLane, AResumeClickedWhileThePauseIsStillQueuedLeavesBothLanesHearing)
{
    TwoLaneRig rig;
    rig.micScript = {QStringLiteral("before the pause"), QStringLiteral("I will send the notes after lunch")};
    rig.systemScript = {QStringLiteral("far side before"), QStringLiteral("the budget review moves to thursday")};
    // The tape plays as fast as the loop runs: it holds after a second until the clicks are done.
    std::atomic<int> ticks {0};
    std::promise<void> played;
    std::promise<void> clicked;
    const std::shared_future<void> clicks = clicked.get_future().share();
    rig.beforePlay = [&] {
        if (++ticks == 10) {
            played.set_value();
            clicks.wait();
        }
    };
    rig.build(4);
    ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
    played.get_future().wait();
    rig.recorder->closeInputs(); // the Pause click
    rig.recorder->reopenInputs(); // the Resume click, before the pause's queued work
    rig.recorder->pause();
    ASSERT_FALSE(rig.recorder->resume().has_value());
    clicked.set_value();
    EXPECT_EQ(rig.micStarts - rig.micStops, 1) << "the microphone does not run after the resume";
    EXPECT_EQ(rig.systemStarts - rig.systemStops, 1) << "the system lane does not run after the resume";
    EXPECT_TRUE(rig.recorder->systemLaneRunning());
    rig.player->waitForEnd();
    const QString transcript = rig.recorder->stop();
    EXPECT_TRUE(transcript.contains(QStringLiteral("Me: I will send the notes after lunch"))) << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(QStringLiteral("the budget review moves to thursday"))) << transcript.toStdString();
}

// A lane that delivers only silence for a minute while the other lane hears speech has gone deaf (a capture closed
// under it, a muted device): the recorder names it for the meeting's face. Quiet on both sides, or sound on both,
// names none.
TEST(RecorderSystemLane, ALaneSilentForAMinuteWhileTheOtherSpeaksIsNamed)
{
    struct Case {
        const char* name;
        float mic;
        float system;
        std::optional<AudioSource> silent;
    };
    const Case cases[] = {
        {"the far side deaf", 0.3f, 0.0f, AudioSource::system},
        {"the microphone deaf", 0.0f, 0.2f, AudioSource::mic},
        {"both heard", 0.3f, 0.2f, std::nullopt},
        {"nobody speaks", 0.0f, 0.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoLaneRig rig;
        rig.systemTape.assign(70 * 16000, c.system);
        rig.build(70, std::vector<float>(70 * 16000, c.mic));
        ASSERT_FALSE(rig.recorder->start(QStringLiteral("small.en"), MeetingCaptureMode::call).has_value());
        rig.player->waitForEnd();
        // The drains before the tape's end have been taken in: the loop waits for the next tick.
        ASSERT_TRUE(test::waitFor([&] { return rig.recorder->chunkEpoch() >= 2; }, 30000));
        EXPECT_EQ(rig.recorder->laneSilentWhileOtherSpeaks(), c.silent);
        rig.recorder->stop();
    }
}
