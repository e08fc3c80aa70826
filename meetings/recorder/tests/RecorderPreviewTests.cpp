#include "meetings/lane/SampleBuffer.h"
#include "meetings/recorder/MeetingRecorder.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/recognizer/ScriptedStreamDecoder.h"
#include "testing/TestEnv.h"
#include "testing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

std::vector<float> previewTone(double seconds, float amplitude)
{
    std::vector<float> out(size_t(seconds * 16000));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * float(std::sin(2 * M_PI * 220 * double(i) / 16000));
    return out;
}

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A recorder whose loop plays 100 ms of each tape per tick on a virtual clock. Before each tick it waits until the
// preview decodes it started have come back (one it holds aside excepted), so every tick sees the same state on
// every run. The decodes answer from `answer` by label.
struct PreviewRig {
    struct Call {
        QString label;
        size_t samples = 0;
        double at = 0; // the meeting's clock when the decode ran
    };

    QTemporaryDir dir;
    SampleBuffer mic;
    SampleBuffer system;
    std::vector<float> micTape;
    std::vector<float> sysTape;
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    std::mutex mutex;
    std::condition_variable changed;
    QStringList log;
    std::vector<Call> calls;
    std::map<QString, QString> answer; // label → text
    std::map<QString, float> answerStart; // label → where in its window the answer starts (0 when unset)
    std::map<QString, QList<DecodedSegment>> answerSegments; // label → the decode's segments, in place of `answer`
    // The far voices' numbers of a chunk's spans; unset: the process's diarizer.
    std::function<QList<std::optional<int>>(const std::vector<float>&, const QList<SpeakerOverlapVote::Span>&)>
        diarize;
    double previewTakes = 0; // virtual seconds the first preview decode takes
    std::optional<size_t> holdCall; // this preview decode (by number) waits until `released`
    bool released = false;
    QStringList stuckLabels; // decodes of these labels wait until `unstuck`, well past the stop's limit at most
    bool unstuck = false;
    std::optional<double> stopDecodeSeconds;
    std::function<void(const QString& label)> onDecode; // before each decode answers, outside the rig's lock
    int previewsStarted = 0;
    int previewsDone = 0;
    std::function<void(double now)> atTick;
    QStringList installedLocales; // none: the streaming lane is off
    // The streaming sessions' scripts, the microphone's first; none: sessions that fall behind.
    std::vector<std::vector<ScriptedStreamDecoder::Step>> streamScripts;
    std::vector<ScriptedStreamDecoder*> streaming;
    size_t played = 0;
    std::unique_ptr<MeetingRecorder> recorder;

    void build()
    {
        MeetingRecorder::Clock c;
        c.now = [clock = clock] { return clock->now(); };
        c.sleep = [this](double seconds) { play(seconds); };
        c.wake = [clock = clock] { clock->close(); };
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
        options.stopDecodeSeconds = stopDecodeSeconds;
        if (diarize)
            options.diarize = [this](const QString&, const std::vector<float>& samples,
                                  const QList<SpeakerOverlapVote::Span>& spans) { return diarize(samples, spans); };
        options.decode = [this](const std::vector<float>& window, MeetingAudioPath, bool, const QString& label) {
            return decode(window, label);
        };
        options.speechPreview = [this](std::function<void(const QString&)> laneLog) {
            return std::make_unique<MeetingSpeechPreviewLane>(
                [this](const QString&, const QStringList&) {
                    auto decoder = std::make_unique<ScriptedStreamDecoder>();
                    // Held, it falls behind however slowly a loaded machine plays the tape.
                    if (streamScripts.empty())
                        decoder->setHeld(true);
                    else
                        decoder->script(streamScripts.at(streaming.size()));
                    streaming.push_back(decoder.get());
                    return std::make_unique<SpeechPreviewSession>(std::move(decoder));
                },
                [this] { return installedLocales; },
                [this, laneLog](const QString& line) {
                    // The fallback finishes the sessions, which waits for a held decoder's block.
                    if (line.startsWith(QLatin1String("speech-preview: analyzer lane failed")))
                        releaseStreams();
                    laneLog(line);
                });
        };
        if (!sysTape.empty())
            options.system = {[] { return std::optional<QString>(); }, [] {}, &system};
        MeetingRecorder::MicLane lane {[](bool) { return std::optional<QString>(); }, [] {}, &mic, {}};
        recorder = std::make_unique<MeetingRecorder>(nullptr, std::move(lane), options);
    }

