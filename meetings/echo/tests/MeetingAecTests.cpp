#include "meetings/echo/MeetingAecEngine.h"
#include "meetings/echo/SpeexEchoCanceller.h"
#include "platform/audio/AudioFileFeed.h"
#include "testing/SpeechFixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tollvane;

namespace {

// Speech-like noise: white noise through a one-pole low-pass, so neighbouring lags correlate as in speech.
std::vector<float> voice(size_t count, unsigned seed, float level = 0.3f)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 1);
    std::vector<float> out(count);
    float state = 0;
    for (auto& s : out) {
        state = 0.8f * state + 0.2f * noise(random);
        s = level * state;
    }
    return out;
}

// The microphone: the reference delayed by `lag` samples and attenuated, plus a quieter near voice.
std::vector<float> echoed(const std::vector<float>& reference, int lag, float gain, unsigned nearSeed)
{
    std::vector<float> mic = voice(reference.size(), nearSeed, 0.02f);
    for (size_t i = 0; i < mic.size(); ++i) {
        const long source = long(i) - lag;
        if (source >= 0 && size_t(source) < reference.size())
            mic[i] += gain * reference[size_t(source)];
    }
    return mic;
}

struct Oracle {
    int lag = 0;
    double confidence = 0;
};

// numpy's own phase-weighted cross-correlation over 200 Hz to 6 kHz: the best lag and how far it stands above the
// best lag more than 32 samples away.
std::optional<Oracle> numpyPhaseWeighted(
    const std::vector<float>& mic, const std::vector<float>& reference, int maxLag, int n)
{
    QTemporaryDir dir;
    const auto write = [&](const QString& name, const std::vector<float>& samples) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
        return true;
    };
    if (!write(QStringLiteral("mic.f32"), mic) || !write(QStringLiteral("ref.f32"), reference))
        return std::nullopt;
    const QString script
        = QStringLiteral("import numpy as np, sys\n"
                         "d, L, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                         "m = np.fromfile(d + '/mic.f32', dtype=np.float32)[:n].astype(np.float64)\n"
                         "r = np.fromfile(d + '/ref.f32', dtype=np.float32)[:n].astype(np.float64)\n"
                         "size = 1 << int(np.ceil(np.log2(n + L + 1)))\n"
                         "floor = np.linalg.norm(m) * np.linalg.norm(r) * 1e-9\n"
                         "x = np.fft.rfft(m - m.mean(), size) * np.conj(np.fft.rfft(r - r.mean(), size))\n"
                         "mag = np.abs(x)\n"
                         "hz = np.fft.rfftfreq(size, 1 / 16000)\n"
                         "keep = (mag > floor) & (hz >= 200) & (hz <= 6000)\n"
                         "x = np.where(keep, x / np.where(keep, mag, 1), 0)\n"
                         "cc = np.fft.irfft(x, size)\n"
                         "lags = np.arange(-L, L + 1)\n"
                         "score = cc[lags % size]\n"
                         "b = int(np.argmax(score))\n"
                         "second = score[np.abs(np.arange(score.size) - b) > 32].max()\n"
                         "conf = 1.0 if second <= 0 else min(max(1 - second / score[b], 0.0), 1.0)\n"
                         "print(int(lags[b]), repr(float(conf)))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), script, dir.path(), QString::number(maxLag), QString::number(n)});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return std::nullopt;
    const QStringList fields = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    bool lagOk = false, confidenceOk = false;
    Oracle oracle;
    if (fields.size() == 2) {
        oracle.lag = fields[0].toInt(&lagOk);
        oracle.confidence = fields[1].toDouble(&confidenceOk);
    }
    return lagOk && confidenceOk ? std::optional<Oracle>(oracle) : std::nullopt;
}

// Flite's voice saying the first sentence of the speech set, padded to at least `minimum` samples.
std::optional<std::vector<float>> fliteSpeech(size_t minimum, QString* why)
{
    const auto sentences = test::speechSentences(why);
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("far.wav"));
    if (sentences.isEmpty() || !test::canSpeak(QStringLiteral("slt"), why)
        || !test::speak(sentences.first().text, QStringLiteral("slt"), wav, why))
        return std::nullopt;
    auto samples = AudioFileFeed::readWav(wav);
    if (!samples) {
        *why = samples.error();
        return std::nullopt;
    }
    std::vector<float> out = std::move(samples.value());
    if (out.size() < minimum)
        out.resize(minimum, 0.0f);
    return out;
}

