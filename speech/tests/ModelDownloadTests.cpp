#include "platform/settings/MemoryUserDefaults.h"
#include "speech/ModelCatalog.h"
#include "speech/ModelDownload.h"
#include "speech/WhisperModelDownload.h"
#include "testing/QtPrinters.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace tollvane;
using test::FakeHttpResponse;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray modelBytes()
{
    QByteArray bytes(256 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(26);
    for (auto& b : bytes)
        b = char(gen.bounded(256));
    return bytes;
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A store folder that already holds an older file under the destination name.
struct StoreFixture {
    QString root = test::makeTempDir(QStringLiteral("store"));
    QString destination = root + QStringLiteral("/ggml-base.en.bin");
    QString staging = ModelDownload::stagingPath(destination);
    QByteArray previous = "an older model";
    StoreFixture() { writeFile(destination, previous); }
};

struct DownloadRun {
    std::optional<ModelDownloadError> error;
    qint64 lastReceived = -1;
    int progressCount = 0;
    bool finished = false;
};

DownloadRun runDownload(
    ModelDownload& download, const ModelDownloadRequest& request, const std::function<void(qint64)>& onProgress = {})
{
    DownloadRun run;
    // The download is reused by later runs: the listeners go with this run's locals.
    QObject listeners;
    QObject::connect(&download, &ModelDownload::progress, &listeners, [&](qint64 received, qint64) {
        run.lastReceived = received;
        ++run.progressCount;
        if (onProgress)
            onProgress(received);
    });
    QObject::connect(
        &download, &ModelDownload::finished, &listeners, [&](const std::optional<ModelDownloadError>& error) {
            run.error = error;
            run.finished = true;
        });
    download.start(request);
    EXPECT_TRUE(test::waitFor([&] { return run.finished; }, 15000));
    return run;
}

} // namespace

// Each case leaves the destination either as it was or holding the complete, verified file.
TEST(ModelDownload, EveryTransferEndsWithTheStoreAsItWasOrComplete)
{
    const QByteArray body = modelBytes();
    const qint64 half = body.size() / 2;
    const QByteArray wrong = QByteArray(body).replace(0, 4, "XXXX");
    const auto rangeAnswer = [&](qint64 from) {
        return FakeHttpResponse::text(206, body.mid(from))
            .withHeader("Content-Range",
                "bytes " + QByteArray::number(from) + '-' + QByteArray::number(body.size() - 1) + '/'
                    + QByteArray::number(body.size()));
    };
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < body.size(); at += 16 * 1024)
        pieces.append(body.mid(at, 16 * 1024));

    const struct Case {
        const char* name;
        std::optional<QByteArray> staged; // a staging file left by an earlier try
        FakeHttpResponse answer;
        bool dropMidway; // the server goes away after the first bytes
        std::optional<ModelDownloadFailure> failure;
        std::optional<QByteArray> expectedRange;
        bool stagingKept;
    } cases[] = {
        {"full", std::nullopt, FakeHttpResponse::text(200, body), false, std::nullopt, std::nullopt, false},
        {"resumed", body.left(half), rangeAnswer(half), false, std::nullopt, "bytes=" + QByteArray::number(half) + '-',
            false},
        {"server ignores Range", QByteArray(half, 'z'), FakeHttpResponse::text(200, body), false, std::nullopt,
            "bytes=" + QByteArray::number(half) + '-', false},
        {"wrong digest", std::nullopt, FakeHttpResponse::text(200, wrong), false, ModelDownloadFailure::digestMismatch,
            std::nullopt, false},
        {"too long", std::nullopt, FakeHttpResponse::text(200, body + "extra"), false,
            ModelDownloadFailure::sizeMismatch, std::nullopt, false},
        {"not found", std::nullopt, FakeHttpResponse::text(404, "no"), false, ModelDownloadFailure::httpStatus,
            std::nullopt, false},
        {"connection dropped before answering", std::nullopt, FakeHttpResponse::drop(), false,
            ModelDownloadFailure::network, std::nullopt, false},
        {"connection dropped midway", std::nullopt, FakeHttpResponse::sse(pieces, 40), true,
            ModelDownloadFailure::network, std::nullopt, true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture store;
        if (c.staged)
            writeFile(store.staging, *c.staged);
        test::FakeHttpServer server;
        // QtNetwork sends a GET once more when the connection closes before any answer.
        for (int i = 0; i < (c.answer.dropConnection ? 2 : 1); ++i)
            server.enqueue("GET", "/ggml-base.en.bin", c.answer);
        ModelDownload download;
        const ModelDownloadRequest request {
            server.url(QStringLiteral("/ggml-base.en.bin")), store.destination, body.size(), sha256(body)};
        const DownloadRun run = runDownload(download, request, [&](qint64) {
            if (c.dropMidway)
                server.close();
        });

        if (c.failure) {
            ASSERT_TRUE(run.error);
            EXPECT_EQ(run.error->failure, *c.failure) << run.error->message.toStdString();
            EXPECT_EQ(readAll(store.destination), store.previous);
        } else {
            EXPECT_FALSE(run.error) << (run.error ? run.error->message.toStdString() : std::string());
            EXPECT_EQ(readAll(store.destination), body);
            EXPECT_EQ(run.lastReceived, body.size());
        }
        EXPECT_EQ(QFileInfo::exists(store.staging), c.stagingKept);
        if (c.stagingKept) {
            EXPECT_LT(QFileInfo(store.staging).size(), body.size());
        }
        ASSERT_GE(server.requestCount(), 1);
        EXPECT_EQ(server.requests().front().header("Range"), c.expectedRange);
    }
}

TEST(ModelDownload, ADroppedTransferResumesWhereItStopped)
{
    const QByteArray body = modelBytes();
    StoreFixture store;
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < body.size(); at += 16 * 1024)
        pieces.append(body.mid(at, 16 * 1024));
    const ModelDownloadRequest request {{}, store.destination, body.size(), sha256(body)};

    qint64 kept = 0;
    {
        test::FakeHttpServer server;
        server.enqueue("GET", "/m", FakeHttpResponse::sse(pieces, 40));
        ModelDownload download;
        auto first = request;
        first.url = server.url(QStringLiteral("/m"));
        const DownloadRun run = runDownload(download, first, [&](qint64) { server.close(); });
        ASSERT_TRUE(run.error);
        kept = QFileInfo(store.staging).size();
        ASSERT_GT(kept, 0);
    }
    test::FakeHttpServer server;
    server.enqueue("GET", "/m",
        FakeHttpResponse::text(206, body.mid(kept))
            .withHeader("Content-Range",
                "bytes " + QByteArray::number(kept) + "-" + QByteArray::number(body.size() - 1) + "/"
                    + QByteArray::number(body.size())));
    ModelDownload download;
    auto second = request;
    second.url = server.url(QStringLiteral("/m"));
    const DownloadRun run = runDownload(download, second);
    EXPECT_FALSE(run.error);
    EXPECT_EQ(server.requests().front().header("Range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(readAll(store.destination), body);
}

TEST(ModelDownload, RefusesToFetchWithoutAPin)
{
    StoreFixture store;
    test::FakeHttpServer server;
    ModelDownload download;
    for (const auto& [bytes, digest] : {std::pair<qint64, QString> {0, QString(64, QLatin1Char('a'))},
             std::pair<qint64, QString> {10, QStringLiteral("abc")},
             std::pair<qint64, QString> {10, QString(64, QLatin1Char('A'))}}) {
        const DownloadRun run
            = runDownload(download, {server.url(QStringLiteral("/m")), store.destination, bytes, digest});
        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->failure, ModelDownloadFailure::noPin);
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(readAll(store.destination), store.previous);
}

// The public ggml list gives a SHA-1 and a size rounded to MiB: the file is fetched, checked by its SHA-1 and a
// size no more than 5 % over the rounded one, and installed; a file with another digest never is.
TEST(ModelDownload, APublishedSha1PinWithARoundedSizeVerifiesTheFile)
{
    StoreFixture store;
    const QByteArray bytes = modelBytes();
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    test::FakeHttpServer server;
    server.enqueue("GET", "/m", FakeHttpResponse::text(200, bytes));
    server.enqueue("GET", "/m", FakeHttpResponse::text(200, bytes));
    ModelDownload download;
    ModelDownloadRequest request {server.url(QStringLiteral("/m")), store.destination, bytes.size() - 1000, {}};
    request.expectedSha1 = sha1;
    request.sizeIsApproximate = true;
    const DownloadRun good = runDownload(download, request);
    EXPECT_FALSE(good.error) << (good.error ? good.error->message.toStdString() : "");
    EXPECT_EQ(readAll(store.destination), bytes);

    StoreFixture other;
    request.destination = other.destination;
    request.expectedSha1 = QString(40, QLatin1Char('0'));
    const DownloadRun bad = runDownload(download, request);
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->failure, ModelDownloadFailure::digestMismatch);
    EXPECT_EQ(readAll(other.destination), other.previous);
}

TEST(WhisperModelDownload, TheFilesLinuxUsersAlreadyUseHaveBuiltInPinsForTheirPublishedAddress)
{
    MemoryUserDefaults defaults;
    for (const char* id : {"base.en", "small.en", "large-v3-v20240930_turbo"}) {
        const WhisperModel model = *ModelCatalog::model(QString::fromLatin1(id));
        const ModelDownloadRequest request = WhisperModelDownload::request(model, defaults, QStringLiteral("/store"));
        EXPECT_EQ(request.url, QUrl(model.defaultDownloadURL())) << id;
        EXPECT_EQ(request.expectedSha1.size(), 40) << id;
        EXPECT_TRUE(request.sizeIsApproximate) << id;
        EXPECT_GT(request.expectedBytes, 100 * 1024 * 1024) << id;
    }
    const WhisperModel small = *ModelCatalog::model(QStringLiteral("small.en"));
    EXPECT_EQ(WhisperModelDownload::request(small, defaults, QStringLiteral("/store")).expectedSha1,
        QStringLiteral("db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"));
    // A file from elsewhere is not what the published digest names: it needs the user's own pin.
    defaults.set(small.downloadURLKey(), QStringLiteral("https://mirror.example/ggml-small.en.bin"));
    const ModelDownloadRequest mirrored = WhisperModelDownload::request(small, defaults, QStringLiteral("/store"));
    EXPECT_TRUE(mirrored.expectedSha1.isEmpty());
    EXPECT_EQ(mirrored.expectedBytes, 0);
    // A model the list gives no digest for has none built in.
    EXPECT_FALSE(WhisperModelDownload::publishedPin(*ModelCatalog::model(QStringLiteral("distil-large-v3"))));
}
