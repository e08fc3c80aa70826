// The refusals that a read-only folder causes cannot show for root, which ignores folder permissions. When the
// suite runs as root, those tests run once more in a child process with the rights of an ordinary user.
#include "vault/notes/tests/NotesFixture.h"

using namespace tollvane::test;

TEST(PermissionRefusals, HoldForAnOrdinaryUserToo)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "the permission tests ran directly";
    const ChildTestRun run = runTestsInChild("AttachmentFilesTest.AFailedAttachmentWriteLeavesNoTemporaryFile:"
                                             "AttachmentFilesTest.RecoverySweepReportsWhatKeepsANoteInPlace:"
                                             "MovesTest.ASourceThatCannotBeRemovedLeavesBothFiles:"
                                             "MovesTest.FolderMoveWhoseNewParentCannotBeMadeSaysSo:"
                                             "MovesTest.ASnapshotThatCannotBeWrittenIsReported:"
                                             "VaultWriterTest.AReadOnlyFolderFailsTheWriteAndKeepsTheNote",
        {}, true);
    if (!run.notRun.isEmpty())
        GTEST_SKIP() << qPrintable(run.notRun);
    expectChildPassed(run, 6);
}
