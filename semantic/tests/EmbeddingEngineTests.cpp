#include "packages/GGUFRuntime/EmbeddingModel.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"
#include "semantic/EmbeddingEngine.h"
#include "semantic/EmbeddingLlamaRuntime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

// A session whose vector for a text is its length in every component, counting what it was asked.
struct FakeModel {
    std::atomic<int> loads {0}, closes {0}, urls {0};
    QStringList seen;
    std::mutex mutex;
    double clock = 0;
    std::atomic<int> clockReads {0};

    EmbeddingEngine engine(bool present = true)
    {
        return EmbeddingEngine(
            [this, present]() -> std::optional<QString> {
                ++urls;
                return present ? std::optional<QString>(QStringLiteral("/model.gguf")) : std::nullopt;
            },
            [this](const QString&) {
                ++loads;
                EmbeddingSession s;
                s.embed = [this](const QString& text) {
                    std::lock_guard lock(mutex);
                    seen << text;
                    return std::optional<std::vector<float>>(std::vector<float>(300, float(text.size())));
                };
                s.close = [this] { ++closes; };
                s.sizes = [] { return EmbeddingSession::Sizes {1, 2}; };
                return std::optional<EmbeddingSession>(s);
            },
            [this] {
                ++clockReads;
                return clock;
            });
    }
};

QList<EmbeddingEngine::Document> documents(int count)
{
    QList<EmbeddingEngine::Document> out;
    for (int i = 0; i < count; ++i)
        out.append({QStringLiteral("T"), QString(i + 1, u'x')});
    return out;
}

TEST(EmbeddingEngine, EmbedsInBatchesOf32KeepingTheInputOrder)
{
    FakeModel model;
    auto engine = model.engine();
    EXPECT_TRUE(engine.embedDocuments({}).isEmpty());
    EXPECT_EQ(model.urls, 0);

    const auto vectors = engine.embedDocuments(documents(70));
    ASSERT_EQ(vectors.size(), 70);
    // Each batch reads the clock as it starts and ends: three batches.
    EXPECT_EQ(model.clockReads, 6);
    EXPECT_EQ(model.loads, 1);
    EXPECT_EQ(engine.embeddedCount(), 70);
    for (int i = 0; i < 70; ++i) {
        ASSERT_TRUE(vectors[i]);
        EXPECT_EQ(vectors[i]->size(), 256u);
        EXPECT_NEAR((*vectors[i])[0], 1 / std::sqrt(256.0), 1e-6);
        EXPECT_EQ(model.seen[i], QStringLiteral("title: T | text: ") + QString(i + 1, u'x'));
    }
}

TEST(EmbeddingEngine, WritesTheDocumentPrompt)
{
    EXPECT_EQ(EmbeddingEngine::prompt(QStringLiteral("  \n"), QStringLiteral(" body ")),
        QStringLiteral("title: none | text:  body "));
    EXPECT_EQ(EmbeddingEngine::prompt(QStringLiteral(" Plan "), QStringLiteral("x")),
        QStringLiteral("title: Plan | text: x"));
}

TEST(EmbeddingEngine, KeepsOnlyFiniteWideNonZeroOutputsCutTo256)
{
    std::vector<float> wide(300, 1.0f), narrow(255, 1.0f), nanLate(300, 1.0f), zero(256, 0.0f);
    nanLate[299] = NAN;
    wide[0] = 3;
    const auto unit = EmbeddingEngine::finish(wide);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->size(), 256u);
    double length = 0;
    for (float v : *unit)
        length += double(v) * v;
    EXPECT_NEAR(length, 1.0, 1e-6);
    EXPECT_FALSE(EmbeddingEngine::finish(narrow));
    EXPECT_FALSE(EmbeddingEngine::finish(nanLate));
    EXPECT_FALSE(EmbeddingEngine::finish(zero));
    EXPECT_FALSE(EmbeddingEngine::finish(std::nullopt));
}

TEST(EmbeddingEngine, WithoutAModelEveryEntryIsAbsentAndTheNextBatchLooksAgain)
{
    FakeModel model;
    auto engine = model.engine(false);
    const auto vectors = engine.embedDocuments(documents(3));
    ASSERT_EQ(vectors.size(), 3);
    EXPECT_FALSE(vectors[0] || vectors[1] || vectors[2]);
    engine.embedDocuments(documents(1));
    EXPECT_EQ(model.urls, 2);
    EXPECT_EQ(model.loads, 0);
}

TEST(EmbeddingEngine, ClosesTheModelAfter120SecondsWithoutABatch)
{
    FakeModel model;
    auto engine = model.engine();
    engine.embedDocuments(documents(1));
    ASSERT_TRUE(engine.isLoaded());
    model.clock = 119;
    engine.runIdleCheck();
    EXPECT_TRUE(engine.isLoaded());
    engine.embedDocuments(documents(1)); // at 119: the idle time starts again
    model.clock = 238;
    engine.runIdleCheck();
    EXPECT_TRUE(engine.isLoaded());
    model.clock = 239;
    engine.runIdleCheck();
    EXPECT_FALSE(engine.isLoaded());
    EXPECT_EQ(model.closes, 1);
    engine.embedDocuments(documents(1));
    EXPECT_EQ(model.loads, 2);
}

