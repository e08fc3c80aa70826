#include "vault/notes/tests/NotesFixture.h"

#include "foundation/SerialQueue.h"
#include "tasks/ManualTaskEntry.h"
#include "vault/notes/AttachmentPlan.h"
#include "vault/notes/VaultWriter.h"

#include <QTimeZone>
#include <thread>
#include <vector>

using namespace tollvane;
using namespace tollvane::test;

namespace {

const QDateTime kNow = QDateTime(QDate(2025, 3, 4), QTime(23, 30, 0), QTimeZone::utc());

// Table metadata comment lines as the editor writes them, for the drop rule.
std::optional<qsizetype> tableCommentEnd(const QString& text, qsizetype offset)
{
    const auto isComment = [](QStringView line) { return line.startsWith(u"<!-- tollvane:table "); };
    qsizetype start = text.lastIndexOf(u'\n', offset - 1) + 1;
    qsizetype end = text.indexOf(u'\n', offset);
    if (end < 0)
        end = text.size();
    if (!isComment(QStringView(text).mid(start, end - start)))
        return std::nullopt;
    while (end < text.size()) {
        const qsizetype next = text.indexOf(u'\n', end + 1);
        const qsizetype nextEnd = next < 0 ? text.size() : next;
        if (!isComment(QStringView(text).mid(end + 1, nextEnd - end - 1)))
            break;
        end = nextEnd;
    }
    return end;
}

} // namespace

TEST(AttachmentPlan, NamesAreSafeShortAndFree)
{
    const struct {
        const char* original;
        QSet<QString> existing;
        const char* name;
    } cases[] = {
        {"Q3: report?.PDF", {}, "Q3 report.PDF"},
        {"Q3: report?.PDF", {"q3 report.pdf"}, "Q3 report 2.PDF"},
        {"Q3: report?.PDF", {"q3 report.pdf", "Q3 REPORT 2.pdf"}, "Q3 report 3.PDF"},
        {"../../etc/passwd", {}, "etc passwd"},
        {"a..b...c.png", {}, "a.b.c.png"},
        {"::**??", {}, "attachment 2025-03-04"},
        {"...", {}, "attachment 2025-03-04"},
        {".png", {}, "png"},
        {"noext", {}, "noext"},
        {"bell\x07.txt", {}, "bell.txt"},
        {"trailing.", {}, "trailing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AttachmentPlan::destination(c.original, c.existing, kNow), QString(c.name)) << c.original;
    EXPECT_EQ(AttachmentPlan::destination(QString(100, u'a') + ".jpg", {}, kNow), QString(80, u'a') + ".jpg");
}

TEST(AttachmentEmbed, EmbedsGoOnLinesOfTheirOwn)
{
    const QStringList two {"a.png", "b.pdf"};
    EXPECT_EQ(AttachmentEmbed::appendedBody("text", {}), "text");
    EXPECT_EQ(AttachmentEmbed::appendedBody("  text \n\n", two), "text\n\n![[a.png]]\n![[b.pdf]]\n");
    EXPECT_EQ(AttachmentEmbed::appendedBody(" \n", two), "![[a.png]]\n![[b.pdf]]\n");

    EXPECT_EQ(AttachmentEmbed::insertedBody("", two, 0), "![[a.png]]\n![[b.pdf]]\n");
    EXPECT_EQ(
        AttachmentEmbed::insertedBody("line one\nline two", two, 3), "line one\n![[a.png]]\n![[b.pdf]]\nline two");
    EXPECT_EQ(AttachmentEmbed::insertedBody("end", two, 3), "end\n![[a.png]]\n![[b.pdf]]\n");
    EXPECT_EQ(AttachmentEmbed::insertedBody("x", two, 99), "x\n![[a.png]]\n![[b.pdf]]\n");
    const QString table = "| a |\n<!-- tollvane:table w=1 -->\n<!-- tollvane:table h=2 -->\nafter";
    EXPECT_EQ(AttachmentEmbed::insertedBody(table, {"i.png"}, 8, tableCommentEnd),
        "| a |\n<!-- tollvane:table w=1 -->\n<!-- tollvane:table h=2 -->\n![[i.png]]\nafter");

    EXPECT_FALSE(AttachmentEmbed::editorDropInsertion("x", {}, 0));
    const auto empty = AttachmentEmbed::editorDropInsertion("", {"a.png"}, 0);
    EXPECT_EQ(*empty, std::make_pair(QString("![[a.png]]\n"), qsizetype(11)));
    const auto drop = AttachmentEmbed::editorDropInsertion("one\ntwo", two, 1);
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->first, "one\n![[a.png]]\n![[b.pdf]]\n\ntwo");
    EXPECT_EQ(drop->second, QString("one\n![[a.png]]\n![[b.pdf]]\n").size()); // the empty line below the embeds
}

TEST(AttachmentResolver, OnlySafeNamesResolveInsideTheAttachmentsFolder)
{
    EXPECT_EQ(AttachmentResolver::url("a.png", QString("/v")), QString("/v/attachments/a.png"));
    for (const char* name : {"", ".hidden", ".png", "../x.png", "a/b.png", "a\\b.png", "x..y"})
        EXPECT_FALSE(AttachmentResolver::url(name, QString("/v"))) << name;
    EXPECT_FALSE(AttachmentResolver::url("a.png", std::nullopt));
}

TEST(AttachmentImageSize, FitsTheColumnAndTheHeightLimit)
{
    EXPECT_EQ(AttachmentImageSize::display({1440, 900}, 720, 420), QSizeF(672, 420));
    EXPECT_EQ(AttachmentImageSize::display({360, 200}, 720, 420), QSizeF(360, 200));
    EXPECT_EQ(AttachmentImageSize::display({1440, 400}, 720, 420), QSizeF(720, 200));
    EXPECT_EQ(AttachmentImageSize::display({0, 10}, 720, 420), QSizeF(0, 0));
    EXPECT_EQ(AttachmentImageSize::display({10, 10}, 720, 0), QSizeF(0, 0));
}

TEST(ClipboardImagePaste, NamesByLocalTimeAndEmbedsOnItsOwnLine)
{
    const QTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(ClipboardImagePaste::pastedImageName(kNow, berlin), "Pasted image 2025-03-05 00-30-00.png");
    EXPECT_EQ(ClipboardImagePaste::insertEmbed("", 0, "p.png"), std::make_pair(QString("![[p.png]]\n"), qsizetype(11)));
    EXPECT_EQ(ClipboardImagePaste::insertEmbed("ab\n\ncd", 3, "p.png"),
        std::make_pair(QString("ab\n![[p.png]]\n\ncd"), qsizetype(14)));
    EXPECT_EQ(ClipboardImagePaste::insertEmbed("ab\ncd", 1, "p.png"),
        std::make_pair(QString("ab\n![[p.png]]\n\ncd"), qsizetype(14)));
}

class AttachmentFilesTest : public ::testing::Test {
protected:
    NotesVault vault;
    ReportLog reports;
};

TEST_F(AttachmentFilesTest, SameNameTwiceGivesTwoFilesAndKeepsTheFirst)
{
    const auto a = VaultWriter::writeAttachment("first", "photo.png", vault.root);
    const auto b = VaultWriter::writeAttachment("second", "photo.png", vault.root);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, "photo.png");
    EXPECT_EQ(*b, "photo 2.png");
    EXPECT_EQ(vault.bytes("attachments/photo.png"), "first");
    EXPECT_EQ(vault.files(), (QStringList {"attachments/photo 2.png", "attachments/photo.png"}));
}

