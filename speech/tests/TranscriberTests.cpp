#include "platform/audio/AudioFileFeed.h"
#include "platform/audio/MemoryMicrophoneCapture.h"
#include "platform/audio/PulseMicrophoneCapture.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/recognizer/ScriptedRecognizer.h"
#include "speech/LiveDecode.h"
#include "speech/MeetingSegmentChecks.h"
#include "speech/StableModelStore.h"
#include "speech/Transcriber.h"
#include "testing/PrivatePulseAudio.h"
#include "testing/QtPrinters.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

using namespace tollvane;

namespace {

using Outcome = ScriptedRecognizerPipeline::Outcome;

TranscriptionResult result(const QString& text, std::vector<RecognizedSegment> segments = {})
{
    TranscriptionResult r;
    r.text = text;
    r.segments = std::move(segments);
    r.timings.inputAudioSeconds = 1;
    r.timings.fullPipeline = 0.25;
    return r;
}

RecognizedSegment seg(const QString& text, float start, float end, float avgLogprob, float noSpeechProb)
{
    RecognizedSegment s;
    s.text = text;
    s.start = start;
    s.end = end;
    s.avgLogprob = avgLogprob;
    s.noSpeechProb = noSpeechProb;
    return s;
}

Outcome ok(const QString& text)
{
    return Outcome::ok({result(text)});
}

Outcome failed(RecognizerError::Kind kind, const QString& message)
{
    return Outcome::failure({kind, message});
}

// A recognizer family of scripted pipelines: counts its loads, can refuse named models, and can hold a load
// until the test lets it go.
class FakeRecognizer final : public SpeechRecognizer {
public:
    explicit FakeRecognizer(QString name)
        : m_name(std::move(name))
    {
    }

    QSet<QString> refused;
    std::atomic<int> loads {0};
    std::vector<RecognizerConfig> configs;
    std::shared_ptr<ScriptedRecognizerPipeline> next; // handed out by the next load, else a fresh pipeline
    bool holdLoads = false;

    void release()
    {
        std::lock_guard lock(m_mutex);
        holdLoads = false;
        m_cv.notify_all();
    }

    QString backendName() const override { return m_name; }
    QStringList availableModels() const override { return {}; }
    Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> load(const RecognizerConfig& config) override
    {
        std::unique_lock lock(m_mutex);
        ++loads;
        configs.push_back(config);
        m_cv.wait(lock, [&] { return !holdLoads; });
        if (refused.contains(config.modelName))
            return Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>::failure(
                {RecognizerError::Kind::loadFailed, QStringLiteral("refused ") + config.modelName});
        auto pipeline = next ? next : std::make_shared<ScriptedRecognizerPipeline>(config.modelName);
        next.reset();
        return Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>::ok(std::make_unique<Shared>(pipeline));
    }

    // A pipeline the test keeps a hand on.
    class Shared final : public RecognizerPipeline {
    public:
        explicit Shared(std::shared_ptr<ScriptedRecognizerPipeline> inner)
            : m_inner(std::move(inner))
        {
        }
        QString modelName() const override { return m_inner->modelName(); }
        Result<std::vector<TranscriptionResult>, RecognizerError> transcribe(
            const std::vector<float>& samples, const DecodingOptions& options, std::stop_token cancel) override
        {
            return m_inner->transcribe(samples, options, cancel);
        }
        const RecognizerTokenizer* tokenizer() const override { return m_inner->tokenizer(); }
        QSet<DecodingOption> honouredOptions() const override { return {}; }

    private:
        std::shared_ptr<ScriptedRecognizerPipeline> m_inner;
    };

private:
    QString m_name;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

struct Lines {
    std::mutex mutex;
    QStringList log;
    QStringList reports; // "code: message"
    QStringList notices;

    bool logHas(const QString& part)
    {
        std::lock_guard lock(mutex);
        return std::any_of(log.cbegin(), log.cend(), [&](const QString& l) { return l.contains(part); });
    }
    QStringList codes()
    {
        std::lock_guard lock(mutex);
        QStringList out;
        for (const QString& r : reports)
            out.append(r.section(QLatin1Char(':'), 0, 0));
        return out;
    }
};

// A transcriber over fake recognizers, a store folder of its own and a microphone in memory.
struct Bench {
    std::shared_ptr<FakeRecognizer> whisper = std::make_shared<FakeRecognizer>(QStringLiteral("whisper-fake"));
    std::shared_ptr<FakeRecognizer> bundled = std::make_shared<FakeRecognizer>(QStringLiteral("bundled-fake"));
    std::shared_ptr<FakeRecognizer> upgrade;
    std::shared_ptr<MemoryMicrophoneCapture> microphone = std::make_shared<MemoryMicrophoneCapture>();
    QString store = test::makeTempDir(QStringLiteral("store"));
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    std::shared_ptr<const MeetingSegmentChecks> checks;
    std::unique_ptr<Transcriber> transcriber;