double energy(const std::vector<float>& samples, size_t from, size_t to = SIZE_MAX)
{
    double sum = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        sum += double(samples[i]) * double(samples[i]);
    return sum;
}

} // namespace

TEST(MeetingAecAlignment, FindsTheSameLagAndConfidenceAsNumpyPhaseWeightedCorrelation)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "python3 with numpy is not installed";
    const int lags[] = {0, 37, 800, 3200, -250, 6000};
    for (int lag : lags) {
        const auto reference = voice(40000, unsigned(lag + 7000));
        const auto mic = echoed(reference, lag, 0.5f, 3);
        const auto ours = MeetingAecAlignment::estimate(mic, reference, 6400, 32000, 0.4);
        const auto oracle = numpyPhaseWeighted(mic, reference, 6400, 32000);
        ASSERT_TRUE(oracle.has_value()) << "numpy oracle did not run";
        EXPECT_EQ(oracle->lag, lag) << "the fixture itself";
        EXPECT_EQ(ours.lagSamples, oracle->lag) << "lag " << lag;
        EXPECT_NEAR(ours.confidence, oracle->confidence, 1e-9) << "lag " << lag;
        EXPECT_GT(ours.confidence, 0.4);
    }
    // A weak echo under a louder near voice: the confidence drops, and both still agree on it.
    const auto reference = voice(40000, 41);
    auto mic = voice(40000, 42, 0.3f);
    for (size_t i = 500; i < mic.size(); ++i)
        mic[i] += 0.05f * reference[i - 500];
    const auto ours = MeetingAecAlignment::estimate(mic, reference, 6400, 32000, 0.0);
    const auto oracle = numpyPhaseWeighted(mic, reference, 6400, 32000);
    ASSERT_TRUE(oracle.has_value());
    EXPECT_EQ(ours.lagSamples, oracle->lag);
    EXPECT_NEAR(ours.confidence, oracle->confidence, 1e-9);
}

TEST(MeetingAecEngine, EngagesOnACleanEchoOfVoicedSpeech)
{
    QString why;
    const auto reference = fliteSpeech(40000, &why);
    if (!reference)
        GTEST_SKIP() << why.toStdString();
    const int lag = 1920;
    std::vector<float> mic(reference->size(), 0.0f);
    for (size_t i = size_t(lag); i < mic.size(); ++i)
        mic[i] = 0.4f * (*reference)[i - size_t(lag)];
    // Voiced speech correlates with itself one pitch period away almost as well as at the true lag.
    const auto verdict = MeetingAecAlignment::estimate(mic, *reference, 6400, 32000, 0.4);
    EXPECT_EQ(verdict.lagSamples, lag);
    EXPECT_GE(verdict.confidence, 0.4);
    MeetingAecEngine engine;
    engine.setLog([](const QString&) {});
    const auto outcome = engine.clean(mic, *reference);
    EXPECT_TRUE(outcome.applied);
    EXPECT_EQ(outcome.lagSamples, lag);
    EXPECT_LT(energy(outcome.cleaned, 0), 0.5 * energy(mic, 0));
}

TEST(MeetingAecEngine, SeeksTheEchoWhereTheOtherSideSpeaksNotInTheChunksFirstSeconds)
{
    // A drain whose first three seconds the other side is silent: its echo comes after, and is still cancelled.
    QString why;
    const auto speech = fliteSpeech(40000, &why);
    if (!speech)
        GTEST_SKIP() << why.toStdString();
    std::vector<float> reference(48000 + speech->size(), 0.0f);
    std::copy(speech->begin(), speech->end(), reference.begin() + 48000);
    const int lag = 1920;
    std::vector<float> mic(reference.size(), 0.0f);
    for (size_t i = size_t(lag); i < mic.size(); ++i)
        mic[i] = 0.4f * reference[i - size_t(lag)];
    EXPECT_GE(MeetingAecEngine::loudestStretch(reference, reference.size()), 40000u);
    MeetingAecEngine engine;
    engine.setLog([](const QString&) {});
    const auto outcome = engine.clean(mic, reference);
    EXPECT_TRUE(outcome.applied);
    EXPECT_EQ(outcome.lagSamples, lag);
    EXPECT_LT(energy(outcome.cleaned, 48000), 0.5 * energy(mic, 48000));
    // A chunk no longer than the window is analysed from its start.
    EXPECT_EQ(MeetingAecEngine::loudestStretch(reference, 32000), 0u);
}

