#include "vault/notes/tests/NotesFixture.h"

#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/OwnWriteLedger.h"
#include "vault/notes/NoteEditPlan.h"
#include "vault/notes/NoteVersionStore.h"
#include "vault/notes/VaultWriter.h"

#include "platform/trash/DesktopTrash.h"

using namespace tollvane;
using namespace tollvane::test;
using vaultcrypto::VaultLockState;

class MovesTest : public ::testing::Test {
protected:
    NotesVault vault;
    ReportLog reports;
};

TEST_F(MovesTest, StayTouchesNothing)
{
    const QString source = vault.write("a.md", "x");
    EXPECT_FALSE(VaultWriter::executeMove(ReFileMovePlan::stay(), source, vault.root));
    EXPECT_EQ(vault.files(), QStringList {"a.md"});
}

TEST_F(MovesTest, MoveWritesTheNewFileCreatesNestedFoldersAndRemovesTheSource)
{
    const QString source = vault.write("inbox/a.md", "---\ntype: note\n---\nx\n");
    const qint64 before = VaultChangeSequence::current();
    const auto moved = VaultWriter::executeMove(
        ReFileMovePlan::move("meetings/2025/q1", "Kickoff", "---\ntype: meeting\n---\nx\n"), source, vault.root);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, vault.path("meetings/2025/q1/Kickoff.md"));
    EXPECT_EQ(vault.text("meetings/2025/q1/Kickoff.md"), "---\ntype: meeting\n---\nx\n");
    EXPECT_FALSE(vault.exists("inbox/a.md"));
    EXPECT_EQ(VaultChangeSequence::current(), before + 1);
    EXPECT_TRUE(OwnWriteLedger::shared().isEcho(*moved));
}

TEST_F(MovesTest, MoveNeverReplacesAnotherNote)
{
    const QString source = vault.write("inbox/a.md", "mine");
    vault.write("meetings/kickoff.md", "someone else's");
    EXPECT_FALSE(VaultWriter::executeMove(ReFileMovePlan::move("meetings", "Kickoff", "mine"), source, vault.root));
    EXPECT_EQ(vault.text("meetings/kickoff.md"), "someone else's");
    EXPECT_EQ(vault.text("inbox/a.md"), "mine");
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.executeMove write failed: DestinationExists"});
}

TEST_F(MovesTest, RenamingInPlaceKeepsTheNote)
{
    vault.unlock();
    const QString source = vault.path("a.mdlock");
    ASSERT_TRUE(VaultWriter::writeEditedNote("old", vault.path("a.md"), "note_edit_write_failed"));
    const auto moved = VaultWriter::executeMove(ReFileMovePlan::move("", "a", "retyped"), source, vault.root);
    ASSERT_TRUE(moved);
    EXPECT_EQ(vault.files(), QStringList {"a.mdlock"});
    EXPECT_EQ(vault.opened("a.mdlock"), "retyped");
}

TEST_F(MovesTest, ASealedNoteNamedByItsPlainNameMovesWithoutLeavingACopy)
{
    vault.unlock();
    QDir().mkpath(vault.path("inbox"));
    ASSERT_TRUE(VaultWriter::writeEditedNote("secret", vault.path("inbox/a.md"), "note_edit_write_failed"));
    const auto moved
        = VaultWriter::executeMove(ReFileMovePlan::move("ideas", "a", "secret"), vault.path("inbox/a.md"), vault.root);
    ASSERT_TRUE(moved);
    EXPECT_EQ(vault.files(), QStringList {"ideas/a.mdlock"});
    EXPECT_EQ(vault.opened("ideas/a.mdlock"), "secret");
}

