#include "meetings/lane/MeetingSpeechGate.h"
#include "meetings/lane/SpeechGate.h"
#include "speech/vad/OnnxTensors.h"
#include "speech/vad/SileroVad.h"
#include "testing/SpeechFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <random>

using namespace tollvane;

TEST(SpeechGate, DecideTurnsProbabilitiesIntoARange)
{
    using P = MeetingAudioPath;
    struct Case {
        const char* name;
        std::vector<float> probabilities;
        long long sampleCount;
        P path;
        bool speech;
        long long lead, end;
    };
    const long long h = 4096;
    const Case cases[] = {
        {"three mic hops of 0.6 are kept", {0, 0, 0.6f, 0.6f, 0.6f, 0, 0, 0, 0, 0}, 10 * h, P::microphone, true, 1 * h,
            8 * h},
        {"two hops are dropped", {0, 0.6f, 0.6f, 0, 0}, 5 * h, P::microphone, false, 0, 0},
        {"0.2 is silence on the microphone", {0.2f, 0.2f, 0.2f, 0.2f}, 4 * h, P::microphone, false, 0, 0},
        {"0.2 is speech on the system audio", {0.2f, 0.2f, 0.2f, 0.2f}, 4 * h, P::systemAudio, true, 0, 4 * h},
        {"the tail stops at the sample count", {0, 0.9f, 0.9f, 0.9f}, 4 * h - 10, P::microphone, true, 0, 4 * h - 10},
        {"first to last kept run", {0.9f, 0.9f, 0.9f, 0, 0.9f, 0, 0, 0.9f, 0.9f, 0.9f, 0, 0, 0, 0}, 14 * h,
            P::microphone, true, 0, 13 * h},
        {"no probabilities", {}, 100, P::microphone, false, 0, 0},
        {"no samples", {0.9f, 0.9f, 0.9f}, 0, P::microphone, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto plan = SpeechGate::decide(c.probabilities, c.sampleCount, c.path, 0.256, 16000);
        EXPECT_EQ(plan.hasSpeech, c.speech) << c.name;
        if (c.speech) {
            EXPECT_EQ(plan.lead, c.lead) << c.name;
            EXPECT_EQ(plan.end, c.end) << c.name;
        }
    }
}

TEST(SpeechGate, ShortGapsMergeAtShortHops)
{
    // 0.1 s hops: runs of 3 and 3 hops two hops apart (0.2 s) merge into one.
    const std::vector<float> p {0.9f, 0.9f, 0.9f, 0, 0, 0.9f, 0.9f, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto plan = SpeechGate::decide(p, 16 * 1600, MeetingAudioPath::microphone, 0.1, 16000);
    ASSERT_TRUE(plan.hasSpeech);
    EXPECT_EQ(plan.lead, 0);
    EXPECT_EQ(plan.end, (8 + 6) * 1600);
}

TEST(PauseFrameClassifier, JudgesAPeakAgainstTheRecentMean)
{
    const std::vector<float> few(19, 0.5f);
    EXPECT_TRUE(PauseFrameClassifier::classify(0.001f, few).isSpeech);
    EXPECT_FALSE(PauseFrameClassifier::classify(0.0009f, few).baseline.has_value());
    std::vector<float> history(30, 1.0f);
    std::fill(history.end() - 20, history.end(), 0.1f);
    const auto half = PauseFrameClassifier::classify(0.05f, history);
    EXPECT_TRUE(half.isSpeech);
    EXPECT_NEAR(*half.baseline, 0.1f, 1e-6);
    EXPECT_FALSE(PauseFrameClassifier::classify(0.049f, history).isSpeech);
    EXPECT_FALSE(PauseFrameClassifier::classify(0.0009f, std::vector<float>(20, 0)).isSpeech);
    EXPECT_TRUE(PauseFrameClassifier::classify(0.001f, std::vector<float>(20, 0)).isSpeech);
}

TEST(MeetingSpeechGate, WithoutTheModelEveryChunkTakesTheEnergyGate)
{
    QTemporaryDir bundle;
    QStringList log;
    double now = 100;
    MeetingSpeechGate gate(
        bundle.path(), [&](const QString& line) { log << line; }, [&] { return now; });
    EXPECT_FALSE(gate.preload());
    const QString url = QDir(bundle.path()).filePath("Models/VAD/silero_vad_v5.onnx");
    EXPECT_EQ(log,
        QStringList({"meeting(vad): load start",
            "MeetingSpeechGate: Silero VAD load failed after retry (assetMissing) — resolvedURL=" + url
                + " fileExists=false bundlePath=" + bundle.path(),
            "meeting(vad): load failed (assetMissing)"}));
    now += 29.9;
    log.clear();
    EXPECT_FALSE(gate.preload());
    EXPECT_TRUE(log.isEmpty()) << "a failure within 30 s is not tried again";
    now += 0.2;
    EXPECT_FALSE(gate.preload());
    EXPECT_EQ(log.size(), 3);

    log.clear();
    std::vector<float> chunk(16000 * 3, 0);
    for (size_t i = 16000; i < 20000; ++i)
        chunk[i] = 0.2f;
    for (int i = 0; i < 3; ++i) {
        const auto plan = gate.plan(chunk, MeetingAudioPath::microphone);
        EXPECT_TRUE(plan.hasSpeech);
        const auto energy = SilenceGate::plan(chunk);
        EXPECT_EQ(plan.hasSpeech, energy.hasSpeech);
        EXPECT_EQ(plan.lead, energy.lead);
        EXPECT_EQ(plan.end, energy.end);
    }
    EXPECT_EQ(log, QStringList({"meeting(vad): model not ready, energy gate for this chunk"}));
}

TEST(MeetingSpeechGate, DiagnosticNamesAMissingLocation)
{
    EXPECT_EQ(MeetingSpeechGate::loadFailureDiagnosticMessage(
                  {SileroVAD::LoadError::Kind::coreMLLoadFailed, "bad"}, std::nullopt, false, "/opt/b"),
        QStringLiteral("MeetingSpeechGate: Silero VAD load failed after retry (coreMLLoadFailed(bad)) — "
                       "resolvedURL=nil fileExists=false bundlePath=/opt/b"));
    EXPECT_FALSE(SileroVAD::modelURL({}).has_value());
}

namespace {

std::vector<float> spokenOverNoise(const QTemporaryDir& dir, double speechAt, bool speak, QString* why)
{
    std::mt19937 random(11);
    std::normal_distribution<float> floor(0.0f, 0.01f); // a microphone's own hiss, ten times the energy threshold
    std::vector<float> samples(16000 * 10);
    for (float& s : samples)
        s = floor(random);
    if (!speak)
        return samples;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    if (!test::speak(QStringLiteral("please send the quarterly report to the marketing team"), QStringLiteral("slt"),
            wav, why))
        return {};
    QFile file(wav);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pcm = file.readAll().mid(44);
    const size_t at = size_t(speechAt * 16000);
    for (qsizetype i = 0; i + 1 < pcm.size() && at + size_t(i / 2) < samples.size(); i += 2) {
        qint16 v;
        std::memcpy(&v, pcm.constData() + i, 2);
        samples[at + size_t(i / 2)] += float(v) / 32768.0f;
    }
    return samples;
}

} // namespace

// Speech over a real noise floor: with the model the plan holds the speech and a lane of hiss alone is skipped; the
// energy gate that stands in without it starts a second before the speech's onset and decodes the hiss.
TEST(MeetingSpeechGate, WithAndWithoutTheModelOnSpeechOverANoiseFloor)
{
    QString why;
    if (!test::canSpeak(QStringLiteral("slt"), &why))
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const std::vector<float> speech = spokenOverNoise(dir, 4.0, true, &why);
    ASSERT_FALSE(speech.empty()) << why.toStdString();
    const std::vector<float> hiss = spokenOverNoise(dir, 0, false, &why);

    QStringList log;
    MeetingSpeechGate energy(dir.path(), [&](const QString& line) { log << line; }, [] { return 0.0; });
    const SilenceGate::Plan fallback = energy.plan(speech, MeetingAudioPath::microphone);
    ASSERT_TRUE(fallback.hasSpeech);
    EXPECT_NEAR(double(fallback.lead) / 16000, 3.2, 0.2) << "a second before the onset (flite starts 0.2 s in)";
    EXPECT_TRUE(energy.plan(hiss, MeetingAudioPath::microphone).hasSpeech) << "hiss passes an energy gate";

    const std::optional<QString> model = SileroVad::installedModel();
    if (!model)
        GTEST_SKIP() << "no voice-activity model installed (scripts/fetch-vad-model.sh)";
    MeetingSpeechGate gate(dir.path(), [&](const QString& line) { log << line; }, [] { return 0.0; }, {*model});
    ASSERT_TRUE(gate.preload()) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("meeting(vad): load ready in "))) << log.last().toStdString();
    for (const MeetingAudioPath path : {MeetingAudioPath::microphone, MeetingAudioPath::systemAudio}) {
        const SilenceGate::Plan plan = gate.plan(speech, path);
        ASSERT_TRUE(plan.hasSpeech);
        EXPECT_NEAR(double(plan.lead) / 16000, 4.0 - 0.256, 0.6);
        EXPECT_GT(double(plan.end) / 16000, 6.0);
        EXPECT_LT(double(plan.end) / 16000, 9.0);
        EXPECT_FALSE(gate.plan(hiss, path).hasSpeech) << "hiss alone is no speech to the model";
    }
}

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// A copy of the model in the user's folder that is cut short or has the right size but wrong bytes: the cut one
// turned the model off though a good copy was installed, the altered one loaded and heard all speech as silence.
TEST(MeetingSpeechGate, PassesOverADamagedCopyToTheNextWholeOne)
{
    const std::optional<QString> installed = SileroVad::installedModel();
    if (!installed)
        GTEST_SKIP() << "no voice-activity model installed (scripts/fetch-vad-model.sh)";
    QString why;
    if (!test::canSpeak(QStringLiteral("slt"), &why))
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const std::vector<float> speech = spokenOverNoise(dir, 4.0, true, &why);
    ASSERT_FALSE(speech.empty()) << why.toStdString();
    QFile good(*installed);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();

    MeetingSpeechGate reference(
        dir.path(), [](const QString&) {}, [] { return 0.0; }, {*installed});
    ASSERT_TRUE(reference.preload());
    const SilenceGate::Plan expected = reference.plan(speech, MeetingAudioPath::microphone);
    ASSERT_TRUE(expected.hasSpeech);

    // The weights of the network's head with their signs turned: the file keeps its size and still reads.
    QString error;
    const std::optional<OnnxTensors> tensors = OnnxTensors::read(bytes, &error);
    ASSERT_TRUE(tensors) << error.toStdString();
    const OnnxTensors::Tensor* head = tensors->find(QStringLiteral("then_branch"), "__decoder.decoder.2.weight");
    ASSERT_TRUE(head);
    std::vector<float> turned = head->values;
    for (float& v : turned)
        v = -v;
    QByteArray altered = bytes;
    altered.replace(QByteArray(reinterpret_cast<const char*>(head->values.data()), qsizetype(turned.size() * 4)),
        QByteArray(reinterpret_cast<const char*>(turned.data()), qsizetype(turned.size() * 4)));
    ASSERT_EQ(altered.size(), bytes.size());
    ASSERT_NE(altered, bytes);
    const struct {
        const char* name;
        QByteArray copy;
    } cases[] = {{"same size, wrong bytes", altered}, {"truncated", bytes.left(bytes.size() / 3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir user;
        const QString damaged = QDir(user.path()).filePath(QStringLiteral("Models/VAD/silero_vad_v5.onnx"));
        ASSERT_TRUE(writeBytes(damaged, c.copy));
        QStringList log;
        MeetingSpeechGate gate(
            user.path(), [&](const QString& line) { log << line; }, [] { return 0.0; }, {*installed});
        const MeetingVoiceModelStatus before = gate.modelStatus();
        EXPECT_EQ(before.path, *installed) << "what a load would find";
        EXPECT_EQ(before.damaged, QStringList {damaged});
        ASSERT_TRUE(gate.preload()) << log.join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("meeting(vad): skipped a truncated or damaged copy at ") + damaged))
            << log.join(u'\n').toStdString();
        const MeetingVoiceModelStatus status = gate.modelStatus();
        EXPECT_EQ(status.state, MeetingVoiceModelStatus::State::loaded);
        EXPECT_EQ(status.path, *installed);
        EXPECT_EQ(status.damaged, QStringList {damaged});
        const SilenceGate::Plan plan = gate.plan(speech, MeetingAudioPath::microphone);
        EXPECT_TRUE(plan.hasSpeech);
        EXPECT_EQ(plan.lead, expected.lead) << "the installed model's plan";
        EXPECT_EQ(plan.end, expected.end);

        // With no whole copy left, the Settings hear of the damaged one and the energy gate runs.
        MeetingSpeechGate alone(
            user.path(), [](const QString&) {}, [] { return 0.0; });
        EXPECT_FALSE(alone.preload());
        EXPECT_EQ(alone.modelStatus(),
            (MeetingVoiceModelStatus {MeetingVoiceModelStatus::State::damaged, {}, QStringList {damaged}}));
        EXPECT_EQ(alone.plan(speech, MeetingAudioPath::microphone).lead, SilenceGate::plan(speech).lead);
    }
}

