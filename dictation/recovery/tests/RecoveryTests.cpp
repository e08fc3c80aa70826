#include "dictation/recovery/AudioSpillStore.h"
#include "dictation/recovery/PartialStore.h"
#include "dictation/recovery/Recovery.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

const QString kA = QStringLiteral("101500-0000000A");
const QString kB = QStringLiteral("101501-0000000B");

struct Call {
    QString what;
    QString text;
    QString session;
    bool operator==(const Call&) const = default;
};

// A partials folder with real checkpoint and spill files, and closures that record what the sweep asked.
class RecoveryRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::makeTempDir(QStringLiteral("partials"));
        recovery.store = PartialStore {dir};
        recovery.spill = AudioSpillStore {dir};
        recovery.finalize = [this](const QString& text, const QString& source, const QString& session,
                                const std::optional<QString>& templateID) {
            calls.append({QStringLiteral("finalize:") + source + (templateID ? QStringLiteral("+t") : QString()), text,
                session});
            return finalizeAnswer;
        };
        recovery.finalizeDictation = [this](const QString& text, const QString& source, const QString& session) {
            calls.append({QStringLiteral("dictation:") + source, text, session});
            return finalizeAnswer;
        };
        recovery.alreadySaved = [this](const QString& session) {
            calls.append({QStringLiteral("saved?"), {}, session});
            return savedAnswer;
        };
        recovery.decodeSpill = [this](const QList<float>& samples, qsizetype from) -> std::optional<QString> {
            decoded.append({samples.size(), from});
            return decodeAnswer;
        };
        recovery.log = [this](const QString& line) { logLines.append(line); };
    }
    void TearDown() override { vaultcrypto::VaultCryptoSession::reset(); }

    void checkpoint(const QString& session, const QStringList& lines, const QString& kind = QStringLiteral("dictation"),
        qsizetype spilled = 0)
    {
        const VaultLockState plain = VaultLockState::plaintext();
        recovery.store.writeHeader(
            session, QStringLiteral("2025-03-04T10:15:00Z"), QStringLiteral("marrowbeck"), kind, plain);
        ASSERT_TRUE(recovery.store.appendLines(session, lines, plain));
        if (spilled > 0)
            spill(session, spilled);
    }
    void spill(const QString& session, qsizetype count)
    {
        recovery.spill->begin(session);
        ASSERT_EQ(recovery.spill->append(session, QList<float>(count, 0.25f), VaultLockState::plaintext()), count);
    }
    bool has(const QString& session, const char* extension) const
    {
        return QFile::exists(dir + QLatin1Char('/') + session + QLatin1Char('.') + QLatin1String(extension));
    }

    QString dir;
    Recovery recovery;
    QList<Call> calls;
    QList<std::pair<qsizetype, qsizetype>> decoded;
    QStringList logLines;
    bool finalizeAnswer = true;
    bool savedAnswer = false;
    std::optional<QString> decodeAnswer = QStringLiteral("tail words");
};

} // namespace

TEST_F(RecoveryRunTest, AHeaderOnlyCheckpointWithoutSpillIsDeletedWithoutAsking)
{
    checkpoint(kA, {});
    recovery.run();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(has(kA, "md"));
}

TEST_F(RecoveryRunTest, UncoveredSpillIsTranscribedSavedAndBothFilesGo)
{
    checkpoint(kA, {}, QStringLiteral("dictation"), 32000);
    recovery.run();
    EXPECT_EQ(decoded, (QList<std::pair<qsizetype, qsizetype>> {{32000, 0}}));
    EXPECT_EQ(calls, (QList<Call> {{"saved?", {}, kA}, {"dictation:marrowbeck", "tail words", kA}}));
    EXPECT_FALSE(has(kA, "md"));
    EXPECT_FALSE(has(kA, "pcm"));
}

TEST_F(RecoveryRunTest, OnlyMoreThanATenthOfASecondBeyondTheCoveredMarkIsDecoded)
{
    struct Case {
        qsizetype spilled;
        bool decodes;
    };
    for (const Case& c : {Case {17600, false}, Case {17601, true}}) {
        SCOPED_TRACE(c.spilled);
        calls.clear();
        decoded.clear();
        checkpoint(kA, {QStringLiteral("first chunk"), QStringLiteral("<!-- covered-samples: 16000 -->")},
            QStringLiteral("dictation"), c.spilled);
        recovery.run();
        if (c.decodes) {
            EXPECT_EQ(decoded, (QList<std::pair<qsizetype, qsizetype>> {{1601, 16000}}));
            EXPECT_EQ(calls.last().text, QStringLiteral("first chunk\ntail words"));
        } else {
            EXPECT_TRUE(decoded.isEmpty());
            EXPECT_EQ(calls.last().text, QStringLiteral("first chunk"));
        }
        EXPECT_FALSE(has(kA, "md"));
        EXPECT_FALSE(has(kA, "pcm"));
    }
}

