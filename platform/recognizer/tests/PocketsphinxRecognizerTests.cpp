#include "platform/audio/AudioFileFeed.h"
#include "platform/recognizer/DecodeParts.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <latch>

using namespace tollvane;

namespace {

const QString kSentence = QStringLiteral("please send the quarterly report to the marketing team before friday");

// The Debian model and flite are installed by scripts/install-deps.sh; where they are missing the tests say so.
class PocketsphinxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PocketsphinxRecognizer recognizer;
        auto loaded = recognizer.load({QStringLiteral("en-us"), {}, {}, {}});
        if (loaded)
            s_pipeline = std::move(loaded).value().release();
        else
            s_loadError = loaded.error().message;
    }
    static void TearDownTestSuite()
    {
        delete s_pipeline;
        s_pipeline = nullptr;
    }
    void SetUp() override
    {
        if (!s_pipeline)
            GTEST_SKIP() << "pocketsphinx-en-us is not usable: " << s_loadError.toStdString();
    }

    // `text` spoken by flite's `voice`, as 16 kHz samples; `soxOutput` are sox's output-format options and
    // `soxEffects` its effects, applied when given.
    static std::vector<float> spoken(const QString& text, const QString& voice = QStringLiteral("slt"),
        const QStringList& soxOutput = {}, const QStringList& soxEffects = {})
    {
        QString why;
        if (!test::canSpeak(voice, &why)) {
            ADD_FAILURE() << why.toStdString();
            return {};
        }
        const QString dir = test::makeTempDir(QStringLiteral("speech"));
        QString wav = dir + QStringLiteral("/spoken.wav");
        EXPECT_TRUE(test::speak(text, voice, wav, &why)) << why.toStdString();
        if (!soxOutput.isEmpty() || !soxEffects.isEmpty()) {
            const QString changed = dir + QStringLiteral("/changed.wav");
            EXPECT_TRUE(test::sox(QStringList {wav} + soxOutput + QStringList {changed} + soxEffects, &why))
                << why.toStdString();
            wav = changed;
        }
        auto samples = AudioFileFeed::readWav(wav);
        EXPECT_TRUE(samples.isOk());
        return samples ? samples.value() : std::vector<float> {};
    }

    static TranscriptionResult decode(const std::vector<float>& samples, const DecodingOptions& options = {})
    {
        auto results = s_pipeline->transcribe(samples, options);
        EXPECT_TRUE(results.isOk()) << (results ? "" : results.error().message.toStdString());
        if (!results || results.value().size() != 1) {
            ADD_FAILURE() << "expected one result";
            return {};
        }
        return results.value().front();
    }

    static inline RecognizerPipeline* s_pipeline = nullptr;
    static inline QString s_loadError;
};

TEST(PocketsphinxRecognizer, FindsTheInstalledModelAndRefusesOthers)
{
    PocketsphinxRecognizer recognizer;
    if (!recognizer.availableModels().contains(QStringLiteral("en-us")))
        GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    for (const QString& name : {QStringLiteral("xx-yy"), QStringLiteral("../model/en-us"), QStringLiteral("..")}) {
        auto loaded = recognizer.load({name, {}, {}, {}});
        ASSERT_FALSE(loaded.isOk()) << name.toStdString();
        EXPECT_EQ(loaded.error().kind, RecognizerError::Kind::modelNotFound);
        EXPECT_TRUE(loaded.error().message.contains(name));
    }
    // A folder that is there but is no model.
    auto empty = recognizer.load({QStringLiteral("custom"), test::makeTempDir(QStringLiteral("model")), {}, {}});
    ASSERT_FALSE(empty.isOk());
    EXPECT_EQ(empty.error().kind, RecognizerError::Kind::modelNotFound);
}

