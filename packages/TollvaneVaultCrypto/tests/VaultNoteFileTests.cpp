#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace vaultcrypto;
using tollvane::test::makeTempDir;

TEST(VaultNoteFile, ClassifiesAndNamesNotesWhateverTheCase)
{
    const struct {
        const char* path;
        bool note, sealed;
        const char* stem;
    } cases[] = {
        {"/v/plan.md", true, false, "plan"},
        {"/v/plan.mdlock", true, true, "plan"},
        {"/v/plan.MD", true, false, "plan"},
        {"/v/Plan.MdLock", true, true, "Plan"},
        {"/v/photo.png", false, false, "photo.png"},
        {"/v/notes.md.md", true, false, "notes.md"},
        {"/v/README", false, false, "README"},
        {"/v/.md", false, false, ".md"},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(VaultNoteFile::isNote(path), c.note) << c.path;
        EXPECT_EQ(VaultNoteFile::isSealed(path), c.sealed) << c.path;
        EXPECT_EQ(VaultNoteFile::isPlaintextNote(path), c.note && !c.sealed) << c.path;
        EXPECT_EQ(VaultNoteFile::stem(path), QString::fromUtf8(c.stem)) << c.path;
    }
}

TEST(VaultNoteFile, MapsTwinsWritingLowerCaseExtensions)
{
    EXPECT_EQ(VaultNoteFile::counterpart("a/b.MD"), QString("a/b.mdlock"));
    EXPECT_EQ(VaultNoteFile::counterpart("a/b.mdlock"), QString("a/b.md"));
    EXPECT_EQ(VaultNoteFile::counterpart("a/b.MDLOCK"), QString("a/b.md"));
    EXPECT_FALSE(VaultNoteFile::counterpart("a/b.txt"));

    EXPECT_EQ(VaultNoteFile::destination("x.md", true), QString("x.mdlock"));
    EXPECT_EQ(VaultNoteFile::destination("x.mdlock", true), QString("x.mdlock"));
    EXPECT_EQ(VaultNoteFile::destination("x.txt", true), QString("x.txt"));
    EXPECT_EQ(VaultNoteFile::destination("x.mdlock", false), QString("x.md"));
    EXPECT_EQ(VaultNoteFile::destination("x.md", false), QString("x.md"));
    EXPECT_EQ(VaultNoteFile::destination("/d.v/x.Md", true), QString("/d.v/x.mdlock"));
}

TEST(VaultNoteFile, ListsStemsOfVisibleNotesOnce)
{
    const QString dir = makeTempDir("stems");
    for (const char* name : {"a.md", "a.mdlock", "b.mdlock", ".hidden.md", "c.txt", "D.MD"})
        test::writeFile(dir + "/" + name, "x");
    QDir(dir).mkpath("sub.md");
    test::writeFile(dir + "/deeper/e.md", "x");
    EXPECT_EQ(VaultNoteFile::stems(dir, VaultFileSystem::standard()), (QSet<QString> {"a", "b", "D", "sub"}));
    EXPECT_TRUE(VaultNoteFile::stems(dir + "/missing", VaultFileSystem::standard()).isEmpty());
}

TEST(VaultNoteFile, FindsANoteByItsExactStemAndAnyExtensionCase)
{
    const QString dir = makeTempDir("exists");
    const auto& fs = VaultFileSystem::standard();
    test::writeFile(dir + "/a.mdlock", "x");
    test::writeFile(dir + "/A2.md", "x");
    test::writeFile(dir + "/Plan.MD", "x");
    EXPECT_TRUE(VaultNoteFile::noteExists("a", dir, fs));
    EXPECT_FALSE(VaultNoteFile::noteExists("a2", dir, fs)); // stems keep their case
    EXPECT_TRUE(VaultNoteFile::noteExists("Plan", dir, fs));
    EXPECT_FALSE(VaultNoteFile::noteExists("plan", dir, fs));
    EXPECT_FALSE(VaultNoteFile::noteExists("a", dir + "/missing", fs));

    EXPECT_EQ(VaultNoteFile::twinsOnDisk(dir + "/Plan.mdlock", false, fs), QStringList {dir + "/Plan.MD"});
    EXPECT_TRUE(VaultNoteFile::twinsOnDisk(dir + "/Plan.mdlock", true, fs).isEmpty());
    EXPECT_TRUE(VaultNoteFile::twinsOnDisk(dir + "/data.txt", false, fs).isEmpty());
}