    Transcriber& make()
    {
        TranscriberBackends backends;
        backends.whisper = whisper;
        backends.bundled = bundled;
        backends.storeRoot = store;
        backends.upgradeLane = upgrade;
        backends.meetingChecks = checks;
        auto sink = lines;
        TranscriberSinks sinks {
            [sink](const QString& line) {
                std::lock_guard lock(sink->mutex);
                sink->log.append(line);
            },
            [sink](ErrorArea, const QString& code, const QString& message) {
                std::lock_guard lock(sink->mutex);
                sink->reports.append(code + QStringLiteral(": ") + message);
            },
            [sink](const QString& title, const QString& body) {
                std::lock_guard lock(sink->mutex);
                sink->notices.append(title + QStringLiteral(" / ") + body);
            },
        };
        transcriber = std::make_unique<Transcriber>(backends, microphone, sinks);
        return *transcriber;
    }
    void install(const QString& model)
    {
        QFile f(StableModelStore::whisperFile(store, model));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ggml");
    }
};

std::vector<float> speechLike(int count, float level = 0.2f)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = level * float(std::sin(i * 0.05));
    return samples;
}

// Runs `work` on a thread of its own while this thread's event loop turns (the microphone answers on it).
template<typename F> auto offMain(F work)
{
    using T = decltype(work());
    std::optional<T> out;
    std::atomic<bool> done = false;
    std::thread t([&] {
        out.emplace(work());
        done = true;
    });
    EXPECT_TRUE(test::waitFor([&] { return done.load(); }, 60000));
    t.join();
    return std::move(*out);
}

} // namespace

// --- Models and loads

TEST(Transcriber, ModelsThatAreNotHereLoadTheShippedOneThroughThePackagedRecognizer)
{
    for (const char* asked : {"tiny.en", "distil-large-v3"}) {
        Bench bench;
        Transcriber& t = bench.make();
        EXPECT_FALSE(t.warmUp(QString::fromLatin1(asked))) << asked;
        EXPECT_EQ(t.residentModel(), QStringLiteral("small.en"));
        EXPECT_EQ(bench.bundled->loads, 1);
        EXPECT_EQ(bench.bundled->configs.front().modelName, QStringLiteral("en-us"));
        EXPECT_EQ(bench.whisper->loads, 0);
        EXPECT_TRUE(bench.lines->logHas(QStringLiteral("Whisper: loading BUNDLED model (offline) small.en")));
        EXPECT_TRUE(bench.lines->logHas(QStringLiteral("Whisper: FAST LANE model ready (CPU) ✓ (small.en) in ")));
        EXPECT_TRUE(bench.lines->logHas(QStringLiteral("Whisper: warm decode done (small.en) in ")));
        EXPECT_TRUE(bench.lines->logHas(QStringLiteral("Whisper: model ready ✓ (") + QString::fromLatin1(asked)));
    }
}

TEST(Transcriber, AWhisperFileInTheStoreIsLoadedByTheRunner)
{
    Bench bench;
    bench.install(QStringLiteral("distil-large-v3"));
    bench.install(QStringLiteral("small.en"));
    Transcriber& t = bench.make();
    EXPECT_TRUE(t.warmUp(QStringLiteral("distil-large-v3")));
    ASSERT_EQ(bench.whisper->loads, 1);
    EXPECT_EQ(
        bench.whisper->configs.front().modelFolder, StableModelStore::whisperFile(bench.store, "distil-large-v3"));
    EXPECT_TRUE(bench.lines->logHas(
        QStringLiteral("Whisper: loading STABLE model copy distil-large-v3 (survives app updates)")));
    // With a file of its own, the shipped model too comes from the store rather than the packaged recognizer.
    EXPECT_TRUE(t.warmUp(QStringLiteral("small.en")));
    EXPECT_EQ(bench.whisper->loads, 2);
    EXPECT_EQ(bench.bundled->loads, 0);
}

// The status bar names this: a Whisper name while the packaged recognizer decodes misleads the user.
TEST(Transcriber, ThePackagedRecognizerIsNamedForTheModelsItServes)
{
    Bench bench;
    bench.install(QStringLiteral("distil-large-v3"));
    Transcriber& t = bench.make();
    EXPECT_EQ(t.packagedRecognizerFor(QStringLiteral("small.en")), QStringLiteral("bundled-fake en-us"));
    EXPECT_EQ(t.packagedRecognizerFor(QStringLiteral("tiny.en")), QStringLiteral("bundled-fake en-us"));
    EXPECT_EQ(t.packagedRecognizerFor(QStringLiteral("distil-large-v3")), std::nullopt);
    bench.install(QStringLiteral("small.en"));
    EXPECT_EQ(t.packagedRecognizerFor(QStringLiteral("small.en")), std::nullopt);
}

