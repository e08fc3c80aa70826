#include "meetings/scratch/MeetingScratchRecovery.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;
using Action = MeetingScratchRecovery::Action;

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// A vault and a drafts folder in one temporary folder, and the lines the recovery logs.
struct RecoveryRig {
    QTemporaryDir root;
    QString vault = root.filePath("vault");
    MeetingScratchDraftStore store {root.filePath("meeting-scratch")};
    QStringList log;
    QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(9, 30, 5));

    RecoveryRig()
    {
        QDir().mkpath(vault);
        vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::plaintext());
    }
    ~RecoveryRig() { vaultcrypto::VaultCryptoSession::reset(); }

    MeetingScratchRecovery::Outcome recover(const MeetingScratchDraft& draft, bool withVault = true)
    {
        store.save(draft, VaultLockState::plaintext());
        return MeetingScratchRecovery::recover(draft, store, withVault ? std::optional<QString>(vault) : std::nullopt,
            now, [this](const QString& line) { log.append(line); });
    }
    QString meetingNote(const QString& sessionID)
    {
        const QString path = QDir(vault).filePath("meetings/Standup.md");
        writeText(path, "---\ntitle: \"Standup\"\nsession: " + sessionID + "\n---\n\nIntro\n\n## Transcript\nspoken\n");
        return path;
    }
    QStringList inbox() const { return QDir(QDir(vault).filePath("inbox")).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST(MeetingScratchRecoveryTest, DecisionTable)
{
    struct Row {
        const char* text;
        bool noteExists, vault;
        Action expected;
    } rows[] = {
        {" \n", true, true, Action::discard},
        {"", false, false, Action::discard},
        {"x", true, true, Action::mergeIntoSessionNote},
        {"x", false, true, Action::writeRecoveryNote},
        {"x", true, false, Action::keep},
        {"x", false, false, Action::keep},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MeetingScratchRecovery::decide(row.text, row.noteExists, row.vault), row.expected) << row.text;
}

TEST(MeetingScratchRecoveryTest, WorthlessDraftsAreDroppedWithoutATrace)
{
    const QString skeleton = "### Agenda\n\n### Notes\n";
    const MeetingScratchDraft drafts[] = {
        {"a", "  \n"},
        {"b", "  ### Notes\n\n\n\n### Agenda  ", {}, {}, skeleton},
    };
    for (const MeetingScratchDraft& draft : drafts) {
        RecoveryRig rig;
        EXPECT_EQ(rig.recover(draft), (MeetingScratchRecovery::Outcome {draft.sessionID, Action::discard, true}));
        EXPECT_FALSE(rig.store.load(draft.sessionID, VaultLockState::plaintext()));
        EXPECT_TRUE(rig.log.isEmpty());
        EXPECT_TRUE(rig.inbox().isEmpty());
    }
}

TEST(MeetingScratchRecoveryTest, WithoutAVaultTheDraftIsKept)
{
    RecoveryRig rig;
    EXPECT_EQ(rig.recover({"s", "typed"}, false), (MeetingScratchRecovery::Outcome {"s", Action::keep, false}));
    EXPECT_TRUE(rig.store.load("s", VaultLockState::plaintext()));
    EXPECT_EQ(rig.log, QStringList {"scratch pad: keeping an orphaned draft, no vault configured"});
}

TEST(MeetingScratchRecoveryTest, DraftOfAWrittenMeetingIsMergedIntoItsNote)
{
    RecoveryRig rig;
    const QString note = rig.meetingNote("s1");
    const QString skeleton = "### Agenda\n";
    const auto outcome = rig.recover({"s1", "### Agenda\n- budget", {}, {}, skeleton});
    EXPECT_EQ(outcome, (MeetingScratchRecovery::Outcome {"s1", Action::mergeIntoSessionNote, true}));
    EXPECT_EQ(readText(note),
        "---\ntitle: \"Standup\"\nsession: s1\n---\n\nIntro\n\n## My notes\n\n### Agenda\n- budget\n\n"
        "## Transcript\nspoken\n");
    EXPECT_EQ(rig.log, QStringList {"scratch pad: merged an orphaned draft into Standup.md"});
    EXPECT_FALSE(rig.store.load("s1", VaultLockState::plaintext()));
}

TEST(MeetingScratchRecoveryTest, OrphanWithoutANoteBecomesARecoveryNoteInTheInbox)
{
    RecoveryRig rig;
    const auto outcome = rig.recover({"s9", "  typed line\nsecond  \n"});
    EXPECT_EQ(outcome, (MeetingScratchRecovery::Outcome {"s9", Action::writeRecoveryNote, true}));
    ASSERT_EQ(rig.inbox(), QStringList {"Recovered meeting notes 093005.md"});
    const QString text = readText(QDir(rig.vault).filePath("inbox/Recovered meeting notes 093005.md"));
    EXPECT_TRUE(text.startsWith("---\ntitle: \"Recovered meeting notes 093005\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("tags: [meeting, recovered]\n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("---\n\ntyped line\nsecond\n\n<!-- session: s9 -->\n")) << text.toStdString();
    EXPECT_EQ(rig.log, QStringList {"scratch pad: orphaned draft saved as Recovered meeting notes 093005.md"});
    EXPECT_FALSE(rig.store.load("s9", VaultLockState::plaintext()));
}

TEST(MeetingScratchRecoveryTest, ThirdRecoveryInTheSameSecondOverwritesNothing)
{
    RecoveryRig rig;
    for (const char* id : {"a", "b", "c", "d"})
        EXPECT_TRUE(rig.recover({id, QString("notes of ") + id}).draftCleared) << id;
    EXPECT_EQ(rig.inbox(),
        (QStringList {"Recovered meeting notes 093005 093005 2.md", "Recovered meeting notes 093005 093005 3.md",
            "Recovered meeting notes 093005 093005.md", "Recovered meeting notes 093005.md"}));
    QStringList bodies;
    for (const QString& name : rig.inbox())
        bodies << readText(QDir(rig.vault).filePath("inbox/" + name)).section("\n\n", 1, 1);
    bodies.sort();
    EXPECT_EQ(bodies, (QStringList {"notes of a", "notes of b", "notes of c", "notes of d"}));
}

TEST(MeetingScratchRecoveryTest, LockedVaultKeepsTheDraft)
{
    RecoveryRig rig;
    rig.meetingNote("m");
    vaultcrypto::VaultCryptoSession::setCurrent(VaultLockState::locked());
    EXPECT_EQ(
        rig.recover({"m", "typed"}), (MeetingScratchRecovery::Outcome {"m", Action::mergeIntoSessionNote, false}));
    EXPECT_EQ(rig.recover({"n", "typed"}), (MeetingScratchRecovery::Outcome {"n", Action::writeRecoveryNote, false}));
    EXPECT_EQ(rig.log,
        (QStringList {"scratch pad: merge into the meeting note failed, keeping the draft",
            "scratch pad: recovery note write failed, keeping the draft"}));
    EXPECT_EQ(rig.store.allDrafts(VaultLockState::plaintext()).size(), 2);
    EXPECT_TRUE(rig.inbox().isEmpty());
}

// The launch's sweep and a new session's sweep asked for at once: each orphan is handled exactly once, and the
// draft of the session that began is left to its pad.
TEST(MeetingScratchRecoveryTest, LaunchAndSessionSweepsHandleEachDraftOnce)
{
    RecoveryRig rig;
    for (const char* id : {"o1", "o2", "live"})
        rig.store.save({id, QString("text of ") + id}, VaultLockState::plaintext());
    MeetingScratchRecoveryQueue::Hooks hooks;
    hooks.vaultRoot = [&] { return std::optional<QString>(rig.vault); };
    hooks.lockState = [] { return VaultLockState::plaintext(); };
    hooks.now = [&] { return rig.now; };
    hooks.log = [](const QString&) {};
    MeetingScratchRecoveryQueue queue(rig.store, hooks);
    QSignalSpy swept(&queue, &MeetingScratchRecoveryQueue::swept);
    queue.sweepOthers("live");
    queue.sweepAll();
    queue.sweepOthers("live");
    queue.waitForIdle();
    ASSERT_TRUE(test::waitFor([&] { return swept.size() == 3; }));
    int handled = 0;
    for (const auto& call : swept)
        handled += int(call.at(0).value<QList<MeetingScratchRecovery::Outcome>>().size());
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(rig.inbox().size(), 2);
    const auto left = rig.store.allDrafts(VaultLockState::plaintext());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().sessionID, "live");
}

TEST(MeetingScratchRecoveryTest, UnlockedEncryptedVaultGetsSealedNotes)
{
    RecoveryRig rig;
    const QString plainNote = rig.meetingNote("m");
    const SecureBytes key(QByteArray(32, '\x21'));
    vaultcrypto::VaultCryptoSession::unlock(key, std::nullopt);
    // The meeting note as the encrypted vault holds it: its sealed twin only.
    const QString noteText = readText(plainNote);
    ASSERT_TRUE(QFile::remove(plainNote));
    const auto sealed = vaultcrypto::VaultFileIO::writeNote(noteText, plainNote);
    ASSERT_EQ(sealed.kind, vaultcrypto::VaultFileIO::WriteResult::Case::wrote);
    ASSERT_NE(sealed.path, plainNote);

    EXPECT_EQ(rig.recover({"m", "typed"}), (MeetingScratchRecovery::Outcome {"m", Action::mergeIntoSessionNote, true}));
    const auto merged = vaultcrypto::VaultFileIO::readNoteString(sealed.path, VaultLockState::unlocked(key));
    ASSERT_TRUE(merged);
    EXPECT_TRUE(merged->contains("## My notes\n\ntyped\n\n## Transcript")) << merged->toStdString();
    EXPECT_FALSE(readText(sealed.path).contains("typed")) << "the merged note stays sealed";

    EXPECT_EQ(
        rig.recover({"n", "orphan text"}), (MeetingScratchRecovery::Outcome {"n", Action::writeRecoveryNote, true}));
    const QStringList inbox = rig.inbox();
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_NE(inbox.first(), "Recovered meeting notes 093005.md") << "the sealed twin, not the plain file";
    EXPECT_FALSE(readText(QDir(rig.vault).filePath("inbox/" + inbox.first())).contains("orphan text"));
}