TEST(MeetingAecAlignment, SilenceShortInputsAndUncorrelatedSignalsGiveNoLag)
{
    const auto reference = voice(20000, 1);
    const std::vector<float> silence(20000, 0.0005f);
    EXPECT_EQ(MeetingAecAlignment::estimate(silence, reference, 6400, 32000, 0.4), MeetingAecAlignment::Verdict {});
    EXPECT_EQ(MeetingAecAlignment::estimate(reference, silence, 6400, 32000, 0.4), MeetingAecAlignment::Verdict {});
    EXPECT_EQ(MeetingAecAlignment::estimate({}, reference, 6400, 32000, 0.4), MeetingAecAlignment::Verdict {});
    // maxLag not smaller than the analysed count.
    EXPECT_EQ(MeetingAecAlignment::estimate(reference, reference, 100, 100, 0.4), MeetingAecAlignment::Verdict {});
    const auto unrelated = MeetingAecAlignment::estimate(voice(20000, 2), reference, 6400, 16000, 0.4);
    EXPECT_FALSE(unrelated.lagSamples.has_value());
    // Steady offsets on both sides, as a tape of constants or a microphone's bias: no delay to find.
    EXPECT_EQ(MeetingAecAlignment::estimate(
                  std::vector<float>(20000, 0.3f), std::vector<float>(20000, 0.2f), 6400, 16000, 0.4),
        MeetingAecAlignment::Verdict {});
}

TEST(MeetingAecAlignment, AResidueBothLanesShareOutsideTheVoiceBandMakesNoLag)
{
    // What a sound server can leave in both its monitor and its microphone: a faint band at the top of the
    // spectrum and a hum, at no delay. Whitened over every frequency they outweighed the voice and read as an echo at
    // lag 0 while the real echo lay out of reach.
    const size_t n = 40000;
    std::mt19937 random(11);
    std::normal_distribution<double> white(0, 1);
    // Narrow low-passed noise is the hum; the same turned by (-1)^i lies just under 8 kHz.
    std::vector<float> band(n);
    double a = 0, b = 0, c = 0, d = 0;
    for (size_t i = 0; i < n; ++i) {
        a = 0.93 * a + 0.07 * white(random);
        b = 0.93 * b + 0.07 * a;
        c = 0.93 * c + 0.07 * white(random);
        d = 0.93 * d + 0.07 * c;
        band[i] = float(b + (i % 2 ? -d : d));
    }
    const float level = 0.3f; // at this level the full band read lag 0 at confidence 0.85
    auto reference = voice(n, 5);
    for (size_t i = 0; i < n; ++i)
        reference[i] += level * band[i];
    const auto withEchoAt = [&](int lag) {
        std::vector<float> mic = echoed(reference, lag, 0.4f, 6);
        for (size_t i = 0; i < n; ++i)
            mic[i] += level * band[i];
        return mic;
    };
    const auto outOfReach = MeetingAecAlignment::estimate(withEchoAt(8000), reference, 6400, 32000, 0.4);
    EXPECT_FALSE(outOfReach.lagSamples.has_value()) << "lag " << *outOfReach.lagSamples;
    EXPECT_EQ(MeetingAecAlignment::estimate(withEchoAt(1920), reference, 6400, 32000, 0.4).lagSamples, 1920);
}

TEST(MeetingAecLagTracker, SmoothsSmallMovesAndNeedsTwoEstimatesToJump)
{
    struct Step {
        std::optional<int> estimate;
        MeetingAecLagTracker::Decision expected;
    };
    const Step steps[] = {
        {std::nullopt, {std::nullopt, false}}, {100, {100, true}}, {120, {105, true}}, {300, {105, false}},
        {310, {310, true}}, {std::nullopt, {310, false}}, {600, {310, false}},
        {std::nullopt, {310, false}}, // no estimate forgets the candidate
        {700, {310, false}}, {312, {311, true}}, // 310 + 0.5 rounds away from zero
    };
    MeetingAecLagTracker tracker;
    for (const Step& step : steps)
        EXPECT_EQ(tracker.accept(step.estimate), step.expected) << (step.estimate ? *step.estimate : -1);
}

TEST(SpeexEchoCanceller, ConvertsToSixteenBitsWithClamping)
{
    const std::vector<float> samples {1.0f, -1.0f, 0.5f, 2.0f, 0.000015f};
    EXPECT_EQ(SpeexEchoCanceller::floatToInt16(samples, 0, 5), (std::vector<int16_t> {32767, -32768, 16384, 32767, 0}));
    EXPECT_EQ(SpeexEchoCanceller::floatToInt16(samples, 3, 4), (std::vector<int16_t> {32767, 0, 0, 0}));
}