TEST(Transcriber, AFailedLoadFallsBackToTheShippedModelWithANotice)
{
    Bench bench;
    bench.install(QStringLiteral("base.en"));
    bench.whisper->refused = {QStringLiteral("base.en")};
    Transcriber& t = bench.make();
    EXPECT_FALSE(t.warmUp(QStringLiteral("base.en")));
    EXPECT_EQ(t.residentModel(), QStringLiteral("small.en"));
    EXPECT_EQ(bench.lines->codes(), QStringList {QStringLiteral("model_load_fallback")});
    ASSERT_EQ(bench.lines->notices.size(), 1);
    EXPECT_TRUE(bench.lines->notices.front().startsWith(QStringLiteral("Using the basic voice model / ")));
    EXPECT_TRUE(bench.lines->notices.front().contains(QStringLiteral("base.en")));
}

TEST(Transcriber, AFailedShippedModelKeepsWhatWasLoadedAndReports)
{
    Bench bench;
    bench.install(QStringLiteral("base.en"));
    Transcriber& t = bench.make();
    ASSERT_TRUE(t.warmUp(QStringLiteral("base.en")));
    bench.bundled->refused = {QStringLiteral("en-us")};
    EXPECT_FALSE(t.warmUp(QStringLiteral("small.en")));
    EXPECT_EQ(t.residentModel(), QStringLiteral("base.en"));
    EXPECT_EQ(bench.lines->codes(), QStringList {QStringLiteral("model_load_failed")});
}

TEST(Transcriber, ConcurrentCallersShareOneLoad)
{
    Bench bench;
    bench.bundled->holdLoads = true;
    Transcriber& t = bench.make();
    std::atomic<int> ready = 0;
    std::thread a([&] { ready += t.warmUp(QStringLiteral("small.en")); });
    std::thread b([&] { ready += t.warmUp(QStringLiteral("small.en")); });
    ASSERT_TRUE(test::waitFor([&] { return bench.bundled->loads.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // lets the second caller reach the shared load
    bench.bundled->release();
    a.join();
    b.join();
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(bench.bundled->loads, 1);
}

TEST(Transcriber, EnsureLoadedSaysWhetherItHadToLoad)
{
    Bench bench;
    Transcriber& t = bench.make();
    const auto first = t.ensureLoaded(QStringLiteral("small.en"));
    ASSERT_TRUE(first);
    EXPECT_GE(*first, 0);
    EXPECT_FALSE(t.ensureLoaded(QStringLiteral("small.en")));
    bench.bundled->refused = {QStringLiteral("en-us")};
    const auto failing = t.ensureLoaded(QStringLiteral("base.en")); // falls back to small.en, which is loaded
    ASSERT_TRUE(failing);
    EXPECT_GE(*failing, 0);
}

// --- Upgrade lane

TEST(Transcriber, TheLiveSetupHasOneLaneAndNeverSwaps)
{
    Bench bench;
    Transcriber& t = bench.make();
    ASSERT_TRUE(t.warmUp(QStringLiteral("small.en")));
    t.setMeetingActive(false);
    EXPECT_FALSE(t.isOnUpgradedLane());
    EXPECT_FALSE(bench.lines->logHas(QStringLiteral("ANE upgrade")));
}

TEST(Transcriber, AnUpgradeWaitsForTheCaptureAndTheMeetingToEnd)
{
    Bench bench;
    bench.upgrade = std::make_shared<FakeRecognizer>(QStringLiteral("upgrade-fake"));
    bench.upgrade->holdLoads = true;
    Transcriber& t = bench.make();
    ASSERT_TRUE(offMain([&] { return t.startCapture(QStringLiteral("small.en")).isOk(); }));
    t.setMeetingActive(true);
    bench.upgrade->release();
    ASSERT_TRUE(test::waitFor(
        [&] { return bench.lines->logHas(QStringLiteral("Whisper: ANE upgrade ready, waiting for idle to swap")); }));
    EXPECT_FALSE(t.isOnUpgradedLane());
    offMain([&] { return t.stopCaptureAndTail(0); });
    EXPECT_FALSE(t.isOnUpgradedLane()); // the meeting still records
    t.setMeetingActive(false);
    EXPECT_TRUE(t.isOnUpgradedLane());
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("Whisper: ANE upgrade ready, swapped pipeline")));
}

TEST(Transcriber, AnUpgradeForAModelNoLongerLoadedIsDiscarded)
{
    Bench bench;
    bench.install(QStringLiteral("base.en"));
    bench.upgrade = std::make_shared<FakeRecognizer>(QStringLiteral("upgrade-fake"));
    bench.upgrade->holdLoads = true;
    Transcriber& t = bench.make();
    ASSERT_TRUE(t.warmUp(QStringLiteral("small.en")));
    bench.upgrade->refused = {};
    std::thread switcher([&] { t.warmUp(QStringLiteral("base.en")); });
    ASSERT_TRUE(test::waitFor([&] { return t.residentModel() == QStringLiteral("base.en"); }));
    bench.upgrade->release();
    switcher.join();
    ASSERT_TRUE(test::waitFor([&] {
        return bench.lines->logHas(QStringLiteral(
            "Whisper: ANE upgrade for small.en discarded (stale or cancelled — live model is now base.en)"));
    }));
    // The live model's own upgrade still lands, whichever of the two ended first.
    EXPECT_TRUE(test::waitFor([&] { return t.isOnUpgradedLane(); }));
}

// --- Capture

TEST(Transcriber, SlicesAndTheTailAreClampedToWhatWasRecorded)
{
    Bench bench;
    Transcriber& t = bench.make();
    EXPECT_TRUE(t.sampleSlice(0, 10).empty()); // nothing loaded yet
    ASSERT_TRUE(offMain([&] { return t.startCapture(QStringLiteral("small.en")).isOk(); }));
    EXPECT_TRUE(bench.microphone->isRecording());
    std::vector<float> buffer(1600);
    for (int i = 0; i < 1600; ++i)
        buffer[size_t(i)] = float(i);
    bench.microphone->processBuffer(buffer);
    EXPECT_EQ(t.sampleCount(), 1600);
    EXPECT_EQ(t.sampleSlice(-5, 10), std::vector<float>(buffer.begin(), buffer.begin() + 10));
    EXPECT_TRUE(t.sampleSlice(10, 5).empty());
    EXPECT_EQ(t.sampleSlice(1590, 99999).size(), 10u);
    EXPECT_TRUE(offMain([&] { return t.stopCaptureAndTail(1600); }).empty());
    EXPECT_FALSE(bench.microphone->isRecording());
    EXPECT_EQ(t.fullSessionSamples().size(), 1600u);
}

TEST(Transcriber, ASilentMicrophoneIsLoggedAtStopAndItsSamplesStillReturned)
{
    Bench bench;
    Transcriber& t = bench.make();
    ASSERT_TRUE(offMain([&] { return t.startCapture(QStringLiteral("small.en")).isOk(); }));
    bench.microphone->processBuffer(std::vector<float>(1600, 0.0f));
    bench.microphone->processBuffer(std::vector<float>(1600, 0.0005f));
    EXPECT_EQ(offMain([&] { return t.stopCaptureAndTail(100); }).size(), 3100u);
    EXPECT_TRUE(bench.lines->logHas(
        QStringLiteral("transcribe: 3200 samples but SILENT (peak 0.00050) — mic likely not capturing")));
}

TEST(Transcriber, AMicrophoneThatCannotStartReachesTheCaller)
{
    Bench bench;
    bench.microphone->startFailure = MicrophoneError {MicrophoneFailure::noServer, QStringLiteral("no audio server")};
    Transcriber& t = bench.make();
    const auto started = offMain([&] { return t.startCapture(QStringLiteral("small.en")); });
    ASSERT_FALSE(started.isOk());
    EXPECT_EQ(started.error(), QStringLiteral("microphone unavailable: no audio server"));
}

// --- Text decodes

struct DecodeBench : Bench {
    std::shared_ptr<ScriptedRecognizerPipeline> pipe = std::make_shared<ScriptedRecognizerPipeline>();
    Transcriber& ready()
    {
        bundled->next = pipe;
        Transcriber& t = make();
        EXPECT_TRUE(t.warmUp(QStringLiteral("small.en")));
        return t;
    }
    // Options of the decodes after the warm decode.
    std::vector<DecodingOptions> decodes() const
    {
        auto all = pipe->receivedOptions();
        return std::vector<DecodingOptions>(all.begin() + 1, all.end());
    }
};

TEST(TranscriberDecode, SilenceIsNotDecoded)
{
    DecodeBench bench;
    Transcriber& t = bench.ready();
    EXPECT_EQ(t.decodeChunk(std::vector<float>(8000, 0.0f), {}, QStringLiteral("chunk")), QString());
    EXPECT_EQ(t.decodeChunk(speechLike(1600), {}, QStringLiteral("chunk")), QString()); // 0.1 s is never decoded
    EXPECT_TRUE(bench.decodes().empty());
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("transcribe(chunk): no speech in 8000 samples — skipping decode")));
}

