// The embedding model's road with a small sentence encoder the test generates: Settings' download fetches it from
// the address the user default names (over loopback), checks its pinned size and SHA-256 and puts it in the
// application's model folder, where the engine finds it. Then a vault's notes are planned into chunks, embedded,
// stored in ".tollvane/embeddings.bin" and found again by a lookup; a locked vault plans nothing. A wrong digest,
// no address and a server that is not there each end with a clear error and nothing installed.
#include "packages/GGUFRuntime/tests/GgufTestModel.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "search/SemanticLookup.h"
#include "semantic/EmbeddingEngine.h"
#include "semantic/EmbeddingModelDownload.h"
#include "semantic/SemanticIndexStore.h"
#include "semantic/SemanticIndexWiring.h"
#include "semantic/SemanticIndexer.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"
#include "vault/VaultScan.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

struct ModelRoad : ::testing::Test {
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    test::FakeHttpServer server;
    QString dir = test::makeTempDir(QStringLiteral("embedding-road"));
    QString destination
        = dir + QStringLiteral("/models/embedding/") + QLatin1String(EmbeddingModelResolution::fileName);
    QByteArray model;

    void SetUp() override
    {
        UserDefaults::setStandard(defaults);
        const QString made = dir + QStringLiteral("/made.gguf");
        gguftest::makeGemmaEmbedding({}, 7).write(made.toStdString());
        QFile file(made);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        model = file.readAll();
        defaults->set(
            QString::fromLatin1(EmbeddingModelDownload::urlKey), server.baseUrl() + QStringLiteral("/embedding.gguf"));
        defaults->set(QString::fromLatin1(EmbeddingModelDownload::sizeKey), qint64(model.size()));
        defaults->set(QString::fromLatin1(EmbeddingModelDownload::digestKey),
            QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()));
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    // One try of the offer, to its end.
    std::optional<QString> download(EmbeddingModelOffer& offer)
    {
        if (offer.start()) {
            EXPECT_TRUE(test::waitFor([&] { return !offer.isRunning(); }, 30000));
        }
        return offer.failure();
    }
};

} // namespace

TEST_F(ModelRoad, TheDownloadedModelIsFoundAndTheIndexRoadRunsOnIt)
{
    server.enqueue("GET", "/embedding.gguf", test::FakeHttpResponse::text(200, model));
    EmbeddingModelOffer offer;
    offer.setDestination(destination);
    int replans = 0; // the notes planned again once the model is in place, and only then
    SemanticIndexWiring::planWhenModelArrives(offer, [&] { ++replans; });
    EXPECT_FALSE(offer.isInstalled());
    EXPECT_EQ(download(offer), std::nullopt);
    ASSERT_TRUE(offer.isInstalled());
    EXPECT_EQ(replans, 1);
    EXPECT_EQ(EmbeddingModelResolution::pinned(destination), destination);
    EXPECT_FALSE(offer.start()); // installed: nothing more to fetch
    emit offer.changed();
    EXPECT_EQ(replans, 1);

    const QString vault = dir + QStringLiteral("/Vault");
    QDir().mkpath(vault);
    const QList<std::pair<QString, QString>> notes {
        {"Budget.md", "# Budget\n\nThe budget for the year is forty thousand.\n"},
        {"Trip.md", "# Trip\n\nWe take the night train to Vienna.\n"},
        {"Shop.md", "# Shop\n\nMilk, bread and cheese.\n"}};
    for (const auto& [name, text] : notes) {
        QFile file(vault + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    const VaultDocs docs = VaultLibrary::scan(vault, {}, VaultLockState::plaintext());
    ASSERT_EQ(docs.size(), 3);
    EXPECT_FALSE(SemanticIndexer::defaultPlan({docs, vault, VaultLockState::locked()})); // a locked vault plans nothing

    EmbeddingEngine engine([this] { return EmbeddingModelResolution::pinned(destination); });
    SemanticIndexer::Environment env;
    env.embed = [&](const QList<std::pair<QString, QString>>& documents) { return engine.embedDocuments(documents); };
    env.canRun = [] { return true; };
    env.lockState = [] { return VaultLockState::plaintext(); };
    env.vaultRoot = [vault] { return std::optional<QString>(vault); };
    env.persist = [](const SemanticIndex& index, const QString& root, const VaultLockState& state) {
        return SemanticIndexStore::persist(index, root, state);
    };
    env.now = EmbeddingEngine::steadyNow();
    env.sleep = [](double) {};
    SemanticIndexer indexer(env);
    indexer.enqueue(SemanticIndexRequest {docs, vault, VaultLockState::plaintext()});
    ASSERT_TRUE(indexer.waitUntilIdle(60000));
    const std::optional<SemanticIndex> stored = SemanticIndexStore::load(vault, VaultLockState::plaintext());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->rows.size(), 3);
    EXPECT_GT(engine.embeddedCount(), 0);

    // The same text as a query finds its own note first.
    SemanticLookup lookup(EmbeddingEngine::dims);
    for (const SemanticIndexRow& row : stored->rows)
        lookup.add(row.vector);
    const auto job = SemanticIndexer::defaultPlan({docs, vault, VaultLockState::plaintext()});
    const QList<SemanticIndexer::Vector> query = engine.embedDocuments(
        {{QStringLiteral("Trip"), QStringLiteral("# Trip\n\nWe take the night train to Vienna.")}});
    ASSERT_TRUE(query.first());
    const auto best = lookup.top(*query.first(), 1);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(stored->rows.at(best.front().first).path, QStringLiteral("Trip.md"));
}

TEST_F(ModelRoad, AWrongDigestNoAddressOrNoServerEndsWithAClearErrorAndNothingInstalled)
{
    EmbeddingModelOffer offer;
    offer.setDestination(destination);
    int replans = 0;
    SemanticIndexWiring::planWhenModelArrives(offer, [&] { ++replans; });
    defaults->set(QString::fromLatin1(EmbeddingModelDownload::digestKey), QString(64, u'0'));
    server.enqueue("GET", "/embedding.gguf", test::FakeHttpResponse::text(200, model));
    const std::optional<QString> wrong = download(offer);
    ASSERT_TRUE(wrong);
    EXPECT_TRUE(wrong->contains(QStringLiteral("SHA-256"), Qt::CaseInsensitive)) << wrong->toStdString();
    EXPECT_FALSE(offer.isInstalled());
    EXPECT_FALSE(QFile::exists(destination));

    defaults->remove(QString::fromLatin1(EmbeddingModelDownload::urlKey));
    const std::optional<QString> none = download(offer);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->contains(QLatin1String(EmbeddingModelDownload::urlKey))) << none->toStdString();

    defaults->set(
        QString::fromLatin1(EmbeddingModelDownload::urlKey), QStringLiteral("http://127.0.0.1:9/embedding.gguf"));
    const std::optional<QString> offline = download(offer);
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->isEmpty());
    EXPECT_FALSE(offer.isInstalled());
    EXPECT_EQ(replans, 0);
}