TEST_F(AttachmentFilesTest, AListingThatMissesAFileStillCannotOverwriteIt)
{
    vault.write("attachments/photo.png", "existing");
    const auto name
        = VaultWriter::writeAttachment("new", "photo.png", vault.root, [](const QString&) { return QSet<QString> {}; });
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "photo 2.png");
    EXPECT_EQ(vault.bytes("attachments/photo.png"), "existing");
}

TEST_F(AttachmentFilesTest, ConcurrentAttachmentsOfOneNameAllLand)
{
    std::vector<std::thread> workers;
    std::mutex mutex;
    QSet<QString> names;
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&, i] {
            const auto name = VaultWriter::writeAttachment(QByteArray::number(i), "same.bin", vault.root);
            std::lock_guard lock(mutex);
            if (name)
                names.insert(*name);
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(names.size(), 8);
    EXPECT_EQ(vault.files().size(), 8);
}

TEST_F(AttachmentFilesTest, EncryptedVaultSealsAttachmentsAndALockedOneRefuses)
{
    vault.unlock();
    const auto name = VaultWriter::writeAttachment("image bytes", "a.png", vault.root);
    ASSERT_TRUE(name);
    EXPECT_TRUE(vault.isSealedFile("attachments/a.png"));
    EXPECT_EQ(vault.opened("attachments/a.png"), "image bytes");
    vault.lock();
    EXPECT_FALSE(VaultWriter::writeAttachment("more", "b.png", vault.root));
    EXPECT_EQ(reports.messages(), QStringList {"VaultWriter.writeAttachment refused a write into a locked vault"});
    EXPECT_EQ(vault.files(), QStringList {"attachments/a.png"});
}