TEST(TranscriberDecode, DeadAirIsTrimmedBeforeTheDecode)
{
    DecodeBench bench;
    Transcriber& t = bench.ready();
    // Three windows of speech: the gate's onset.
    std::vector<float> samples(40000, 0.0f);
    const auto speech = speechLike(4800);
    std::copy(speech.begin(), speech.end(), samples.begin() + 19200);
    bench.pipe->script(ok(QStringLiteral("hello")));
    EXPECT_EQ(t.decodeChunk(samples, {}, QStringLiteral("tail")), QStringLiteral("hello"));
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("transcribe(tail): trimmed 3200 samples of leading dead air")));
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("transcribe(tail): trimmed 9600 trailing samples")));
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("whisper timings (tail)")));
    EXPECT_TRUE(t.consumeLastWhisperTimings());
}

TEST(TranscriberDecode, NonSpeechWithBiasIsRetriedOnceWithoutIt)
{
    DecodeBench bench;
    bench.pipe->mutableTokenizer()->encodings.insert(QStringLiteral("Tollvane previous words"), {11, 12, 13});
    Transcriber& t = bench.ready();
    t.setGlossaryPrompt(QStringLiteral("Tollvane"));
    const struct {
        Outcome retry;
        QString text;
    } cases[] = {{ok(QStringLiteral("[BLANK_AUDIO]")), QString()},
        {ok(QStringLiteral("real words")), QStringLiteral("real words")}};
    for (const auto& c : cases) {
        bench.pipe->script(ok(QStringLiteral("[BLANK_AUDIO]")));
        bench.pipe->script(c.retry);
        const auto text = t.decodeChunk(speechLike(16000), QStringLiteral("previous words"), QStringLiteral("chunk"));
        ASSERT_TRUE(text); // an empty text, never nothing
        EXPECT_EQ(*text, c.text);
    }
    const auto decodes = bench.decodes();
    ASSERT_EQ(decodes.size(), 4u);
    EXPECT_EQ(decodes[0].promptTokens, (std::vector<int> {11, 12, 13}));
    EXPECT_FALSE(decodes[1].promptTokens);
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("unbiased retry also decoded to non-speech ([BLANK_AUDIO])")));
    EXPECT_TRUE(bench.lines->codes().isEmpty());
}