TEST_F(PocketsphinxTest, TranscribesFliteSpeechWithSaneSegmentFields)
{
    const std::vector<float> samples = spoken(kSentence);
    ASSERT_FALSE(samples.empty());
    const TranscriptionResult result = decode(samples);
    EXPECT_LE(test::wordErrorRate(kSentence, result.text), 0.1) << result.text.toStdString();
    EXPECT_EQ(result.language, QStringLiteral("en"));
    ASSERT_FALSE(result.segments.empty());
    const float seconds = float(samples.size()) / 16000.0f;
    float previousEnd = 0;
    for (const RecognizedSegment& s : result.segments) {
        EXPECT_GE(s.start, previousEnd);
        EXPECT_LT(s.start, s.end);
        EXPECT_LE(s.end, seconds + 0.01f);
        EXPECT_LE(s.avgLogprob, 0.0f);
        EXPECT_GT(s.avgLogprob, -1.0f) << "clear synthetic speech should be confident";
        EXPECT_GE(s.noSpeechProb, 0.0f);
        EXPECT_LT(s.noSpeechProb, 0.6f) << "continuous speech is not no-speech";
        previousEnd = s.end;
    }
    EXPECT_DOUBLE_EQ(result.timings.inputAudioSeconds, double(samples.size()) / 16000.0);
    EXPECT_GT(result.timings.fullPipeline, 0.0);
    EXPECT_LE(result.timings.decodingLoop, result.timings.fullPipeline);
}