    void start()
    {
        build();
        ASSERT_FALSE(recorder->start(
            QStringLiteral("base.en"), sysTape.empty() ? MeetingCaptureMode::inPerson : MeetingCaptureMode::call));
    }

    QList<DecodedSegment> decode(const std::vector<float>& window, const QString& label)
    {
        const bool preview = label.startsWith(QLatin1String("preview"));
        if (onDecode)
            onDecode(label);
        std::unique_lock lock(mutex);
        calls.push_back({label, window.size(), clock->now()});
        const size_t number = previewsStarted;
        if (stuckLabels.contains(label)) {
            // Stuck past the stop's limit, however far a slow build stretched it, yet never forever.
            const double most = std::max(10.0, 2 * stopDecodeSeconds.value_or(0));
            changed.wait_for(lock, std::chrono::duration<double>(most), [&] { return unstuck; });
        }
        if (preview) {
            ++previewsStarted;
            if (holdCall == number)
                changed.wait(lock, [&] { return released; });
            if (number == 0 && previewTakes > 0)
                clock->advance(previewTakes);
        }
        QList<DecodedSegment> out;
        if (const auto segments = answerSegments.find(label); segments != answerSegments.end())
            out = segments->second;
        const auto found = answer.find(label);
        if (found != answer.end()) {
            const auto start = answerStart.find(label);
            out.append({found->second, start == answerStart.end() ? 0.0f : start->second,
                float(double(window.size()) / 16000.0), 0, 0});
        }
        if (preview)
            ++previewsDone;
        changed.notify_all();
        return out;
    }

    // Lets the held streaming decoders go, which their sessions' end waits for; they are then the sessions' alone.
    void releaseStreams()
    {
        for (ScriptedStreamDecoder* decoder : streaming)
            decoder->setHeld(false);
        streaming.clear();
    }

    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    void play(double seconds)
    {
        // The decode dispatched on the last tick has come back and been applied, or is the one held aside.
        for (int i = 0; i < 10000 && recorder->previewDecodeInFlight(); ++i) {
            std::unique_lock lock(mutex);
            if (holdCall && !released && previewsStarted > int(*holdCall))
                break;
            changed.wait_for(lock, std::chrono::milliseconds(1));
        }
        if (played >= micTape.size()) {
            std::lock_guard lock(mutex);
            tapeEnded = true;
            changed.notify_all();
        }
        if (tapeEnded) {
            clock->sleep(1e9);
            return;
        }
        const size_t n = std::min<size_t>(1600, micTape.size() - played);
        mic.append(std::span<const float>(micTape.data() + played, n));
        if (played + n <= sysTape.size())
            system.append(std::span<const float>(sysTape.data() + played, n));
        played += n;
        clock->advance(seconds);
        if (atTick)
            atTick(clock->now());
    }

    void runToTapeEnd()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return tapeEnded; });
    }

    std::vector<Call> previews()
    {
        std::lock_guard lock(mutex);
        std::vector<Call> out;
        for (const Call& call : calls) {
            if (call.label.startsWith(QLatin1String("preview")))
                out.push_back(call);
        }
        return out;
    }
    QStringList logged(const QString& prefix)
    {
        std::lock_guard lock(mutex);
        QStringList out;
        for (const QString& line : log) {
            if (line.startsWith(prefix))
                out.append(line);
        }
        return out;
    }

    bool tapeEnded = false;
};

