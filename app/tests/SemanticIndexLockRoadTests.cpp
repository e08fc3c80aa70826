// The semantic index of an encrypted vault in the real program: the screen locks while a backfill runs, the file's
// bytes stay as they were, and once the password opens the vault again the finished index is sealed. Driven through
// the unlock card by XTest, the lock sent as the screen saver's signal on a private session bus; read from the file
// and the log.
#include "app/tests/VaultRoadFixture.h"
#include "packages/GGUFRuntime/tests/GgufTestModel.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "semantic/SemanticIndexStore.h"
#include "testing/PrivateSecretService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tollvane;
using namespace tollvane::road;
using namespace vaultcrypto;

namespace {

constexpr char kLockRoadPassword[] = "correct horse battery";

class SemanticIndexLockRoad : public VaultRoadFixture {
protected:
    void SetUp() override
    {
        bus = &test::PrivateSecretService::start(false);
        if (!bus->hasBus())
            GTEST_SKIP() << "no private D-Bus: " << bus->keyringFailure().toStdString();
        startDesk();
        vault = test::makeTempDir(QStringLiteral("vault"));
        const SecureBytes seed(QByteArray::fromHex("9e885d952ad362caeb4efe34a8e91bd2"));
        key = VaultMasterKey::derive(seed).value();
        const auto blob = VaultMasterKey::wrap(
            key, QByteArrayView(kLockRoadPassword), {}, VaultKDFParams::current(), VaultKDFFloor::production());
        ASSERT_TRUE(VaultKeyFile::write(blob.value(), vault));
        // A batch of this model takes a noticeable moment, so the lock falls inside the run.
        gguftest::EmbeddingShape shape;
        shape.dim = 128;
        shape.ffn = 512;
        shape.heads = 4;
        shape.kvHeads = 2;
        const QString model = test::makeTempDir(QStringLiteral("model")) + QStringLiteral("/tiny-embedding.gguf");
        gguftest::makeGemmaEmbedding(shape, 5).write(model.toStdString());
        prefs = {{"hasOnboarded", true}, {"vaultFolderPath", vault}, {"firstRunNoteWritten", true}};
        environment = {{QStringLiteral("TOLLVANE_EMBEDDING_MODEL"), model},
            {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address()}};
    }

