#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "vault/folders/EmptiedFolderRemoval.h"
#include "vault/folders/LegacyFolderStragglers.h"
#include "vault/folders/VaultTaxonomyMigration.h"
#include "vault/folders/VaultTaxonomyMigrationRun.h"
#include "vault/tests/VaultFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

using namespace tollvane;
using Entry = LegacyFolderStragglers::Entry;
using Op = VaultTaxonomyMigration::Operation;
using Run = VaultTaxonomyMigrationRun;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString kSuffix = QStringLiteral("093015");

// A stand-in for the writer's frontmatter typing: the first "type:" line of the block names the folder's type.
QString typed(const QString& raw, const QString& folder)
{
    QStringList lines = raw.split(u'\n');
    if (lines.isEmpty() || lines.first() != QLatin1String("---"))
        return raw;
    for (qsizetype i = 1; i < lines.size() && lines[i] != QLatin1String("---"); ++i)
        if (lines[i].trimmed().startsWith(QLatin1String("type:"))) {
            lines[i] = QStringLiteral("type: ") + (folder == QLatin1String("dictations") ? s("dictation") : folder);
            break;
        }
    return lines.join(u'\n');
}

struct Trash {
    QStringList trashed;
    QStringList inTrashPaths;
    bool works = true;
    bool operator()(const QString& path)
    {
        if (!works)
            return false;
        trashed << path;
        // The user's trash lives under the data home, which a fresh test home does not have yet.
        QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME"));
        QString inTrash;
        const bool moved = QFile::moveToTrash(path, &inTrash);
        if (moved)
            inTrashPaths << inTrash;
        return moved;
    }
};

Run::Writer writerWith(Trash& trash)
{
    return {typed, [&trash](const QString& p) { return trash(p); }};
}

// Every file and folder below the root, hidden ones included, with its bytes.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        if (it.fileInfo().isDir()) {
            out.insert(relative + u'/', {});
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            out.insert(relative, f.readAll());
        }
    }
    return out;
}

QStringList files(const QMap<QString, QByteArray>& t, const QString& under)
{
    QStringList out;
    for (auto it = t.begin(); it != t.end(); ++it)
        if (it.key().startsWith(under) && !it.key().endsWith(u'/'))
            out << it.key();
    return out;
}

// The old layout: legacy folders beside an existing "dictations", with a clash, a subfolder, junk and a PDF.
void layOutTheOldWay(const test::FixtureVault& v)
{
    v.write(s("dictations/Standup.md"), "---\ntitle: Standup\ntype: dictation\n---\nexisting\n");
    v.write(s("notes/Standup.md"), "---\ntitle: Standup\ntype: note\n---\nfrom notes\n");
    v.write(s("notes/x/a.md"), "---\ntype: note\n---\nnested a\n");
    v.write(s("notes/.DS_Store"), "junk");
    v.write(s("notes/Icon\r"), "");
    v.mkdir(s("notes/empty"));
    v.write(s("decisions/a.md"), "decided a\n");
    v.write(s("decisions/Budget.pdf"), "%PDF");
    v.write(s("conversations/Standup.md"), "---\ntype: conversation\n---\nthird standup\n");
}

// Fails removing one path, the first time it is asked.
class FailingRemoval : public vaultcrypto::VaultFileSystem {
public:
    explicit FailingRemoval(QString path)
        : m_path(std::move(path))
    {
    }
    vaultcrypto::FileSystemResult<void> removeItem(const QString& path) const override
    {
        if (!m_failed && standardized(path) == standardized(m_path)) {
            m_failed = true;
            return vaultcrypto::FileSystemResult<void>::failure({s("RemoveError"), path, s("injected")});
        }
        return VaultFileSystem::removeItem(path);
    }

private:
    QString m_path;
    mutable bool m_failed = false;
};

} // namespace

TEST(LegacyFolderStragglers, ClassifyAsATable)
{
    using C = LegacyFolderStragglers::Classification;
    struct Case {
        const char* path;
        bool directory;
        C expected;
    } cases[] = {
        {".DS_Store", false, C::ignored},
        {"sub/.git/config", false, C::ignored},
        {".cache", true, C::ignored},
        {"Icon\r", false, C::ignored},
        {"sub/Icon\r", false, C::ignored},
        {"Plan.MD", false, C::note},
        {"a.mdlock", false, C::note},
        {"photo.png", false, C::unrecognized},
        {"md", false, C::unrecognized},
        {"sub", true, C::directory},
        {"notes.md", true, C::directory},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LegacyFolderStragglers::classify(s(c.path), c.directory), c.expected) << c.path;
}