TEST(RecorderPreview, DecodesTheGrowingChunkEveryFiveSecondsAtMostFifteenSecondsBackAndShowsItMarked)
{
    PreviewRig rig;
    rig.micTape = previewTone(22, 0.3f);
    rig.answer = {{"preview", "we should ship on friday..."}};
    QString shown;
    QString transcript;
    rig.atTick = [&](double now) {
        if (shown.isEmpty() && now >= 12) {
            shown = rig.recorder->provisionalPreviewText();
            transcript = rig.recorder->displayTranscript();
        }
    };
    rig.start();
    rig.runToTapeEnd();
    rig.recorder->stop();

    EXPECT_EQ(shown, QStringLiteral("we should ship on friday"));
    EXPECT_TRUE(transcript.contains(QStringLiteral("we should ship on friday \u2026"))) << transcript.toStdString();
    const auto calls = rig.previews();
    ASSERT_EQ(calls.size(), 4u);
    const size_t windows[] = {5 * 16000, 10 * 16000, 15 * 16000, 240000};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_NEAR(double(calls[i].samples), double(windows[i]), 1) << i;
        if (i > 0) {
            EXPECT_NEAR(calls[i].at - calls[i - 1].at, 5.0, 0.01) << i;
        }
    }
    EXPECT_EQ(calls.back().samples, 240000u);
    const QStringList tail = rig.logged(QStringLiteral("meeting: preview tail window 15.0s of 20.0s"));
    EXPECT_EQ(tail.size(), 1) << rig.log.join('\n').toStdString();
}

TEST(RecorderPreview, SilentAndSlowStretchesSkipWithOneLinePerRun)
{
    PreviewRig rig;
    // Seven seconds of silence, then speech; the first decode takes four seconds.
    rig.micTape = joined(previewTone(7, 0), previewTone(20, 0.3f));
    rig.answer = {{"preview", "hello there"}};
    rig.previewTakes = 4;
    rig.start();
    rig.runToTapeEnd();
    rig.recorder->stop();

    const auto calls = rig.previews();
    ASSERT_GE(calls.size(), 2u);
    // The first attempt waits for speech; after a decode of 4 s the next needs 8 s of new audio, not 5.
    EXPECT_NEAR(double(calls[0].samples) / 16000, 7.1, 0.01);
    // The second window is the last 15 s of a 15.1 s buffer.
    const QStringList tail = rig.logged(QStringLiteral("meeting: preview tail window 15.0s of "));
    ASSERT_FALSE(tail.isEmpty());
    EXPECT_EQ(tail.first(), QStringLiteral("meeting: preview tail window 15.0s of 15.1s"));
    const QStringList silent = rig.logged(QStringLiteral("meeting: preview skip (silent) x"));
    ASSERT_EQ(silent.size(), 1) << rig.log.join('\n').toStdString();
    EXPECT_TRUE(silent.first().endsWith(QStringLiteral(" buffered=7.1s"))) << silent.first().toStdString();
    EXPECT_EQ(rig.logged(QStringLiteral("meeting: preview skip (cadence) x")),
        QStringList {QStringLiteral("meeting: preview skip (cadence) x30 buffered=15.1s")});
}

TEST(RecorderPreview, APreviewThatComesBackAfterTheCutIsDroppedAndFreesTheLanes)
{
    PreviewRig rig;
    rig.micTape = previewTone(40, 0.3f);
    rig.answer = {{"preview", "old chunk words"}, {"chunk-mic", "the final words"}};
    rig.holdCall = 4; // the decode dispatched at about 25 s, still running at the 28 s cut
    QString afterCut;
    QString afterRelease;
    rig.atTick = [&](double now) {
        if (now >= 29 && !rig.released) {
            afterCut = rig.recorder->displayTranscript();
            rig.release();
        }
        if (now >= 32 && afterRelease.isEmpty())
            afterRelease = rig.recorder->displayTranscript() + QLatin1Char('|');
    };
    rig.start();
    rig.runToTapeEnd();
    rig.recorder->stop();

    // The cut committed the chunk; its held preview went with the commit and the late result shows nowhere.
    EXPECT_TRUE(afterCut.contains(QStringLiteral("the final words"))) << afterCut.toStdString();
    EXPECT_FALSE(afterCut.contains(QStringLiteral("\u2026"))) << afterCut.toStdString();
    EXPECT_FALSE(afterRelease.contains(QStringLiteral("\u2026"))) << afterRelease.toStdString();
    // The next chunk previews again once its first five seconds are in.
    const auto calls = rig.previews();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_NEAR(calls[5].at, 33, 0.3);
}