TEST_F(MovesTest, ACaseOnlyRenameNeverReplacesANoteOfThatSpelling)
{
    // Two notes whose names differ only in case can sit side by side in a folder that keeps case.
    const QString source = vault.write("Idea.md", "mine");
    vault.write("idea.md", "the other note");
    EXPECT_FALSE(VaultWriter::executeMove(ReFileMovePlan::move("", "idea", "mine"), source, vault.root));
    EXPECT_EQ(vault.text("idea.md"), "the other note");
    EXPECT_EQ(vault.text("Idea.md"), "mine");
    EXPECT_EQ(reports.codes(), QStringList {"note_move_write_failed"});
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.executeMove write failed: DestinationExists"});

    QFile::remove(vault.path("idea.md"));
    reports.clear();
    ASSERT_TRUE(VaultWriter::executeMove(ReFileMovePlan::move("", "idea", "mine, renamed"), source, vault.root));
    EXPECT_EQ(vault.files(), QStringList {"idea.md"});
    EXPECT_EQ(vault.text("idea.md"), "mine, renamed");
    EXPECT_TRUE(reports.codes().isEmpty());
}

TEST_F(MovesTest, ASourceThatCannotBeRemovedLeavesBothFiles)
{
    TOLLVANE_RUN_AS_ORDINARY_USER();
    const QString source = vault.write("locked/a.md", "text");
    QFile::setPermissions(vault.path("locked"), QFile::ReadOwner | QFile::ExeOwner);
    const auto moved = VaultWriter::executeMove(ReFileMovePlan::move("notes", "a", "text"), source, vault.root);
    QFile::setPermissions(vault.path("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(moved);
    EXPECT_EQ(vault.files(), (QStringList {"locked/a.md", "notes/a.md"}));
    EXPECT_EQ(reports.codes(), QStringList {"note_move_source_remove_failed"});
    EXPECT_EQ(reports.messages().first(), "VaultWriter.executeMove source removal failed: RemoveError");
}

TEST_F(MovesTest, BadMovePlansAreRefused)
{
    const QString source = vault.write("a.md", "text");
    const ReFileMovePlan plans[] = {ReFileMovePlan::move("../out", "a", "t"), ReFileMovePlan::move("x", "a/b", "t"),
        ReFileMovePlan::move("x", "..", "t"), ReFileMovePlan::move("x", "bell\x07", "t"),
        ReFileMovePlan::move("x", "", "t")};
    for (const auto& plan : plans) {
        reports.clear();
        EXPECT_FALSE(VaultWriter::executeMove(plan, source, vault.root)) << qPrintable(plan.stem);
        EXPECT_EQ(reports.codes(), QStringList {"note_move_write_failed"});
        EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.executeMove write failed: InvalidPath"});
    }
    vault.lock();
    reports.clear();
    EXPECT_FALSE(VaultWriter::executeMove(ReFileMovePlan::move("x", "a", "t"), source, vault.root));
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.executeMove refused a write into a locked vault"});
    EXPECT_EQ(vault.files(), QStringList {"a.md"});
}

TEST_F(MovesTest, FolderMovesMoveTheWholeFolder)
{
    vault.write("Work/a.md", "a");
    vault.write("Work/sub/b.md", "b");
    const qint64 before = VaultChangeSequence::current();
    ASSERT_TRUE(VaultWriter::moveFolder("Work", "Archive/2025/Work", vault.root, VaultLockState::plaintext()));
    EXPECT_EQ(vault.files(), (QStringList {"Archive/2025/Work/a.md", "Archive/2025/Work/sub/b.md"}));
    EXPECT_EQ(VaultChangeSequence::current(), before + 1);
    ASSERT_TRUE(VaultWriter::moveFolder(
        "Archive/2025/Work", "archive/2025/work", vault.root, VaultLockState::unlocked(vaultKey())));
    EXPECT_TRUE(vault.exists("archive/2025/work/a.md"));
}

TEST_F(MovesTest, FolderMoveRefusalsLeaveEverythingWhereItWas)
{
    vault.write("Work/a.md", "a");
    vault.write("Other/keep.md", "k");
    QDir().mkpath(vault.path("Empty"));
    QDir().mkpath(vault.path("taken"));
    const QStringList before = vault.files();
    const struct {
        const char* source;
        const char* destination;
        VaultLockState state;
        const char* code;
        const char* message;
    } cases[] = {
        {"Work", "Moved", VaultLockState::locked(), "folder_move_refused_locked",
            "VaultWriter.moveFolder refused a move into a locked vault"},
        {"Work", "Empty", VaultLockState::plaintext(), "folder_move_dest_exists",
            "VaultWriter.moveFolder refused: destination already exists"},
        {"Work", "Other", VaultLockState::plaintext(), "folder_move_dest_exists",
            "VaultWriter.moveFolder refused: destination already exists"},
        {"Work", "TAKEN", VaultLockState::plaintext(), "folder_move_dest_exists",
            "VaultWriter.moveFolder refused: destination already exists"},
        {"Missing", "Created", VaultLockState::plaintext(), "folder_move_failed",
            "VaultWriter.moveFolder failed: SourceMissing"},
        {"Work/a.md", "File", VaultLockState::plaintext(), "folder_move_failed",
            "VaultWriter.moveFolder failed: NotAFolder"},
        {"Work", "../Escaped", VaultLockState::plaintext(), "folder_move_failed",
            "VaultWriter.moveFolder failed: InvalidPath"},
        {"", "Whole", VaultLockState::plaintext(), "folder_move_failed", "VaultWriter.moveFolder failed: InvalidPath"},
        {"Work", "Work/Inside", VaultLockState::plaintext(), "folder_move_failed",
            "VaultWriter.moveFolder failed: RenameError"},
    };
    for (const auto& c : cases) {
        reports.clear();
        EXPECT_FALSE(VaultWriter::moveFolder(c.source, c.destination, vault.root, c.state)) << c.destination;
        ASSERT_EQ(reports.codes(), QStringList {c.code}) << c.destination;
        EXPECT_EQ(reports.messages().first(), c.message);
    }
    EXPECT_EQ(vault.files(), before);
    EXPECT_FALSE(QFileInfo::exists(vault.path("Created")));
    EXPECT_FALSE(QFileInfo::exists(vault.path("Moved")));
}

TEST_F(MovesTest, FolderMoveWhoseNewParentCannotBeMadeSaysSo)
{
    TOLLVANE_RUN_AS_ORDINARY_USER();
    vault.write("Work/a.md", "a");
    QDir().mkpath(vault.path("ro"));
    QFile::setPermissions(vault.path("ro"), QFile::ReadOwner | QFile::ExeOwner);
    const bool moved = VaultWriter::moveFolder("Work", "ro/deeper/Work", vault.root, VaultLockState::plaintext());
    QFile::setPermissions(vault.path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(moved);
    EXPECT_EQ(reports.codes(), QStringList {"folder_move_create_failed"});
    EXPECT_EQ(reports.messages().first(), "VaultWriter.moveFolder create failed: MkdirError");
    EXPECT_TRUE(vault.exists("Work/a.md"));
}

TEST_F(MovesTest, TrashGoesToTheDesktopTrashWithItsRecord)
{
    const QString note = vault.write("Old idea.md", "bye");
    const qint64 before = VaultChangeSequence::current();
    ASSERT_TRUE(VaultWriter::trashNote(note));
    EXPECT_FALSE(vault.exists("Old idea.md"));
    EXPECT_EQ(VaultChangeSequence::current(), before + 1);
    const QString trash = FreedesktopTrash::homeTrash();
    ASSERT_TRUE(trash.startsWith(testHome())); // the test home, never the user's
    QFile kept(trash + "/files/Old idea.md");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "bye");
    QFile info(trash + "/info/Old idea.md.trashinfo");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QString record = QString::fromUtf8(info.readAll());
    EXPECT_TRUE(record.startsWith("[Trash Info]\n"));
    EXPECT_TRUE(record.contains("Path=")) << qPrintable(record);
    EXPECT_TRUE(record.contains("DeletionDate="));

    // A second note of the same name keeps both in the trash.
    vault.write("Old idea.md", "again");
    ASSERT_TRUE(VaultWriter::trashNote(vault.path("Old idea.md")));
    EXPECT_EQ(QDir(trash + "/files").entryList(QDir::Files).size(), 2);
}

TEST_F(MovesTest, TrashOfASealedNoteAddressedByItsPlainNameTakesTheTwin)
{
    vault.unlock();
    ASSERT_TRUE(VaultWriter::writeEditedNote("secret", vault.path("s.md"), "note_edit_write_failed"));
    ASSERT_TRUE(VaultWriter::trashNote(vault.path("s.md")));
    EXPECT_TRUE(vault.files().isEmpty());
}

TEST_F(MovesTest, TrashFailureIsReported)
{
    EXPECT_FALSE(VaultWriter::trashNote(vault.path("nothing.md")));
    EXPECT_EQ(reports.codes(), QStringList {"note_trash_failed"});
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.trashNote failed: NotFound"});
    const QString outside = makeTempDir("outside") + "/x.md";
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    reports.clear();
    EXPECT_FALSE(VaultWriter::trashNote(outside));
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.trashNote failed: PathOutsideVault"});
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(MovesTest, ImportCopiesIntoTheInboxUnderAFreeName)
{
    const QString outside = makeTempDir("import");
    QFile src(outside + "/Meeting notes.md");
    ASSERT_TRUE(src.open(QIODevice::WriteOnly));
    src.write("# imported\n");
    src.close();
    vault.write("inbox/meeting notes.md", "already here");
    const auto copy = VaultWriter::importMarkdownFile(outside + "/Meeting notes.md", vault.root);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, vault.path("inbox/Meeting notes 2.md"));
    EXPECT_EQ(vault.text("inbox/Meeting notes 2.md"), "# imported\n");
    EXPECT_EQ(vault.text("inbox/meeting notes.md"), "already here");
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    EXPECT_EQ(src.readAll(), "# imported\n");
}

TEST_F(MovesTest, ImportIntoAnEncryptedVaultIsSealedAndRefusedWhileLocked)
{
    const QString outside = makeTempDir("import");
    QFile src(outside + "/n.md");
    ASSERT_TRUE(src.open(QIODevice::WriteOnly));
    src.write("private words");
    src.close();
    vault.unlock();
    vault.write("inbox/n.md", "plain older note");
    const auto copy = VaultWriter::importMarkdownFile(outside + "/n.md", vault.root);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, vault.path("inbox/n 2.mdlock"));
    EXPECT_EQ(vault.opened("inbox/n 2.mdlock"), "private words");

    vault.lock();
    EXPECT_FALSE(VaultWriter::importMarkdownFile(outside + "/n.md", vault.root));
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.importMarkdownFile refused a write into a locked vault"});
    EXPECT_EQ(vault.files(), (QStringList {"inbox/n 2.mdlock", "inbox/n.md"}));
    reports.clear();
    EXPECT_FALSE(VaultWriter::importMarkdownFile(outside + "/missing.md", vault.root));
    EXPECT_EQ(reports.codes(), QStringList {"import_file_failed"});
}

TEST_F(MovesTest, MetadataEditRefreshesSyncFieldsAndDropsTheAgentMarker)
{
    const QString path = vault.write("a.md", "---\ntitle: \"A\"\ncreated: c\nedited_by: claude\n---\n\nbody\n");
    EXPECT_FALSE(VaultWriter::executeMetadataEdit(NoteEditPlanResult::unchanged(), path, "U"));
    ASSERT_TRUE(VaultWriter::executeMetadataEdit(NoteEditPlan::plan(vault.text("a.md"), "B", {}), path, "U"));
    const QString text = vault.text("a.md");
    EXPECT_TRUE(text.startsWith("---\ntitle: \"B\"\nid: "));
    EXPECT_TRUE(text.contains("\ncreated: c\nupdated: U\n---\n\nbody\n"));
    EXPECT_FALSE(text.contains("edited_by"));

    vault.lock();
    EXPECT_FALSE(VaultWriter::executeMetadataEdit(NoteEditPlanResult::changed("x"), path, "U"));
    EXPECT_EQ(reports.codes(), QStringList {"note_metadata_write_failed"});
    EXPECT_EQ(vault.text("a.md"), text);
}

TEST_F(MovesTest, SnapshotsKeepOnlyTheNewestVersionOfTheirNote)
{
    const QString note = vault.write("Projects/Alpha/Kickoff.md", "v1");
    vault.write(".tollvane/versions/Projects/Alpha/Other.20240101-000000.md", "other note's version");
    vault.write(".tollvane/versions/Projects/Alpha/Kickoff.2024-05-01.md", "not a version name");
    const auto first = VaultWriter::snapshotNoteVersion(note, vault.root, "20240501-134502");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, vault.path(".tollvane/versions/Projects/Alpha/Kickoff.20240501-134502.md"));
    vault.write("Projects/Alpha/Kickoff.md", "v2");
    const qint64 sequence = VaultChangeSequence::current();
    const auto second = VaultWriter::snapshotNoteVersion(note, vault.root, "20240501-134503");
    ASSERT_TRUE(second);
    EXPECT_EQ(VaultChangeSequence::current(), sequence); // neither stamped nor announced
    EXPECT_EQ(vault.files(),
        (QStringList {".tollvane/versions/Projects/Alpha/Kickoff.2024-05-01.md",
            ".tollvane/versions/Projects/Alpha/Kickoff.20240501-134503.md",
            ".tollvane/versions/Projects/Alpha/Other.20240101-000000.md", "Projects/Alpha/Kickoff.md"}));
    EXPECT_EQ(vault.text(".tollvane/versions/Projects/Alpha/Kickoff.20240501-134503.md"), "v2");
}