TEST(MeetingAecEngine, PassesShortReferencesThroughAndCleansWholeFramesOnly)
{
    MeetingAecEngine engine;
    QStringList lines;
    engine.setLog([&](const QString& line) { lines << line; });
    const auto reference = voice(16000, 11);
    const auto mic = echoed(reference, 800, 0.6f, 12);

    const auto tooShort = engine.clean(mic, std::vector<float>(reference.begin(), reference.begin() + 7999));
    EXPECT_FALSE(tooShort.applied);
    EXPECT_EQ(tooShort.cleaned, mic);
    EXPECT_EQ(lines.last(), QStringLiteral("meeting(aec): passthrough reason=referenceTooShort"));

    const auto first = engine.clean(mic, std::vector<float>(reference.begin(), reference.begin() + 8000));
    EXPECT_TRUE(first.applied);
    EXPECT_EQ(first.lagSamples, 800);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("meeting(aec): cleaned lag=800 hops=62 raw=800 conf=")))
        << lines.last().toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" accepted=yes")));

    // Too short to align: the tracked lag is used, not accepted, and only whole frames are cleaned.
    const std::vector<float> chunk(mic.begin(), mic.begin() + 1000);
    const auto cleaned = engine.clean(chunk, reference);
    EXPECT_TRUE(cleaned.applied);
    EXPECT_FALSE(cleaned.lagAccepted);
    EXPECT_EQ(cleaned.lagSamples, 800);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("meeting(aec): cleaned lag=800 hops=3 raw=nil")));
    EXPECT_EQ(std::vector<float>(cleaned.cleaned.begin() + 768, cleaned.cleaned.end()),
        std::vector<float>(chunk.begin() + 768, chunk.end()));

    const std::vector<float> tiny(mic.begin(), mic.begin() + 200);
    const auto untouched = engine.clean(tiny, reference);
    EXPECT_TRUE(untouched.applied);
    EXPECT_EQ(untouched.cleaned, tiny);
}

TEST(MeetingAecEngine, RemovesMostOfTheEchoOnceAdapted)
{
    MeetingAecEngine engine;
    engine.setLog([](const QString&) {});
    const auto reference = voice(16000 * 8, 21);
    const auto mic = echoed(reference, 480, 0.5f, 22);
    const auto outcome = engine.clean(mic, reference);
    ASSERT_TRUE(outcome.applied);
    EXPECT_EQ(outcome.lagSamples, 480);
    // After four seconds of adaptation the residue is well below the echo.
    EXPECT_LT(energy(outcome.cleaned, 16000 * 4), 0.25 * energy(mic, 16000 * 4));
}

TEST(MeetingAecEngine, EachChunksOpeningIsCleanedAsWellAsItsEnd)
{
    // A new filter starts knowing nothing of the echo path; the first words of the other side would come out of a
    // meeting's first chunk half cancelled. The next chunk goes on with the filter as it was left, and the echo
    // heard at its start was played at the end of the chunk before.
    MeetingAecEngine engine;
    engine.setLog([](const QString&) {});
    const auto reference = voice(16000 * 16, 31);
    const auto mic = echoed(reference, 2000, 0.5f, 32);
    const auto half = [](const std::vector<float>& v, bool second) {
        return second ? std::vector<float>(v.begin() + 16000 * 8, v.end())
                      : std::vector<float>(v.begin(), v.begin() + 16000 * 8);
    };
    const auto first = engine.clean(half(mic, false), half(reference, false));
    ASSERT_TRUE(first.applied);
    // Its first quarter second after the echo begins: a twentieth of the echo is left; cleaned by a filter that
    // starts there, an eighth.
    EXPECT_LT(energy(first.cleaned, 2000, 6000), 0.05 * energy(mic, 2000, 6000));
    const auto next = engine.clean(half(mic, true), half(reference, true));
    ASSERT_TRUE(next.applied);
    EXPECT_LT(energy(next.cleaned, 0, 2000), 0.05 * energy(half(mic, true), 0, 2000));
    EXPECT_LT(energy(next.cleaned, 2000, 6000), 0.05 * energy(half(mic, true), 2000, 6000));
}