TEST_F(AttachmentFilesTest, AFailedAttachmentWriteLeavesNoTemporaryFile)
{
    TOLLVANE_RUN_AS_ORDINARY_USER();
    QDir().mkpath(vault.path("attachments"));
    QFile::setPermissions(vault.path("attachments"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(VaultWriter::writeAttachment("x", "a.png", vault.root));
    QFile::setPermissions(vault.path("attachments"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(reports.codes(), QStringList {"attachment_write_failed"});
    EXPECT_EQ(reports.messages().first(), "VaultWriter.writeAttachment failed: OpenError");
    EXPECT_TRUE(vault.files().isEmpty());
}

TEST_F(AttachmentFilesTest, EmbedsAreAppendedBelowTheBodyAndTheFrontmatterStays)
{
    const QString front = "---\ntitle: \"A\"\ntags: [x]\n---";
    const QString path = vault.write("a.md", front + "\n\nbody\n");
    EXPECT_FALSE(VaultWriter::appendAttachmentEmbeds({}, path));
    ASSERT_TRUE(VaultWriter::appendAttachmentEmbeds({"p.png"}, path));
    EXPECT_EQ(vault.text("a.md"), front + "\n\nbody\n\n![[p.png]]\n");
    EXPECT_FALSE(VaultWriter::appendAttachmentEmbeds({"p.png"}, vault.path("missing.md")));
    vault.lock();
    EXPECT_FALSE(VaultWriter::appendAttachmentEmbeds({"q.png"}, path));
    EXPECT_EQ(reports.codes(), QStringList {"attachment_embed_write_failed"});
}

TEST_F(AttachmentFilesTest, ManualTasksAddedAtOnceAllLandInOrderOfArrival)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < 6; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                VaultWriter::appendManualTask(
                    QStringLiteral("- [ ] task %1-%2").arg(t).arg(i), TaskPageKind::actionItems, vault.root, "now");
        });
    }
    for (auto& w : workers)
        w.join();
    const QString text = vault.text("manual/Manual action items.md");
    EXPECT_TRUE(
        text.startsWith("---\ntitle: \"Manual action items\"\ntype: task\ncreated: now\nsource: marrowbeck\n---\n"));
    for (int t = 0; t < 6; ++t) {
        qsizetype last = -1;
        for (int i = 0; i < 10; ++i) {
            const qsizetype at = text.indexOf(QStringLiteral("- [ ] task %1-%2\n").arg(t).arg(i));
            EXPECT_GT(at, last) << t << " " << i;
            last = at;
        }
    }
    // Callers that run their append on the writer's queue themselves get it at once.
    bool written = false;
    VaultWriter::manualTaskAppendQueue().sync(
        [&] { written = VaultWriter::appendManualTask("- [ ] call", TaskPageKind::reminders, vault.root, "now"); });
    EXPECT_TRUE(written);
    EXPECT_TRUE(vault.exists("manual/Manual reminders.md"));
}

TEST_F(AttachmentFilesTest, AManualTaskNoteThatCannotBeReadIsNotWrittenOver)
{
    vault.write("manual/Manual action items.md", QByteArray("\xff not text"));
    EXPECT_FALSE(VaultWriter::appendManualTask("- [ ] x", TaskPageKind::actionItems, vault.root, "now"));
    EXPECT_EQ(vault.bytes("manual/Manual action items.md"), QByteArray("\xff not text"));
    EXPECT_EQ(reports.codes(), QStringList {"manual_task_write_failed"});
    EXPECT_EQ(reports.messages(),
        QStringList {"VaultWriter.appendManualTask(_:kind:vaultRoot:createdISO:) write failed: UnreadableNote"});
}

namespace {

// The dictation recovery's rules as its subsystem gives them, reduced to what the sweep asks.
RecoverySweepRules recoveryRules()
{
    RecoverySweepRules rules;
    rules.isRecoveryNote = [](const QString& raw) {
        return raw.startsWith("---\nsource: marrowbeck-recovery\n")
            || (raw.startsWith("---\nsource: marrowbeck\n") && raw.contains("tags: [recovered]"));
    };
    rules.inboxFilename = [](const QString& original, const QSet<QString>& claimed) {
        QSet<QString> avoid;
        while (true) {
            const QString name = AttachmentPlan::destination(original, avoid, QDateTime::currentDateTimeUtc());
            if (!claimed.contains(name.toLower()))
                return name;
            avoid.insert(name);
        }
    };
    rules.sweepLogLine = [](const QString& from, const QString& to) {
        return "recovery sweep: moved attachments/" + from + " to inbox/" + to;
    };
    return rules;
}

} // namespace

