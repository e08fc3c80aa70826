#include "vault/notes/tests/NotesFixture.h"

#include "vault/OwnWriteLedger.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultNote.h"
#include "vault/notes/NoteFileSystem.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriter.h"

#include <QCoreApplication>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tollvane;
using namespace tollvane::test;

TEST(VaultWriterNames, SafeFilenameFollowsTheTitleRules)
{
    const struct {
        const char* title;
        const char* stem;
    } cases[] = {
        {"Plan: Q3/Q4 * review?", "Plan Q3 Q4 review"},
        {"a\\b\"c<d>e|f", "a b c d e f"},
        {"  \n \n ", "note"},
        {"", "note"},
        {"many    spaces   here", "many spaces here"},
        {"tab\tstays", "tab\tstays"},
        {"line\nbreak", "line break"},
        {"bell\x07 and\rreturn", "bell and return"},
        {"..hidden", "hidden"},
        {". . .", "note"},
        {"..", "note"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VaultWriter::safeFilename(QString::fromUtf8(c.title)), QString::fromUtf8(c.stem)) << c.title;

    EXPECT_EQ(VaultWriter::safeFilename(QString(100, u'x')), QString(80, u'x'));
    // 80 characters, not 80 UTF-16 units: a family emoji is one character.
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    EXPECT_EQ(VaultWriter::safeFilename(family + "a"), family + "a");
    // A title of 10,000 characters still makes a name the file system takes, cut at a whole character.
    QString heavy;
    for (int i = 0; i < 10000; ++i)
        heavy += family;
    const QString stem = VaultWriter::safeFilename(heavy);
    EXPECT_LE(stem.toUtf8().size(), 200);
    EXPECT_EQ(stem.size() % family.size(), 0);
}

class VaultWriterTest : public ::testing::Test {
protected:
    NotesVault vault;
    ReportLog reports;
};

TEST_F(VaultWriterTest, EditedNoteIsWrittenStampedAndAnnounced)
{
    const QString path = vault.write("a.md", "old");
    const qint64 before = VaultChangeSequence::current();
    ASSERT_TRUE(VaultWriter::writeEditedNote("new text", path, "note_edit_write_failed"));
    EXPECT_EQ(vault.text("a.md"), "new text");
    EXPECT_EQ(VaultChangeSequence::current(), before + 1);
    EXPECT_TRUE(OwnWriteLedger::shared().isEcho(path));
    EXPECT_TRUE(reports.codes().isEmpty());
    // Nothing but the note is left in the folder.
    EXPECT_EQ(vault.files(), QStringList {"a.md"});
}

TEST_F(VaultWriterTest, LockedVaultRefusesWithoutWritingStampingOrAnnouncing)
{
    vault.unlock();
    const QString sealed = vault.path("a.mdlock");
    ASSERT_EQ(vaultcrypto::VaultFileIO::writeNote("secret", vault.path("a.md")).kind,
        vaultcrypto::VaultFileIO::WriteResult::Case::wrote);
    const QByteArray before = vault.bytes("a.mdlock");
    vault.lock();
    const qint64 sequence = VaultChangeSequence::current();
    EXPECT_FALSE(VaultWriter::writeEditedNote("overwrite", vault.path("a.md"), "note_checkbox_write_failed"));
    EXPECT_EQ(vault.bytes("a.mdlock"), before);
    EXPECT_FALSE(vault.exists("a.md"));
    EXPECT_EQ(VaultChangeSequence::current(), sequence);
    const auto all = reports.all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].code, "note_checkbox_write_failed");
    EXPECT_EQ(all[0].message, "VaultWriter.writeEditedNote refused a write into a locked vault");
}

TEST_F(VaultWriterTest, UnlockedVaultWritesTheSealedTwinAndStampsIt)
{
    vault.unlock();
    vault.write("a.md", "plain before encryption");
    ASSERT_TRUE(VaultWriter::writeEditedNote("sealed now", vault.path("a.md"), "note_edit_write_failed"));
    EXPECT_FALSE(vault.exists("a.md"));
    EXPECT_TRUE(vault.isSealedFile("a.mdlock"));
    EXPECT_EQ(vault.opened("a.mdlock"), "sealed now");
    EXPECT_TRUE(OwnWriteLedger::shared().isEcho(vault.path("a.mdlock")));
}