// A user with a model file and none of the download's settings: the chosen file is checked, copied where the engine
// looks, and the notes' index is written with it.
TEST(ChosenModelRoad, AModelFileTheUserChoseIsFoundAndTheIndexWritten)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    const QString dir = test::makeTempDir(QStringLiteral("chosen-road"));
    const QString made = dir + QStringLiteral("/mine.gguf");
    gguftest::makeGemmaEmbedding({}, 9).write(made.toStdString());
    const QString destination
        = dir + QStringLiteral("/models/embedding/") + QLatin1String(EmbeddingModelResolution::fileName);
    EmbeddingModelOffer offer;
    offer.setDestination(destination);
    int replans = 0;
    SemanticIndexWiring::planWhenModelArrives(offer, [&] { ++replans; });
    EXPECT_FALSE(offer.canDownload());
    ASSERT_TRUE(offer.choose(made));
    ASSERT_TRUE(test::waitFor([&] { return !offer.isChecking(); }, 30000));
    ASSERT_TRUE(offer.chosen());
    EXPECT_FALSE(offer.chosen()->refusal) << offer.chosen()->refusal->toStdString();
    ASSERT_TRUE(offer.isInstalled());
    EXPECT_EQ(replans, 1);

    const QString vault = dir + QStringLiteral("/Vault");
    QDir().mkpath(vault);
    QFile note(vault + QStringLiteral("/Trip.md"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Trip\n\nWe take the night train to Vienna.\n");
    note.close();
    EmbeddingEngine engine([&] { return EmbeddingModelResolution::pinned(destination); });
    SemanticIndexer::Environment env;
    env.embed = [&](const QList<std::pair<QString, QString>>& documents) { return engine.embedDocuments(documents); };
    env.canRun = [] { return true; };
    env.lockState = [] { return VaultLockState::plaintext(); };
    env.vaultRoot = [vault] { return std::optional<QString>(vault); };
    env.persist = [](const SemanticIndex& index, const QString& root, const VaultLockState& state) {
        return SemanticIndexStore::persist(index, root, state);
    };
    env.now = EmbeddingEngine::steadyNow();
    env.sleep = [](double) {};
    SemanticIndexer indexer(env);
    indexer.enqueue(SemanticIndexRequest {VaultLibrary::scan(vault, {}, VaultLockState::plaintext()), vault,
        VaultLockState::plaintext()});
    ASSERT_TRUE(indexer.waitUntilIdle(60000));
    const std::optional<SemanticIndex> stored = SemanticIndexStore::load(vault, VaultLockState::plaintext());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rows.size(), 1);
    UserDefaults::setStandard(nullptr);
}