TEST(LegacyFolderStragglers, ListingAndBlockingPaths)
{
    const QList<Entry> entries {{s("b.md"), false, s("B")}, {s("a.md"), false, s("A")},
        {s("x.pdf"), false, std::nullopt}, {s("sub"), true, std::nullopt}, {s("sub/c.md"), false, std::nullopt},
        {s(".hidden"), false, std::nullopt}};
    const VaultTaxonomyMigration::LegacyFolderListing listing = LegacyFolderStragglers::listing(entries);
    ASSERT_EQ(listing.mdFiles.size(), 2);
    EXPECT_EQ(listing.mdFiles[0], (VaultTaxonomyMigration::LegacyFile {s("a.md"), s("A"), s("a.md")}));
    EXPECT_EQ(listing.mdFiles[1].filename, s("b.md"));
    EXPECT_TRUE(listing.hasNonMdStragglers);
    EXPECT_EQ(LegacyFolderStragglers::blockingPaths(entries), (QStringList {s("sub/c.md"), s("x.pdf")}));

    EXPECT_FALSE(
        LegacyFolderStragglers::listing({{s("a.md"), false, s("A")}, {s("d"), true, std::nullopt}}).hasNonMdStragglers);
    EXPECT_TRUE(LegacyFolderStragglers::blockingPaths(
        {{s(".DS_Store"), false, std::nullopt}, {s("Icon\r"), false, std::nullopt}})
                    .isEmpty());
    EXPECT_EQ(
        LegacyFolderStragglers::blockingPaths({{s("z.txt"), false, std::nullopt}, {s("a.bin"), false, std::nullopt}}),
        (QStringList {s("a.bin"), s("z.txt")}));
}

TEST(LegacyFolderStragglersCopy, BlockedNotice)
{
    const LegacyFolderStragglersCopy::Notice one = LegacyFolderStragglersCopy::blockedNotice({s("notes")});
    EXPECT_EQ(one.title, s("Couldn't finish cleaning up"));
    EXPECT_EQ(one.body,
        s("Your notes are safe in Dictations. Tollvane left one folder in your vault, notes, because there are files "
          "in there it doesn't recognize. You can delete them yourself once you have checked what's inside."));
    EXPECT_TRUE(LegacyFolderStragglersCopy::blockedNotice({s("notes"), s("decisions"), s("conversations")})
                    .body.contains(s("left 3 folders in your vault, notes, decisions and conversations, because")));
    EXPECT_EQ(LegacyFolderStragglersCopy::list({}), s(""));
}

TEST(VaultTaxonomyMigration, PlansRenamesMovesAndDeletions)
{
    VaultTaxonomyMigration::Listing renameOnly;
    renameOnly.notesFolderExists = true;
    renameOnly.notesListing.mdFiles = {{s("a.md"), s("A"), s("a.md")}};
    renameOnly.decisionsListing = VaultTaxonomyMigration::LegacyFolderListing {{{s("a.md"), s("D"), s("a.md")}}, false};
    EXPECT_EQ(VaultTaxonomyMigration::plan(renameOnly, kSuffix, typed),
        (QList<Op> {Op::renameFolder(s("notes"), s("dictations")),
            Op::moveFile(s("decisions"), s("a.md"), s("a 093015"), s("D")), Op::deleteEmptyFolder(s("decisions"))}));

    VaultTaxonomyMigration::Listing clash;
    clash.notesFolderExists = true;
    clash.dictationsFolderExists = true;
    clash.dictationsExistingStems = {s("Standup")};
    clash.notesListing.mdFiles = {{s("Standup.md"), s("n"), s("Standup.md")}, {s("a.md"), s("x"), s("x/a.md")}};
    clash.notesListing.hasNonMdStragglers = true;
    clash.conversationsListing = VaultTaxonomyMigration::LegacyFolderListing {
        {{s("Standup.md"), s("c"), s("Standup.md")}, {s("A.md"), s("y"), s("A.md")}}, false};
    EXPECT_EQ(VaultTaxonomyMigration::plan(clash, kSuffix, typed),
        (QList<Op> {Op::moveFile(s("notes"), s("Standup.md"), s("Standup 093015"), s("n")),
            Op::moveFile(s("notes"), s("x/a.md"), s("a"), s("x")),
            Op::moveFile(s("conversations"), s("Standup.md"), s("Standup 093015 2"), s("c")),
            Op::moveFile(s("conversations"), s("A.md"), s("A 093015"), s("y")),
            Op::deleteEmptyFolder(s("conversations"))}));

    EXPECT_TRUE(VaultTaxonomyMigration::plan({}, kSuffix, typed).isEmpty());
}