TEST(RecorderPreview, AStreamingLaneThatFallsBehindHandsThePreviewToTheDecoder)
{
    PreviewRig rig;
    rig.installedLocales = {QStringLiteral("en-us")};
    rig.micTape = previewTone(50, 0.3f);
    rig.answer = {{"preview", "decoded preview"}};
    rig.start();
    rig.runToTapeEnd();
    rig.releaseStreams(); // a lane that never fell back must not hold the stop
    rig.recorder->stop();

    const QStringList fallback
        = rig.logged(QStringLiteral("speech-preview: analyzer lane failed, falling back to whisper"));
    ASSERT_EQ(fallback.size(), 1) << rig.log.join('\n').toStdString();
    // Before the fallback only the stream previewed; after it the decoder lane runs the chunks.
    const auto calls = rig.previews();
    ASSERT_FALSE(calls.empty());
    EXPECT_GT(calls.front().at, 30.0);
}

TEST(RecorderPreview, TheFarSideInTheMicrophoneIsHeldByEnergyAndHiddenByText)
{
    const struct {
        const char* name;
        float micLevel;
        QString micText;
        const char* line;
        const char* summary;
    } cases[] = {
        {"quiet microphone under a loud far side", 0.003f, QStringLiteral("something of my own today"),
            "meeting: preview held (mic energy) mic=0.0021 sys=0.2121",
            "meeting: preview echo gate hid 0 mic previews"},
        {"the far side's words in the microphone", 0.3f, QStringLiteral("the budget for the next quarter is final"),
            "meeting: preview echo gate hid mic preview sim=1.00 cont=1.00",
            "meeting: preview echo gate hid 1 mic previews"},
    };
    for (const auto& c : cases) {
        PreviewRig rig;
        rig.micTape = previewTone(22, c.micLevel);
        rig.sysTape = previewTone(22, 0.3f);
        rig.answer = {{"preview", c.micText}, {"preview-sys", "the budget for the next quarter is final"}};
        QString micPreview = QStringLiteral("unread");
        QString transcript;
        rig.atTick = [&](double now) {
            if (transcript.isEmpty() && now >= 17) {
                micPreview = rig.recorder->provisionalPreviewText();
                transcript = rig.recorder->displayTranscript();
            }
        };
        rig.start();
        rig.runToTapeEnd();
        rig.recorder->stop();
        EXPECT_EQ(micPreview, QString()) << c.name;
        EXPECT_TRUE(transcript.contains(QStringLiteral("Them: the budget for the next quarter is final \u2026")))
            << c.name << transcript.toStdString();
        EXPECT_EQ(rig.logged(QString::fromUtf8(c.line)).size(), 1) << c.name << rig.log.join('\n').toStdString();
        EXPECT_EQ(rig.logged(QString::fromUtf8(c.summary)).size(), 1) << c.name;
    }
}

TEST(RecorderPreview, ACallStreamsBothSidesIntoTheirOwnPreviews)
{
    PreviewRig rig;
    rig.installedLocales = {QStringLiteral("en-us")};
    rig.streamScripts = {{{16000, QStringLiteral("my own words")}}, {{16000, QStringLiteral("they said hello")}}};
    rig.micTape = previewTone(22, 0.3f);
    rig.sysTape = previewTone(22, 0.05f);
    QString transcript;
    rig.atTick = [&](double now) {
        if (!transcript.isEmpty() || now < 12)
            return;
        // Wait for both sessions' words to come back through the loop, as the loop's own ticks fold them.
        for (int i = 0; i < 3000 && !transcript.contains(QStringLiteral("they said hello")); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (i % 50 == 49)
                transcript = rig.recorder->displayTranscript();
        }
        transcript = rig.recorder->displayTranscript();
    };
    rig.start();
    rig.runToTapeEnd();
    rig.recorder->stop();
    EXPECT_TRUE(rig.logged(QStringLiteral("speech-preview: lane=analyzer source=sys")).size() == 1);
    EXPECT_TRUE(transcript.contains(QStringLiteral("Them: they said hello \u2026"))) << transcript.toStdString();
    EXPECT_TRUE(rig.previews().empty());
}