TEST_F(MovesTest, ASecondSnapshotInTheSameSecondKeepsTheFirst)
{
    const QString note = vault.write("Kickoff.md", "before the first save");
    ASSERT_TRUE(VaultWriter::snapshotNoteVersion(note, vault.root, "20240501-134502"));
    vault.write("Kickoff.md", "after the first save");
    const auto again = VaultWriter::snapshotNoteVersion(note, vault.root, "20240501-134502");
    ASSERT_TRUE(again);
    EXPECT_EQ(vault.text(".tollvane/versions/Kickoff.20240501-134502.md"), "before the first save");
    EXPECT_TRUE(reports.codes().isEmpty());
}

TEST_F(MovesTest, SnapshotsOfMissingNotesAndSealedCopies)
{
    EXPECT_FALSE(VaultWriter::snapshotNoteVersion(vault.path("none.md"), vault.root, "20240501-134502"));
    EXPECT_TRUE(reports.codes().isEmpty());
    vault.unlock();
    ASSERT_TRUE(VaultWriter::writeEditedNote("sealed text", vault.path("s.md"), "note_edit_write_failed"));
    const auto copy = VaultWriter::snapshotNoteVersion(vault.path("s.mdlock"), vault.root, "20240501-134502");
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, vault.path(".tollvane/versions/s.20240501-134502.mdlock"));
    EXPECT_EQ(vault.opened(".tollvane/versions/s.20240501-134502.mdlock"), "sealed text");
}

TEST_F(MovesTest, ASnapshotThatCannotBeWrittenIsReported)
{
    TOLLVANE_RUN_AS_ORDINARY_USER();
    const QString note = vault.write("a.md", "text");
    QDir().mkpath(vault.path(".tollvane/versions"));
    QFile::setPermissions(vault.path(".tollvane/versions"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(VaultWriter::snapshotNoteVersion(note, vault.root, "20240501-134502"));
    QFile::setPermissions(vault.path(".tollvane/versions"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(reports.codes(), QStringList {"note_version_write_failed"});
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.snapshotNoteVersion failed: OpenError"});
}