TEST(VaultTaxonomyMigrationRun, MigratesAnOldVaultAndTheSecondRunChangesNothing)
{
    test::FixtureVault v;
    layOutTheOldWay(v);
    Trash trash;
    const Run::Report first = Run::run(v.root, kSuffix, writerWith(trash));
    EXPECT_TRUE(first.completed);
    EXPECT_TRUE(first.changedVault);
    EXPECT_EQ(
        first.operationCount, 6); // two notes, notes/ cleared, one decision, one conversation, conversations/ cleared
    EXPECT_EQ(first.blockedFolders, QStringList {s("decisions")});

    const QMap<QString, QByteArray> after = tree(v.root);
    EXPECT_EQ(files(after, s("dictations/")),
        (QStringList {s("dictations/Standup 093015 2.md"), s("dictations/Standup 093015.md"),
            s("dictations/Standup.md"), s("dictations/a 093015.md"), s("dictations/a.md")}));
    EXPECT_EQ(
        after.value(s("dictations/Standup.md")), QByteArray("---\ntitle: Standup\ntype: dictation\n---\nexisting\n"));
    EXPECT_EQ(after.value(s("dictations/Standup 093015.md")),
        QByteArray("---\ntitle: Standup\ntype: dictation\n---\nfrom notes\n"));
    EXPECT_EQ(after.value(s("dictations/a 093015.md")), QByteArray("decided a\n"));
    // The PDF and its folder stay where they were.
    EXPECT_EQ(files(after, s("decisions/")), QStringList {s("decisions/Budget.pdf")});
    EXPECT_FALSE(after.contains(s("conversations/")));
    // notes/ held junk the user may still want: it went to the trash whole, never deleted.
    EXPECT_FALSE(after.contains(s("notes/")));
    EXPECT_EQ(trash.trashed, QStringList {v.path(s("notes"))});
    ASSERT_EQ(trash.inTrashPaths.size(), 1);
    EXPECT_TRUE(trash.inTrashPaths.first().startsWith(test::testHome()));
    EXPECT_TRUE(QFile::exists(trash.inTrashPaths.first() + s("/.DS_Store")));

    const Run::Report second = Run::run(v.root, kSuffix, writerWith(trash));
    EXPECT_TRUE(second.completed);
    EXPECT_FALSE(second.changedVault);
    EXPECT_EQ(second.operationCount, 0);
    EXPECT_EQ(second.blockedFolders, QStringList {s("decisions")});
    EXPECT_EQ(tree(v.root), after);
}

TEST(VaultTaxonomyMigrationRun, AnInterruptedRunIsFinishedByTheNextWithoutASecondCopy)
{
    test::FixtureVault v;
    v.write(s("dictations/Keep.md"), "keep\n");
    v.write(s("notes/one.md"), "---\ntype: note\n---\none\n");
    v.write(s("notes/two.md"), "---\ntype: note\n---\ntwo\n");
    v.write(s("notes/three.md"), "---\ntype: note\n---\nthree\n");
    v.write(s("decisions/four.md"), "four\n");
    Trash trash;

    // Half way: the second note is written into dictations, then its source cannot be removed.
    const FailingRemoval failing(v.path(s("notes/three.md")));
    const Run::Report stopped = Run::run(v.root, kSuffix, writerWith(trash), failing);
    EXPECT_FALSE(stopped.completed);
    QMap<QString, QByteArray> midway = tree(v.root);
    EXPECT_TRUE(midway.contains(s("dictations/one.md")));
    EXPECT_TRUE(midway.contains(s("dictations/three.md")));
    EXPECT_TRUE(midway.contains(s("notes/three.md")));
    EXPECT_TRUE(midway.contains(s("notes/two.md")));
    EXPECT_TRUE(midway.contains(s("decisions/four.md")));
    EXPECT_FALSE(midway.contains(s("notes/one.md")));

    const Run::Report resumed = Run::run(v.root, kSuffix, writerWith(trash));
    EXPECT_TRUE(resumed.completed);
    const QMap<QString, QByteArray> done = tree(v.root);
    EXPECT_EQ(files(done, QString()),
        (QStringList {s("dictations/Keep.md"), s("dictations/four.md"), s("dictations/one.md"),
            s("dictations/three.md"), s("dictations/two.md")}));
    EXPECT_EQ(done.value(s("dictations/three.md")), QByteArray("---\ntype: dictation\n---\nthree\n"));

    EXPECT_EQ(Run::run(v.root, kSuffix, writerWith(trash)), (Run::Report {0, false, true, {}}));
}

