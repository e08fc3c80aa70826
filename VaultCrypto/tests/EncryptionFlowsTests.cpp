#include "VaultCrypto/EncryptionFlows.h"
#include "VaultCrypto/VaultAppNoteFiles.h"
#include "VaultCrypto/VaultEncryptResume.h"
#include "VaultCrypto/VaultEncryptionCopy.h"
#include "VaultCrypto/VaultMasterKeyStore.h"
#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/paths/AppPaths.h"
#include "services/ShellLog.h"

#include <mutex>

using namespace tollvane;
using namespace vaultcrypto;
using DPhase = VaultDisableFlow::Phase;
using DEvent = VaultDisableFlow::Event;
using EPhase = VaultEnableFlow::Phase;
using EEvent = VaultEnableFlow::Event;
using ResumeKind = VaultEncryptResume::Decision::Kind;

namespace {

// The log lines written while it lives.
class CapturedLog {
public:
    CapturedLog()
    {
        ShellLog::install(
            [this](const QString& line) {
                std::lock_guard lock(m_mutex);
                m_lines << line;
            },
            [] {});
    }
    ~CapturedLog() { ShellLog::install({}, {}); }
    QStringList take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// A volume that reports a chosen free space.
class FixedSpace : public VaultFileSystem {
public:
    qint64 bytes = 0;
    qint64 freeBytes(const QString&) const override { return bytes; }
};

// A volume that refuses every write.
class FullDisk : public VaultFileSystem {
public:
    FileSystemResult<void> writeAtomically(const QString& path, QByteArrayView) const override
    {
        return FileSystemResult<void>::failure({QStringLiteral("WriteError"), path, QStringLiteral("disk full")});
    }
};

class EncryptionFlowTest : public test::EncryptedVaultTest {
protected:
    void unlockSession() { VaultCryptoSession::unlock(key, root); }
    QByteArray note(const QString& relative) { return test::readBytes(root + QLatin1Char('/') + relative); }
};

} // namespace

TEST(VaultDisableFlow, PhasesMoveByTheTableAndLogOnlyRealMoves)
{
    struct Row {
        const char* name;
        DPhase from;
        DEvent event;
        DPhase to;
        QStringList log;
    };
    const Row rows[] = {
        {"confirmed", DPhase::confirm(), DEvent::of(DEvent::Kind::confirmed), DPhase::decrypting(0, 0),
            {"encryption turn-off: -> decrypting(0/0)"}},
        {"progress never back", DPhase::decrypting(5, 10), DEvent::migrationProgressed(3, 12), DPhase::decrypting(5, 12),
            {}},
        {"planned", DPhase::decrypting(5, 10), DEvent::migrationStarted(20), DPhase::decrypting(5, 20),
            {"encryption turn-off: -> decrypting(5/20)"}},
        {"confirmed while running", DPhase::decrypting(1, 2), DEvent::of(DEvent::Kind::confirmed),
            DPhase::decrypting(1, 2), {}},
        {"finished while confirming", DPhase::confirm(), DEvent::of(DEvent::Kind::migrationFinished), DPhase::confirm(),
            {}},
        {"refused", DPhase::decrypting(0, 0), DEvent::preflightRefused(9, 0), DPhase::insufficientSpace(9, 0),
            {"encryption turn-off: -> insufficientSpace"}},
        {"retry after failure", DPhase::failed(), DEvent::of(DEvent::Kind::confirmed), DPhase::decrypting(0, 0),
            {"encryption turn-off: -> decrypting(0/0)"}},
        {"complete ignores", DPhase::complete(), DEvent::of(DEvent::Kind::failed), DPhase::complete(), {}},
    };
    CapturedLog log;
    for (const Row& r : rows) {
        EXPECT_EQ(VaultDisableFlow::next(r.from, r.event), r.to) << r.name;
        EncryptionDisableFlowModel model;
        // Bring the model to the row's phase through real events, then read only the row's own lines.
        if (r.from.kind != DPhase::Kind::confirm) {
            model.advance(DEvent::of(DEvent::Kind::confirmed));
            if (r.from.kind == DPhase::Kind::decrypting)
                model.advance(DEvent::migrationProgressed(r.from.a, r.from.b));
            else if (r.from.kind == DPhase::Kind::failed)
                model.advance(DEvent::of(DEvent::Kind::failed));
            else if (r.from.kind == DPhase::Kind::complete)
                model.advance(DEvent::of(DEvent::Kind::migrationFinished));
        }
        ASSERT_EQ(model.phase(), r.from) << r.name;
        log.take();
        model.advance(r.event);
        EXPECT_EQ(model.phase(), r.to) << r.name;
        EXPECT_EQ(log.take(), r.log) << r.name;
    }
}

TEST(EncryptionEnableFlowModel, StartsTheWorkOnceAndLogsTagsWithoutSizesOrReasons)
{
    CapturedLog log;
    EncryptionEnableFlowModel model;
    model.setPhase(EPhase::ceremony(VaultCeremony::Step::acknowledgeWarning));
    EXPECT_TRUE(model.advance(EEvent::of(EEvent::Kind::warningAcknowledged)));
    EXPECT_FALSE(model.advance(EEvent::of(EEvent::Kind::warningAcknowledged)));
    EXPECT_FALSE(model.advance(EEvent::preflightRefused(123456789, 42)));
    EXPECT_FALSE(model.advance(EEvent::failed(QStringLiteral("secret reason"))));
    EXPECT_EQ(log.take(),
        (QStringList {"enable-sheet advance: warningAcknowledged -> preparingKey",
            "enable-sheet advance: warningAcknowledged -> preparingKey",
            "enable-sheet advance: preflightRefused -> insufficientSpace", "enable-sheet advance: failed -> failed"}));
    EXPECT_EQ(EncryptionEnableFlowModel::eventTag(EEvent::migrationProgressed(3, 7)), "migrationProgressed(3/7)");
    EXPECT_EQ(EncryptionEnableFlowModel::phaseTag(EPhase::ceremony(VaultCeremony::Step::confirmPhrase)),
        "ceremony(confirmPhrase)");
}

TEST(EncryptionEnablePresentation, ProgressOfEachPhaseAndTheSharedTexts)
{
    using P = EncryptionEnablePresentation::Progress;
    EXPECT_EQ(EncryptionEnablePresentation::progress(EPhase::migrating(0, 0)),
        (P {"Encrypting your vault", "0 of 0 notes", true, 0.0}));
    EXPECT_EQ(EncryptionEnablePresentation::progress(EPhase::migrating(1, 4)),
        (P {"Encrypting your vault", "1 of 4 notes", true, 0.25}));
    EXPECT_EQ(EncryptionEnablePresentation::progress(EPhase::preparingKey()),
        (P {"Encrypting your vault", "Preparing your key...", false, 0.0}));
    EXPECT_EQ(EncryptionEnablePresentation::progress(EPhase::complete()), std::nullopt);
    EXPECT_EQ(EncryptionEnablePresentation::progress(EPhase::insufficientSpace(1, 2)), std::nullopt);
    EXPECT_EQ(VaultEncryptionCopy::migrationSpaceDetail("1 GB", "200 MB"),
        "Needs about 1 GB free. You have 200 MB available now.");
    EXPECT_EQ(VaultEncryptionCopy::passwordTooShort(10), "Use at least 10 characters.");
    EXPECT_EQ(VaultEncryptionCopy::fileSize(-5), VaultEncryptionCopy::fileSize(0));
    EXPECT_TRUE(VaultEncryptionCopy::settingsRowBody().contains("sealed on disk. Encryption does not cover"));
    QStringList labels;
    for (auto choice : VaultRelockPolicyChoice::allCases())
        labels << VaultEncryptionCopy::relockChoiceLabel(choice);
    EXPECT_EQ(labels,
        (QStringList {"On sleep or screen lock", "After 1 minute of inactivity", "After 10 minutes of inactivity",
            "After 1 hour of inactivity", "After 24 hours of inactivity", "Never"}));
}

TEST(VaultEncryptResume, ProgressCountsNotesNotTemporaryFiles)
{
    VaultMigrationPlan plan;
    for (int i = 0; i < 3; ++i)
        plan.steps << VaultMigrationStep::removeTemporaryFile(QStringLiteral("t%1").arg(i));
    for (int i = 0; i < 5; ++i)
        plan.steps << VaultMigrationStep::seal(QStringLiteral("n%1").arg(i));
    for (int step = 1; step <= 3; ++step)
        EXPECT_EQ(VaultEncryptResume::noteProgress(plan, {step, 8}), std::nullopt);
    EXPECT_EQ(VaultEncryptResume::noteProgress(plan, {4, 8}), (VaultMigrationRunner::Progress {1, 5}));
    EXPECT_EQ(VaultEncryptResume::noteProgress(plan, {8, 8}), (VaultMigrationRunner::Progress {5, 5}));
}

TEST_F(EncryptionFlowTest, TheResumeDecidesFromTheSessionTheKeyFileAndTheSpace)
{
    test::writeBytes(root + QStringLiteral("/plain.md"), "left plain by a turn-off cut short");
    sealNote(QStringLiteral("sealed.mdlock"), "done already");
    // Locked: nothing to do, nothing touched.
    EXPECT_EQ(VaultEncryptResume::runAfterUnlock(root).decision.kind, ResumeKind::notApplicable);
    unlockSession();
    FixedSpace full;
    const auto refused = VaultEncryptResume::runAfterUnlock(root, full);
    EXPECT_EQ(refused.decision.kind, ResumeKind::refused);
    EXPECT_EQ(refused.decision.available, 0);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/plain.md")));

    QList<qint64> started;
    QList<VaultMigrationRunner::Progress> progress;
    const auto done = VaultEncryptResume::runAfterUnlock(
        root, VaultFileSystem::standard(), [&](qint64 n) { started << n; },
        [&](VaultMigrationRunner::Progress p) { progress << p; });
    EXPECT_EQ(done.decision.kind, ResumeKind::resume);
    EXPECT_EQ(done.resumedNotes, 1);
    EXPECT_EQ(done.failure, std::nullopt);
    EXPECT_EQ(started, QList<qint64> {1});
    EXPECT_EQ(progress, (QList<VaultMigrationRunner::Progress> {{1, 1}}));
    EXPECT_EQ(VaultCryptoEnvelope::open(note(QStringLiteral("plain.mdlock")), key).value(),
        "left plain by a turn-off cut short");
    EXPECT_EQ(VaultEncryptResume::runAfterUnlock(root).decision.kind, ResumeKind::nothingPending);

    // No key file: not this Part's vault, whatever the session holds.
    ASSERT_TRUE(VaultKeyFile::remove(root));
    test::writeBytes(root + QStringLiteral("/new.md"), "plain");
    EXPECT_EQ(VaultEncryptResume::runAfterUnlock(root).decision.kind, ResumeKind::notApplicable);
}

TEST_F(EncryptionFlowTest, TurningOffRemovesTheKeyMaterialOnlyOnceEveryNoteIsPlain)
{
    sealNote(QStringLiteral("a.mdlock"), "alpha");
    sealNote(QStringLiteral("Deep/B.MDLOCK"), "beta in capitals"); // sealed, whatever the case of its extension
    unlockSession();
    MemoryKeychain keychain;
    ASSERT_TRUE(keychain.saveData("k", VaultMasterKeyStore::service(), QStringLiteral("vault")));
    const auto request = EncryptionExitRequest::make(root);
    ASSERT_TRUE(request);

    // A volume whose free space cannot be read counts as full: refused before anything is touched.
    FixedSpace unreadable;
    const auto refused = EncryptionDisableRun::work(*request, {}, {}, keychain, unreadable);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, VaultCeremonyFailure::Case::insufficientFreeSpace);
    EXPECT_EQ(refused.error().available, 0);
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/a.mdlock")));
    EXPECT_TRUE(VaultKeyFile::exists(root));
    EXPECT_FALSE(EncryptionEnableRun::preflight(root, unreadable).isOk());