// Loud audio whose loudness rises and falls like a voice, which the model takes for no speech (bursts of noise at
// a syllable's pace): the energy gate passes it, while a steady hiss the model drops stays dropped.
TEST(MeetingSpeechGate, AChunkTheModelHearsNoSpeechInButLoudLikeAVoiceTakesTheEnergyGate)
{
    const std::optional<QString> installed = SileroVad::installedModel();
    if (!installed)
        GTEST_SKIP() << "no voice-activity model installed (scripts/fetch-vad-model.sh)";
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.0f, 0.15f);
    std::vector<float> bursts(16000 * 6, 0.0f);
    for (size_t i = 0; i < bursts.size(); ++i)
        if (i % 9600 < 6400) // 400 ms on, 200 ms off
            bursts[i] = gauss(random);
    std::vector<float> hiss(16000 * 6);
    for (float& s : hiss)
        s = gauss(random) / 15;

    QString error;
    const std::shared_ptr<const SileroVad> model = SileroVad::load(*installed, &error);
    ASSERT_TRUE(model) << error.toStdString();
    for (const MeetingAudioPath path : {MeetingAudioPath::microphone, MeetingAudioPath::systemAudio}) {
        ASSERT_FALSE(SpeechGate::decide(
            model->hopProbabilities(bursts, SileroVAD::hopSamples), (long long)bursts.size(), path, 0.256, 16000)
                         .hasSpeech)
            << "the model hears no speech in the bursts";
    }

    QStringList log;
    MeetingSpeechGate gate(
        {}, [&](const QString& line) { log << line; }, [] { return 0.0; }, {*installed});
    ASSERT_TRUE(gate.preload());
    for (const MeetingAudioPath path : {MeetingAudioPath::microphone, MeetingAudioPath::systemAudio}) {
        const SilenceGate::Plan plan = gate.plan(bursts, path);
        const SilenceGate::Plan energy = SilenceGate::plan(bursts);
        ASSERT_TRUE(energy.hasSpeech);
        EXPECT_TRUE(plan.hasSpeech);
        EXPECT_EQ(plan.lead, energy.lead);
        EXPECT_EQ(plan.end, energy.end);
        EXPECT_FALSE(gate.plan(hiss, path).hasSpeech) << "a steady hiss is still no speech";
    }
    EXPECT_EQ(log.count(QStringLiteral(
                  "meeting(vad): the model heard no speech in audio loud like a voice, energy gate for it")),
        1);
}