TEST(TranscriberDecode, FailuresAreReportedAndCancellationIsNot)
{
    const struct {
        const char* name;
        bool biased;
        std::vector<Outcome> script;
        std::optional<QString> text;
        QStringList codes;
    } cases[] = {
        {"cancelled", true, {failed(RecognizerError::Kind::cancelled, "stop")}, std::nullopt, {}},
        {"failed unbiased", false, {failed(RecognizerError::Kind::decodeFailed, "boom")}, std::nullopt,
            {"transcribe_failed"}},
        {"failed biased, retry works", true, {failed(RecognizerError::Kind::decodeFailed, "boom"), ok("words")},
            QStringLiteral("words"), {"transcribe_biased_failed"}},
        {"failed twice", true,
            {failed(RecognizerError::Kind::decodeFailed, "boom"), failed(RecognizerError::Kind::decodeFailed, "again")},
            std::nullopt, {"transcribe_biased_failed", "transcribe_unbiased_failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeBench bench;
        bench.pipe->mutableTokenizer()->encodings.insert(QStringLiteral("ctx"), {5});
        Transcriber& t = bench.ready();
        for (const auto& o : c.script)
            bench.pipe->script(o);
        EXPECT_EQ(
            t.decodeChunk(speechLike(16000), c.biased ? QStringLiteral("ctx") : QString(), QStringLiteral("tail")),
            c.text);
        EXPECT_EQ(bench.lines->codes(), c.codes);
    }
}

TEST(TranscriberDecode, ACancelledCallerGetsNothingAndNoReport)
{
    DecodeBench bench;
    Transcriber& t = bench.ready();
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(t.decodeChunk(speechLike(16000), {}, QStringLiteral("tail"), stop.get_token()), std::nullopt);
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("transcribe(tail): cancelled (race loser), abandoning decode")));
    EXPECT_TRUE(bench.lines->codes().isEmpty());
}

TEST(TranscriberDecode, AnEchoedContextIsStrippedFromABiasedDecode)
{
    DecodeBench bench;
    const QString context = QStringLiteral("we should ship the new build on friday morning");
    bench.pipe->mutableTokenizer()->encodings.insert(context, {1, 2});
    Transcriber& t = bench.ready();
    bench.pipe->script(ok(QStringLiteral("Ship the new build on Friday morning, then we test.")));
    EXPECT_EQ(t.decodeChunk(speechLike(16000), context, QStringLiteral("chunk")), QStringLiteral("then we test."));
}

TEST(TranscriberDecode, OptionsCarryEnglishAndTheSuppressedDelimiters)
{
    DecodeBench bench;
    auto& enc = bench.pipe->mutableTokenizer()->encodings;
    enc.insert(QStringLiteral("*"), {9});
    enc.insert(QStringLiteral(" *"), {9});
    enc.insert(QStringLiteral("♪"), {40, 41}); // two ordinary tokens: no id
    enc.insert(QStringLiteral(" ♪"), {42});
    enc.insert(QStringLiteral("♫"), {50300}); // a special token only: no id
    Transcriber& t = bench.ready();
    bench.pipe->script(ok(QStringLiteral("text")));
    t.decodeChunk(speechLike(16000), {}, QStringLiteral("chunk"));
    const auto decodes = bench.decodes();
    ASSERT_EQ(decodes.size(), 1u);
    EXPECT_EQ(decodes[0].language, QStringLiteral("en"));
    EXPECT_EQ(decodes[0].suppressTokens, (std::vector<int> {9, 42}));
    EXPECT_EQ(decodes[0].chunkingStrategy, ChunkingStrategy::voiceActivity);
    EXPECT_FALSE(decodes[0].skipSpecialTokens);
    EXPECT_TRUE(
        bench.lines->logHas(QStringLiteral("transcribe: suppressing 2 annotation-delimiter token(s) for small.en")));
}

// --- Segment decodes

namespace {
class QuietChecks final : public MeetingSegmentChecks {
public:
    QStringList repeatLoopTokens(const QString& text) const override { return text.split(QLatin1Char(' ')); }
    double maxRepeatCoverage(const QStringList&) const override { return 0; }
    bool hasAudibleSpeech(std::span<const float>, double, double, double) const override { return false; }
};
} // namespace