TEST(EmbeddingEngine, AnswersAbsentOnceCancelledForQuit)
{
    FakeModel model;
    auto engine = model.engine();
    engine.cancel();
    const auto vectors = engine.embedDocuments(documents(2));
    EXPECT_FALSE(vectors[0] || vectors[1]);
    EXPECT_EQ(engine.embeddedCount(), 0);
}

TEST(EmbeddingTokenCap, KeepsTheFirstTokensAndTheClosingOneWhenAsked)
{
    const std::vector<std::int32_t> five {1, 2, 3, 4, 5};
    EXPECT_EQ(EmbeddingTokenCap::capped(five, 3, false), (std::vector<std::int32_t> {1, 2, 3}));
    EXPECT_EQ(EmbeddingTokenCap::capped(five, 3, true), (std::vector<std::int32_t> {1, 2, 5}));
    EXPECT_EQ(EmbeddingTokenCap::capped(five, 5, true), five);
    EXPECT_TRUE(EmbeddingTokenCap::capped(five, 0, true).empty());
}

TEST(EmbeddingModelResolution, UsesOnlyTheShippedFileOfItsExactSize)
{
    QTemporaryDir resources;
    const QString folder = resources.filePath(QString::fromLatin1(EmbeddingModelResolution::folder));
    QDir().mkpath(folder);
    const QString path = folder + u'/' + QString::fromLatin1(EmbeddingModelResolution::fileName);
    EXPECT_EQ(EmbeddingModelResolution::inResources(resources.path()), std::nullopt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(EmbeddingModelResolution::expectedBytes) - 1));
    file.close();
    EXPECT_EQ(EmbeddingModelResolution::inResources(resources.path()), std::nullopt);
    ASSERT_TRUE(QFile::resize(path, qint64(EmbeddingModelResolution::expectedBytes)));
    EXPECT_EQ(EmbeddingModelResolution::inResources(resources.path()), path);
    EXPECT_TRUE(EmbeddingModelResolution::isRefusedPrecision(QStringLiteral("model-bf16.gguf")));
    EXPECT_TRUE(EmbeddingModelResolution::isRefusedPrecision(QStringLiteral("model-F32.gguf")));
    EXPECT_FALSE(EmbeddingModelResolution::isRefusedPrecision(QString::fromLatin1(EmbeddingModelResolution::fileName)));
}

struct ReducedModel {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("tiny.gguf"));
    ReducedModel() { gguftest::makeGemmaEmbedding({}, 11).write(path.toStdString()); }
};

TEST(EmbeddingLlamaRuntime, EmbedsThroughTheReducedModelAndFreesItOnClose)
{
    ReducedModel model;
    auto session = EmbeddingLlamaRuntime::load(model.path, 2048);
    ASSERT_TRUE(session);
    const auto vector = session->embed(QStringLiteral("title: none | text: Hello world"));
    ASSERT_TRUE(vector);
    EXPECT_EQ(vector->size(), 256u);
    EXPECT_FALSE(session->embed(QString()));
    EXPECT_GT(session->sizes().modelBytes, 0u);
    EXPECT_GT(session->sizes().contextBytes, 0u);
    session->close();
    EXPECT_FALSE(session->embed(QStringLiteral("Hello")));
    EXPECT_EQ(session->sizes().modelBytes, 0u);
    EXPECT_EQ(session->sizes().contextBytes, 0u);
}

TEST(EmbeddingLlamaRuntime, CutsALongTextToTheContextKeepingItsEndToken)
{
    ReducedModel model;
    auto gguf = gguf::EmbeddingModel::load(model.path.toStdString());
    const auto& vocab = gguf->vocabulary();
    EmbeddingLlamaRuntime::Handle handle(gguf, std::make_unique<gguf::EmbeddingContext>(gguf, 8));
    const auto tokens = handle.tokenize(QStringLiteral("Hello world Hello world Hello world"));
    ASSERT_TRUE(tokens);
    ASSERT_GT(tokens->size(), 8u);
    // The cut text embeds as its first seven tokens and the end token would.
    std::vector<std::int32_t> cut(tokens->begin(), tokens->begin() + 7);
    cut.push_back(*vocab.find("<|im_end|>"));
    gguf::EmbeddingContext direct(gguf, 8);
    EXPECT_EQ(*handle.embed(QStringLiteral("Hello world Hello world Hello world")), direct.embed(cut));
}

TEST(EmbeddingLlamaRuntime, RefusesAFileThatIsNotAModel)
{
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.gguf")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("GGUF but nothing more");
    junk.close();
    EXPECT_FALSE(EmbeddingLlamaRuntime::load(junk.fileName(), 2048));
    EXPECT_FALSE(EmbeddingLlamaRuntime::load(dir.filePath(QStringLiteral("missing.gguf")), 2048));
}

TEST(EmbeddingEngine, GivesUnitVectorsFromTheReducedModelThroughItsDefaultLoader)
{
    ReducedModel model;
    EmbeddingEngine engine([path = model.path] { return std::optional<QString>(path); });
    const auto vectors = engine.embedDocuments(
        {{QStringLiteral("Plan"), QStringLiteral("Hello world")}, {QString(), QStringLiteral("caf\u00e9 user")}});
    ASSERT_EQ(vectors.size(), 2);
    ASSERT_TRUE(vectors[0] && vectors[1]);
    EXPECT_NE(*vectors[0], *vectors[1]);
    double length = 0;
    for (float v : *vectors[0])
        length += double(v) * v;
    EXPECT_NEAR(length, 1.0, 1e-5);
}

} // namespace
