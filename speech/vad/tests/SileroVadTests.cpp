// The voice-activity network against a float64 reference of the same network (speech/vad/tests/silero_reference.py,
// numpy, its own reading of the file), frame by frame, on flite speech, noise and silence. The model is the one the
// install step fetches; without it the tests say so and skip.
#include "speech/vad/OnnxTensors.h"
#include "speech/vad/SileroVad.h"

#include "testing/BuildTree.h"
#include "testing/SpeechFixtures.h"
#include "testing/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tollvane;

namespace {

// Frame by frame, the float32 network stays this close to the float64 reference.
constexpr double kBound = 2e-4;

QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

std::vector<double> reference(const QString& model, const std::vector<float>& samples, const QTemporaryDir& dir, QString* why)
{
    const QString in = dir.filePath(QStringLiteral("in.f32"));
    const QString out = dir.filePath(QStringLiteral("out.f64"));
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    file.close();
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(python(),
        {QDir(test::sourceRoot()).filePath(QStringLiteral("speech/vad/tests/silero_reference.py")), model, in, out});
    if (!run.waitForFinished(test::scaledMs(120000)) || run.exitCode() != 0) {
        *why = QString::fromUtf8(run.readAll());
        return {};
    }
    QFile result(out);
    if (!result.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = result.readAll();
    std::vector<double> values(size_t(bytes.size()) / sizeof(double));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(double));
    return values;
}

std::vector<float> readWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll().mid(44); // 16-bit PCM after the header
    std::vector<float> out(size_t(bytes.size() / 2));
    for (size_t i = 0; i < out.size(); ++i) {
        qint16 v;
        std::memcpy(&v, bytes.constData() + i * 2, 2);
        out[i] = float(v) / 32768.0f;
    }
    return out;
}

} // namespace

TEST(SileroVad, ProbabilitiesFollowTheReferenceFrameByFrameOnSpeechNoiseAndSilence)
{
    const std::optional<QString> model = SileroVad::installedModel();
    if (!model)
        GTEST_SKIP() << "no voice-activity model installed (scripts/fetch-vad-model.sh); looked in "
                     << SileroVad::searchPaths().join(QStringLiteral(", ")).toStdString();
    QString error;
    const std::shared_ptr<const SileroVad> vad = SileroVad::load(*model, &error);
    ASSERT_TRUE(vad) << error.toStdString();
    QTemporaryDir dir;
    QString why;
    ASSERT_TRUE(test::canSpeak(QStringLiteral("slt"), &why)) << why.toStdString();
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(test::speak(QStringLiteral("please send the quarterly report to the marketing team before friday"),
        QStringLiteral("slt"), wav, &why))
        << why.toStdString();
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 0.05f);
    std::vector<float> noise(16000 * 2);
    for (float& s : noise)
        s = gauss(random);
    struct Case {
        const char* name;
        std::vector<float> samples;
        double lowest; // of the largest probability: speech is found
        double highest; // of the largest probability: nothing is
    };
    const Case cases[] = {
        {"speech", readWav(wav), 0.9, 1.0},
        {"noise", noise, 0.0, 0.3},
        {"silence", std::vector<float>(16000, 0.0f), 0.0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.samples.size(), 8000u);
        const std::vector<float> ours = vad->frameProbabilities(c.samples);
        const std::vector<double> theirs = reference(*model, c.samples, dir, &why);
        ASSERT_EQ(ours.size(), theirs.size()) << why.toStdString();
        for (size_t i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(ours[i], theirs[i], kBound) << "frame " << i;
        const float top = *std::max_element(ours.begin(), ours.end());
        EXPECT_GE(top, c.lowest);
        EXPECT_LE(top, c.highest);
    }
}

TEST(SileroVad, RefusesAFileThatIsNotTheModel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("model.onnx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a model at all");
    file.close();
    QString error;
    EXPECT_FALSE(SileroVad::load(path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(SileroVad::load(dir.filePath(QStringLiteral("absent.onnx")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("no model at"))) << error.toStdString();
}