TEST(TranscriberDecode, AFillerAtAHardCutOverInaudibleAudioIsSuppressed)
{
    DecodeBench bench;
    bench.checks = std::make_shared<QuietChecks>();
    Transcriber& t = bench.ready();
    const RecognizedSegment filler = seg(QStringLiteral("Thank you."), 0.0f, 1.0f, -0.3f, 0.1f);
    bench.pipe->script(Outcome::ok({result(QStringLiteral("Thank you."), {filler})}));
    const auto segments
        = t.transcribeSegments(speechLike(16000, 0.002f), MeetingAudioPath::microphone, true, QStringLiteral("mic"));
    EXPECT_TRUE(segments.isEmpty());
    EXPECT_TRUE(bench.lines->logHas(
        QStringLiteral("transcribe(mic): suppressed segment (filler-at-hard-cut) — \"Thank you.\"")));
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("transcribe(mic): decoded ")));
    const auto decodes = bench.decodes();
    ASSERT_EQ(decodes.size(), 1u); // no glossary, so no bias and no retry
    EXPECT_TRUE(decodes[0].skipSpecialTokens);
}

TEST(TranscriberDecode, SegmentsKeepTheirTimesAndConfidence)
{
    DecodeBench bench;
    Transcriber& t = bench.ready();
    bench.pipe->script(Outcome::ok({result(QStringLiteral("a b"),
        {seg(QStringLiteral("first part"), 0.0f, 1.5f, -0.2f, 0.05f),
            seg(QStringLiteral("[MUSIC]"), 1.5f, 2.0f, -0.2f, 0.1f)})}));
    const auto segments
        = t.transcribeSegments(speechLike(32000), MeetingAudioPath::systemAudio, false, QStringLiteral("sys"));
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0], (DecodedSegment {QStringLiteral("first part"), 0.0f, 1.5f, 0.05f, -0.2f}));
}

// A meeting places segments from its window's first sample: the dead air the gate trims in front still counts.
TEST(TranscriberDecode, SegmentsAreTimedFromTheWindowsFirstSampleThroughTrimmedDeadAir)
{
    DecodeBench bench;
    Transcriber& t = bench.ready();
    std::vector<float> samples(40000, 0.0f);
    const auto speech = speechLike(4800);
    std::copy(speech.begin(), speech.end(), samples.begin() + 19200);
    bench.pipe->script(Outcome::ok({result(QStringLiteral("hello"), {seg(QStringLiteral("hello"), 0.5f, 1.0f, -0.2f, 0.05f)})}));
    const auto segments = t.transcribeSegments(samples, MeetingAudioPath::microphone, false, QStringLiteral("mic"));
    ASSERT_TRUE(bench.lines->logHas(QStringLiteral("transcribe(mic): trimmed 3200 samples of leading dead air")));
    ASSERT_EQ(segments.size(), 1);
    EXPECT_FLOAT_EQ(segments[0].start, 0.7f); // 0.2 s trimmed in front
    EXPECT_FLOAT_EQ(segments[0].end, 1.2f);
}

// --- The packaged recognizer through the transcriber

namespace {
bool canRunRealSpeech(QString* why)
{
    if (!test::canSpeak(QStringLiteral("slt"), why))
        return false;
    if (!PocketsphinxRecognizer().availableModels().contains(QStringLiteral("en-us"))) {
        *why = QStringLiteral("pocketsphinx's en-us model is not installed");
        return false;
    }
    return true;
}
// The sentence the packaged recognizer gets word for word from each flite voice through the capture.
const QString kSentence = QStringLiteral("please send the quarterly report to the marketing team before friday");
} // namespace

TEST(TranscriberSpeech, SpokenAudioFromTheMicrophoneDecodesToItsWords)
{
    QString why;
    if (!canRunRealSpeech(&why))
        GTEST_SKIP() << why.toStdString();
    test::PrivatePulseAudio server;
    TOLLVANE_START_PRIVATE_PULSE(server);
    const QString wav = test::makeTempDir() + QStringLiteral("/sentence.wav");
    ASSERT_TRUE(test::speak(kSentence, QStringLiteral("slt"), wav, &why)) << why.toStdString();

    auto microphone = std::make_shared<PulseMicrophoneCapture>(server.serverAddress());
    TranscriberBackends backends;
    backends.bundled = std::make_shared<PocketsphinxRecognizer>();
    backends.storeRoot = test::makeTempDir(QStringLiteral("store"));
    auto lines = std::make_shared<Lines>();
    TranscriberSinks sinks {[lines](const QString& l) {
                                std::lock_guard lock(lines->mutex);
                                lines->log.append(l);
                            },
        [lines](ErrorArea, const QString& code, const QString&) {
            std::lock_guard lock(lines->mutex);
            lines->reports.append(code);
        },
        {}};
    Transcriber t(backends, microphone, sinks);

    const auto started = offMain([&] { return t.startCapture(QStringLiteral("small.en")); });
    ASSERT_TRUE(started.isOk()) << started.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return t.sampleCount() > 0; }, 5000)) << "the virtual microphone stayed silent";
    const auto spoken = AudioFileFeed::readWav(wav);
    ASSERT_TRUE(spoken.isOk()) << spoken.error().toStdString();
    const int before = t.sampleCount();
    ASSERT_TRUE(server.play(wav, &why)) << why.toStdString();
    // On a busy machine the capture runs behind the playback: wait until it has taken in the whole sentence.
    test::waitFor([&] { return t.sampleCount() - before >= int(spoken.value().size()); }, 10000);
    test::waitFor([] { return false; }, 500);
    const auto tail = offMain([&] { return t.stopCaptureAndTail(0); });
    ASSERT_GT(tail.size(), 16000u);

    const auto text = offMain([&] { return t.decodeChunk(tail, {}, QStringLiteral("tail")); });
    ASSERT_TRUE(text);
    EXPECT_LE(test::wordErrorRate(kSentence, *text), test::kCapturedSentenceBound) << text->toStdString();
    EXPECT_TRUE(lines->reports.isEmpty());
}