TEST(MeetingAecEngine, LanesDrainedInUnevenPiecesKeepOneLagAndTheirEchoCancelled)
{
    // A recorder drains whatever each lane delivered: the microphone in tenths of a second, the tap in fiftieths,
    // so the two lanes' newest samples stand up to a tenth apart, differently at every drain. Matched by their
    // counts, the reference is one unbroken stream: every chunk finds the same lag and the filter keeps its hold.
    MeetingAecEngine engine;
    QStringList lines;
    engine.setLog([&](const QString& line) { lines << line; });
    const auto reference = voice(16000 * 40, 41);
    const auto mic = echoed(reference, 1920, 0.4f, 42);
    std::mt19937 random(43);
    size_t micAt = 0, refAt = 0;
    std::vector<float> cleaned;
    std::vector<int> lags;
    for (size_t chunkEnd = 16000 * 4; chunkEnd <= reference.size(); chunkEnd += 16000 * 4) {
        // The microphone's last tenth is still on its way at some drains; the tap's last fiftieth at others.
        const size_t micEnd = chunkEnd - 1600 * (random() % 2);
        const size_t refEnd = chunkEnd - 320 * (random() % 2);
        const auto outcome
            = engine.cleanLanes(std::vector<float>(mic.begin() + long(micAt), mic.begin() + long(micEnd)),
                std::vector<float>(reference.begin() + long(refAt), reference.begin() + long(refEnd)));
        ASSERT_TRUE(outcome.applied) << lines.join(u'\n').toStdString();
        lags.push_back(*outcome.rawLagSamples);
        cleaned.insert(cleaned.end(), outcome.cleaned.begin(), outcome.cleaned.end());
        micAt = micEnd;
        refAt = refEnd;
    }
    // The first drain's offset between the lanes is kept: the lag is found where it was, to a sample or two.
    for (int lag : lags)
        EXPECT_NEAR(lag, lags.front(), 2) << lines.join(u'\n').toStdString();
    EXPECT_NEAR(lags.front(), 1920, 1600 + 2);
    // Past the first chunk, where the filter adapts, a thirtieth of the echo is left.
    EXPECT_LT(energy(cleaned, 16000 * 8, cleaned.size()), energy(mic, 16000 * 8, cleaned.size()) / 30);
}

TEST(MeetingAecEngine, APauseAndResumeMatchesTheLanesAgainAndKeepsTheLearnedLag)
{
    // A Pause stops both captures and a Resume starts them again, the tap a tenth of a second after the microphone:
    // by their counts the lanes now stand a tenth apart. Matched again by their newest samples, the lag learned
    // before the pause holds at once, and the first chunk after it has its echo cancelled.
    MeetingAecEngine engine;
    QStringList lines;
    engine.setLog([&](const QString& line) { lines << line; });
    engine.setCanceller(nullptr, false); // the canceller alone
    const size_t second = 16000;
    const auto reference = voice(40 * second, 61);
    const auto mic = echoed(reference, 1920, 0.4f, 62);
    size_t micAt = 0, refAt = 0;
    const auto drain = [&](size_t to) {
        const auto outcome = engine.cleanLanes(std::vector<float>(mic.begin() + long(micAt), mic.begin() + long(to)),
            std::vector<float>(reference.begin() + long(refAt), reference.begin() + long(to)));
        micAt = refAt = to;
        return outcome;
    };
    for (size_t end = 4 * second; end <= 16 * second; end += 4 * second)
        ASSERT_TRUE(drain(end).applied) << lines.join(u'\n').toStdString();
    const std::optional<int> learned = engine.lagTracker().trackedLagSamples;
    ASSERT_TRUE(learned);
    // Two seconds paused; the tap's first tenth after the Resume is never heard.
    micAt += 2 * second;
    refAt += 2 * second + second / 10;
    engine.lanesRestarted();
    const auto resumed = drain(22 * second);
    ASSERT_TRUE(resumed.applied) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(resumed.rawLagSamples);
    EXPECT_NEAR(*resumed.rawLagSamples, *learned, MeetingAecLagTracker::nearSamples) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(resumed.lagAccepted);
    EXPECT_LT(energy(resumed.cleaned, second), energy(std::vector<float>(mic.begin() + long(18 * second),
                                                          mic.begin() + long(22 * second)), second) / 30);
}

