#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "platform/settings/UserDefaults.h"
#include "testing/TestEnv.h"
#include "vault/OwnWriteLedger.h"
#include "vault/tests/VaultFixture.h"
#include "window/library/MarkdownImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

QStringList entries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MarkdownImportTest : public ::testing::Test {
protected:
    void SetUp() override { vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext()); }
    void TearDown() override
    {
        vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
        UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    }
    test::FixtureVault vault;
    test::FixtureVault outside;
};

} // namespace

TEST(MarkdownImportNames, StemAndUniqueStemRules)
{
    struct Case {
        const char* name;
        const char* stem;
    };
    const Case cases[] = {{"Report.markdown", "Report"}, {"a.b.md", "a.b"}, {"???.md", "note"},
        {" spaced   out .txt", "spaced out"}, {"a:b|c.md", "a b c"}, {"noext", "noext"}};
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownImport::stem(QString::fromLatin1(c.name)), QString::fromLatin1(c.stem)) << c.name;
    EXPECT_EQ(MarkdownImport::stem(QString(100, u'x') + QStringLiteral(".md")), QString(80, u'x'));

    QSet<QString> claimed {MarkdownImport::folded(QStringLiteral("plan"))};
    EXPECT_EQ(MarkdownImport::uniqueStem(QStringLiteral("Plan"), claimed, QStringLiteral("143005")),
        QStringLiteral("Plan 143005"));
    EXPECT_EQ(MarkdownImport::uniqueStem(QStringLiteral("PLAN"), claimed, QStringLiteral("143005")),
        QStringLiteral("PLAN 143005 2"));
    EXPECT_EQ(MarkdownImport::uniqueStem(QStringLiteral("Other"), claimed, QStringLiteral("143005")),
        QStringLiteral("Other"));
}

TEST_F(MarkdownImportTest, ImportsTextIntoTheShownFolderUnderFreeNames)
{
    const QString report = outside.write("Report.markdown", "# Report\nbody\n");
    const QString a = outside.write("a.txt", "plain words");
    const QString capital = outside.write("Loud.MD", "loud");
    const QString csv = outside.write("table.csv", "a,b\n1,2\n");
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const QString picture = outside.write("picture.png", png);
    const QString latin1 = outside.write("latin.dat", QByteArray("caf\xe9"));

    auto o = MarkdownImport::perform({report, capital, csv, picture, latin1}, vault.root, QStringLiteral("Projects"),
        QStringLiteral("143005"), 1 << 20);
    EXPECT_EQ(o.imported, 3);
    EXPECT_EQ(o.ignored, 2);
    EXPECT_EQ(o.firstPath, vault.path("Projects/Report.md"));
    EXPECT_EQ(entries(vault.path("Projects")), (QStringList {"Loud.md", "Report.md", "table.md"}));
    EXPECT_EQ(bytesOf(vault.path("Projects/Report.md")), bytesOf(report)); // unchanged, no frontmatter added
    EXPECT_TRUE(OwnWriteLedger::shared().isEcho(vault.path("Projects/Report.md")));

    o = MarkdownImport::perform({a}, vault.root, std::nullopt, QStringLiteral("143005"), 1 << 20);
    EXPECT_EQ(o.firstPath, vault.path("Inbox/a.md"));
}

TEST_F(MarkdownImportTest, StemsCollideIgnoringCaseWithTheFolderAndTheDrop)
{
    vault.write("Notes/plan.pdf", "%PDF");
    const QString md = outside.write("Plan.md", "one");
    const QString txt = outside.write("Plan.txt", "two");
    const QString log = outside.write("Plan.log", "three");
    const auto o = MarkdownImport::perform({md, txt, log}, vault.root, QStringLiteral("Notes"),
        QStringLiteral("143005"), 1 << 20);
    EXPECT_EQ(o.imported, 3);
    EXPECT_EQ(entries(vault.path("Notes")),
        (QStringList {"Plan 143005 2.md", "Plan 143005 3.md", "Plan 143005.md", "plan.pdf"}));
    EXPECT_EQ(bytesOf(vault.path("Notes/Plan 143005.md")), QByteArray("one"));
}