TEST(VaultTaxonomyMigrationRun, ANoteMovedUnderAUniqueNameBeforeTheStopIsNotCopiedAgain)
{
    test::FixtureVault v;
    v.write(s("dictations/Standup.md"), "another standup\n");
    v.write(s("notes/Standup.md"), "---\ntype: note\n---\nours\n");
    v.write(s("decisions/Standup.md"), "---\ntype: note\n---\nours\n"); // the same text in a second folder
    Trash trash;

    const FailingRemoval failing(v.path(s("notes/Standup.md")));
    EXPECT_FALSE(Run::run(v.root, kSuffix, writerWith(trash), failing).completed);
    EXPECT_EQ(files(tree(v.root), s("dictations/")),
        (QStringList {s("dictations/Standup 093015.md"), s("dictations/Standup.md")}));

    // The next launch runs at another time of day: its suffix differs, and still no third copy appears; the
    // second legacy note with the same text gets a copy of its own.
    const Run::Report resumed = Run::run(v.root, s("101500"), writerWith(trash));
    EXPECT_TRUE(resumed.completed);
    const QMap<QString, QByteArray> done = tree(v.root);
    EXPECT_EQ(files(done, QString()),
        (QStringList {
            s("dictations/Standup 093015.md"), s("dictations/Standup 101500.md"), s("dictations/Standup.md")}));
    EXPECT_EQ(done.value(s("dictations/Standup 093015.md")), QByteArray("---\ntype: dictation\n---\nours\n"));
    EXPECT_EQ(done.value(s("dictations/Standup.md")), QByteArray("another standup\n"));
    EXPECT_EQ(Run::run(v.root, s("101600"), writerWith(trash)), (Run::Report {0, false, true, {}}));
}

TEST(VaultTaxonomyMigrationRun, RenamesNotesWhenThereIsNoDictationsFolder)
{
    test::FixtureVault v;
    v.write(s("notes/a.md"), "a\n");
    v.write(s("notes/photo.png"), "png");
    Trash trash;
    const Run::Report report = Run::run(v.root, kSuffix, writerWith(trash));
    EXPECT_EQ(report, (Run::Report {1, true, true, {}}));
    EXPECT_EQ(files(tree(v.root), QString()), (QStringList {s("dictations/a.md"), s("dictations/photo.png")}));

    test::FixtureVault empty;
    EXPECT_EQ(Run::run(empty.root, kSuffix, writerWith(trash)), (Run::Report {0, false, true, {}}));
}

TEST(VaultTaxonomyMigrationRun, NeverDeletesWhatItCannotTrashOrRead)
{
    test::FixtureVault v;
    v.mkdir(s("dictations"));
    v.write(s("notes/a.md"), "a\n");
    v.write(s("notes/.obsidian/workspace.json"), "{}");
    v.seal(s("conversations/secret.md"), s("sealed text"), test::testKey());
    Trash broken;
    broken.works = false;
    const Run::Report report = Run::run(v.root, kSuffix, writerWith(broken));
    EXPECT_FALSE(report.completed);
    const QMap<QString, QByteArray> after = tree(v.root);
    EXPECT_TRUE(after.contains(s("dictations/a.md")));
    EXPECT_EQ(after.value(s("notes/.obsidian/workspace.json")), QByteArray("{}"));
    // A sealed note the locked-out run could not read blocks its folder and stays.
    EXPECT_TRUE(after.contains(s("conversations/secret.mdlock")));
}

TEST(VaultTaxonomyMigrationRun, ALockedVaultStopsTheRunAndTheNextLaunchTriesAgain)
{
    test::FixtureVault v;
    v.mkdir(s("dictations"));
    v.write(s("notes/a.md"), "a\n");
    Trash trash;
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    const Run::Report locked = Run::run(v.root, kSuffix, writerWith(trash));
    vaultcrypto::VaultCryptoSession::reset();
    EXPECT_FALSE(locked.completed);
    EXPECT_TRUE(QFile::exists(v.path(s("notes/a.md"))));
    EXPECT_FALSE(QFile::exists(v.path(s("dictations/a.md"))));

    EXPECT_TRUE(Run::run(v.root, kSuffix, writerWith(trash)).completed);
    EXPECT_TRUE(QFile::exists(v.path(s("dictations/a.md"))));
}

TEST(EmptiedFolderRemoval, TrashesWhatRemainsAndRemovesOnlyEmptyFolders)
{
    test::FixtureVault v;
    v.mkdir(s("Empty/a/b"));
    int asked = 0;
    const EmptiedFolderRemoval::Trash refuse = [&](const QString&) {
        ++asked;
        return false;
    };
    EXPECT_TRUE(EmptiedFolderRemoval::remove(v.path(s("Empty")), refuse));
    EXPECT_FALSE(QFileInfo::exists(v.path(s("Empty"))));
    EXPECT_EQ(asked, 0);

    v.write(s("Old/sub/.settings"), "keep me");
    EXPECT_FALSE(EmptiedFolderRemoval::remove(v.path(s("Old")), refuse));
    EXPECT_FALSE(EmptiedFolderRemoval::remove(v.path(s("Old")), {}));
    EXPECT_TRUE(QFile::exists(v.path(s("Old/sub/.settings"))));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(EmptiedFolderRemoval::remove(v.path(s("Missing")), refuse));
}
