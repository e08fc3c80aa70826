#include "providers/BundledLocalModel.h"
#include "providers/LocalModelDownload.h"
#include "providers/tests/ProviderTestSupport.h"
#include "testing/FakeHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace tollvane;
using test::FakeHttpResponse;
using test::FakeHttpServer;
using Activity = LocalModelAddonState::Activity;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString hexOf(const QByteArray& b) { return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex()); }

QByteArray manifestFor(const QByteArray& config, const QByteArray& model)
{
    return R"({"schemaVersion":2,"config":{"digest":"sha256:)" + hexOf(config).toLatin1() + R"(","size":)"
        + QByteArray::number(config.size()) + R"(},"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:)"
        + hexOf(model).toLatin1() + R"(","size":)" + QByteArray::number(model.size()) + "}]}";
}

} // namespace

TEST(BundledLocalModel, SeedPlanListingAndResolution)
{
    using K = BundledLocalModel::PayloadFileKind;
    const QList<BundledLocalModel::PayloadFile> files {{"manifests/m", K::manifest}, {"blobs/a", K::blob},
        {"blobs/b", K::blob}, {"manifests/n", K::manifest}};
    const auto plan = BundledLocalModel::SeedPlan::plan(files, {"blobs/a", "manifests/m"});
    EXPECT_EQ(plan, (QList<BundledLocalModel::SeedCopyOperation> {{"blobs/b", K::blob}, {"manifests/m", K::manifest},
                        {"manifests/n", K::manifest}}));

    const QString payload = test::makeTempDir("payload");
    writeFile(payload + "/blobs/sha256-x", "x");
    writeFile(payload + "/blobs/.meta/sha256-y", "y");
    writeFile(payload + "/manifests/.DS_Store", "z");
    writeFile(payload + "/manifests/host/library/m/t", "{}");
    EXPECT_EQ(BundledLocalModel::files(payload),
        (QList<BundledLocalModel::PayloadFile> {{"blobs/sha256-x", K::blob}, {"manifests/host/library/m/t", K::manifest}}));
    EXPECT_FALSE(BundledLocalModel::isPresent(payload + "/nothing"));

    using R = LlamaCppModelResolution;
    EXPECT_EQ(R::modelLayerDigest(R"({"layers":[{"mediaType":"x","digest":"sha256:1"},{"mediaType":"application/vnd.ollama.image.model","digest":""},{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:2"}]})"),
        "sha256:2");
    for (const char* bad : {"not json", "[]", R"({"layers":{}})", R"({"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":5}]})"})
        EXPECT_FALSE(R::modelLayerDigest(bad)) << bad;

    const QString store = test::makeTempDir("store");
    const QString manifest = store + "/" + BundledLocalModel::builtinManifestRelativePath();
    writeFile(manifest, R"({"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:"}]})");
    EXPECT_FALSE(BundledLocalModel::resolveBuiltinModel(store));
    writeFile(manifest, R"({"layers":[{"mediaType":"application/vnd.ollama.image.model","digest":"sha256:ab"}]})");
    EXPECT_FALSE(BundledLocalModel::resolveBuiltinModel(store)); // no blob yet
    writeFile(store + "/blobs/sha256-ab", "gguf");
    EXPECT_EQ(BundledLocalModel::resolveBuiltinModel(store), store + "/blobs/sha256-ab");
    EXPECT_TRUE(BundledLocalModel::defaultStoreRoot().endsWith("/ollama-models"));

    for (const auto& [url, custom] : std::initializer_list<std::pair<const char*, bool>> {{"", false}, {"   ", false},
             {" http://localhost:11434 \n", false}, {"http://localhost:11434/", true}, {"http://127.0.0.1:11434", true},
             {"HTTP://localhost:11434", true}})
        EXPECT_EQ(BuiltinMigration::isCustomBaseURL(url), custom) << url;
}

TEST(BundledLocalModel, SeedingCopiesVerifiedBlobsFirstAndRepairsATruncatedOne)
{
    const QByteArray model(100000, 'g');
    const QString payload = test::makeTempDir("payload"), store = test::makeTempDir("store");
    const QString blob = "blobs/sha256-" + hexOf(model);
    writeFile(payload + "/" + blob, model);
    writeFile(payload + "/" + BundledLocalModel::builtinManifestRelativePath(), manifestFor("c", model));
    EXPECT_EQ(BundledLocalModel::seed(payload, store), 2);
    EXPECT_EQ(readFile(store + "/" + blob), model);
    EXPECT_TRUE(BundledLocalModel::resolveBuiltinModel(store));
    // Again: only the manifest is copied.
    EXPECT_EQ(BundledLocalModel::seed(payload, store), 1);
    // A blob cut short in the store is copied afresh instead of trusted.
    writeFile(store + "/" + blob, model.left(10));
    EXPECT_EQ(BundledLocalModel::seed(payload, store), 2);
    EXPECT_EQ(readFile(store + "/" + blob), model);
    // A payload blob that does not match its name never enters the store.
    writeFile(payload + "/blobs/sha256-" + hexOf("other"), "forged");
    EXPECT_EQ(BundledLocalModel::seed(payload, store), 1);
    EXPECT_FALSE(QFileInfo::exists(store + "/blobs/sha256-" + hexOf("other")));
    EXPECT_TRUE(QDir(store + "/blobs").entryList({"*.seeding"}).isEmpty());
}

