#include "platform/recognizer/ScriptedRecognizer.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "speech/ModelCatalog.h"
#include "speech/MultilingualModelPlan.h"
#include "speech/StableModelStore.h"
#include "speech/Transcriber.h"
#include "speech/WhisperModelDownload.h"
#include "testing/QtPrinters.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QCryptographicHash>
#include <QFile>
#include <atomic>
#include <gtest/gtest.h>

using namespace tollvane;
using Plan = MultilingualModelPlan;

TEST(MultilingualModelPlan, DecidesFromTheLanguageAndTheCatalog)
{
    const struct {
        const char* language;
        const char* current;
        Plan plan;
    } cases[] = {
        {"en", "base.en", {}},
        {"en", "small.en", {}},
        {"en", "unknown-model", {Plan::Kind::switchTo, "small.en", "unknown-model"}},
        {"de", "large-v3-v20240930_turbo", {}},
        // No multilingual tier in the catalog: the target is small.en, which cannot serve German.
        {"de", "small.en", {}},
        {"de", "unknown-model", {}},
        {"en-US", "base.en", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Plan::decide(QString::fromLatin1(c.language), QString::fromLatin1(c.current)), c.plan)
            << c.language << " " << c.current;
}

namespace {

struct Notices {
    std::mutex mutex;
    QStringList list;
};

class OneRecognizer final : public SpeechRecognizer {
public:
    bool fail = false;
    QString backendName() const override { return QStringLiteral("fake"); }
    QStringList availableModels() const override { return {}; }
    Result<std::unique_ptr<RecognizerPipeline>, RecognizerError> load(const RecognizerConfig& config) override
    {
        if (fail)
            return Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>::failure(
                {RecognizerError::Kind::loadFailed, QStringLiteral("no")});
        return Result<std::unique_ptr<RecognizerPipeline>, RecognizerError>::ok(
            std::make_unique<ScriptedRecognizerPipeline>(config.modelName));
    }
};

QStringList apply(MemoryUserDefaults& defaults, Transcriber& transcriber)
{
    auto notices = std::make_shared<Notices>();
    std::atomic<bool> done = false;
    MultilingualModelDownload::applyIfNeeded({&transcriber, &defaults,
        [notices](const QString& title, const QString& body) {
            std::lock_guard lock(notices->mutex);
            notices->list.append(title + QStringLiteral(" | ") + body);
        },
        [&done] { done = true; }});
    EXPECT_TRUE(test::waitFor([&] { return done.load(); }));
    test::waitFor([] { return false; }, 20); // the notices hop to this thread
    return notices->list;
}

} // namespace

TEST(MultilingualModelDownload, LoadsTheShippedModelInPlaceOfAnUnknownOne)
{
    for (const bool loads : {true, false}) {
        auto bundled = std::make_shared<OneRecognizer>();
        bundled->fail = !loads;
        TranscriberBackends backends;
        backends.bundled = bundled;
        backends.storeRoot = test::makeTempDir();
        Transcriber transcriber(backends, nullptr, TranscriberSinks {});

        MemoryUserDefaults defaults({{QStringLiteral("model"), QStringLiteral("medium.en")}});
        const auto notices = apply(defaults, transcriber);
        ASSERT_EQ(notices.size(), 2);
        EXPECT_EQ(notices[0],
            QStringLiteral(
                "Downloading the multilingual voice model | Downloading the multilingual voice model (0 MB). "
                "Dictation keeps working in the current language until it is ready."));
        if (loads) {
            EXPECT_EQ(notices[1], QStringLiteral("Multilingual voice model ready | You can now dictate in English."));
            EXPECT_EQ(defaults.string(QStringLiteral("model")), QStringLiteral("small.en"));
        } else {
            EXPECT_TRUE(notices[1].startsWith(QStringLiteral("Couldn't download the multilingual voice model | ")));
            EXPECT_EQ(defaults.string(QStringLiteral("model")), QStringLiteral("medium.en"));
        }
    }
}

TEST(MultilingualModelDownload, TheShippedModelPostsNothing)
{
    TranscriberBackends backends;
    backends.bundled = std::make_shared<OneRecognizer>();
    backends.storeRoot = test::makeTempDir();
    Transcriber transcriber(backends, nullptr, TranscriberSinks {});
    for (const QVariantMap& stored :
        {QVariantMap {{QStringLiteral("model"), QStringLiteral("small.en")}}, QVariantMap {}}) {
        MemoryUserDefaults defaults(stored);
        EXPECT_TRUE(apply(defaults, transcriber).isEmpty());
    }
    EXPECT_FALSE(transcriber.isReady());
}

TEST(WhisperModelDownload, TakesItsAddressAndPinFromTheSettings)
{
    const auto model = *ModelCatalog::model(QStringLiteral("base.en"));
    MemoryUserDefaults defaults;
    auto request = WhisperModelDownload::request(model, defaults, QStringLiteral("/store"));
    EXPECT_EQ(request.url, QUrl(model.defaultDownloadURL()));
    EXPECT_EQ(request.destination, QStringLiteral("/store/ggml-base.en.bin"));
    // No pin in the settings: the published one, the list's SHA-1 with its rounded size.
    EXPECT_EQ(request.expectedSha1, QStringLiteral("137c40403d78fd54d454da0f9bd998f78703390c"));
    EXPECT_EQ(request.expectedBytes, 142 * 1024 * 1024);
    EXPECT_TRUE(request.sizeIsApproximate);
    defaults.set(QStringLiteral("whisperModelURL.base.en"), QStringLiteral("http://127.0.0.1:1/m.bin"));
    defaults.set(QStringLiteral("whisperModelBytes.base.en"), 1234);
    defaults.set(QStringLiteral("whisperModelSHA256.base.en"), QString(64, QLatin1Char('A')));
    request = WhisperModelDownload::request(model, defaults, QStringLiteral("/store"));
    EXPECT_EQ(request.url, QUrl(QStringLiteral("http://127.0.0.1:1/m.bin")));
    EXPECT_EQ(request.expectedBytes, 1234);
    EXPECT_EQ(request.expectedSha256, QString(64, QLatin1Char('a')));
    EXPECT_TRUE(request.expectedSha1.isEmpty()) << "the user's own pin is the one checked";
    EXPECT_FALSE(request.sizeIsApproximate);
}

// Download into the store, then the transcriber runs the model from there.
TEST(WhisperModelDownload, ADownloadedModelIsLoadedFromTheStore)
{
    const QByteArray file = QByteArray("ggml") + QByteArray(4096, 'w');
    test::FakeHttpServer server;
    server.enqueue("GET", "/ggml-base.en.bin", test::FakeHttpResponse::text(200, file));
    const auto model = *ModelCatalog::model(QStringLiteral("base.en"));
    MemoryUserDefaults defaults({{model.downloadURLKey(), server.url(QStringLiteral("/ggml-base.en.bin")).toString()},
        {WhisperModelDownload::sizeKey(model), file.size()},
        {WhisperModelDownload::digestKey(model),
            QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex())}});
    const QString store = test::makeTempDir(QStringLiteral("store"));

    auto whisper = std::make_shared<OneRecognizer>();
    TranscriberBackends backends;
    backends.whisper = whisper;
    backends.bundled = std::make_shared<OneRecognizer>();
    backends.storeRoot = store;
    Transcriber transcriber(backends, nullptr, TranscriberSinks {});
    EXPECT_FALSE(transcriber.warmUp(QStringLiteral("base.en"))); // not there yet

    ModelDownload download;
    std::optional<std::optional<ModelDownloadError>> finished;
    QObject::connect(&download, &ModelDownload::finished, [&](const auto& error) { finished = error; });
    download.start(WhisperModelDownload::request(model, defaults, store));
    ASSERT_TRUE(test::waitFor([&] { return finished.has_value(); }));
    ASSERT_FALSE(*finished);
    EXPECT_TRUE(transcriber.warmUp(QStringLiteral("base.en")));
    EXPECT_EQ(transcriber.residentModel(), QStringLiteral("base.en"));
}