    // A sealed note the decryption cannot open stops the run: key file, item and session stay.
    test::writeBytes(root + QStringLiteral("/foreign.mdlock"),
        VaultCryptoEnvelope::seal(QByteArrayView("another key"), VaultMasterKey::randomKey()).value());
    const auto failed = EncryptionDisableRun::work(*request, {}, {}, keychain);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().run.code, VaultMigrationRunFailure::Case::cryptoFailed);
    EXPECT_TRUE(VaultKeyFile::exists(root));
    EXPECT_TRUE(keychain.loadData(VaultMasterKeyStore::service(), QStringLiteral("vault")).value().has_value());
    EXPECT_TRUE(sessionUnlocked());

    QFile::remove(root + QStringLiteral("/foreign.mdlock"));
    qint64 planned = -1;
    const auto done = EncryptionDisableRun::work(*request, [&](qint64 n) { planned = n; }, {}, keychain);
    ASSERT_TRUE(done) << done.error().describe().toStdString();
    EXPECT_EQ(planned, 0); // the failed run had opened the other two already: only the key material was left
    EXPECT_EQ(note(QStringLiteral("a.md")), "alpha");
    EXPECT_EQ(note(QStringLiteral("Deep/B.md")), "beta in capitals");
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Deep/B.MDLOCK")));
    EXPECT_FALSE(VaultKeyFile::exists(root));
    EXPECT_FALSE(keychain.loadData(VaultMasterKeyStore::service(), QStringLiteral("vault")).value().has_value());
    EXPECT_EQ(VaultCryptoSession::current().kind(), VaultLockState::Case::plaintext);
    EXPECT_FALSE(EncryptionExitRequest::make(root));
}