// A lane whose decode cannot finish in time: the stop still returns within its limit, with the lane's preview
// words marked for the chunk it could not decode and every word the other lane decoded. The checkpoint says where
// the chunk's audio lies; once the decode ends its words replace the mark there and in the transcript.
TEST(RecorderPreview, AStopDoesNotWaitForASlowLaneAndItsDecodeReplacesThePreviewWords)
{
    for (const QString& stuck : {QStringLiteral("chunk-mic"), QStringLiteral("chunk-sys")}) {
        PreviewRig rig;
        rig.micTape = previewTone(20, 0.3f);
        rig.sysTape = previewTone(20, 0.1f);
        rig.answer = {{"preview", "we ship on friday"}, {"preview-sys", "the far side agrees"},
            {"chunk-mic", "we ship on friday then"}, {"chunk-sys", "the far side agrees with that"}};
        rig.stuckLabels = {stuck};
        const double limit = 1.0 * test::timingScale();
        rig.stopDecodeSeconds = limit;
        rig.start();
        rig.runToTapeEnd();
        ASSERT_EQ(rig.recorder->provisionalPreviewText(), QStringLiteral("we ship on friday"));

        std::promise<QString> decoded;
        QObject::connect(rig.recorder.get(), &MeetingRecorder::standInDecoded,
            [&](const QString&, const MeetingStandInWords& standIn, int remaining) {
                EXPECT_EQ(standIn.number, 1);
                EXPECT_EQ(remaining, 0);
                decoded.set_value(standIn.words);
            });
        QElapsedTimer timer;
        timer.start();
        const QString transcript = rig.recorder->stop();
        const double took = double(timer.elapsed()) / 1000;
        const QString checkpointURL = rig.dir.filePath(QStringLiteral("meeting-checkpoint.json"));
        const std::optional<MeetingCheckpoint> atStop = MeetingCheckpointStore::read(checkpointURL, VaultLockState::plaintext());
        {
            std::lock_guard lock(rig.mutex);
            rig.unstuck = true;
            rig.changed.notify_all();
        }
        EXPECT_LT(took, limit + 2 * test::timingScale()) << stuck.toStdString();
        const bool micStuck = stuck == QLatin1String("chunk-mic");
        EXPECT_TRUE(transcript.contains(micStuck ? QStringLiteral("Me: [still decoding #1: we ship on friday]")
                                                 : QStringLiteral("Me: we ship on friday then")))
            << transcript.toStdString();
        // The far line under whichever label the speakers gave it.
        const QString far = micStuck ? QStringLiteral("the far side agrees with that")
                                     : QStringLiteral("[still decoding #1: the far side agrees]");
        EXPECT_TRUE(transcript.contains(QRegularExpression(
            QStringLiteral("^(Them|Speaker \\d+): ") + QRegularExpression::escape(far) + QStringLiteral("$"),
            QRegularExpression::MultilineOption)))
            << transcript.toStdString();
        EXPECT_FALSE(transcript.contains(QStringLiteral("\u2026"))) << transcript.toStdString();
        EXPECT_EQ(rig.logged(QStringLiteral("meeting: ") + (micStuck ? QStringLiteral("mic") : QStringLiteral("sys"))
                         + QStringLiteral(" chunk of "))
                      .size(),
            1)
            << rig.log.join('\n').toStdString();
        // At the stop the checkpoint names the stand-in and where its window lies in the lane's spill.
        ASSERT_TRUE(atStop.has_value());
        ASSERT_EQ(atStop->standIns.size(), 1);
        EXPECT_EQ(atStop->standIns[0].system, !micStuck);
        EXPECT_EQ(atStop->standIns[0].spillTo - atStop->standIns[0].spillFrom, qint64(rig.micTape.size()));
        EXPECT_TRUE(atStop->transcript.contains(QStringLiteral("[still decoding #1"))) << atStop->transcript.toStdString();

        // The decode ends: its words take the mark's place, in the transcript and the checkpoint.
        std::future<QString> words = decoded.get_future();
        ASSERT_EQ(words.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const QString real = micStuck ? QStringLiteral("we ship on friday then") : QStringLiteral("the far side agrees with that");
        EXPECT_EQ(words.get(), real);
        QStringList texts;
        for (const TranscriptSegment& segment : rig.recorder->segments())
            texts << segment.text;
        EXPECT_TRUE(texts.contains(real)) << texts.join(u'|').toStdString();
        const std::optional<MeetingCheckpoint> after = MeetingCheckpointStore::read(checkpointURL, VaultLockState::plaintext());
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(after->standIns.isEmpty());
        EXPECT_TRUE(after->transcript.contains(real)) << after->transcript.toStdString();
        EXPECT_FALSE(MeetingStandIn::anyIn(after->transcript)) << after->transcript.toStdString();
    }
}

// Both lanes' last decodes outlast the Stop, with no preview words for either: two marks that read alike. Both stay
// in the transcript (the echo of the far side is not looked for among marks), and each gets its own words.
TEST(RecorderPreview, TwoStandInsWithoutPreviewWordsBothStayAndEachGetsItsWords)
{
    PreviewRig rig;
    rig.micTape = previewTone(20, 0.3f);
    rig.sysTape = previewTone(20, 0.1f);
    rig.answer = {{"chunk-mic", "we ship on friday then"}, {"chunk-sys", "the far side agrees with that"}};
    rig.stuckLabels = {QStringLiteral("chunk-mic"), QStringLiteral("chunk-sys")};
    rig.stopDecodeSeconds = 0.5 * test::timingScale();
    std::atomic<int> decoded {0};
    rig.start();
    QObject::connect(rig.recorder.get(), &MeetingRecorder::standInDecoded,
        [&](const QString&, const MeetingStandInWords&, int) { ++decoded; });
    rig.runToTapeEnd();
    const QString transcript = rig.recorder->stop();
    {
        std::lock_guard lock(rig.mutex);
        rig.unstuck = true;
        rig.changed.notify_all();
    }
    EXPECT_TRUE(transcript.contains(QStringLiteral("[still decoding #1]"))) << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(QStringLiteral("[still decoding #2]"))) << transcript.toStdString();
    ASSERT_TRUE(test::waitFor([&] { return decoded.load() == 2; }, 60000));
    const QString after = MeetingTranscriptLines::render(rig.recorder->segments());
    EXPECT_TRUE(after.contains(QStringLiteral("Me: we ship on friday then"))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("the far side agrees with that"))) << after.toStdString();
    EXPECT_FALSE(MeetingStandIn::anyIn(after)) << after.toStdString();
}