    void unlock() { unlockWith(QLatin1String(kLockRoadPassword)); }
    // The embedding runs as much slower as the build: a sanitized one takes minutes over the backfill. A program
    // seen running that has ended writes no more, and the wait ends with it.
    bool logShows(const QString& text, qsizetype from = 0, int timeoutMs = 120000)
    {
        const auto shown = [&] { return app->log().mid(from).contains(text); };
        bool ran = false;
        return test::waitFor(
                   [&] {
                       if (shown())
                           return true;
                       const bool running = app->running();
                       ran = ran || running;
                       return ran && !running;
                   },
                   uiBudget(timeoutMs))
            && shown();
    }
    QByteArray fileBytes() const
    {
        QFile f(SemanticIndexStore::path(vault));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void sealedNote(const QString& name, const QString& body, const QString& folder = {}) const
    {
        const QByteArray text = QStringLiteral("---\ntitle: %1\n---\n%2\n").arg(name, body).toUtf8();
        ASSERT_TRUE(writeText((folder.isEmpty() ? vault : folder) + u'/' + name + QStringLiteral(".mdlock"),
            VaultCryptoEnvelope::seal(text, key).value()));
    }
    void lockScreen()
    {
        QDBusConnection peer = QDBusConnection::connectToBus(bus->address(), QStringLiteral("semantic-lock-peer"));
        QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"));
        message << true;
        EXPECT_TRUE(peer.send(message));
        QDBusConnection::disconnectFromBus(QStringLiteral("semantic-lock-peer"));
    }

    const test::PrivateSecretService* bus = nullptr;
    QString vault;
    QJsonObject prefs;
    QMap<QString, QString> environment;
    SecureBytes key;
};

TEST_F(SemanticIndexLockRoad, ALockDuringARunLeavesTheFileAsItWasAndTheFinishedIndexIsSealed)
{
    for (int i = 0; i < 3; ++i)
        sealedNote(QStringLiteral("Sealed %1").arg(i), QStringLiteral("A sealed note about budget line %1.").arg(i));
    launchWith(prefs, environment);
    ASSERT_TRUE(logShows(QStringLiteral("main window: showing unlock"), 0, 30000)) << app->dump();
    ASSERT_NO_FATAL_FAILURE(unlock());
    ASSERT_TRUE(logShows(QStringLiteral("semantic index: 3 rows written"))) << app->dump();
    EXPECT_TRUE(fileBytes().startsWith(VaultCryptoEnvelope::magic));

    // A backfill of 300 sealed notes; the screen locks once its second batch is in. They are sealed outside the
    // vault and moved in together: written one by one into the vault, a slow build indexes them as they come and
    // finishes before the lock.
    const QString staging = test::makeTempDir(QStringLiteral("staging"));
    for (int i = 0; i < 300; ++i)
        sealedNote(QStringLiteral("Bulk %1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("Minutes of the planning meeting number %1 about the quarterly report and hiring.").arg(i),
            staging);
    const qsizetype backfillAt = app->log().size();
    for (const QString& name : QDir(staging).entryList(QDir::Files))
        ASSERT_TRUE(QFile::rename(staging + u'/' + name, vault + u'/' + name)) << name.toStdString();
    ASSERT_TRUE(logShows(QStringLiteral("semantic index: 32 of "), backfillAt)) << app->dump();
    const QByteArray before = fileBytes();
    const qsizetype lockAt = app->log().size();
    lockScreen();
    const QString dropped = QStringLiteral("vault relock: dropped in-memory key");
    ASSERT_TRUE(logShows(dropped, lockAt, 30000)) << app->dump();
    const QByteArray atLock = fileBytes();
    const auto indexAtLock = SemanticIndexStore::load(vault, VaultLockState::unlocked(key));
    ASSERT_TRUE(indexAtLock);
    ASSERT_TRUE(logShows(QStringLiteral("main window: showing unlock"), lockAt, 30000)) << app->dump();
    // A checkpoint already under way as the lock came finishes first and says so before the key goes; nothing is
    // written after it.
    const QString log = app->log();
    const qsizetype droppedAt = log.indexOf(dropped, lockAt);
    const QString whileLocked = log.mid(droppedAt);
    EXPECT_FALSE(whileLocked.contains(QStringLiteral("rows written"))) << whileLocked.toStdString();
    EXPECT_EQ(fileBytes(), atLock);
    if (!log.mid(lockAt, droppedAt - lockAt).contains(QStringLiteral("rows written"))) {
        EXPECT_EQ(atLock, before);
    }

    // The password again, and the next change of the vault: the graph's rebuild hands the scan over, the run starts
    // over (what the locked run embedded was dropped with the lock) and the finished file is sealed.
    const qsizetype unlockAt = app->log().size();
    ASSERT_NO_FATAL_FAILURE(unlock());
    sealedNote(QStringLiteral("After"), QStringLiteral("Written once the vault was open again."));
    ASSERT_TRUE(logShows(QStringLiteral("semantic index: 304 rows written"), lockAt))
        << app->dump() << app->output().toStdString();
    const QByteArray finished = fileBytes();
    EXPECT_TRUE(finished.startsWith(VaultCryptoEnvelope::magic));
    EXPECT_FALSE(finished.contains("TLSI"));
    const auto index = SemanticIndexStore::load(vault, VaultLockState::unlocked(key));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->rows.size(), 304);
    // What the file held at the lock is kept, never written over by a smaller index nor embedded again.
    const qsizetype held = indexAtLock->rows.size();
    const QString sinceUnlock = app->log().mid(unlockAt);
    static const QRegularExpression writtenLine(QStringLiteral("semantic index: (\\d+) rows written"));
    for (auto it = writtenLine.globalMatch(sinceUnlock); it.hasNext();)
        EXPECT_GE(it.next().captured(1).toLongLong(), held) << sinceUnlock.toStdString();
    static const QRegularExpression runStart(QStringLiteral("semantic index: 0 of (\\d+) chunks embedded"));
    for (auto it = runStart.globalMatch(sinceUnlock); it.hasNext();)
        EXPECT_LE(it.next().captured(1).toLongLong(), 304 - held) << sinceUnlock.toStdString();
    EXPECT_TRUE(app->quit()) << app->output().toStdString();
}

} // namespace
