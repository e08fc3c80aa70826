#include "platform/audio/AudioFileFeed.h"
#include "platform/recognizer/PocketsphinxStreamDecoder.h"
#include "platform/recognizer/ScriptedStreamDecoder.h"
#include "platform/recognizer/SpeechPreviewSession.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace tollvane;

namespace {

std::vector<float> tone(qsizetype count)
{
    std::vector<float> samples(static_cast<size_t>(count));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(double(i) * 0.05));
    return samples;
}

struct Rig {
    explicit Rig(int rate = 16000)
    {
        auto owned = std::make_unique<ScriptedStreamDecoder>(rate);
        decoder = owned.get();
        session = std::make_unique<SpeechPreviewSession>(std::move(owned), [this](const QString& line) {
            std::lock_guard lock(mutex);
            lines.append(line);
        });
    }
    QStringList log()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
    // Waits (real time, bounded) until the thread has started `count` utterances.
    bool waitForStarts(int count)
    {
        for (int i = 0; i < 500 && decoder->startedUtterances() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return decoder->startedUtterances() >= count;
    }
    // Appends one batch and collects what it produced once the session has decoded it.
    void feed(std::vector<float> samples, int epoch)
    {
        session->append(std::move(samples), epoch);
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 2000 && !session->idle(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(session->idle());
        for (PreviewResult& r : session->takeResults())
            results.push_back(std::move(r));
    }
    std::vector<PreviewResult> results;
    ScriptedStreamDecoder* decoder = nullptr;
    std::unique_ptr<SpeechPreviewSession> session;
    std::mutex mutex;
    QStringList lines;
};

TEST(SpeechPreviewSamples, ScalesClampsAndMapsNotANumberToTheTop)
{
    const struct {
        float in;
        int16_t out;
    } cases[] = {{1.5f, 32767}, {-1.0f, -32767}, {-3.0f, -32767}, {0.5f, 16384}, {0.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 32767}};
    for (const auto& c : cases) {
        const float in[] = {c.in};
        EXPECT_EQ(SpeechPreviewSamples::toInt16(in).front(), c.out) << c.in;
    }
}

TEST(SpeechPreviewSession, HypothesesAreVolatileAnUtteranceEndIsFinalAndAResetStartsAFreshOneWithTheNewEpoch)
{
    Rig rig;
    rig.decoder->script({{1600, QStringLiteral("hello")}, {3200, QStringLiteral("hello wor")},
        {4800, QStringLiteral("hello world"), true}, {6400, QStringLiteral("how")}, {9600, QStringLiteral("how are")}});
    rig.feed(tone(1600), 3);
    rig.feed({}, 3); // an empty batch changes nothing
    rig.feed(tone(1600), 3);
    rig.feed(tone(1600), 3);
    rig.feed(tone(1600), 3);
    rig.session->reset(4); // the utterance "how" is finalized under epoch 3
    rig.feed(tone(3200), 4);
    rig.session->finish();
    rig.settle();

    const std::vector<PreviewResult> expected = {{QStringLiteral("hello"), false, 3},
        {QStringLiteral("hello wor"), false, 3}, {QStringLiteral("hello world"), true, 3},
        {QStringLiteral("how"), false, 3}, {QStringLiteral("how"), true, 3}, {QStringLiteral("how are"), false, 4},
        {QStringLiteral("how are"), true, 4}};
    const std::vector<PreviewResult>& results = rig.results;
    EXPECT_EQ(results.size(), expected.size());
    for (size_t i = 0; i < std::min(results.size(), expected.size()); ++i) {
        EXPECT_EQ(results[i].text, expected[i].text) << i;
        EXPECT_EQ(results[i].isFinal, expected[i].isFinal) << i;
        EXPECT_EQ(results[i].epoch, expected[i].epoch) << i;
    }
    EXPECT_EQ(rig.decoder->receivedSamples(), 6400 + 3200);
    EXPECT_TRUE(rig.log().contains(QStringLiteral("speech-preview: session reset for a new chunk")));
    EXPECT_EQ(rig.log().last(), QStringLiteral("speech-preview: session finished"));
}

TEST(SpeechPreviewSession, ResultsWaitingToBeTakenHoldOneVolatileNotEveryHypothesis)
{
    Rig rig;
    std::vector<ScriptedStreamDecoder::Step> steps;
    for (int i = 1; i <= 200; ++i)
        steps.push_back({qsizetype(i) * 160, QStringLiteral("word %1").arg(i)});
    rig.decoder->script(steps);
    for (int i = 0; i < 200; ++i)
        rig.session->append(tone(160), 0);
    rig.session->finish();
    const auto results = rig.session->takeResults();
    // Only the last hypothesis is left unread, and it is finalized at the end.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front().text, QStringLiteral("word 200"));
    EXPECT_TRUE(results.front().isFinal);
}

TEST(SpeechPreviewSession, WritesAudioAtTheModelsRateNotSixteenKilohertz)
{
    Rig rig(8000);
    for (int i = 0; i < 10; ++i)
        rig.session->append(tone(1600), 0);
    rig.session->finish();
    // One second at 16 kHz is 8000 samples for an 8 kHz model (the filter's tail is flushed at the end).
    EXPECT_NEAR(double(rig.decoder->receivedSamples()), 8000.0, 16.0);
}

TEST(SpeechPreviewSession, UnboundedBacklogPastThirtySecondsStopsTakingAudioAndSaysSo)
{
    Rig rig;
    rig.decoder->setHeld(true); // a recognizer slower than the audio
    std::atomic<int> exceeded = 0;
    std::atomic<double> exceededSeconds = 0;
    QObject::connect(rig.session.get(), &SpeechPreviewSession::backlogExceeded, [&](double seconds) {
        exceededSeconds = seconds;
        ++exceeded;
    });
    int appended = 0;
    while (!rig.session->overloaded() && appended < 400) {
        rig.session->append(tone(1600), 0);
        ++appended;
    }
    ASSERT_TRUE(rig.session->overloaded());
    // 30 s is 300 ticks; the one being decoded is no longer queued.
    EXPECT_GE(appended, 300);
    EXPECT_LE(appended, 302);
    ASSERT_EQ(exceeded, 1);
    EXPECT_GT(exceededSeconds, SpeechPreviewSession::kBacklogLimitSeconds);
    EXPECT_EQ(rig.session->backlogSeconds(), 0.0) << "the queue is dropped, not kept";
    rig.session->append(tone(1600), 0);
    EXPECT_EQ(exceeded, 1);
    EXPECT_EQ(rig.session->backlogSeconds(), 0.0);
    rig.decoder->setHeld(false);
    rig.session->finish();
    EXPECT_LE(rig.decoder->receivedSamples(), 2 * 1600);
}

TEST(SpeechPreviewSession, AResetWhoseFreshStartFailsSaysSoAndFinishStillEnds)
{
    Rig rig;
    ASSERT_TRUE(rig.waitForStarts(1));
    rig.decoder->failStarts(1);
    std::atomic<int> failed = 0;
    QObject::connect(rig.session.get(), &SpeechPreviewSession::resetFailed, [&] { ++failed; });
    rig.session->reset(1);
    rig.session->append(tone(1600), 1);
    rig.session->finish();
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(rig.log().contains(QStringLiteral("speech-preview: reset failed to start a fresh session")));
    EXPECT_EQ(rig.decoder->receivedSamples(), 0) << "no live utterance takes audio";
}

TEST(PocketsphinxStreamDecoder, StreamsFliteSpeechIntoHypothesesAndAFinal)
{
    auto loaded = PocketsphinxStreamDecoder::load(QStringLiteral("en-us"));
    if (!loaded)
        GTEST_SKIP() << "pocketsphinx-en-us is not usable: " << loaded.error().message.toStdString();
    QString why;
    ASSERT_TRUE(test::canSpeak(QStringLiteral("slt"), &why)) << why.toStdString();
    const QString wav = test::makeTempDir(QStringLiteral("stream")) + QStringLiteral("/spoken.wav");
    ASSERT_TRUE(test::speak(QStringLiteral("please send the report before friday"), QStringLiteral("slt"), wav, &why));
    auto samples = AudioFileFeed::readWav(wav);
    ASSERT_TRUE(samples.isOk());
    // Said twice, each followed by the pause that ends its utterance, both on the preview's bounded search: the
    // first on the estimate seeded from its own first second, after four seconds of silence the decoder must not
    // take for the lane's sound.
    const std::vector<float> spoken = std::move(samples).value();
    std::vector<float> audio(64000, 0.0f);
    for (int turn = 0; turn < 2; ++turn) {
        audio.insert(audio.end(), spoken.begin(), spoken.end());
        audio.insert(audio.end(), 24000, 0.0f);
    }
    EXPECT_EQ(loaded.value()->sampleRate(), 16000);

    SpeechPreviewSession session(std::move(loaded).value());
    QStringList finals;
    bool sawVolatile = false;
    for (size_t at = 0; at < audio.size(); at += 1600) {
        session.append(std::vector<float>(
                           audio.begin() + qsizetype(at), audio.begin() + qsizetype(std::min(audio.size(), at + 1600))),
            0);
        for (int i = 0; i < 5000 && !session.idle(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (const PreviewResult& r : session.takeResults()) {
            sawVolatile = sawVolatile || !r.isFinal;
            if (r.isFinal && !r.text.trimmed().isEmpty())
                finals.append(r.text.simplified());
        }
    }
    session.finish();
    for (const PreviewResult& r : session.takeResults()) {
        sawVolatile = sawVolatile || !r.isFinal;
        if (r.isFinal && !r.text.trimmed().isEmpty())
            finals.append(r.text.simplified());
    }
    EXPECT_TRUE(sawVolatile);
    ASSERT_EQ(finals.size(), 2) << finals.join(QStringLiteral(" | ")).toStdString();
    for (const QString& text : finals)
        EXPECT_LE(test::wordErrorRate(QStringLiteral("please send the report before friday"), text), 0.34)
            << text.toStdString();
}

} // namespace