TEST(MeetingAecEngine, AnEchoThatMovesWithinAChunkStaysCancelled)
{
    // A lane that loses a few milliseconds of samples moves the echo by as much, in the middle of a drain. The
    // reference moves with it, and the filter goes on cancelling the path it learned.
    MeetingAecEngine engine;
    QStringList lines;
    engine.setLog([&](const QString& line) { lines << line; });
    engine.setCanceller(nullptr, false); // the canceller alone
    const size_t second = 16000;
    const auto reference = voice(16 * second, 51);
    std::vector<float> mic = voice(reference.size(), 52, 0.002f);
    for (size_t i = 0; i < mic.size(); ++i) {
        const size_t lag = i < 10 * second ? 1920 : 1960;
        if (i >= lag)
            mic[i] += 0.5f * reference[i - lag];
    }
    std::vector<float> cleaned;
    for (size_t at = 0; at < mic.size(); at += 8 * second) {
        const auto outcome
            = engine.cleanLanes(std::vector<float>(mic.begin() + long(at), mic.begin() + long(at + 8 * second)),
                std::vector<float>(reference.begin() + long(at), reference.begin() + long(at + 8 * second)));
        ASSERT_TRUE(outcome.applied);
        cleaned.insert(cleaned.end(), outcome.cleaned.begin(), outcome.cleaned.end());
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("meeting(aec): the echo moved 40 samples, the reference with it")))
        << lines.join(u'\n').toStdString();
    // From half a second after the move on, as little is left as before it.
    EXPECT_LT(energy(cleaned, 10 * second + second / 2, 16 * second),
        energy(mic, 10 * second + second / 2, 16 * second) / 100);
    EXPECT_LT(energy(cleaned, 6 * second, 10 * second), energy(mic, 6 * second, 10 * second) / 100);
}

TEST(MeetingAecEngine, ALagBeyond350MsIsDiscardedButItsConfidenceReported)
{
    MeetingAecEngine engine;
    QStringList lines;
    engine.setLog([&](const QString& line) { lines << line; });
    const auto reference = voice(40000, 31);
    const auto far = engine.clean(echoed(reference, 5601, 0.5f, 32), reference);
    EXPECT_FALSE(far.applied);
    EXPECT_FALSE(far.rawLagSamples.has_value());
    EXPECT_GT(far.confidence, 0.4);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("meeting(aec): passthrough reason=alignment lag=nil raw=nil")));
    engine.reset();
    EXPECT_EQ(engine.clean(echoed(reference, 5600, 0.5f, 32), reference).lagSamples, 5600);
}

TEST(MeetingAecObservability, SummarizesDrainsAndTheLastLag)
{
    EXPECT_EQ(MeetingAecObservability::logLine({10, 7, 800}),
        QStringLiteral("meeting(aec): drains=10 cleaned=7 passthrough=3 lastLagMs=50"));
    EXPECT_EQ(MeetingAecObservability::logLine({2, 3, std::nullopt}),
        QStringLiteral("meeting(aec): drains=2 cleaned=3 passthrough=0 lastLagMs=none"));
}

namespace {

// A call on loudspeakers in a room: the far side says two sentences, the user answers between them. The loudspeakers
// reach the microphone with the direct sound, five reflections and a tail dying away by 60 dB over 0.3 s, at the far
// voice's own level.
struct RoomCall {
    std::vector<float> reference, near, reverberant; // the far voice through the room, not yet late
    size_t answerAt = 0, answerLength = 0; // the user's answer between the far side's sentences
    size_t secondAt = 0; // where the far side's second sentence begins
    std::vector<float> echo, mic;
};

std::optional<RoomCall> roomCall(QString* why)
{
    const auto sentences = test::speechSentences(why);
    if (sentences.size() < 7 || !test::canSpeak(QStringLiteral("slt"), why)
        || !test::canSpeak(QStringLiteral("awb"), why))
        return std::nullopt;
    QTemporaryDir dir;
    const auto said = [&](qsizetype sentence, const QString& voice) {
        const QString wav = dir.filePath(QStringLiteral("%1-%2.wav").arg(voice).arg(sentence));
        std::vector<float> samples;
        if (test::speak(sentences[sentence].text, voice, wav, why))
            if (auto read = AudioFileFeed::readWav(wav))
                samples = std::move(read.value());
        return samples;
    };
    const std::vector<float> far1 = said(0, QStringLiteral("slt")), far2 = said(6, QStringLiteral("slt"));
    const std::vector<float> answer = said(3, QStringLiteral("awb"));
    RoomCall call;
    if (far1.empty() || far2.empty() || answer.empty())
        return call; // nothing heard: the test fails on it
    const size_t gap = 16000 * 6 / 10;
    const size_t answerAt = far1.size() + gap;
    call.answerAt = answerAt;
    call.answerLength = answer.size();
    call.secondAt = answerAt + answer.size() + gap;
    const size_t length = call.secondAt + far2.size() + gap;
    call.reference.assign(length, 0.0f);
    call.near.assign(length, 0.0f);
    std::copy(far1.begin(), far1.end(), call.reference.begin());
    std::copy(far2.begin(), far2.end(), call.reference.begin() + long(call.secondAt));
    std::copy(answer.begin(), answer.end(), call.near.begin() + long(answerAt));
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 1);
    std::vector<float> room(4800, 0.0f);
    room[0] = 1.0f;
    for (const auto& [at, gain] : {std::pair {37, 0.5f}, {91, -0.35f}, {160, 0.3f}, {233, -0.2f}, {410, 0.15f}})
        room[size_t(at)] += gain;
    for (size_t i = 480; i < room.size(); ++i)
        room[i] += 0.08f * noise(random) * std::exp(-6.91f * float(i) / float(room.size()));
    const double roomEnergy = energy(room, 0);
    call.reverberant.assign(length, 0.0f);
    for (size_t i = 0; i < length; ++i) {
        double sum = 0;
        for (size_t k = 0; k < room.size() && k <= i; ++k)
            sum += double(room[k]) * call.reference[i - k];
        call.reverberant[i] = float(sum / std::sqrt(roomEnergy));
    }
    return call;
}