TEST_F(VaultWriterTest, TargetsOutsideTheVaultAreRefusedAndNothingChanges)
{
    const QString outside = makeTempDir("outside");
    {
        QFile f(outside + "/victim.md");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("outside text");
    }
    ASSERT_TRUE(QFile::link(outside, vault.path("linked")));
    ASSERT_TRUE(QFile::link(outside + "/victim.md", vault.path("alias.md")));
    ASSERT_TRUE(QFile::link(outside + "/gone.md", vault.path("dangling.md")));

    const QString targets[] = {
        outside + "/victim.md", // an absolute path elsewhere
        vault.path("../") + QFileInfo(outside).fileName() + "/victim.md", // climbing out with ".."
        vault.path("linked/victim.md"), // through a folder link
        vault.path("alias.md"), // a note that is a link out
        vault.path("dangling.md"), // a link to nothing
    };
    for (const QString& target : targets) {
        reports.clear();
        EXPECT_FALSE(VaultWriter::writeEditedNote("hijack", target, "note_edit_write_failed")) << qPrintable(target);
        const auto all = reports.all();
        ASSERT_EQ(all.size(), 1u) << qPrintable(target);
        EXPECT_EQ(all[0].message, "VaultWriter.writeEditedNote write failed: PathOutsideVault");
    }
    QFile f(outside + "/victim.md");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "outside text");
    EXPECT_FALSE(QFileInfo::exists(outside + "/gone.md"));
}

TEST_F(VaultWriterTest, AFolderIdentityThatClimbsOrHoldsControlCharactersIsRefused)
{
    for (const char* folder : {"../escape", "a/../../escape", "bad\x01name", "./."}) {
        reports.clear();
        VaultNote note;
        note.title = "Title";
        note.folder = QString::fromUtf8(folder);
        EXPECT_FALSE(VaultWriter::writeLocal(note, vault.root, "2025-01-01T00:00:00Z", "120000")) << folder;
        ASSERT_EQ(reports.codes(), QStringList {"note_write_failed"}) << folder;
        EXPECT_EQ(reports.messages().first(), "VaultWriter.writeLocal failed: InvalidPath");
    }
    EXPECT_TRUE(vault.files().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(vault.root).absolutePath() + "/escape"));
}