TEST_F(RecoveryRunTest, NoDecodeResultKeepsEverythingAndAnEmptyOneSavesTheChunksAlone)
{
    checkpoint(kA, {QStringLiteral("said before")}, QStringLiteral("dictation"), 32000);
    decodeAnswer = std::nullopt;
    recovery.run();
    EXPECT_EQ(calls, (QList<Call> {{"saved?", {}, kA}}));
    EXPECT_TRUE(has(kA, "md"));
    EXPECT_TRUE(has(kA, "pcm")); // its checkpoint was kept, so the sweep leaves it

    calls.clear();
    decodeAnswer = QString();
    recovery.run();
    EXPECT_EQ(calls.last(), (Call {"dictation:marrowbeck", "said before", kA}));
    EXPECT_FALSE(has(kA, "md"));
    EXPECT_FALSE(has(kA, "pcm"));
}

TEST_F(RecoveryRunTest, AnAlreadySavedSessionIsDeletedWithoutAFinalizer)
{
    checkpoint(kA, {QStringLiteral("words")}, QStringLiteral("dictation"), 32000);
    savedAnswer = true;
    recovery.run();
    EXPECT_EQ(calls, (QList<Call> {{"saved?", {}, kA}}));
    EXPECT_TRUE(decoded.isEmpty());
    EXPECT_FALSE(has(kA, "md"));
    EXPECT_FALSE(has(kA, "pcm"));
}

TEST_F(RecoveryRunTest, AFailedFinalizerKeepsBothFilesAndTheNextRunTriesAgain)
{
    checkpoint(kA, {QStringLiteral("words")}, QStringLiteral("dictation"), 3200);
    finalizeAnswer = false;
    recovery.run();
    EXPECT_TRUE(has(kA, "md"));
    EXPECT_TRUE(has(kA, "pcm"));
    finalizeAnswer = true;
    recovery.run();
    EXPECT_EQ(calls.size(), 4);
    EXPECT_FALSE(has(kA, "md"));
}

TEST_F(RecoveryRunTest, MeetingsAndCheckpointsWithoutAKindGoToTheMeetingFinalizer)
{
    checkpoint(kA, {QStringLiteral("meeting words")}, QStringLiteral("meeting"));
    QDir().mkpath(dir);
    QFile bare(dir + QLatin1Char('/') + kB + QStringLiteral(".md"));
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    bare.write(("---\nsessionID: " + kB + "\nsource: phone\n---\nno kind line\n").toUtf8());
    bare.close();
    spill(kB, 32000); // a meeting's spill is not decoded here
    recovery.suppressMeetingTranscript = [](const QString& raw) { return raw.toUpper(); };
    recovery.run();
    EXPECT_EQ(calls,
        (QList<Call> {{"saved?", {}, kA}, {"finalize:marrowbeck", "MEETING WORDS", kA}, {"saved?", {}, kB},
            {"finalize:phone", "NO KIND LINE", kB}}));
    EXPECT_TRUE(decoded.isEmpty());
    EXPECT_FALSE(has(kB, "md"));
    EXPECT_FALSE(has(kB, "pcm"));
}

