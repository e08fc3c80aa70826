// The AI model pane's block for the index by meaning: it says what the feature needs, and its button downloads the
// model from the address the user default names, with the progress and the end shown in its caption; without an
// address it offers only a model file the user has, checked before it is taken.
#include "packages/GGUFRuntime/tests/GgufTestModel.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "semantic/EmbeddingModelDownload.h"
#include "settings/views/EmbeddingModelCard.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include "semantic/EmbeddingEngine.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tollvane;

TEST(EmbeddingModelCard, OffersTheModelDownloadsItAndSaysWhenItIsThere)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    test::FakeHttpServer server;
    const QByteArray model(4096, 'm');
    defaults->set(QString::fromLatin1(EmbeddingModelDownload::urlKey), server.baseUrl() + QStringLiteral("/e.gguf"));
    defaults->set(QString::fromLatin1(EmbeddingModelDownload::sizeKey), qint64(model.size()));
    defaults->set(QString::fromLatin1(EmbeddingModelDownload::digestKey),
        QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()));
    server.enqueue("GET", "/e.gguf", test::FakeHttpResponse::text(200, model));

    EmbeddingModelOffer offer;
    offer.setDestination(test::makeTempDir(QStringLiteral("models")) + QStringLiteral("/embedding/model.gguf"));
    EmbeddingModelCard card(ColorScheme::light, offer);
    EXPECT_TRUE(card.stateCaption()->text().startsWith(QStringLiteral("Not installed yet")));
    ASSERT_TRUE(card.actionButton()->isVisibleTo(&card));
    EXPECT_EQ(card.actionButton()->text(), QStringLiteral("Download"));
    card.actionButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return offer.isInstalled(); }, 20000)) << card.stateCaption()->text().toStdString();
    EXPECT_TRUE(test::waitFor([&] { return !card.actionButton()->isVisibleTo(&card); }));
    EXPECT_TRUE(card.stateCaption()->text().startsWith(QStringLiteral("Installed")));
    // Nothing searches by meaning: the caption says only that the index is kept.
    EXPECT_FALSE(card.stateCaption()->text().contains(QStringLiteral("searched"))) << card.stateCaption()->text().toStdString();
    UserDefaults::setStandard(nullptr);
}

// Cancel keeps the part fetched, and the caption says so; the size reads in tenths below 10 MB.
TEST(EmbeddingModelCard, ACancelledDownloadSaysItsPartIsKept)
{
    EXPECT_EQ(EmbeddingModelCard::megabytes(828'000), QStringLiteral("0.8 MB"));
    EXPECT_EQ(EmbeddingModelCard::megabytes(236'856'576), QStringLiteral("226 MB"));
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    test::FakeHttpServer server;
    const QByteArray model(828'000, 'm');
    defaults->set(QString::fromLatin1(EmbeddingModelDownload::urlKey), server.baseUrl() + QStringLiteral("/e.gguf"));
    defaults->set(QString::fromLatin1(EmbeddingModelDownload::sizeKey), qint64(model.size()));
    defaults->set(QString::fromLatin1(EmbeddingModelDownload::digestKey),
        QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()));
    test::FakeHttpResponse slow = test::FakeHttpResponse::text(200, model);
    slow.chunks.clear();
    for (qsizetype at = 0; at < model.size(); at += 4096)
        slow.chunks << model.mid(at, 4096);
    slow.chunkIntervalMs = 50;
    server.enqueue("GET", "/e.gguf", slow);
    EmbeddingModelOffer offer;
    offer.setDestination(test::makeTempDir(QStringLiteral("models")) + QStringLiteral("/embedding/model.gguf"));
    EmbeddingModelCard card(ColorScheme::dark, offer);
    EXPECT_TRUE(card.findChildren<QLabel*>().size() > 0);
    bool sized = false;
    for (QLabel* label : card.findChildren<QLabel*>())
        sized = sized || label->text().contains(QStringLiteral("(0.8 MB)"));
    EXPECT_TRUE(sized);
    card.actionButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return offer.percent() > 0; }, 20000));
    EXPECT_EQ(card.actionButton()->text(), QStringLiteral("Cancel"));
    card.actionButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return !offer.isRunning(); }, 20000));
    EXPECT_TRUE(card.stateCaption()->text().contains(QStringLiteral("part fetched so far is kept")))
        << card.stateCaption()->text().toStdString();
    EXPECT_EQ(card.actionButton()->text(), QStringLiteral("Download"));
    UserDefaults::setStandard(nullptr);
}

// No download address: no Download that can only fail, but "Choose file…", which takes a sentence encoder whose
// vectors are as wide as the index needs, refuses one that is too narrow and a file that is no model, each said.
TEST(EmbeddingModelCard, WithoutAnAddressAModelFileIsChosenAndChecked)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UserDefaults::setStandard(defaults);
    const QString dir = test::makeTempDir(QStringLiteral("chosen"));
    const QString good = dir + QStringLiteral("/encoder.gguf");
    gguftest::makeGemmaEmbedding({}, 7).write(good.toStdString());
    gguftest::EmbeddingShape narrowShape;
    narrowShape.outputWidth = 0; // the model's own width, 64
    const QString narrow = dir + QStringLiteral("/narrow.gguf");
    gguftest::makeGemmaEmbedding(narrowShape, 7).write(narrow.toStdString());
    const QString text = dir + QStringLiteral("/notes.gguf");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# not a model\n");
    }

    EmbeddingModelOffer offer;
    const QString destination = dir + QStringLiteral("/models/embedding/model.gguf");
    offer.setDestination(destination);
    EmbeddingModelCard card(ColorScheme::light, offer);
    EXPECT_FALSE(card.actionButton()->isVisibleTo(&card)) << "Download with no address can only fail";
    ASSERT_TRUE(card.chooseButton()->isVisibleTo(&card));
    QString next;
    card.pickFile = [&] { return std::optional<QString>(next); };
    const auto chooseAndWait = [&](const QString& path) {
        next = path;
        card.chooseButton()->click();
        EXPECT_TRUE(test::waitFor([&] { return !offer.isChecking(); }, 30000));
        return card.stateCaption()->text();
    };
    EXPECT_TRUE(chooseAndWait(text).contains(QStringLiteral("does not load as a GGUF sentence-encoder model")));
    EXPECT_TRUE(chooseAndWait(narrow).contains(QStringLiteral("64 components")));
    EXPECT_FALSE(offer.isInstalled());
    EXPECT_FALSE(QFile::exists(destination));

    const QString installed = chooseAndWait(good);
    ASSERT_TRUE(offer.isInstalled()) << installed.toStdString();
    EXPECT_TRUE(installed.contains(QStringLiteral("vectors of 256 components"))) << installed.toStdString();
    EXPECT_FALSE(card.chooseButton()->isVisibleTo(&card));
    QFile a(good), b(destination);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_EQ(EmbeddingModelResolution::pinned(destination), destination);
    UserDefaults::setStandard(nullptr);
}
