#include "packages/ArrayKit/Ops.h"
#include "packages/KlavonKit/KlavonContainer/tests/KlavonFixtures.h"
#include "packages/KlavonKit/KlavonMLX/FrontEnd.h"
#include "packages/KlavonKit/KlavonMLX/KlavonModel.h"
#include "packages/KlavonKit/KlavonMLX/tests/ReducedModel.h"
#include "testing/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace klavon {

struct KlavonModelTestAccess {
    static std::mutex& lock(const KlavonModel& model) { return model.m_lock; }
    static std::shared_ptr<KlavonModel> make(ConformerEncoder encoder, TDTDecoder decoder, KlavonVocabulary vocabulary)
    {
        return std::shared_ptr<KlavonModel>(
            new KlavonModel(std::move(encoder), std::move(decoder), std::move(vocabulary)));
    }
};

} // namespace klavon

using namespace klavon;
using namespace klavon::test;
namespace fx = klavon::fixtures;
using namespace std::chrono_literals;

namespace {

QStringList pieces(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("\u2581t%1").arg(i);
    return list;
}

std::vector<float> tone(int n, float amplitude = 0.3f)
{
    std::vector<float> samples(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        samples[std::size_t(i)] = amplitude * std::sin(float(i) * 0.11f) + 0.05f * std::sin(float(i) * 1.7f);
    return samples;
}

class KlavonModelLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_bundle = tollvane::test::makeTempDir(QStringLiteral("bundle"));
        m_models = tollvane::test::makeTempDir(QStringLiteral("models"));
        KlavonVocabulary::setBundleDirectory(m_bundle);
        ASSERT_TRUE(fx::writeVocabulary(QDir(m_bundle).filePath("klavon2-vocab.json"), pieces(16)));
    }
    void TearDown() override { KlavonVocabulary::setBundleDirectory({}); }

    QString write(const ReducedModel& model, const QString& name = QStringLiteral("model.zorvite"))
    {
        const QString path = QDir(m_models).filePath(name);
        EXPECT_TRUE(fx::writeFile(path, model.containerBytes()));
        return path;
    }
    std::shared_ptr<KlavonModel> load(const ReducedModel& model)
    {
        auto result = KlavonModel::loadSynchronously(write(model), {}, model.config());
        EXPECT_TRUE(result) << result.error().description().toStdString();
        return result ? result.value() : nullptr;
    }

    QString m_bundle;
    QString m_models;
};

// A model whose joint head always picks piece 3 with duration 1, whatever it hears.
ReducedModel decided(std::uint32_t seed)
{
    ReducedModel model(reducedConfig(), seed);
    std::vector<double> bias(22, 0.0);
    bias[3] = 1000;
    bias[17 + 1] = 1000;
    model.setFloats("joint.head.bias", {22}, bias);
    return model;
}

} // namespace

TEST_F(KlavonModelLoad, TranscribesThroughTheWholeModel)
{
    const auto model = load(decided(31));
    ASSERT_TRUE(model);
    // 16000 samples: 101 feature frames, 13 encoder frames, one piece each.
    EXPECT_EQ(model->transcribe(tone(16000)), QStringLiteral("t3").repeated(13).replace("3t", "3 t"));
    model->warmUp();
}

// The loaded encoder (through the loader, the container and the bfloat16 conversions) against the reference
// on the weights as loaded (bfloat16 values, the inverse deviation rounded as the model computes it).
// In float32 the gap is float32 rounding (about 1e-6); in bfloat16, as transcribe runs it, a few
// hundredths (0.03 seen) on outputs of order 1.
TEST_F(KlavonModelLoad, LoadedEncoderMatchesTheReference)
{
    const ReducedModel source(reducedConfig(2), 32);
    const auto model = KlavonModel::loadSynchronously(write(source), {}, source.config());
    ASSERT_TRUE(model) << model.error().description().toStdString();
    const std::vector<float> samples = tone(8000);
    const Matrix features = referenceLogMel(samples);
    const Matrix reference = referenceEncoder(source.config(), ReferenceWeights::loaded(source), features);
    const Matrix exact = matrixOf(model.value()->encoder().apply(arrayOf(features, arraykit::Dtype::float32)));
    ASSERT_EQ(exact.rows, reference.rows);
    EXPECT_LT(maxAbsDifference(exact, reference), 1e-5);
    const Matrix asRun = matrixOf(model.value()->encoder().apply(FrontEnd::logMel(samples)));
    EXPECT_LT(maxAbsDifference(asRun, reference), 0.1);
}