// The far side's decode outlasts the Stop; its preview heard the words late in the chunk, after the microphone's line
// said inside it. The stand-in takes the preview's time, not the chunk's start: the far line stays after the near one.
TEST(RecorderPreview, AStandInTakesItsPreviewsTimeAndStaysAfterALineSaidBeforeIt)
{
    PreviewRig rig;
    rig.micTape = previewTone(20, 0.3f);
    rig.sysTape = previewTone(20, 0.1f);
    rig.answer = {{"preview-sys", "sounds good to me"}, {"chunk-mic", "shall we move on"},
        {"chunk-sys", "sounds good to me then"}};
    rig.answerStart = {{"preview-sys", 12.0f}, {"chunk-mic", 3.0f}};
    rig.stuckLabels = {QStringLiteral("chunk-sys")};
    rig.stopDecodeSeconds = 0.5 * test::timingScale();
    rig.start();
    rig.runToTapeEnd();
    const QString transcript = rig.recorder->stop();
    {
        std::lock_guard lock(rig.mutex);
        rig.unstuck = true;
        rig.changed.notify_all();
    }
    const qsizetype me = transcript.indexOf(QStringLiteral("Me: shall we move on"));
    const qsizetype far = transcript.indexOf(QStringLiteral("[still decoding #1: sounds good to me]"));
    ASSERT_GE(me, 0) << transcript.toStdString();
    ASSERT_GE(far, 0) << transcript.toStdString();
    EXPECT_LT(me, far) << transcript.toStdString();
}