TEST(TranscriberSpeech, AFliteFileDecodesThroughTheShippedModel)
{
    QString why;
    if (!canRunRealSpeech(&why))
        GTEST_SKIP() << why.toStdString();
    const QString wav = test::makeTempDir() + QStringLiteral("/sentence.wav");
    ASSERT_TRUE(test::speak(kSentence, QStringLiteral("awb"), wav, &why)) << why.toStdString();
    const auto samples = AudioFileFeed::readWav(wav);
    ASSERT_TRUE(samples.isOk());
    TranscriberBackends backends;
    backends.bundled = std::make_shared<PocketsphinxRecognizer>();
    backends.storeRoot = test::makeTempDir(QStringLiteral("store"));
    Transcriber t(backends, nullptr, TranscriberSinks {});
    ASSERT_TRUE(t.warmUp(QStringLiteral("small.en")));
    const auto text = t.decodeChunk(samples.value(), {}, QStringLiteral("recovery-spill"));
    ASSERT_TRUE(text);
    EXPECT_LE(test::wordErrorRate(kSentence, *text), 0.10) << text->toStdString();
}

// --- Decoding while the capture records

namespace {
// The packaged recognizer over a microphone in memory, with flite's sentence to hand in buffer by buffer.
struct LiveBench {
    std::shared_ptr<MemoryMicrophoneCapture> microphone = std::make_shared<MemoryMicrophoneCapture>();
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    std::unique_ptr<Transcriber> transcriber;
    std::vector<float> sentence;

    bool make(QString* why)
    {
        if (!canRunRealSpeech(why))
            return false;
        const QString wav = test::makeTempDir() + QStringLiteral("/sentence.wav");
        if (!test::speak(kSentence, QStringLiteral("slt"), wav, why))
            return false;
        sentence = AudioFileFeed::readWav(wav).value();
        TranscriberBackends backends;
        backends.bundled = std::make_shared<PocketsphinxRecognizer>();
        backends.storeRoot = test::makeTempDir(QStringLiteral("store"));
        auto sink = lines;
        transcriber = std::make_unique<Transcriber>(backends, microphone,
            TranscriberSinks {[sink](const QString& line) {
                                  std::lock_guard lock(sink->mutex);
                                  sink->log.append(line);
                              },
                [sink](ErrorArea, const QString& code, const QString& message) {
                    std::lock_guard lock(sink->mutex);
                    sink->reports.append(code + QStringLiteral(": ") + message);
                },
                {}});
        const auto started = offMain([&] { return transcriber->startCapture(QStringLiteral("small.en")); });
        return started.isOk();
    }
    // The pieces one after the other (built by index: g++ 12 misreads the bounds of an insert at the end).
    static std::vector<float> joined(std::initializer_list<std::vector<float>> pieces)
    {
        size_t total = 0;
        for (const auto& p : pieces)
            total += p.size();
        std::vector<float> out(total);
        size_t at = 0;
        for (const auto& p : pieces)
            for (float v : p)
                out[at++] = v;
        return out;
    }
    // Records `samples` as the device would, in 0.1 s buffers.
    void record(const std::vector<float>& samples, LiveDecode* live = nullptr)
    {
        for (size_t at = 0; at < samples.size(); at += MicrophoneCapture::kBufferSamples) {
            const size_t n = std::min<size_t>(MicrophoneCapture::kBufferSamples, samples.size() - at);
            microphone->processBuffer(std::span<const float>(samples).subspan(at, n));
            if (live)
                live->feed();
        }
    }
};
} // namespace

