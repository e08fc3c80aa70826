// The Whisper download offered on the bar after a dictation the packaged recognizer decoded: once, with its
// progress and a way out, into the store only as the verified file.
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/controller/WhisperModelOffer.h"
#include "platform/audio/MemoryMicrophoneCapture.h"
#include "platform/recognizer/PocketsphinxRecognizer.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "speech/StableModelStore.h"
#include "speech/Transcriber.h"
#include "testing/FakeHttpServer.h"
#include "testing/TestEnv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct OfferRig {
    QString store = test::makeTempDir(QStringLiteral("store"));
    test::FakeHttpServer server;
    QByteArray body = QByteArray(300000, 'w');
    MemoryUserDefaults defaults;
    MarrowbeckBar bar;
    Transcriber transcriber {[this] {
                                 TranscriberBackends backends;
                                 backends.bundled = std::make_shared<PocketsphinxRecognizer>();
                                 backends.storeRoot = store;
                                 return backends;
                             }(),
        std::make_shared<MemoryMicrophoneCapture>(), TranscriberSinks {[](const QString&) {}, {}, {}}};
    WhisperModelOffer offer {bar, transcriber, defaults, store};

    OfferRig()
    {
        // The user's own pin for the chosen model's file, served here.
        defaults.set(
            QStringLiteral("whisperModelURL.small.en"), server.url(QStringLiteral("/ggml-small.en.bin")).toString());
        defaults.set(QStringLiteral("whisperModelBytes.small.en"), body.size());
        defaults.set(QStringLiteral("whisperModelSHA256.small.en"),
            QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
    }
    BarState::Kind kind() const { return bar.model().state().kind; }
    bool installed() const { return QFile::exists(StableModelStore::whisperFile(store, QStringLiteral("small.en"))); }
};

} // namespace

TEST(WhisperModelOffer, TheOfferShowsOnceAndDownloadsTheVerifiedFileWithItsProgress)
{
    if (!PocketsphinxRecognizer().availableModels().contains(QStringLiteral("en-us")))
        GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    OfferRig rig;
    rig.server.enqueue("GET", "/ggml-small.en.bin", test::FakeHttpResponse::text(200, rig.body));
    // A notice the dictation left stays until it has gone; the offer comes after it.
    rig.bar.set(BarState::attention(), QStringLiteral("Window closed, not pasted."));
    rig.offer.dictationEnded();
    EXPECT_EQ(rig.kind(), BarState::Kind::attention);
    rig.bar.set(BarState::idle(), QString());
    ASSERT_TRUE(test::waitFor([&] { return rig.kind() == BarState::Kind::offer; }));
    EXPECT_EQ(rig.bar.model().text(), WhisperModelOffer::offerText(QStringLiteral("Whisper"), 1));

    QStringList shown;
    QObject::connect(&rig.bar.model(), &BarModel::changed, [&] {
        if (rig.kind() == BarState::Kind::downloading)
            shown.append(rig.bar.model().text());
    });
    ASSERT_TRUE(rig.bar.onOfferAccept);
    rig.bar.onOfferAccept();
    ASSERT_TRUE(test::waitFor([&] { return rig.kind() == BarState::Kind::captured; }, 20000))
        << rig.bar.model().text().toStdString();
    EXPECT_TRUE(rig.installed());
    EXPECT_TRUE(rig.bar.model().text().contains(QStringLiteral("installed"))) << rig.bar.model().text().toStdString();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.contains(QStringLiteral("Downloading Whisper small.en…"))) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown.last(), QStringLiteral("Downloading Whisper small.en… 100%"));

    // The file is there now, and the offer was made: the next dictation brings none.
    rig.bar.set(BarState::idle(), QString());
    rig.offer.dictationEnded();
    EXPECT_EQ(rig.kind(), BarState::Kind::idle);
}

TEST(WhisperModelOffer, NotNowIsRememberedAndAFailedDownloadSaysWhyOnTheBar)
{
    if (!PocketsphinxRecognizer().availableModels().contains(QStringLiteral("en-us")))
        GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    {
        OfferRig rig;
        rig.offer.dictationEnded();
        ASSERT_EQ(rig.kind(), BarState::Kind::offer);
        rig.bar.onOfferDismiss();
        EXPECT_EQ(rig.kind(), BarState::Kind::idle);
        rig.offer.dictationEnded();
        EXPECT_EQ(rig.kind(), BarState::Kind::idle) << "asked once";
        EXPECT_EQ(rig.server.requestCount(), 0);
    }
    {
        // A dictation that takes the bar before an answer does not end the offer, but it stands once a launch: it
        // came back after every dictation until Not now. The next launch offers it again.
        OfferRig rig;
        rig.offer.dictationEnded();
        ASSERT_EQ(rig.kind(), BarState::Kind::offer);
        for (int dictation = 0; dictation < 3; ++dictation) {
            rig.bar.set(BarState::listening(), QString());
            rig.bar.set(BarState::idle(), QString());
            rig.offer.dictationEnded();
            QCoreApplication::processEvents();
            EXPECT_EQ(rig.kind(), BarState::Kind::idle) << "offered again after dictation " << dictation + 1;
        }
        WhisperModelOffer nextLaunch {rig.bar, rig.transcriber, rig.defaults, rig.store};
        nextLaunch.dictationEnded();
        ASSERT_TRUE(test::waitFor([&] { return rig.kind() == BarState::Kind::offer; })) << "still unanswered";
    }
    {
        // A failed download says why, and the offer comes back after the next dictation: its Retry.
        OfferRig rig;
        rig.server.enqueue("GET", "/ggml-small.en.bin", test::FakeHttpResponse::text(200, "not the model"));
        rig.server.enqueue("GET", "/ggml-small.en.bin", test::FakeHttpResponse::text(200, rig.body));
        rig.offer.dictationEnded();
        rig.bar.onOfferAccept();
        ASSERT_TRUE(test::waitFor([&] { return rig.kind() == BarState::Kind::attention; }, 20000));
        EXPECT_TRUE(rig.bar.model().text().startsWith(QStringLiteral("Download failed: ")))
            << rig.bar.model().text().toStdString();
        EXPECT_FALSE(rig.installed()) << "only a verified file enters the store";
        rig.bar.set(BarState::idle(), QString());
        rig.offer.dictationEnded();
        ASSERT_TRUE(test::waitFor([&] { return rig.kind() == BarState::Kind::offer; }));
        rig.bar.onOfferAccept();
        ASSERT_TRUE(test::waitFor([&] { return rig.kind() == BarState::Kind::captured; }, 20000))
            << rig.bar.model().text().toStdString();
        EXPECT_TRUE(rig.installed());
    }
    {
        // No pin to check a file against: nothing is offered.
        OfferRig rig;
        rig.defaults.set(QStringLiteral("whisperModelSHA256.small.en"), QVariant());
        rig.offer.dictationEnded();
        EXPECT_EQ(rig.kind(), BarState::Kind::idle);
    }
}