// The room's echo `lag` samples late, `moveBy` more from `moveAt` samples into the far side's second sentence on (a
// lane that lost or gained samples), and the microphone hearing it over its own faint noise.
void hearLate(RoomCall& call, long lag, long moveBy = 0, size_t moveAt = 0)
{
    const size_t length = call.reference.size();
    call.echo.assign(length, 0.0f);
    call.mic.resize(length);
    std::mt19937 random(7);
    std::normal_distribution<float> floor(0, 0.0003f);
    for (size_t i = 0; i < length; ++i) {
        const long from = long(i) - (i < call.secondAt + moveAt ? lag : lag + moveBy);
        call.echo[i] = from >= 0 ? call.reverberant[size_t(from)] : 0.0f;
        call.mic[i] = call.near[i] + call.echo[i] + floor(random);
    }
}

// The call through the engine as a recorder drains it, four seconds at a time.
std::vector<float> cleanedInDrains(const RoomCall& call)
{
    MeetingAecEngine engine;
    engine.setLog([](const QString&) {});
    std::vector<float> cleaned;
    const size_t length = call.mic.size();
    for (size_t at = 0; at < length; at += 16000 * 4) {
        const size_t to = std::min(length, at + 16000 * 4);
        const auto outcome
            = engine.cleanLanes(std::vector<float>(call.mic.begin() + long(at), call.mic.begin() + long(to)),
                std::vector<float>(call.reference.begin() + long(at), call.reference.begin() + long(to)));
        EXPECT_TRUE(outcome.applied);
        cleaned.insert(cleaned.end(), outcome.cleaned.begin(), outcome.cleaned.end());
    }
    return cleaned;
}

// Frame by frame: what is left of the echo alone, and of the user's voice.
struct RoomFigures {
    double echoHeard = 0, echoLeft = 0, voiceSaid = 0, voiceLeft = 0;
};

RoomFigures roomFigures(const RoomCall& call, const std::vector<float>& cleaned)
{
    RoomFigures f;
    for (size_t at = 0; at + 160 <= cleaned.size(); at += 160) {
        const bool speaks = energy(call.near, at, at + 160) > 160 * 1e-6;
        if (!speaks && energy(call.echo, at, at + 160) > 160 * 1e-5) {
            f.echoHeard += energy(call.mic, at, at + 160);
            f.echoLeft += energy(cleaned, at, at + 160);
        } else if (speaks) {
            f.voiceSaid += energy(call.near, at, at + 160);
            f.voiceLeft += energy(cleaned, at, at + 160);
        }
    }
    return f;
}

} // namespace