TEST_F(MarkdownImportTest, OversizedAndUnreadableFilesAreSkippedAndTheNextIsSelected)
{
    const QString big = outside.write("big.md", QByteArray(4096, 'x'));
    const QString bigOther = outside.write("big.dat", QByteArray(4096, 'y'));
    const QString gone = outside.path("gone.md");
    const QString fine = outside.write("fine.md", "fine");
    const auto o = MarkdownImport::perform({big, bigOther, gone, fine}, vault.root, QStringLiteral("Inbox"),
        QStringLiteral("000000"), 1024);
    EXPECT_EQ(o.imported, 1);
    EXPECT_EQ(o.ignored, 3);
    EXPECT_EQ(o.firstPath, vault.path("Inbox/fine.md"));
    EXPECT_EQ(entries(vault.path("Inbox")), (QStringList {"fine.md"}));
    EXPECT_FALSE(MarkdownImport::isTextFile(bigOther, 1024));
    EXPECT_TRUE(MarkdownImport::isTextFile(bigOther, 8192));
    // A multi-byte character cut by the end of the file is no text.
    EXPECT_FALSE(MarkdownImport::isTextFile(outside.write("cut.dat", QByteArray("ok \xc3")), 1024));
    EXPECT_FALSE(MarkdownImport::isTextFile(outside.write("zero.dat", QByteArray("a\0b", 3)), 1024));
}

TEST_F(MarkdownImportTest, SealedInAnEncryptedVaultAndRefusedWhileLocked)
{
    const QString md = outside.write("Secret.md", "the secret text");
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    auto o = MarkdownImport::perform({md}, vault.root, QStringLiteral("Inbox"), QStringLiteral("000000"), 1 << 20);
    EXPECT_TRUE(o.refusedLocked);
    EXPECT_FALSE(o.firstPath);
    EXPECT_FALSE(QDir(vault.path("Inbox")).exists());

    const auto key = test::testKey();
    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::unlocked(key));
    o = MarkdownImport::perform({md}, vault.root, QStringLiteral("Inbox"), QStringLiteral("000000"), 1 << 20);
    ASSERT_TRUE(o.firstPath);
    EXPECT_TRUE(o.firstPath->endsWith(QStringLiteral("Inbox/Secret.mdlock"))) << qPrintable(*o.firstPath);
    EXPECT_FALSE(bytesOf(*o.firstPath).contains("the secret text"));
    const auto read = vaultcrypto::VaultFileIO::readNoteData(*o.firstPath, vaultcrypto::VaultLockState::unlocked(key));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, QByteArray("the secret text"));
    // The sealed twin claims the stem in any case too.
    o = MarkdownImport::perform({outside.write("SECRET.md", "x")}, vault.root, QStringLiteral("Inbox"),
        QStringLiteral("000000"), 1 << 20);
    ASSERT_TRUE(o.firstPath);
    EXPECT_TRUE(o.firstPath->endsWith(QStringLiteral("Inbox/SECRET 000000.mdlock"))) << qPrintable(*o.firstPath);
}

TEST_F(MarkdownImportTest, NothingIsCreatedOutsideTheVault)
{
    const QString md = outside.write("x.md", "x");
    const auto o = MarkdownImport::perform({md}, vault.root, QStringLiteral("../escape"), QStringLiteral("0"), 1 << 20);
    EXPECT_FALSE(o.firstPath);
    EXPECT_FALSE(QDir(QDir(vault.root).filePath(QStringLiteral("../escape"))).exists());
}

TEST_F(MarkdownImportTest, TheDropIsRefusedWithoutAVaultAndImportsOffTheMainThread)
{
    const QString md = outside.write("Dropped.md", "dropped");
    UserDefaults::standard().remove(QStringLiteral("vaultFolderPath"));
    bool called = false;
    EXPECT_FALSE(MarkdownImport::handleDrop({QUrl::fromLocalFile(md)}, std::nullopt,
        [&](const MarkdownImport::Outcome&) { called = true; }));
    UserDefaults::standard().set(QStringLiteral("vaultFolderPath"), vault.root);
    EXPECT_FALSE(MarkdownImport::handleDrop({}, std::nullopt, [&](const MarkdownImport::Outcome&) { called = true; }));
    MarkdownImport::drain();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_FALSE(QDir(vault.path("Inbox")).exists());

    std::optional<MarkdownImport::Outcome> outcome;
    QThread* doneOn = nullptr;
    EXPECT_TRUE(MarkdownImport::handleDrop({QUrl(QStringLiteral("https://example.com/x.md")), QUrl::fromLocalFile(md)},
        QStringLiteral("Work"), [&](const MarkdownImport::Outcome& o) {
            outcome = o;
            doneOn = QThread::currentThread();
        }));
    ASSERT_TRUE(test::waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(doneOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(outcome->firstPath, vault.path("Work/Dropped.md"));
    EXPECT_TRUE(QFile::exists(md)); // a copy: the dropped file stays where it was
}