TEST_F(RecoveryRunTest, TheActiveSessionAndUnreadableCheckpointsAreLeftAlone)
{
    checkpoint(kA, {QStringLiteral("still running")}, QStringLiteral("dictation"), 32000);
    QFile broken(dir + QStringLiteral("/101502-0000000C.md"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a checkpoint");
    broken.close();
    spill(QStringLiteral("101503-0000000D"), 100); // no checkpoint: swept
    recovery.activeSessionID = kA;
    recovery.run();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(has(kA, "md"));
    EXPECT_TRUE(has(kA, "pcm"));
    EXPECT_TRUE(QFile::exists(broken.fileName()));
    EXPECT_FALSE(has(QStringLiteral("101503-0000000D"), "pcm"));
    EXPECT_EQ(logLines, QStringList {"recovery: sweeping orphaned audio spill for session 101503-0000000D"});
}

// A checkpoint whose header names a session id of another form (a path, say) is refused: nothing is filed under
// it and nothing it names is deleted, inside the folder or outside it.
TEST_F(RecoveryRunTest, ACheckpointWhoseSessionIdIsNotOfTheGeneratorsFormIsRefused)
{
    const QString parent = QFileInfo(dir).absolutePath();
    for (const char* name : {"victim.md", "victim.pcm"}) {
        QFile victim(parent + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
    }
    checkpoint(kB, {QStringLiteral("words")}, QStringLiteral("dictation"), 32000);
    for (const QString& id : {QStringLiteral("../victim"), QStringLiteral("101500-0000000A/../../victim"),
             QStringLiteral("101500-0000000G")}) {
        SCOPED_TRACE(id.toStdString());
        calls.clear();
        logLines.clear();
        QFile forged(dir + QStringLiteral("/101504-0000000E.md"));
        ASSERT_TRUE(forged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        forged.write("---\nmarrowbeck-partial: 1\nsessionID: " + id.toUtf8()
            + "\nkind: dictation\n---\nforged words\n<!-- covered-samples: 0 -->\n");
        forged.close();
        recovery.run();
        EXPECT_TRUE(QFile::exists(forged.fileName()));
        EXPECT_TRUE(QFile::exists(parent + QStringLiteral("/victim.md")));
        EXPECT_TRUE(QFile::exists(parent + QStringLiteral("/victim.pcm")));
        for (const Call& call : calls)
            EXPECT_NE(call.session, id);
        EXPECT_TRUE(logLines.contains(QStringLiteral("recovery: refused checkpoint 101504-0000000E.md: its session id "
                                                     "is not of the form HHmmss-XXXXXXXX; left on disk")));
    }
}

TEST(RecoveryScan, OrphansAreEveryIdButTheActiveOne)
{
    EXPECT_EQ(RecoveryScan::orphans({"a", "b", "c"}, QStringLiteral("b")), QStringList({"a", "c"}));
    EXPECT_EQ(RecoveryScan::orphans({"a", "b"}, std::nullopt), QStringList({"a", "b"}));
}

TEST(DictationRecoveryNote, FindsTheMarkerOnlyInNotesDirectlyInTheInbox)
{
    const QString vault = test::makeTempDir(QStringLiteral("vault"));
    QDir(vault).mkpath(QStringLiteral("inbox/sub"));
    QDir(vault).mkpath(QStringLiteral("notes"));
    const QString marker = DictationRecoveryNote::marker(kA);
    const auto write = [&](const QString& relative, const QString& text, const std::optional<VaultLockState>& state) {
        const QString path = vault + QLatin1Char('/') + relative;
        const auto result
            = vaultcrypto::VaultFileIO::writeNote(text, path, state.value_or(VaultLockState::plaintext()));
        ASSERT_EQ(result.kind, vaultcrypto::VaultFileIO::WriteResult::Case::wrote);
    };
    write(QStringLiteral("inbox/sub/deep.md"), marker, std::nullopt);
    write(QStringLiteral("notes/elsewhere.md"), marker, std::nullopt);
    write(QStringLiteral("inbox/other.md"), DictationRecoveryNote::marker(kB), std::nullopt);
    EXPECT_EQ(DictationRecoveryNote::savedNoteURL(vault, kA), std::nullopt);
    EXPECT_FALSE(DictationRecoveryNote::alreadySaved(std::nullopt, kA));
    EXPECT_FALSE(DictationRecoveryNote::alreadySaved(vault, QString()));

    const VaultLockState key = VaultLockState::unlocked(SecureBytes(QByteArray(32, '\x21')));
    write(QStringLiteral("inbox/b sealed.md"), QStringLiteral("words\n\n") + marker, key);
    EXPECT_FALSE(DictationRecoveryNote::alreadySaved(vault, kA)); // plain session: the sealed note stays shut
    vaultcrypto::VaultCryptoSession::setCurrent(key);
    EXPECT_EQ(DictationRecoveryNote::savedNoteURL(vault, kA), vault + QStringLiteral("/inbox/b sealed.mdlock"));
    write(QStringLiteral("inbox/a first.md"), marker, key);
    EXPECT_EQ(DictationRecoveryNote::savedNoteURL(vault, kA), vault + QStringLiteral("/inbox/a first.mdlock"));
    vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::locked());
    EXPECT_FALSE(DictationRecoveryNote::alreadySaved(vault, kA));
    vaultcrypto::VaultCryptoSession::reset();
}

// The launch's sweep runs beside the first dictation of the new process. Only sessions on disk before the launch
// are taken: a live session's spill that stands alone (the vault was locked at its start, so no checkpoint was
// written) and a live checkpoint are left to it.
TEST_F(RecoveryRunTest, SessionsThatBeganAfterTheLaunchAreLeftToTheRunningProcess)
{
    const QString crashed = QStringLiteral("101510-0000001A");
    const QString strayBefore = QStringLiteral("101511-0000001B");
    checkpoint(crashed, {QStringLiteral("said before the crash")});
    spill(strayBefore, 100);
    recovery.sessionsBeforeLaunch = RecoveryScan::sessionsOnDisk(recovery.store, recovery.spill);
    EXPECT_EQ(*recovery.sessionsBeforeLaunch, (QSet<QString> {crashed, strayBefore}));

    const QString liveLocked = QStringLiteral("101520-0000002A");
    const QString liveCheckpointed = QStringLiteral("101521-0000002B");
    spill(liveLocked, 32000);
    checkpoint(liveCheckpointed, {QStringLiteral("still speaking")}, QStringLiteral("dictation"), 32000);
    recovery.run();

    EXPECT_EQ(calls, (QList<Call> {{"saved?", {}, crashed}, {"dictation:marrowbeck", "said before the crash", crashed}}));
    EXPECT_FALSE(has(crashed, "md"));
    EXPECT_FALSE(has(strayBefore, "pcm"));
    EXPECT_EQ(logLines, QStringList {"recovery: sweeping orphaned audio spill for session " + strayBefore});
    EXPECT_TRUE(has(liveLocked, "pcm"));
    EXPECT_EQ(recovery.spill->sampleCount(liveLocked), 32000);
    EXPECT_TRUE(has(liveCheckpointed, "md"));
    EXPECT_TRUE(has(liveCheckpointed, "pcm"));
}