TEST(DirectModelDownload, PlansAndTheirRefusals)
{
    const auto plan = DirectModelDownload::plan(
        R"({"schemaVersion":2,"config":{"digest":"sha256:AA","size":3},"layers":[{"digest":"sha256:bb","size":5,"mediaType":"m"}]})",
        "manifests/x");
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->blobs.size(), 2);
    EXPECT_EQ(plan->blobs[0], (DirectModelDownload::BlobDownload {"sha256:AA", "sha256-AA", "blobs/sha256-AA", 3}));
    EXPECT_EQ(DirectModelDownload::pendingBlobs(*plan, {"blobs/sha256-AA"}).size(), 1);
    for (const char* bad : {"{", R"({"layers":[{"digest":"sha256:bb","size":5}]})",
             R"({"config":{"digest":"sha256:aa","size":3},"layers":[]})",
             R"({"config":{"digest":"md5:aa","size":3},"layers":[{"digest":"sha256:bb","size":5}]})",
             R"({"config":{"digest":"sha256:","size":3},"layers":[{"digest":"sha256:bb","size":5}]})",
             R"({"config":{"digest":"sha256:../../x","size":3},"layers":[{"digest":"sha256:bb","size":5}]})",
             // Sizes no file has: past what a byte count holds, below zero, a fraction.
             R"({"config":{"digest":"sha256:aa","size":3},"layers":[{"digest":"sha256:bb","size":2.5e97}]})",
             R"({"config":{"digest":"sha256:aa","size":-3},"layers":[{"digest":"sha256:bb","size":5}]})",
             R"({"config":{"digest":"sha256:aa","size":3},"layers":[{"digest":"sha256:bb","size":2.5}]})"})
        EXPECT_FALSE(DirectModelDownload::plan(bad, "m")) << bad;
}

class LocalModelDownloadTest : public ::testing::Test {
protected:
    void run()
    {
        controller.startDownload(QUrl(server.baseUrl() + "/models/q/"), store);
        ASSERT_TRUE(test::waitFor([&] { return !controller.isRunning(); }, 20000));
    }
    void serveManifest() { server.enqueue("GET", "/models/q/manifest.json", FakeHttpResponse::json(200, manifest)); }
    void serveBlob(const QByteArray& b, int status = 200)
    {
        server.enqueue("GET", "/models/q/sha256-" + hexOf(b).toLatin1(), FakeHttpResponse::text(status, b));
    }
    QString path(const QByteArray& b) const { return store + "/blobs/sha256-" + hexOf(b); }
    bool installed() const { return QFileInfo::exists(store + "/" + BundledLocalModel::builtinManifestRelativePath()); }

    FakeHttpServer server;
    QString store = test::makeTempDir("download");
    QByteArray config = "{\"model_format\":\"gguf\"}";
    QByteArray model = QByteArray(300000, 'm') + "end";
    QByteArray manifest = manifestFor(config, model);
    LocalModelDownloadController controller;
    int afterDownload = 0;
    void SetUp() override
    {
        controller.setAfterDownload([this](const QString&) { ++afterDownload; });
    }
};

TEST_F(LocalModelDownloadTest, EveryFileIsVerifiedAndTheManifestComesLast)
{
    QList<double> fractions;
    QObject::connect(&controller, &LocalModelDownloadController::activityChanged, [&] {
        if (auto* p = std::get_if<Activity::InProgress>(&controller.activity().value))
            fractions << p->fraction;
    });
    serveManifest();
    serveBlob(config);
    serveBlob(model);
    run();
    EXPECT_EQ(controller.activity(), Activity {});
    EXPECT_EQ(readFile(path(model)), model);
    EXPECT_TRUE(installed());
    EXPECT_EQ(afterDownload, 1);
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_LE(fractions.last(), 1.0);
    EXPECT_TRUE(BundledLocalModel::resolveBuiltinModel(store));

    // Everything present: only the manifest is fetched.
    const int before = server.requestCount();
    serveManifest();
    run();
    EXPECT_EQ(server.requestCount(), before + 1);
    EXPECT_EQ(controller.activity(), Activity {});

    // A final-named blob cut short is fetched again, not trusted.
    writeFile(path(model), model.left(1000));
    serveManifest();
    serveBlob(model);
    run();
    EXPECT_EQ(controller.activity(), Activity {});
    EXPECT_EQ(readFile(path(model)), model);
}

