// The refusals that a read-only folder causes cannot show for root, which ignores folder permissions. When the
// suite runs as root, those tests run once more in a child process with the rights of an ordinary user.
#include "vault/notes/tests/NotesFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

using namespace tollvane::test;

TEST(PermissionRefusals, HoldForAnOrdinaryUserToo)
{
    if (!runningAsRoot())
        GTEST_SKIP() << "the permission tests ran directly";
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is missing";
    const QString filter = "--gtest_filter=AttachmentFilesTest.AFailedAttachmentWriteLeavesNoTemporaryFile:"
                           "AttachmentFilesTest.RecoverySweepReportsWhatKeepsANoteInPlace:"
                           "MovesTest.ASourceThatCannotBeRemovedLeavesBothFiles:"
                           "MovesTest.FolderMoveWhoseNewParentCannotBeMadeSaysSo:"
                           "MovesTest.ASnapshotThatCannotBeWrittenIsReported:"
                           "VaultWriterTest.AReadOnlyFolderFailsTheWriteAndKeepsTheNote";
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath(), filter});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains("cannot create a temporary home folder") || child.exitCode() == 127)
        GTEST_SKIP() << "an ordinary user cannot run the suite here";
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains("[  PASSED  ] 6 tests.")) << qPrintable(output);
    EXPECT_FALSE(output.contains("SKIPPED")) << qPrintable(output);
}