TEST_F(VaultWriterTest, AReadOnlyFolderFailsTheWriteAndKeepsTheNote)
{
    TOLLVANE_RUN_AS_ORDINARY_USER();
    const QString path = vault.write("ro/a.md", "kept");
    QFile::setPermissions(vault.path("ro"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(VaultWriter::writeEditedNote("lost?", path, "note_edit_write_failed"));
    QFile::setPermissions(vault.path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(vault.text("ro/a.md"), "kept");
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.writeEditedNote write failed: OpenError"});
    EXPECT_EQ(vault.files(), QStringList {"ro/a.md"});
}

TEST_F(VaultWriterTest, AFullDiskFailsTheWriteKeepsTheNoteAndLeavesNoTemporaryFile)
{
    // A file-size limit makes the write fail the way a full disk does.
    const QString path = vault.write("a.md", "small note");
    struct rlimit old { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool written = VaultWriter::writeEditedNote(QString(20000, u'x'), path, "note_edit_write_failed");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(vault.text("a.md"), "small note");
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.writeEditedNote write failed: WriteError"});
    EXPECT_EQ(vault.files(), QStringList {"a.md"});
}

TEST_F(VaultWriterTest, StaleTemporaryFilesAreRemovedAndNothingElse)
{
    const QString temp = NoteFileSystem::temporaryName("save", ".tmp");
    const QString newNote = NoteFileSystem::temporaryName("new", ".mdlock");
    vault.write("deep/" + temp, "half");
    vault.write(".tollvane/versions/" + newNote, "half");
    vault.write("attachments/" + NoteFileSystem::temporaryName("attachment", ".tmp"), "half");
    vault.write("keep.md.backup", "user file");
    vault.write(".tollvane-save-notauuid.tmp", "user file");
    vault.write("note.md", "note");
    EXPECT_EQ(VaultWriter::removeStaleTemporaryFiles(vault.root, 3600), 0); // all fresh
    EXPECT_EQ(VaultWriter::removeStaleTemporaryFiles(vault.root), 3);
    EXPECT_EQ(vault.files(), (QStringList {".tollvane-save-notauuid.tmp", "keep.md.backup", "note.md"}));
}

// New notes used to be forced to 0644 whatever the user's umask asked; they follow the umask like any file the user
// makes, and a rewrite keeps the mode the note has.
TEST_F(VaultWriterTest, NewNotesFollowTheUmaskAndRewritesKeepTheMode)
{
    const auto modeOf = [](const QString& path) {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const struct {
        mode_t umask;
        int mode;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {002, 0664}};
    for (const auto& c : cases) {
        const mode_t old = ::umask(c.umask);
        const QString path = vault.path(QStringLiteral("u%1.md").arg(c.umask, 0, 8));
        const bool written = NoteFileSystem::shared().writeAtomically(path, "new").isOk();
        ::umask(old);
        ASSERT_TRUE(written);
        EXPECT_EQ(modeOf(path), c.mode) << std::oct << c.umask;
    }
    const QString kept = vault.write("kept.md", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0604), 0);
    const mode_t old = ::umask(077);
    ASSERT_TRUE(NoteFileSystem::shared().writeAtomically(kept, "new").isOk());
    ::umask(old);
    EXPECT_EQ(modeOf(kept), 0604);
}

TEST(VaultWritePath, NamesAndFoldersFollowTheRules)
{
    EXPECT_TRUE(VaultWritePath::isValidName(u"Plan.md"));
    EXPECT_TRUE(VaultWritePath::isValidName(u"tab\there")); // the title rule keeps tabs
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
             QStringLiteral("a\u0007b"), QStringLiteral("cr\rhere"), QString(256, u'a')})
        EXPECT_FALSE(VaultWritePath::isValidName(bad)) << qPrintable(bad);
    EXPECT_EQ(VaultWritePath::folder("/v", "a//b/"), QString("/v/a/b"));
    EXPECT_EQ(VaultWritePath::folder("/v", ""), QString("/v"));
    EXPECT_EQ(VaultWritePath::folder("/v", "a/../b"), std::nullopt);
    EXPECT_TRUE(VaultWritePath::staysInside("/nonexistent/v", "/nonexistent/v/x/y.md"));
    EXPECT_FALSE(VaultWritePath::staysInside("/nonexistent/v", "/nonexistent/vault2/y.md"));
}

// A power cut may lose a rename that its folder was not synced after. The writes run again in a child under strace:
// every rename onto a note or attachment must be followed by an fsync of the folder it is in.
TEST(VaultWriterDurability, EveryRenameIntoTheVaultIsFollowedByASyncOfItsFolder)
{
    if (qEnvironmentVariableIsSet("TOLLVANE_DURABILITY_CHILD")) {
        NotesVault vault;
        const QString edited = vault.write("a.md", "old");
        ASSERT_TRUE(VaultWriter::writeEditedNote("replaced", edited, "note_edit_write_failed"));
        VaultNote note;
        note.title = "Created";
        note.folder = "inbox";
        note.body = "new";
        ASSERT_TRUE(VaultWriter::writeLocal(note, vault.root, "2025-03-04T16:05:09Z", "160509"));
        ASSERT_TRUE(VaultWriter::writeAttachment("png bytes", "pic.png", vault.root));
        vault.unlock();
        ASSERT_TRUE(VaultWriter::writeEditedNote("sealed now", edited, "note_edit_write_failed"));
        return;
    }
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is missing";
    QTemporaryDir dir;
    const QString tracePath = dir.filePath("trace");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOLLVANE_DURABILITY_CHILD", "1");
    // The leak checker of a sanitizer build cannot run under a tracer.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "detect_leaks=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(strace,
        {"-f", "-qq", "-e", "trace=rename,renameat,renameat2,openat,fsync,close", "-o", tracePath,
            QCoreApplication::applicationFilePath(),
            "--gtest_filter=VaultWriterDurability.EveryRenameIntoTheVaultIsFollowedByASyncOfItsFolder"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains("PTRACE_TRACEME") || output.contains("Operation not permitted"))
        GTEST_SKIP() << "this machine does not allow tracing";
    ASSERT_EQ(child.exitCode(), 0) << qPrintable(output);
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test.")) << qPrintable(output);

    QFile file(tracePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Per process: the folders of renames still waiting for their sync, and what each open folder descriptor is.
    static const QRegularExpression renameLine(
        R"re(^(\d+)\s+rename\w*\((?:AT_FDCWD, )?"[^"]*", (?:AT_FDCWD, )?"([^"]*)".*\) = 0)re");
    static const QRegularExpression openLine(
        R"re(^(\d+)\s+openat\(AT_FDCWD, "([^"]*)", [^)]*O_DIRECTORY[^)]*\) = (\d+))re");
    static const QRegularExpression syncLine(R"re(^(\d+)\s+fsync\((\d+)\)\s*= 0)re");
    QMap<QString, QStringList> waiting;
    QMap<QString, QString> folderOf;
    QStringList renamedTargets;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto m = renameLine.match(line); m.hasMatch()) {
            const QString target = m.captured(2);
            if (NoteFileSystem::isTemporaryName(QFileInfo(target).fileName()))
                continue; // a temporary file on its way: its next rename is the one that counts
            renamedTargets << QFileInfo(target).fileName();
            waiting[m.captured(1)] << QFileInfo(target).absolutePath();
        } else if (const auto m = openLine.match(line); m.hasMatch()) {
            folderOf[m.captured(1) + "/" + m.captured(3)] = m.captured(2);
        } else if (const auto m = syncLine.match(line); m.hasMatch()) {
            waiting[m.captured(1)].removeAll(folderOf.value(m.captured(1) + "/" + m.captured(2)));
        }
    }
    EXPECT_EQ(renamedTargets, QStringList({"a.md", "Created.md", renamedTargets.value(2), "a.mdlock"}));
    EXPECT_TRUE(renamedTargets.value(2).endsWith(".png")) << qPrintable(renamedTargets.join(", "));
    for (auto it = waiting.begin(); it != waiting.end(); ++it)
        EXPECT_TRUE(it.value().isEmpty()) << "not synced after the rename: " << qPrintable(it.value().join(", "));
}