TEST_F(AttachmentFilesTest, RecoverySweepMovesOnlyRecoveredDictations)
{
    const char* recovered = "---\nsource: marrowbeck-recovery\n---\nwords\n";
    vault.write("attachments/b-recovered.md", recovered);
    vault.write("attachments/a-tagged.md", "---\nsource: marrowbeck\ntags: [recovered]\n---\nmore\n");
    vault.write("attachments/.hidden.md", recovered);
    vault.write("attachments/photo.png", "png");
    vault.write("attachments/ordinary.md", "---\nsource: marrowbeck\n---\nnot recovered\n");
    QFile::link(vault.path("attachments/b-recovered.md"), vault.path("attachments/link.md"));
    QStringList lines;
    const qint64 before = VaultChangeSequence::current();
    const QStringList moved = VaultWriter::sweepMisfiledRecoveryNotes(
        vault.root, [&](const QString& line) { lines << line; }, recoveryRules());
    EXPECT_EQ(moved, (QStringList {vault.path("inbox/a-tagged.md"), vault.path("inbox/b-recovered.md")}));
    EXPECT_EQ(lines,
        (QStringList {"recovery sweep: moved attachments/a-tagged.md to inbox/a-tagged.md",
            "recovery sweep: moved attachments/b-recovered.md to inbox/b-recovered.md"}));
    EXPECT_EQ(VaultChangeSequence::current(), before + 1);
    EXPECT_EQ(vault.text("inbox/b-recovered.md"), recovered);
    EXPECT_TRUE(vault.exists("attachments/.hidden.md"));
    EXPECT_TRUE(vault.exists("attachments/photo.png"));
    EXPECT_TRUE(vault.exists("attachments/ordinary.md"));
    EXPECT_TRUE(QFileInfo(vault.path("attachments/link.md")).isSymLink());

    const qint64 after = VaultChangeSequence::current();
    EXPECT_TRUE(VaultWriter::sweepMisfiledRecoveryNotes(vault.root, {}, recoveryRules()).isEmpty());
    EXPECT_EQ(VaultChangeSequence::current(), after); // nothing moved, nothing announced
}

TEST_F(AttachmentFilesTest, RecoverySweepRefusesANameTheInboxHoldsInAnotherCase)
{
    vault.write("attachments/Note.md", "---\nsource: marrowbeck-recovery\n---\nwords\n");
    vault.write("inbox/note.MD", "existing");
    RecoverySweepRules rules = recoveryRules();
    rules.inboxFilename = [](const QString& original, const QSet<QString>&) { return original; };
    EXPECT_TRUE(VaultWriter::sweepMisfiledRecoveryNotes(vault.root, {}, rules).isEmpty());
    EXPECT_EQ(reports.codes(), QStringList {"recovery_sweep_collision_refused"});
    EXPECT_EQ(vault.text("inbox/note.MD"), "existing");
    EXPECT_TRUE(vault.exists("attachments/Note.md"));
}

TEST_F(AttachmentFilesTest, RecoverySweepReportsWhatKeepsANoteInPlace)
{
    TOLLVANE_RUN_AS_ORDINARY_USER();
    vault.write("attachments/r.md", "---\nsource: marrowbeck-recovery\n---\nwords\n");
    QFile::setPermissions(vault.path("attachments"), QFile::ReadOwner | QFile::ExeOwner);
    const QStringList moved = VaultWriter::sweepMisfiledRecoveryNotes(vault.root, {}, recoveryRules());
    EXPECT_EQ(moved.size(), 1); // the copy in the inbox stays
    EXPECT_EQ(reports.codes(), QStringList {"recovery_sweep_remove_failed"});
    QFile::setPermissions(vault.path("attachments"), QFileDevice::Permissions());
    reports.clear();
    EXPECT_TRUE(VaultWriter::sweepMisfiledRecoveryNotes(vault.root, {}, recoveryRules()).isEmpty());
    EXPECT_EQ(reports.codes(), QStringList {"recovery_sweep_scan_failed"});
    QFile::setPermissions(vault.path("attachments"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QFile::setPermissions(vault.path("inbox"), QFile::ReadOwner | QFile::ExeOwner);
    vault.write("attachments/s.md", "---\nsource: marrowbeck-recovery\n---\nmore\n");
    reports.clear();
    EXPECT_TRUE(VaultWriter::sweepMisfiledRecoveryNotes(vault.root, {}, recoveryRules()).isEmpty());
    QFile::setPermissions(vault.path("inbox"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(reports.codes().contains("recovery_sweep_write_failed"));
    EXPECT_TRUE(vault.exists("attachments/s.md"));
}