TEST(LiveDecode, TheRecognizerHearsTheCaptureAsItIsRecordedAndEndsWithTheWholeBufferText)
{
    LiveBench bench;
    QString why;
    if (!bench.make(&why))
        GTEST_SKIP() << why.toStdString();
    Transcriber& t = *bench.transcriber;
    const std::shared_ptr<LiveDecode> live = t.beginLiveDecode(0, 320000);
    ASSERT_NE(live, nullptr) << "the packaged recognizer takes audio as it arrives";

    // Three seconds of silence, the sentence, a short pause: what a press, speech and a release record.
    const std::vector<float> recorded
        = LiveBench::joined({std::vector<float>(48000, 0.0f), bench.sentence, std::vector<float>(4800, 0.0f)});
    bench.record(std::vector<float>(recorded.begin(), recorded.end() - 1600), live.get());
    // Up to the release, everything but the silence before the gate's one-second lead is already decoded.
    const qsizetype lead = SilenceGate::plan(recorded).lead;
    EXPECT_EQ(lead, 32000);
    EXPECT_EQ(live->fed(), qsizetype(recorded.size()) - 1600 - lead);
    bench.record(std::vector<float>(recorded.end() - 1600, recorded.end()));

    const auto text = live->finish(qsizetype(recorded.size()), QStringLiteral("tail"), true);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, t.decodeChunk(recorded, {}, QStringLiteral("whole")));
    EXPECT_LE(test::wordErrorRate(kSentence, *text), 0.1) << text->toStdString();
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("transcribe(tail): trimmed 32000 samples of leading dead air")));
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("whisper timings (tail)")));
    EXPECT_TRUE(live->isOver());
    EXPECT_FALSE(live->finish(qsizetype(recorded.size()), QStringLiteral("tail"), true)) << "over after the last";
}

TEST(LiveDecode, AChunkEndsOneUtteranceAndTheNextBeginsAtItsCut)
{
    LiveBench bench;
    QString why;
    if (!bench.make(&why))
        GTEST_SKIP() << why.toStdString();
    Transcriber& t = *bench.transcriber;
    const qsizetype half = qsizetype(bench.sentence.size());
    // Each utterance is fed no further than one sentence ahead until its cut is known.
    const std::shared_ptr<LiveDecode> live = t.beginLiveDecode(0, half);
    ASSERT_NE(live, nullptr);
    const std::vector<float> recorded
        = LiveBench::joined({bench.sentence, std::vector<float>(8000, 0.0f), bench.sentence});
    bench.record(recorded, live.get());
    EXPECT_EQ(live->fed(), half);

    const qsizetype cut = half + 4000;
    const auto first = live->finish(cut, QStringLiteral("chunk"), false);
    ASSERT_TRUE(first);
    EXPECT_EQ(live->start(), cut);
    live->feed();
    const auto second = live->finish(qsizetype(recorded.size()), QStringLiteral("tail"), true);
    ASSERT_TRUE(second);
    EXPECT_EQ(
        *first, t.decodeChunk(std::vector<float>(recorded.begin(), recorded.begin() + cut), {}, QStringLiteral("a")));
    EXPECT_LE(test::wordErrorRate(kSentence, *second), 0.1) << second->toStdString();
}

TEST(LiveDecode, SilenceAndAnAbandonedDecodeLeaveTheRecognizerFree)
{
    LiveBench bench;
    QString why;
    if (!bench.make(&why))
        GTEST_SKIP() << why.toStdString();
    Transcriber& t = *bench.transcriber;
    std::shared_ptr<LiveDecode> live = t.beginLiveDecode(0, 320000);
    ASSERT_NE(live, nullptr);
    bench.record(std::vector<float>(32000, 0.0f), live.get());
    EXPECT_EQ(live->fed(), 0) << "nothing is decoded before speech";
    EXPECT_EQ(live->finish(32000, QStringLiteral("chunk"), false), QString());
    EXPECT_TRUE(bench.lines->logHas(QStringLiteral("transcribe(chunk): no speech in 32000 samples — skipping decode")));

    bench.record(bench.sentence, live.get());
    EXPECT_GT(live->fed(), 0);
    live->abandon();
    // A whole-buffer decode on another thread does not wait for the abandoned utterance.
    const auto text = offMain([&] { return t.decodeChunk(bench.sentence, {}, QStringLiteral("after")); });
    ASSERT_TRUE(text);
    EXPECT_LE(test::wordErrorRate(kSentence, *text), 0.1) << text->toStdString();
}

// Speech from the press on is kept: the microphone records while the model is still loading.
TEST(Transcriber, TheMicrophoneRecordsFromThePressWhileTheModelStillLoads)
{
    Bench bench;
    bench.whisper->holdLoads = true;
    bench.bundled->holdLoads = true;
    Transcriber& t = bench.make();
    std::optional<bool> started;
    std::thread starter([&] { started = t.startCapture(QStringLiteral("small.en")).isOk(); });
    const bool recordingDuringLoad = test::waitFor([&] { return bench.microphone->isRecording(); }, 3000);
    bench.whisper->release();
    bench.bundled->release();
    starter.join();
    EXPECT_TRUE(recordingDuringLoad) << "the capture waited for the model";
    EXPECT_EQ(started, std::optional<bool>(true));
    EXPECT_TRUE(bench.microphone->isRecording());
}
