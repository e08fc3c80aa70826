#include "VaultCrypto/EncryptionFlows.h"
#include "VaultCrypto/VaultAppNoteFiles.h"
#include "VaultCrypto/VaultEncryptResume.h"
#include "VaultCrypto/VaultEncryptionCopy.h"
#include "VaultCrypto/VaultMasterKeyStore.h"
#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "connect/SecondBrainAccessLogFile.h"
#include "diagnostics/EvalCaptureLog.h"
#include "diagnostics/SealedJsonLine.h"
#include "diagnostics/TraceLog.h"
#include "meetings/recorder/MeetingCheckpoint.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/paths/AppNoteFiles.h"
#include "platform/paths/AppPaths.h"
#include "services/ShellLog.h"
#include "vault/notes/NewNoteDraft.h"

#include <QDirIterator>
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
    FileSystemResult<void> writePrivately(const QString& path, QByteArrayView bytes) const override
    {
        return writeAtomically(path, bytes);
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

namespace {

// The application folder's files that keep a note's words, each planted where its writer puts it.
class AppNoteFilesTest : public EncryptionFlowTest {
protected:
    void SetUp() override
    {
        EncryptionFlowTest::SetUp();
        QDir(AppPaths::applicationSupportDir()).removeRecursively();
    }
    // The files of the application folder whose bytes hold `words`.
    static QStringList holding(const QByteArray& words)
    {
        QStringList out;
        QDirIterator it(AppPaths::applicationSupportDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (test::readBytes(path).contains(words))
                out << path;
        }
        return out;
    }
    static MeetingCheckpoint checkpoint(const QString& session, const QString& transcript)
    {
        return {.meetingStartedAtISO = QStringLiteral("2026-12-28T12:00:00Z"),
            .lastUpdatedISO = QStringLiteral("2026-12-28T12:05:00Z"),
            .transcript = transcript,
            .sourceSlug = QStringLiteral("marrowbeck"),
            .sessionID = session};
    }
    // The door log as its writer codes entries.
    static QByteArray doorLog(const QList<QByteArray>& entries, const VaultLockState& state)
    {
        QList<SecondBrainAccessLogFile::Line> lines;
        for (const QByteArray& json : entries)
            lines.append({json, json});
        return SecondBrainAccessLogFile::encode(lines, state).value();
    }
    static QByteArray doorEntry(const char* target)
    {
        return QByteArray(R"({"at":820000000,"clientID":"claude","target":")") + target + R"(","verb":"read"})";
    }
};

} // namespace

// Sealed by the resume of a turn-on (the turn-on itself runs the same step before it unlocks), opened again by the
// turn-off before the key goes, each to what it held; another vault's draft is that vault's and stays as it was.
TEST_F(AppNoteFilesTest, AreSealedAtTurnOnAndOpenedAtTurnOffWhereTheirWritersPutThem)
{
    const VaultLockState plain = VaultLockState::plaintext();
    const VaultLockState unlocked = VaultLockState::unlocked(key);
    NewNoteDraft draft;
    draft.sessionID = QUuid::createUuid();
    draft.body = QStringLiteral("a harbour lantern draft");
    const NewNoteDraftStore drafts {AppNoteFiles::newNoteDraftDir(root)};
    drafts.save(draft, plain);
    const QString otherRoot = test::makeTempDir(QStringLiteral("other"));
    const NewNoteDraftStore otherVault {AppNoteFiles::newNoteDraftDir(otherRoot)};
    otherVault.save(draft, plain);
    const QByteArray otherBytes = test::readBytes(otherVault.path());
    ASSERT_FALSE(otherBytes.isEmpty());
    // Another vault's chats, and the chats file every vault once shared, which the chats take in themselves: never
    // sealed under this vault's key.
    const QMap<QString, QByteArray> leftAlone {
        {AppNoteFiles::path(AppNoteFiles::copilotSessionsFile(otherRoot)), "{\"sessions\":[\"other vault chat\"]}"},
        {AppNoteFiles::path(AppNoteFiles::copilotSessions), "{\"sessions\":[\"shared chat of old\"]}"}};
    for (auto it = leftAlone.cbegin(); it != leftAlone.cend(); ++it)
        test::writeBytes(it.key(), it.value());

    // Those whose writers live above this folder, at the paths they take from AppNoteFiles.
    QMap<QString, QByteArray> whole;
    const QString liveDraft = AppNoteFiles::path(AppNoteFiles::liveDraftFolder);
    for (const QString& path :
        {AppNoteFiles::path(AppNoteFiles::copilotSessionsFile(root)), AppNoteFiles::path(AppNoteFiles::dictationHistory),
            QDir(liveDraft).filePath(QLatin1String(AppNoteFiles::unsavedDrafts)),
            QDir(liveDraft).filePath(QLatin1String(AppNoteFiles::liveDraftRecovery)),
            QDir(AppNoteFiles::path(AppNoteFiles::meetingScratchFolder)).filePath(QStringLiteral("s-1.json"))}) {
        const QByteArray bytes = "{\"body\":\"harbour lantern words of " + QFileInfo(path).fileName().toUtf8() + "\"}";
        test::writeBytes(path, bytes);
        whole.insert(path, bytes);
    }
    TraceRecord trace;
    trace.id = QStringLiteral("trace-1");
    trace.startedAt = QStringLiteral("2026-12-28T12:00:00Z");
    trace.kind = QStringLiteral("dictation");
    trace.verbatimTranscript = QStringLiteral("harbour lantern spoken");
    TraceLog().append(trace, plain);
    const QByteArray wav = "RIFF harbour lantern audio";
    ASSERT_TRUE(TraceLog().writeAudioAsset(trace.id, wav, plain));
    // Kept line by line: a capture with a line sealed already, a session's checkpoint.
    const QByteArray alreadySealed
        = VaultCryptoEnvelope::seal(QByteArrayView("{\"id\":\"sealed before\"}"), key).value().toBase64();
    const QString capture = EvalCaptureLog().path();
    const QString partial
        = QDir(AppNoteFiles::path(AppNoteFiles::partialsFolder)).filePath(QStringLiteral("120000-0A1B2C3D.md"));
    test::writeBytes(capture, "{\"raw\":\"harbour lantern words\"}\n" + alreadySealed + "\n");
    test::writeBytes(partial, "---\nmarrowbeck-partial: 1\n---\nharbour lantern said\n");
    // A checkpoint a crash left, moved aside by the meeting that runs now and keeps its own.
    const MeetingCheckpointStore checkpoints {MeetingCheckpointStore::defaultURL()};
    ASSERT_TRUE(checkpoints.write(
        checkpoint(QStringLiteral("100000-0000AAAA"), QStringLiteral("Me: harbour lantern kept")), plain));
    ASSERT_TRUE(checkpoints.write(
        checkpoint(QStringLiteral("110000-0000BBBB"), QStringLiteral("Me: harbour lantern now")), plain));
    ASSERT_EQ(checkpoints.recoverableFiles().size(), 2);
    const QList<QByteArray> accesses {doorEntry("second-brain/wiki/harbour lantern.md"), doorEntry("harbour lantern")};
    const QByteArray log = doorLog(accesses, plain);
    test::writeBytes(SecondBrainAccessLogFile::defaultPath(), log);
    test::writeBytes(root + QStringLiteral("/left.md"), "left plain");

    unlockSession();
    ASSERT_EQ(VaultEncryptResume::runAfterUnlock(root).decision.kind, ResumeKind::resume);
    EXPECT_EQ(holding("harbour lantern").join(' ').toStdString(), otherVault.path().toStdString());
    EXPECT_EQ(test::readBytes(otherVault.path()), otherBytes);
    EXPECT_EQ(drafts.load(unlocked), draft);
    for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
        const auto opened = VaultCryptoEnvelope::open(test::readBytes(it.key()), key);
        ASSERT_TRUE(opened) << it.key().toStdString();
        EXPECT_EQ(opened.value(), it.value());
    }
    EXPECT_EQ(TraceLog().recent(10, unlocked).value(0).verbatimTranscript, trace.verbatimTranscript);
    EXPECT_EQ(VaultCryptoEnvelope::open(test::readBytes(TraceLog().dir() + QStringLiteral("/trace-1/audio.wav")), key)
                  .value(),
        wav);
    for (const QString& path : {TraceLog().indexPath(), capture, partial})
        for (const QByteArray& line : test::readBytes(path).split('\n'))
            EXPECT_TRUE(line.isEmpty() || SealedJsonLine::isSealed(line)) << path.toStdString();
    for (const QString& path : checkpoints.recoverableFiles()) {
        EXPECT_FALSE(MeetingCheckpointStore::read(path, plain)) << path.toStdString();
        EXPECT_TRUE(MeetingCheckpointStore::read(path, unlocked)) << path.toStdString();
    }
    const auto sealedLog
        = SecondBrainAccessLogFile::decode(test::readBytes(SecondBrainAccessLogFile::defaultPath()), unlocked);
    ASSERT_TRUE(sealedLog);
    ASSERT_EQ(sealedLog->size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(SealedJsonLine::isSealed(sealedLog->at(i).raw));
        EXPECT_EQ(sealedLog->at(i).json, accesses[i]);
    }

    MemoryKeychain keychain;
    const auto request = EncryptionExitRequest::make(root);
    ASSERT_TRUE(request);
    const auto off = EncryptionDisableRun::work(*request, {}, {}, keychain);
    ASSERT_TRUE(off) << off.error().describe().toStdString();
    EXPECT_EQ(drafts.load(plain), draft);
    for (auto it = whole.cbegin(); it != whole.cend(); ++it)
        EXPECT_EQ(test::readBytes(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(TraceLog().recent(10, plain).value(0).verbatimTranscript, trace.verbatimTranscript);
    EXPECT_EQ(test::readBytes(TraceLog().dir() + QStringLiteral("/trace-1/audio.wav")), wav);
    // Every line plain again, the one sealed before the turn-on as well.
    EXPECT_EQ(test::readBytes(capture), "{\"raw\":\"harbour lantern words\"}\n{\"id\":\"sealed before\"}\n");
    EXPECT_EQ(test::readBytes(partial), "---\nmarrowbeck-partial: 1\n---\nharbour lantern said\n");
    QStringList transcripts;
    for (const QString& path : checkpoints.recoverableFiles())
        transcripts << MeetingCheckpointStore::read(path, plain).value_or(MeetingCheckpoint {}).transcript;
    EXPECT_EQ(transcripts,
        (QStringList {QStringLiteral("Me: harbour lantern now"), QStringLiteral("Me: harbour lantern kept")}));
    EXPECT_EQ(test::readBytes(SecondBrainAccessLogFile::defaultPath()), log);
    EXPECT_EQ(test::readBytes(otherVault.path()), otherBytes);
    for (auto it = leftAlone.cbegin(); it != leftAlone.cend(); ++it)
        EXPECT_EQ(test::readBytes(it.key()), it.value()) << it.key().toStdString();
}

// A chats file, a draft, a checkpoint or the door log that cannot be converted (here, a full disk at the turn-on;
// at a turn-off, one sealed under another key) is the user's own: it stays as it was, never removed as a derived
// file would be, and the next run converts it. A door log line of another key is carried beside the opened ones.
TEST_F(AppNoteFilesTest, OneThatCannotBeConvertedIsKept)
{
    const QString chatsPath = AppNoteFiles::path(AppNoteFiles::copilotSessionsFile(root));
    const QByteArray chats = "{\"sessions\":[\"the harbour lantern chat\"]}";
    test::writeBytes(chatsPath, chats);
    const MeetingCheckpointStore checkpoints {MeetingCheckpointStore::defaultURL()};
    ASSERT_TRUE(checkpoints.write(checkpoint(QStringLiteral("100000-0000AAAA"), QStringLiteral("Me: harbour lantern")),
        VaultLockState::plaintext()));
    const QByteArray checkpointBytes = test::readBytes(checkpoints.url);
    const QByteArray log = doorLog({doorEntry("harbour lantern")}, VaultLockState::plaintext());
    test::writeBytes(SecondBrainAccessLogFile::defaultPath(), log);
    FullDisk full;
    VaultAppNoteFiles::bringTo(VaultMigrationDirection::encrypt, key, root, full);
    EXPECT_EQ(test::readBytes(chatsPath), chats);
    EXPECT_EQ(test::readBytes(checkpoints.url), checkpointBytes);
    EXPECT_EQ(test::readBytes(SecondBrainAccessLogFile::defaultPath()), log);
    VaultAppNoteFiles::bringTo(VaultMigrationDirection::encrypt, key, root);
    EXPECT_EQ(holding("harbour lantern").join(' ').toStdString(), "");
    EXPECT_EQ(VaultCryptoEnvelope::open(test::readBytes(chatsPath), key).value(), chats);

    // Sealed under a key this vault does not hold: a turn-off leaves each sealed rather than removing it.
    const SecureBytes otherKey = VaultMasterKey::randomKey();
    const VaultLockState other = VaultLockState::unlocked(otherKey);
    const QByteArray foreign
        = VaultCryptoEnvelope::seal(QByteArrayView("{\"draft\":\"other words\"}"), otherKey).value();
    const QString draftPath = NewNoteDraftStore {AppNoteFiles::newNoteDraftDir(root)}.path();
    test::writeBytes(draftPath, foreign);
    ASSERT_TRUE(
        checkpoints.write(checkpoint(QStringLiteral("100000-0000AAAA"), QStringLiteral("Me: other words")), other));
    const QByteArray foreignCheckpoint = test::readBytes(checkpoints.url);
    const QByteArray foreignLine = doorLog({doorEntry("other words")}, other);
    test::writeBytes(SecondBrainAccessLogFile::defaultPath(),
        test::readBytes(SecondBrainAccessLogFile::defaultPath()) + foreignLine);
    VaultAppNoteFiles::bringTo(VaultMigrationDirection::decrypt, key, root);
    EXPECT_EQ(test::readBytes(draftPath), foreign);
    EXPECT_EQ(test::readBytes(checkpoints.url), foreignCheckpoint);
    EXPECT_EQ(test::readBytes(chatsPath), chats);
    EXPECT_EQ(
        test::readBytes(SecondBrainAccessLogFile::defaultPath()), doorEntry("harbour lantern") + "\n" + foreignLine);
}