TEST_F(KlavonModelLoad, GatesRejectShortAndSilentInputWithoutTheLock)
{
    const auto model = load(decided(33));
    ASSERT_TRUE(model);
    std::unique_lock held(KlavonModelTestAccess::lock(*model));
    // Rejected input returns at once even while another caller computes.
    EXPECT_EQ(model->transcribe(tone(1599)), QString());
    EXPECT_EQ(model->transcribe(std::vector<float>(32000, 0.00009f)), QString());
    EXPECT_EQ(model->transcribe({}), QString());

    std::vector<float> quiet(32000, 0.00009f);
    quiet[1000] = -0.0001f;
    for (const std::vector<float>& accepted : {tone(1600), quiet}) {
        std::atomic<bool> done {false};
        QString text;
        std::thread caller([&] {
            text = model->transcribe(accepted);
            done = true;
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(done.load()) << accepted.size() << " samples did not wait for the lock";
        held.unlock();
        caller.join();
        EXPECT_TRUE(done.load());
        EXPECT_FALSE(text.isEmpty());
        held.lock();
    }
}

TEST_F(KlavonModelLoad, TranscriptionWaitsForWarmUp)
{
    const auto model = load(decided(34));
    ASSERT_TRUE(model);
    std::unique_lock held(KlavonModelTestAccess::lock(*model));
    std::atomic<int> finished {0};
    std::thread warm([&] {
        model->warmUp();
        finished = 1;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(finished.load(), 0);
    QString text;
    std::thread caller([&] { text = model->transcribe(tone(16000)); });
    held.unlock();
    warm.join();
    caller.join();
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(text.count("t3"), 13);
}

// A fault inside the lock (here a decoder whose joint head cannot multiply, which loading refuses) leaves
// the model's lock free for the next caller.
TEST_F(KlavonModelLoad, AFailureInsideTheLockReleasesIt)
{
    const auto good = load(decided(39));
    ASSERT_TRUE(good);
    TDTDecoder broken = good->decoder();
    broken.jointOut.weight = arraykit::zeros({22, 5}, arraykit::Dtype::bfloat16);
    const auto model = KlavonModelTestAccess::make(good->encoder(), broken, good->vocabulary());
    EXPECT_ANY_THROW(model->transcribe(tone(16000)));
    EXPECT_ANY_THROW(model->warmUp());
    std::unique_lock lock(KlavonModelTestAccess::lock(*model), std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
}

TEST_F(KlavonModelLoad, VocabularyIsCheckedBeforeTheContainer)
{
    KlavonVocabulary::setBundleDirectory(tollvane::test::makeTempDir(QStringLiteral("empty")));
    const auto result = KlavonModel::loadSynchronously(QDir(m_models).filePath("absent.zorvite"), {}, reducedConfig());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
        KlavonFailure(KlavonModelError::vocabularyUnavailable("klavon2-vocab.json is not in the KlavonMLX bundle")));
    KlavonVocabulary::setBundleDirectory(m_bundle);
    const auto missing = KlavonModel::loadSynchronously(QDir(m_models).filePath("absent.zorvite"), {}, reducedConfig());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().as<FileSystemError>()->code, ENOENT);
}

TEST_F(KlavonModelLoad, RefusesContainersWithTheWrongNames)
{
    ReducedModel extra(reducedConfig(), 35);
    extra.setFloats("encoder.extra", {1}, {1});
    EXPECT_EQ(KlavonModel::loadSynchronously(write(extra), {}, extra.config()).error(),
        KlavonFailure(KlavonModelError::unexpectedTensors({"encoder.extra"})));

    ReducedModel lacking(reducedConfig(), 35);
    lacking.tensors().erase("joint.head.bias");
    lacking.tensors().erase("decoder.embedding.weight");
    EXPECT_EQ(KlavonModel::loadSynchronously(write(lacking), {}, lacking.config()).error(),
        KlavonFailure(KlavonModelError::missingTensors({"decoder.embedding.weight", "joint.head.bias"})));
    // Nothing of a failed load lingers: a good container loads next.
    EXPECT_TRUE(load(decided(36)));
}

TEST_F(KlavonModelLoad, ComparesTheExpectedDigestFirst)
{
    const ReducedModel source = decided(37);
    const QByteArray bytes = source.containerBytes();
    const QString path = write(source);
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(KlavonModel::loadSynchronously(path, {bytes.size(), digest}, source.config()));
    const auto wrong = KlavonModel::loadSynchronously(path, {bytes.size(), QString(64, u'f')}, source.config());
    EXPECT_EQ(wrong.error(), KlavonFailure(KlavonError::checksumMismatch(QString(64, u'f'), digest)));
    const auto shorter = KlavonModel::loadSynchronously(path, {bytes.size() + 1, digest}, source.config());
    EXPECT_EQ(shorter.error(), KlavonFailure(KlavonError::truncated(bytes.size() + 1, bytes.size())));
}

TEST_F(KlavonModelLoad, LoadsOnAThreadOfItsOwn)
{
    const ReducedModel source = decided(38);
    QFuture<KlavonModel::LoadResult> future = KlavonModel::load(write(source), {}, source.config());
    future.waitForFinished();
    ASSERT_EQ(future.resultCount(), 1);
    const KlavonModel::LoadResult result = future.result();
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(result.value()->transcribe(tone(16000)).count("t3"), 13);
    const auto failed = KlavonModel::load(QDir(m_models).filePath("absent"), {}, source.config()).result();
    EXPECT_FALSE(failed);
}