TEST(MeetingAecEngine, AnEchoAloneThroughARoomComesOutSilentAndTheUserAnsweringItWhole)
{
    // Loudspeakers in a room reach the microphone with reflections and a reverberant tail, at the far voice's own
    // level. The canceller leaves enough of such an echo for a recognizer to read words into: where the far side
    // speaks alone what comes out is silence, and the user's answer between its turns comes out as said.
    QString why;
    auto call = roomCall(&why);
    if (!call)
        GTEST_SKIP() << why.toStdString();
    ASSERT_FALSE(call->reference.empty()) << why.toStdString();
    hearLate(*call, 1920); // 120 ms late
    const std::vector<float> cleaned = cleanedInDrains(*call);
    ASSERT_EQ(cleaned.size(), call->mic.size());
    const RoomFigures f = roomFigures(*call, cleaned);
    EXPECT_LT(f.echoLeft, 1e-3 * f.echoHeard);
    EXPECT_GT(f.voiceLeft, 0.9 * f.voiceSaid);
}

// Where and by how much the echo's delay moves during a far turn, in samples at 16 kHz.
struct EchoMove {
    const char* name;
    long moveBy;
    size_t moveAt;
};

TEST(MeetingAecEngine, AnEchoThatMovesInTheMiddleOfAFarTurnStaysSilent)
{
    // The echo 80 ms late moves by a few milliseconds while the far side speaks, as where a lane loses or gains
    // samples. The reference moves with it, but for a while the filter still reaches back to the reference from
    // before the move and leaves much of the echo, which the recognizer read as garbled far words opening the
    // user's next line: it stays silent too.
    const EchoMove cases[] = {
        {"3 ms later, a second into the far turn", 54, 16000},
        {"3 ms later, a second and a half into it", 54, 24000},
        {"3 ms later, two and a half seconds into it", 54, 40000},
        {"8 ms sooner, a second into it", -126, 16000},
    };
    QString why;
    auto call = roomCall(&why);
    if (!call)
        GTEST_SKIP() << why.toStdString();
    ASSERT_FALSE(call->reference.empty()) << why.toStdString();
    for (const EchoMove& c : cases) {
        SCOPED_TRACE(c.name);
        hearLate(*call, 1280, c.moveBy, c.moveAt);
        const RoomFigures f = roomFigures(*call, cleanedInDrains(*call));
        EXPECT_LT(f.echoLeft, 1e-3 * f.echoHeard);
        EXPECT_GT(f.voiceLeft, 0.9 * f.voiceSaid);
    }
}

TEST(MeetingAecEngine, TheUserSpeakingOverAFarTurnWhoseEchoMovesKeepsTheirVoice)
{
    // The user talks over the far side, as loud as its echo, while the echo moves. Around the move what the canceller
    // leaves tells nothing of the user, and over the whole band their voice seldom stands 6 dB out of the echo; each
    // of its sounds does in the bands it fills. Those sounds are kept, and the echo alone around them still comes out
    // silent. Sounds buried deeper than 6 dB under the echo only a canceller holding the echo path could bring out.
    const EchoMove cases[] = {
        {"3 ms later, a second into the far turn", 54, 16000},
        {"3 ms later, a second and a half into it", 54, 24000},
        {"8 ms sooner, two seconds into it", -126, 32000},
    };
    QString why;
    auto call = roomCall(&why);
    if (!call)
        GTEST_SKIP() << why.toStdString();
    ASSERT_FALSE(call->reference.empty()) << why.toStdString();
    // The answer again, over the far side's second sentence from half a second in.
    const size_t overAt = call->secondAt + 8000;
    for (size_t i = 0; i < call->answerLength && overAt + i < call->near.size(); ++i)
        call->near[overAt + i] += call->near[call->answerAt + i];
    int heard = 0, cut = 0; // the frames of that answer no more than 6 dB under the echo, and those silenced
    for (const EchoMove& c : cases) {
        SCOPED_TRACE(c.name);
        hearLate(*call, 1280, c.moveBy, c.moveAt);
        const std::vector<float> cleaned = cleanedInDrains(*call);
        for (size_t at = overAt; at + 160 <= std::min(cleaned.size(), overAt + call->answerLength); at += 160) {
            const double said = energy(call->near, at, at + 160);
            if (said < 160 * 1e-5 || said < 0.25 * energy(call->echo, at, at + 160))
                continue;
            ++heard;
            cut += energy(cleaned, at, at + 160) < 0.01 * said ? 1 : 0;
        }
        const RoomFigures f = roomFigures(*call, cleaned);
        EXPECT_LT(f.echoLeft, 1e-3 * f.echoHeard);
    }
    ASSERT_GT(heard, 300);
    EXPECT_LE(cut, heard / 20) << cut << " of " << heard << " frames of the user's voice silenced";
}
