// The AI model pane's block for searching by meaning: it says what the feature needs, and its button downloads the
// model from the address the user default names, with the progress and the end shown in its caption.
#include "platform/settings/MemoryUserDefaults.h"
#include "semantic/EmbeddingModelDownload.h"
#include "settings/views/EmbeddingModelCard.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QCryptographicHash>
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
    EXPECT_TRUE(card.stateCaption()->text().startsWith(QStringLiteral("Not downloaded yet")));
    ASSERT_TRUE(card.actionButton()->isVisibleTo(&card));
    EXPECT_EQ(card.actionButton()->text(), QStringLiteral("Download"));
    card.actionButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return offer.isInstalled(); }, 20000)) << card.stateCaption()->text().toStdString();
    EXPECT_TRUE(test::waitFor([&] { return !card.actionButton()->isVisibleTo(&card); }));
    EXPECT_TRUE(card.stateCaption()->text().startsWith(QStringLiteral("Installed")));
    UserDefaults::setStandard(nullptr);
}