TEST_F(PocketsphinxTest, AFileAtAnotherRateAndLayoutReadsAndTranscribesTheSame)
{
    // What the replay feed reads: 44.1 kHz stereo, made from flite's 16 kHz mono with sox.
    const std::vector<float> samples = spoken(kSentence, QStringLiteral("rms"),
        {QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2")});
    ASSERT_FALSE(samples.empty());
    const QString text = decode(samples).text;
    EXPECT_LE(test::wordErrorRate(kSentence, text), 0.1) << text.toStdString();
}

TEST_F(PocketsphinxTest, SilenceGivesNoWordsAndNoSegments)
{
    const TranscriptionResult result = decode(std::vector<float>(32000, 0.0f));
    EXPECT_TRUE(result.text.isEmpty()) << result.text.toStdString();
    EXPECT_TRUE(result.segments.empty());
}

TEST_F(PocketsphinxTest, ALongPauseStartsANewSegment)
{
    // The sentence, 1.5 s of silence, the sentence again.
    const std::vector<float> once = spoken(QStringLiteral("the library will be closed on monday"));
    ASSERT_FALSE(once.empty());
    std::vector<float> twice = once;
    twice.insert(twice.end(), 24000, 0.0f);
    twice.insert(twice.end(), once.begin(), once.end());
    const TranscriptionResult result = decode(twice);
    ASSERT_EQ(result.segments.size(), 2u) << result.text.toStdString();
    EXPECT_GT(result.segments[1].start - result.segments[0].end, 1.0f);
    EXPECT_EQ(result.text, result.segments[0].text + QLatin1Char(' ') + result.segments[1].text);

    DecodingOptions whole;
    whole.withoutTimestamps = true;
    const TranscriptionResult untimed = decode(twice, whole);
    ASSERT_EQ(untimed.segments.size(), 1u);
    EXPECT_EQ(untimed.segments[0].start, 0.0f);
    EXPECT_FLOAT_EQ(untimed.segments[0].end, float(twice.size()) / 16000.0f);
}

TEST_F(PocketsphinxTest, TurnsApartKeepTheirWordsAndTimes)
{
    // Between two turns, 20 s of digital silence is not decoded, and 3 s of hiss 40 dB down is searched with a
    // bound, the turns after it with the full search as before it: each turn comes out as it does alone, at the
    // time it was said.
    const std::vector<float> once = spoken(QStringLiteral("the library will be closed on monday"));
    ASSERT_FALSE(once.empty());
    DecodingOptions timed;
    timed.wordTimestamps = true;
    const TranscriptionResult alone = decode(once, timed);
    ASSERT_EQ(alone.segments.size(), 1u) << alone.text.toStdString();
    const float faint = DecodeParts::speechLevel(once) * 0.01f;
    const auto hiss = [faint](size_t n) {
        std::vector<float> out(n);
        uint32_t state = 7;
        for (float& v : out) {
            state = state * 1664525u + 1013904223u;
            v = faint * std::sqrt(3.0f) * (float(state >> 8) / float(1u << 23) - 1.0f);
        }
        return out;
    };
    const struct {
        const char* gap;
        std::vector<float> samples;
    } gaps[] = {{"digital silence", std::vector<float>(20 * 16000, 0.0f)}, {"faint hiss", hiss(3 * 16000)}};
    for (const auto& [name, gap] : gaps) {
        SCOPED_TRACE(name);
        const size_t edge = gap.size() / 2;
        std::vector<float> apart(gap.begin(), gap.begin() + qsizetype(edge));
        apart.insert(apart.end(), once.begin(), once.end());
        apart.insert(apart.end(), gap.begin(), gap.end());
        const size_t second = apart.size();
        apart.insert(apart.end(), once.begin(), once.end());
        apart.insert(apart.end(), gap.begin(), gap.begin() + qsizetype(edge));
        if (gap.front() != 0.0f) {
            const std::vector<DecodePart> parts = DecodeParts::plan(apart);
            ASSERT_TRUE(std::any_of(parts.begin(), parts.end(), [](const DecodePart& p) { return p.quiet; }));
        }
        const TranscriptionResult result = decode(apart, timed);
        ASSERT_EQ(result.segments.size(), 2u) << result.text.toStdString();
        EXPECT_EQ(result.text, alone.text + QLatin1Char(' ') + alone.text);
        EXPECT_DOUBLE_EQ(result.timings.inputAudioSeconds, double(apart.size()) / 16000.0);
        const double offsets[] = {double(edge) / 16000.0, double(second) / 16000.0};
        for (size_t i = 0; i < 2; ++i) {
            const RecognizedSegment& s = result.segments[i];
            EXPECT_EQ(s.text, alone.segments[0].text);
            EXPECT_NEAR(s.start, alone.segments[0].start + offsets[i], 0.05) << i;
            EXPECT_NEAR(s.end, alone.segments[0].end + offsets[i], 0.1) << i;
            ASSERT_EQ(s.words.size(), alone.segments[0].words.size());
            for (size_t w = 0; w < s.words.size(); ++w)
                EXPECT_NEAR(s.words[w].start, alone.segments[0].words[w].start + offsets[i], 0.05) << i << " " << w;
        }
    }
    // Nothing but silence gives no words, however long.
    EXPECT_TRUE(decode(std::vector<float>(20 * 16000, 0.0f)).segments.empty());
}

TEST_F(PocketsphinxTest, WordTimestampsComeInOrderWithProbabilities)
{
    const std::vector<float> samples = spoken(kSentence);
    ASSERT_FALSE(samples.empty());
    DecodingOptions options;
    options.wordTimestamps = true;
    const TranscriptionResult result = decode(samples, options);
    ASSERT_FALSE(result.segments.empty());
    QStringList words;
    float previousEnd = 0;
    for (const auto& segment : result.segments) {
        for (const RecognizedWord& w : segment.words) {
            EXPECT_GE(w.start, previousEnd);
            EXPECT_LT(w.start, w.end);
            EXPECT_GT(w.probability, 0.0f);
            EXPECT_LE(w.probability, 1.0f);
            previousEnd = w.end;
            words.append(w.word);
        }
    }
    EXPECT_EQ(words.join(QLatin1Char(' ')), result.text);
    EXPECT_TRUE(decode(samples).segments.front().words.empty()) << "words only when asked for";
}

TEST_F(PocketsphinxTest, OptionsItCannotHonourAreAcceptedAndChangeNothing)
{
    const std::vector<float> samples
        = spoken(QStringLiteral("thank you for sending the documents so quickly"), QStringLiteral("awb"));
    ASSERT_FALSE(samples.empty());
    const QString plain = decode(samples).text;
    DecodingOptions options;
    options.language = QStringLiteral("fr");
    options.task = DecodingTask::translate;
    options.temperature = 0.8f;
    options.promptTokens = std::vector<int> {1, 2, 3};
    options.suppressTokens = {4, 5};
    options.chunkingStrategy = ChunkingStrategy::voiceActivity;
    EXPECT_EQ(decode(samples, options).text, plain);
    const QSet<DecodingOption> honoured = s_pipeline->honouredOptions();
    EXPECT_FALSE(honoured.contains(DecodingOption::promptTokens));
    EXPECT_FALSE(honoured.contains(DecodingOption::suppressTokens));
    EXPECT_TRUE(honoured.contains(DecodingOption::wordTimestamps));
    EXPECT_EQ(s_pipeline->tokenizer(), nullptr) << "no token-level tokenizer: bias and suppression stay off";
}

TEST_F(PocketsphinxTest, ACancelledDecodeEndsWithACancellationError)
{
    std::stop_source stop;
    stop.request_stop();
    auto results = s_pipeline->transcribe(std::vector<float>(48000, 0.0f), {}, stop.get_token());
    ASSERT_FALSE(results.isOk());
    EXPECT_EQ(results.error().kind, RecognizerError::Kind::cancelled);
    // The decoder is usable again afterwards.
    EXPECT_TRUE(s_pipeline->transcribe(std::vector<float>(16000, 0.0f), {}).isOk());
}

TEST_F(PocketsphinxTest, AStreamFedBlockByBlockGivesTheWholeBufferDecode)
{
    const std::vector<float> samples = spoken(kSentence);
    ASSERT_FALSE(samples.empty());
    const TranscriptionResult whole = decode(samples);
    // Blocks of the microphone's size, one of them shorter than a frame.
    std::unique_ptr<RecognizerStream> stream = s_pipeline->beginStream();
    ASSERT_NE(stream, nullptr);
    const std::span<const float> all(samples);
    for (size_t at = 0; at < all.size();) {
        const size_t n = at == 3200 ? 37 : std::min<size_t>(1600, all.size() - at);
        ASSERT_TRUE(stream->feed(all.subspan(at, n)).isOk());
        at += n;
    }
    EXPECT_EQ(stream->fedSamples(), qsizetype(samples.size()));
    auto streamed = stream->finish({});
    ASSERT_TRUE(streamed.isOk()) << streamed.error().message.toStdString();
    ASSERT_EQ(streamed.value().size(), 1u);
    EXPECT_EQ(streamed.value().front().text, whole.text);
    EXPECT_DOUBLE_EQ(streamed.value().front().timings.inputAudioSeconds, double(samples.size()) / 16000.0);
    // An ended utterance takes no more audio, and the decoder serves the next one.
    EXPECT_FALSE(stream->feed(all.subspan(0, 1600)).isOk());
    EXPECT_FALSE(stream->finish({}).isOk());
    stream.reset();
    EXPECT_EQ(decode(samples).text, whole.text);
}

TEST_F(PocketsphinxTest, AStreamDroppedUnfinishedLeavesTheDecoderUsable)
{
    const std::vector<float> samples = spoken(kSentence);
    ASSERT_FALSE(samples.empty());
    const QString expected = decode(samples).text;
    {
        std::unique_ptr<RecognizerStream> stream = s_pipeline->beginStream();
        ASSERT_TRUE(stream->feed(std::span<const float>(samples).first(samples.size() / 2)).isOk());
    }
    EXPECT_EQ(decode(samples).text, expected) << "a dropped utterance must not leak into the next";
}

TEST_F(PocketsphinxTest, AnUtteranceDecodesTheSameAloneAndAfterALoudDifferentlyColouredOne)
{
    // What one pipeline meets in a call: the user's lane and the other side's, through different channels, decoded
    // one after the other. Each must come out as it would alone.
    const std::vector<float> quiet = spoken(
        kSentence, QStringLiteral("slt"), {}, {QStringLiteral("gain"), QStringLiteral("-n"), QStringLiteral("-20")});
    const std::vector<float> loud
        = spoken(QStringLiteral("the meeting has been moved to three o'clock tomorrow"), QStringLiteral("awb"), {},
            {QStringLiteral("gain"), QStringLiteral("-n"), QStringLiteral("-1"), QStringLiteral("bass"),
                QStringLiteral("+20"), QStringLiteral("300"), QStringLiteral("treble"), QStringLiteral("-15")});
    ASSERT_FALSE(quiet.empty());
    ASSERT_FALSE(loud.empty());
    const TranscriptionResult alone = decode(quiet);
    EXPECT_LE(test::wordErrorRate(kSentence, alone.text), 0.1) << alone.text.toStdString();
    for (const std::vector<float>* before : {&loud, &quiet}) {
        (void)decode(*before);
        const TranscriptionResult after = decode(quiet);
        EXPECT_EQ(after.text.toStdString(), alone.text.toStdString());
        ASSERT_EQ(after.segments.size(), alone.segments.size());
        for (size_t i = 0; i < alone.segments.size(); ++i)
            EXPECT_FLOAT_EQ(after.segments[i].avgLogprob, alone.segments[i].avgLogprob) << i;
    }
    // Nor does a short utterance come out otherwise after them, and a decode of silence leaves nothing behind.
    const std::vector<float> shortWord(quiet.begin(), quiet.begin() + qsizetype(std::min<size_t>(quiet.size(), 12000)));
    const QString shortAlone = decode(shortWord).text;
    (void)decode(loud);
    (void)decode(std::vector<float>(16000, 0.0f));
    EXPECT_EQ(decode(shortWord).text.toStdString(), shortAlone.toStdString());

    // A live utterance led by digital silence (a capture that starts before the voice) takes its estimate from the
    // voice, not from the silence.
    std::vector<float> led(9600, 0.0f);
    led.insert(led.end(), quiet.begin(), quiet.end());
    std::unique_ptr<RecognizerStream> stream = s_pipeline->beginStream();
    const std::span<const float> all(led);
    for (size_t at = 0; at < all.size(); at += 1600)
        ASSERT_TRUE(stream->feed(all.subspan(at, std::min<size_t>(1600, all.size() - at))).isOk());
    auto streamed = stream->finish({});
    ASSERT_TRUE(streamed.isOk());
    EXPECT_LE(test::wordErrorRate(kSentence, streamed.value().front().text), 0.1)
        << streamed.value().front().text.toStdString();
}

TEST_F(PocketsphinxTest, TwoLanesDecodedAtOnceEachComeOutAsTheyDoAlone)
{
    // A call's two lanes decode side by side: neither waits for the other, and neither result is touched by the
    // other decode.
    const std::vector<float> mic = spoken(kSentence, QStringLiteral("awb"));
    const std::vector<float> system
        = spoken(QStringLiteral("the meeting has been moved to three o'clock tomorrow"), QStringLiteral("slt"));
    ASSERT_FALSE(mic.empty());
    ASSERT_FALSE(system.empty());
    const TranscriptionResult micAlone = decode(mic);
    const TranscriptionResult systemAlone = decode(system);

    // An utterance left open holds one decoder; a whole-buffer decode beside it goes on, on the other.
    std::unique_ptr<RecognizerStream> held = s_pipeline->beginStream();
    ASSERT_TRUE(held->feed(std::span<const float>(mic).first(mic.size() / 2)).isOk());
    auto beside = std::async(std::launch::async, [&] { return decode(system); });
    const bool wentOn = beside.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    held.reset();
    ASSERT_TRUE(wentOn) << "the decode waited for the open utterance";
    EXPECT_EQ(beside.get().text.toStdString(), systemAlone.text.toStdString());

    for (int round = 0; round < 3; ++round) {
        std::latch go(2);
        const auto lane = [&](const std::vector<float>& samples) {
            go.arrive_and_wait();
            return decode(samples);
        };
        auto a = std::async(std::launch::async, lane, std::cref(mic));
        auto b = std::async(std::launch::async, lane, std::cref(system));
        const TranscriptionResult micAtOnce = a.get();
        const TranscriptionResult systemAtOnce = b.get();
        EXPECT_EQ(micAtOnce.text.toStdString(), micAlone.text.toStdString()) << round;
        EXPECT_EQ(systemAtOnce.text.toStdString(), systemAlone.text.toStdString()) << round;
        ASSERT_EQ(micAtOnce.segments.size(), micAlone.segments.size());
        for (size_t i = 0; i < micAlone.segments.size(); ++i)
            EXPECT_FLOAT_EQ(micAtOnce.segments[i].avgLogprob, micAlone.segments[i].avgLogprob) << i;
    }
}

TEST_F(PocketsphinxTest, APreviewDecodesWhileBothLanesHoldTheirDecoders)
{
    // A meeting's live preview must not wait for the lanes' own decodes, which may hold every main decoder.
    const std::vector<float> samples = spoken(kSentence, QStringLiteral("awb"));
    ASSERT_FALSE(samples.empty());
    const TranscriptionResult whole = decode(samples);
    std::unique_ptr<RecognizerStream> mic = s_pipeline->beginStream();
    std::unique_ptr<RecognizerStream> system = s_pipeline->beginStream();
    ASSERT_TRUE(mic->feed(std::span<const float>(samples).first(samples.size() / 2)).isOk());
    ASSERT_TRUE(system->feed(std::span<const float>(samples).first(samples.size() / 2)).isOk());
    DecodingOptions provisional;
    provisional.provisional = true;
    auto preview = std::async(std::launch::async, [&] { return decode(samples, provisional); });
    const bool wentOn = preview.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    mic.reset();
    system.reset();
    ASSERT_TRUE(wentOn) << "the preview waited for the lanes' decoders";
    EXPECT_EQ(preview.get().text.toStdString(), whole.text.toStdString());
}

} // namespace
