#include "meetings/scratch/MeetingScratchDraft.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultLockState;

namespace {

SecureBytes testKey()
{
    return SecureBytes(QByteArray(32, '\x5a'));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(MeetingScratchDraftTest, WorthPersistingFollowsTypedTextSkeletonCarryAndUndoText)
{
    const QString skeleton = QStringLiteral("### Agenda\n\n### Notes\n");
    struct Row {
        const char* name;
        MeetingScratchDraft draft;
        bool worth;
    } rows[] = {
        {"blank text", {"s", "  \n"}, false},
        {"blank text with undo text", {"s", "  \n", QStringLiteral("x")}, true},
        {"blank text with blank undo text", {"s", "", QStringLiteral(" \n")}, false},
        {"typed text", {"s", "hello"}, true},
        {"untouched skeleton", {"s", skeleton, {}, {}, skeleton}, false},
        {"skeleton reindented", {"s", "  ### Notes\n\n\n### Agenda", {}, {}, skeleton}, false},
        {"skeleton with a typed line", {"s", skeleton + "- budget\n", {}, {}, skeleton}, true},
        {"empty skeleton, typed text", {"s", "x", {}, {}, QString()}, true},
        {"carried pad", {"s", "kept text", {}, {}, {}, QStringLiteral("old")}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.draft.isWorthPersisting(), row.worth) << row.name;
}

TEST(MeetingScratchDraftTest, JsonKeepsOnlyPresentKeysAndDecodesOnlyWithBothRequiredStrings)
{
    const MeetingScratchDraft plain {"s1", "text"};
    const QJsonObject o = QJsonDocument::fromJson(plain.toJson()).object();
    EXPECT_EQ(o.keys(), (QStringList {"sessionID", "text"}));
    EXPECT_EQ(MeetingScratchDraft::fromJson(plain.toJson()), plain);

    const MeetingScratchDraft full {
        "s", "t", QStringLiteral("p"), QStringLiteral("l"), QStringLiteral("k"), QStringLiteral("c")};
    EXPECT_EQ(MeetingScratchDraft::fromJson(full.toJson()), full);

    EXPECT_EQ(MeetingScratchDraft::fromJson(R"({"sessionID":"a","text":"b","extra":1,"seededSkeleton":null})"),
        (MeetingScratchDraft {"a", "b"}));
    for (const char* bad : {R"({"text":"b"})", R"({"sessionID":"a"})", R"({"sessionID":1,"text":"b"})",
             R"({"sessionID":"a","text":null})", "not json", "[]"})
        EXPECT_FALSE(MeetingScratchDraft::fromJson(bad)) << bad;
}

TEST(MeetingScratchDraftTest, FileNameOfASession)
{
    EXPECT_EQ(MeetingScratchDraftStore::fileName("a/b.c"), "a-b-c.json");
    EXPECT_EQ(MeetingScratchDraftStore::fileName(""), "unfiled.json");
    EXPECT_EQ(MeetingScratchDraftStore::fileName(" \n"), "unfiled.json");
    EXPECT_EQ(MeetingScratchDraftStore::fileName(" x.y\n"), "x-y.json");
}

TEST(MeetingScratchDraftTest, SaveAndReadAcrossLockStates)
{
    struct Row {
        const char* name;
        VaultLockState saveState;
        bool written;
        bool sealed;
        // What allDrafts finds under locked, plaintext and unlocked states.
        bool readLocked, readPlain, readUnlocked;
    } rows[] = {
        {"plaintext vault", VaultLockState::plaintext(), true, false, true, true, true},
        {"unlocked vault", VaultLockState::unlocked(testKey()), true, true, false, false, true},
        {"locked vault", VaultLockState::locked(), false, false, false, false, false},
    };
    const MeetingScratchDraft draft {"m.1", "typed notes"};
    for (const Row& row : rows) {
        QTemporaryDir root;
        const MeetingScratchDraftStore store(QDir(root.path()).filePath("meeting-scratch"));
        store.save(draft, row.saveState);
        const QString path = store.filePath("m.1");
        EXPECT_EQ(QFile::exists(path), row.written) << row.name;
        if (!row.written) {
            EXPECT_FALSE(QFileInfo::exists(store.dir())) << row.name << ": no folder made";
            continue;
        }
        const QByteArray bytes = readAll(path);
        EXPECT_EQ(MeetingScratchDraftStore::isSealed(bytes), row.sealed) << row.name;
        EXPECT_EQ(bytes.contains("typed notes"), !row.sealed) << row.name;
        EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions()) << row.name << ": owner only";
        EXPECT_EQ(QFileInfo(store.dir()).permissions() & 0x0077, QFileDevice::Permissions()) << row.name;
        EXPECT_EQ(store.allDrafts(VaultLockState::locked()).size(), row.readLocked ? 1 : 0) << row.name;
        EXPECT_EQ(store.allDrafts(VaultLockState::plaintext()).size(), row.readPlain ? 1 : 0) << row.name;
        const auto unlocked = store.allDrafts(VaultLockState::unlocked(testKey()));
        ASSERT_EQ(unlocked.size(), row.readUnlocked ? 1 : 0) << row.name;
        if (row.readUnlocked) {
            EXPECT_EQ(unlocked.first(), draft) << row.name;
        }
        EXPECT_TRUE(QFile::exists(path)) << row.name << ": skipped files stay";
    }
}

TEST(MeetingScratchDraftTest, SavingWhileLockedLeavesTheEarlierFile)
{
    QTemporaryDir root;
    const MeetingScratchDraftStore store(root.path());
    store.save({"s", "first"}, VaultLockState::plaintext());
    store.save({"s", "second"}, VaultLockState::locked());
    EXPECT_EQ(store.load("s", VaultLockState::plaintext())->text, "first");
    store.save({"s", "third"}, VaultLockState::plaintext());
    EXPECT_EQ(store.load("s", VaultLockState::plaintext())->text, "third");
}

TEST(MeetingScratchDraftTest, AllDraftsReadsJsonFilesInNameOrderSkippingBadOnes)
{
    QTemporaryDir root;
    const MeetingScratchDraftStore store(root.path());
    writeFile(root.filePath("b.json"), MeetingScratchDraft {"b", "B"}.toJson());
    writeFile(root.filePath("a.json"), MeetingScratchDraft {"a", "A"}.toJson());
    writeFile(root.filePath("a.txt"), MeetingScratchDraft {"t", "T"}.toJson());
    writeFile(root.filePath("c.json"), "{not json");
    writeFile(root.filePath("d.json"), "QUON but too short");
    const auto drafts = store.allDrafts(VaultLockState::unlocked(testKey()));
    ASSERT_EQ(drafts.size(), 2);
    EXPECT_EQ(drafts[0].sessionID, "a");
    EXPECT_EQ(drafts[1].sessionID, "b");
    EXPECT_TRUE(QFile::exists(root.filePath("c.json")));
    EXPECT_TRUE(MeetingScratchDraftStore(root.filePath("missing")).allDrafts(VaultLockState::plaintext()).isEmpty());
}

TEST(MeetingScratchDraftTest, ClearRemovesExactlyTheSessionsFile)
{
    QTemporaryDir root;
    const MeetingScratchDraftStore store(root.path());
    store.clear("none"); // nothing to remove
    store.save({"x.y", "keep me?"}, VaultLockState::plaintext());
    store.save({"other", "stays"}, VaultLockState::plaintext());
    ASSERT_TRUE(QFile::exists(root.filePath("x-y.json")));
    store.clear("x.y");
    EXPECT_FALSE(QFile::exists(root.filePath("x-y.json")));
    EXPECT_TRUE(QFile::exists(root.filePath("other.json")));
}