// The last chunk holds four turns, the far side's two voices and the user taking turns. However its lanes' decodes
// end (in time, or after the Stop with their previews standing in, one lane or both), the transcript ends with the
// same four lines: each turn at its time on its lane, the far voices numbered apart. The checkpoint holds them too.
TEST(RecorderPreview, AChunkThatStoodInAtTheStopEndsAsTheLinesOfTheChunkDecodedInTime)
{
    const QString said = QStringLiteral("Speaker 1: please send the report\nMe: we will review the budget\n"
                                        "Speaker 2: the garden needs water\nMe: my brother bought a bicycle");
    const QList<QStringList> stuckLanes = {{}, {QStringLiteral("chunk-mic")}, {QStringLiteral("chunk-sys")},
        {QStringLiteral("chunk-mic"), QStringLiteral("chunk-sys")}};
    for (const QStringList& stuck : stuckLanes) {
        SCOPED_TRACE(stuck.join(u',').toStdString());
        PreviewRig rig;
        rig.micTape = previewTone(20, 0.3f);
        rig.sysTape = previewTone(20, 0.1f);
        rig.answer = {{"preview", "we will review"}, {"preview-sys", "please send"}};
        rig.answerSegments = {{QStringLiteral("chunk-sys"),
                                  {{QStringLiteral("please send the report"), 1.0f, 3.0f, 0, 0},
                                      {QStringLiteral("the garden needs water"), 9.0f, 11.0f, 0, 0}}},
            {QStringLiteral("chunk-mic"),
                {{QStringLiteral("we will review the budget"), 4.5f, 7.0f, 0, 0},
                    {QStringLiteral("my brother bought a bicycle"), 13.0f, 15.0f, 0, 0}}}};
        // Two voices: the one before the fifth second, and the other after it.
        rig.diarize = [](const std::vector<float>&, const QList<SpeakerOverlapVote::Span>& spans) {
            QList<std::optional<int>> numbers;
            for (const SpeakerOverlapVote::Span& span : spans)
                numbers.append(span.start < 5 ? 1 : 2);
            return numbers;
        };
        rig.stuckLabels = stuck;
        rig.stopDecodeSeconds = 0.5 * test::timingScale();
        rig.start();
        std::atomic<int> decoded {0};
        QList<MeetingStandInWords> standIns;
        QObject::connect(rig.recorder.get(), &MeetingRecorder::standInDecoded,
            [&](const QString&, const MeetingStandInWords& standIn, int) {
                standIns.append(standIn);
                ++decoded;
            });
        rig.runToTapeEnd();
        const QString atStop = rig.recorder->stop();
        {
            std::lock_guard lock(rig.mutex);
            rig.unstuck = true;
            rig.changed.notify_all();
        }
        EXPECT_EQ(MeetingStandIn::anyIn(atStop), !stuck.isEmpty()) << atStop.toStdString();
        ASSERT_TRUE(test::waitFor([&] { return decoded.load() == int(stuck.size()); }, 60000));
        EXPECT_EQ(MeetingTranscriptLines::render(rig.recorder->segments()), said);
        // What the note was written with, each decode's lines put in place in turn.
        QString note = atStop;
        for (const MeetingStandInWords& standIn : standIns)
            note = standIn.appliedTo(note);
        EXPECT_EQ(note, said);
        if (stuck.isEmpty())
            continue;
        const std::optional<MeetingCheckpoint> checkpoint = MeetingCheckpointStore::read(
            rig.dir.filePath(QStringLiteral("meeting-checkpoint.json")), VaultLockState::plaintext());
        ASSERT_TRUE(checkpoint.has_value());
        EXPECT_EQ(checkpoint->transcript, said);
        EXPECT_TRUE(checkpoint->standIns.isEmpty());
        EXPECT_TRUE(checkpoint->segments.isEmpty()) << "the segments go with the last stand-in";
    }
}

} // namespace