// The application-support files that keep a note's words: sealed by the resume of a turn-on (the turn-on itself
// runs the same step before it unlocks), opened again by the turn-off before the key goes, each to its own bytes.
TEST_F(EncryptionFlowTest, TheApplicationsNoteFilesAreSealedAtTurnOnAndOpenedAtTurnOff)
{
    const QString support = AppPaths::applicationSupportDir();
    QMap<QString, QByteArray> written;
    const QStringList whole
        = VaultAppNoteFiles::relativePaths() + QStringList {QStringLiteral("meeting-scratch/s-1.json")};
    for (const QString& relative : whole) {
        const QByteArray bytes = "{\"body\":\"harbour lantern words of " + relative.toUtf8() + "\"}";
        test::writeBytes(support + QLatin1Char('/') + relative, bytes);
        written.insert(relative, bytes);
    }
    // Those kept line by line: a trace index with a line sealed already, a capture, a session's checkpoint.
    const QByteArray alreadySealed
        = VaultCryptoEnvelope::seal(QByteArrayView("{\"id\":\"sealed before\"}"), key).value().toBase64();
    const QMap<QString, QByteArray> lined {
        {QStringLiteral("traces/index.jsonl"), "{\"id\":\"a harbour lantern trace\"}\n" + alreadySealed + "\n"},
        {QStringLiteral("eval-capture.jsonl"), "{\"raw\":\"harbour lantern words\"}\n"},
        {QStringLiteral("partials/0B6E0D3C-8A61-4D56-9D5F-3F6A7F0E2A11.md"),
            "---\nmarrowbeck-partial\n---\nharbour lantern spoken\n"}};
    for (auto it = lined.cbegin(); it != lined.cend(); ++it)
        test::writeBytes(support + QLatin1Char('/') + it.key(), it.value());
    test::writeBytes(root + QStringLiteral("/left.md"), "left plain");
    unlockSession();
    ASSERT_EQ(VaultEncryptResume::runAfterUnlock(root).decision.kind, ResumeKind::resume);
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        const QByteArray now = test::readBytes(support + QLatin1Char('/') + it.key());
        EXPECT_FALSE(now.contains("harbour lantern")) << it.key().toStdString();
        const auto opened = VaultCryptoEnvelope::open(now, key);
        ASSERT_TRUE(opened) << it.key().toStdString();
        EXPECT_EQ(opened.value(), it.value());
    }
    for (auto it = lined.cbegin(); it != lined.cend(); ++it) {
        const QByteArray now = test::readBytes(support + QLatin1Char('/') + it.key());
        EXPECT_FALSE(now.contains("harbour lantern") || now.contains("marrowbeck-partial")) << it.key().toStdString();
        for (const QByteArray& line : now.split('\n')) {
            if (!line.isEmpty()) {
                EXPECT_TRUE(VaultCryptoEnvelope::open(QByteArray::fromBase64(line), key)) << it.key().toStdString();
            }
        }
    }

    MemoryKeychain keychain;
    const auto request = EncryptionExitRequest::make(root);
    ASSERT_TRUE(request);
    const auto off = EncryptionDisableRun::work(*request, {}, {}, keychain);
    ASSERT_TRUE(off) << off.error().describe().toStdString();
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        EXPECT_EQ(test::readBytes(support + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();
    // Every line plain again, the one sealed before the turn-on as well.
    EXPECT_EQ(test::readBytes(support + QStringLiteral("/traces/index.jsonl")),
        "{\"id\":\"a harbour lantern trace\"}\n{\"id\":\"sealed before\"}\n");
    for (const QString& relative : {QStringLiteral("eval-capture.jsonl"),
             QStringLiteral("partials/0B6E0D3C-8A61-4D56-9D5F-3F6A7F0E2A11.md")})
        EXPECT_EQ(test::readBytes(support + QLatin1Char('/') + relative), lined.value(relative)) << relative.toStdString();
}

// A chats file, a draft or the dictation history that cannot be converted (here, a full disk at the turn-on; at a
// turn-off, one sealed under another key) is the user's own: it stays as it was, never removed as a derived file
// would be, and the next run converts it.
TEST_F(EncryptionFlowTest, AnApplicationFileThatCannotBeConvertedIsKept)
{
    const QString support = AppPaths::applicationSupportDir();
    const QByteArray chats = "{\"sessions\":[\"the harbour lantern chat\"]}";
    test::writeBytes(support + QStringLiteral("/agent-sessions.json"), chats);
    FullDisk full;
    VaultAppNoteFiles::bringTo(VaultMigrationDirection::encrypt, key, support, full);
    EXPECT_EQ(test::readBytes(support + QStringLiteral("/agent-sessions.json")), chats);
    VaultAppNoteFiles::bringTo(VaultMigrationDirection::encrypt, key, support);
    const auto opened = VaultCryptoEnvelope::open(test::readBytes(support + QStringLiteral("/agent-sessions.json")), key);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.value(), chats);

    // Sealed under a key this vault does not hold: a turn-off leaves it sealed rather than removing it.
    const QByteArray foreign
        = VaultCryptoEnvelope::seal(QByteArrayView("{\"draft\":\"other words\"}"), VaultMasterKey::randomKey()).value();
    test::writeBytes(support + QStringLiteral("/new-note-draft.json"), foreign);
    VaultAppNoteFiles::bringTo(VaultMigrationDirection::decrypt, key, support);
    EXPECT_EQ(test::readBytes(support + QStringLiteral("/new-note-draft.json")), foreign);
    EXPECT_EQ(test::readBytes(support + QStringLiteral("/agent-sessions.json")), chats);
}