TEST_F(LocalModelDownloadTest, FailuresLeaveTheModelUninstalled)
{
    // Manifest unreachable.
    server.enqueue("GET", "/models/q/manifest.json", FakeHttpResponse::text(404, "no"));
    run();
    EXPECT_EQ(controller.activity(), (Activity {Activity::Failed {"Could not reach the local model server."}}));

    // A manifest with no layers.
    server.enqueue("GET", "/models/q/manifest.json", FakeHttpResponse::json(200, R"({"config":{"digest":"sha256:aa","size":1},"layers":[]})"));
    run();
    EXPECT_EQ(controller.activity(), (Activity {Activity::Failed {"The download ended unexpectedly."}}));

    // A blob whose bytes do not match its digest.
    serveManifest();
    serveBlob(config);
    server.enqueue("GET", "/models/q/sha256-" + hexOf(model).toLatin1(), FakeHttpResponse::text(200, QByteArray(model.size(), 'x')));
    run();
    EXPECT_EQ(controller.activity(), (Activity {Activity::Failed {"The download ended unexpectedly."}}));
    EXPECT_FALSE(QFileInfo::exists(path(model)));
    EXPECT_FALSE(installed());

    // A server error for a blob.
    serveManifest();
    serveBlob(model, 500);
    run();
    EXPECT_EQ(controller.activity(), (Activity {Activity::Failed {"Could not reach the local model server."}}));
    EXPECT_FALSE(installed());
    EXPECT_EQ(afterDownload, 0);
}

TEST_F(LocalModelDownloadTest, CancelKeepsThePartialFileAndTheNextAttemptResumes)
{
    serveManifest();
    serveBlob(config);
    FakeHttpResponse slow = FakeHttpResponse::text(200, {});
    for (int i = 0; i < 30; ++i)
        slow.chunks << model.mid(i * 10000, 10000);
    slow.chunkIntervalMs = 30;
    server.enqueue("GET", "/models/q/sha256-" + hexOf(model).toLatin1(), slow);
    controller.startDownload(QUrl(server.baseUrl() + "/models/q/"), store);
    controller.startDownload(QUrl(server.baseUrl() + "/models/q/"), store); // a second start changes nothing
    const QString partial = path(model) + ".part";
    ASSERT_TRUE(test::waitFor([&] { return QFileInfo(partial).size() >= 30000; }, 10000));
    controller.cancel();
    EXPECT_EQ(controller.activity(), Activity {});
    EXPECT_FALSE(controller.isRunning());
    const qint64 kept = QFileInfo(partial).size();
    EXPECT_GT(kept, 0);

    serveManifest();
    FakeHttpResponse rest = FakeHttpResponse::text(206, model.mid(kept));
    rest.withHeader("Content-Range", "bytes " + QByteArray::number(kept) + "-" + QByteArray::number(model.size() - 1) + "/"
            + QByteArray::number(model.size()));
    server.enqueue("GET", "/models/q/sha256-" + hexOf(model).toLatin1(), rest);
    run();
    EXPECT_EQ(controller.activity(), Activity {});
    EXPECT_EQ(readFile(path(model)), model);
    EXPECT_EQ(server.requests().last().header("Range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_TRUE(installed());
}

TEST(BundledLocalModel, AManifestWithACutOrMissingBlobIsNotInstalled)
{
    const QString store = test::makeTempDir("installed");
    const QByteArray config = "{\"model_format\":\"gguf\"}";
    const QByteArray model = QByteArray(4096, 'm');
    const QString manifest = store + "/" + BundledLocalModel::builtinManifestRelativePath();
    const QString modelPath = store + "/blobs/sha256-" + hexOf(model);
    const QString configPath = store + "/blobs/sha256-" + hexOf(config);
    EXPECT_FALSE(BundledLocalModel::isInstalled(store)); // nothing there
    writeFile(manifest, manifestFor(config, model));
    EXPECT_FALSE(BundledLocalModel::isInstalled(store)); // the manifest alone
    writeFile(configPath, config);
    writeFile(modelPath, model.left(1000));
    EXPECT_FALSE(BundledLocalModel::isInstalled(store)); // a cut blob
    writeFile(modelPath, model);
    EXPECT_TRUE(BundledLocalModel::isInstalled(store));
    QFile::remove(configPath);
    EXPECT_FALSE(BundledLocalModel::isInstalled(store)); // the config the manifest names is part of it
    writeFile(configPath, config);
    writeFile(manifest, "not json");
    EXPECT_FALSE(BundledLocalModel::isInstalled(store));
}
