#include "secondbrain/SecondBrainTree.h"

#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "vault/tests/VaultFixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tollvane {
namespace {

using Result = SecondBrainScaffolder::Result;
using vaultcrypto::VaultLockState;

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(SecondBrainScaffoldTest, EmptyVaultGetsEveryFolderAndSeedAndASecondRunChangesNothing)
{
    test::FixtureVault vault;
    const auto plan = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault.root));
    EXPECT_EQ(plan.missingDirectories, SecondBrainScaffold::directories());
    const Result first = SecondBrainScaffolder::execute(plan, vault.root, VaultLockState::plaintext());
    EXPECT_EQ(first, (Result {Result::Case::created, 7, 3, {}}));
    EXPECT_EQ(SecondBrainScaffold::files()[0].contents.size(), 909);
    EXPECT_EQ(readAll(vault.path(QStringLiteral("second-brain/log.md"))),
        QStringLiteral("# Log\n\nOne line per ingest: date, source, pages touched, contradictions found.\n"));
    const auto again = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault.root));
    EXPECT_TRUE(again.isEmpty());
    EXPECT_EQ(SecondBrainScaffolder::execute(again, vault.root, VaultLockState::plaintext()).kind,
        Result::Case::alreadyScaffolded);
}

TEST(SecondBrainScaffoldTest, OnlyWhatIsMissingIsWrittenAndASealedTwinCounts)
{
    test::FixtureVault vault;
    for (const QString& dir : SecondBrainScaffold::directories())
        vault.mkdir(dir);
    vault.write(QStringLiteral("second-brain/index.md"), "my index\n");
    vault.seal(QStringLiteral("second-brain/schema.md"), QStringLiteral("my rules\n"), test::testKey());
    const auto plan = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault.root));
    ASSERT_EQ(plan.missingFiles.size(), 1);
    EXPECT_EQ(plan.missingFiles[0].path, QStringLiteral("second-brain/log.md"));
    EXPECT_EQ(SecondBrainScaffolder::execute(plan, vault.root, VaultLockState::unlocked(test::testKey())),
        (Result {Result::Case::created, 0, 1, {}}));
    EXPECT_EQ(readAll(vault.path(QStringLiteral("second-brain/index.md"))), QStringLiteral("my index\n"));
    EXPECT_TRUE(QFile::exists(vault.path(QStringLiteral("second-brain/log.mdlock"))));
    EXPECT_FALSE(QFile::exists(vault.path(QStringLiteral("second-brain/log.md"))));
}

TEST(SecondBrainScaffoldTest, AFileWhereAFolderGoesCountsAsPresentAndALockedVaultGetsNoSeed)
{
    test::FixtureVault vault;
    vault.write(QStringLiteral("second-brain/wiki"), "not a folder");
    const auto plan = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(vault.root));
    EXPECT_FALSE(plan.missingDirectories.contains(QStringLiteral("second-brain/wiki")));
    // Its sub-folders cannot be made under a file: the scaffold stops before any seed.
    EXPECT_EQ(SecondBrainScaffolder::execute(plan, vault.root, VaultLockState::plaintext()).kind, Result::Case::failed);
    EXPECT_FALSE(vaultcrypto::VaultFileIO::noteExists(vault.path(QStringLiteral("second-brain/schema.md"))));

    test::FixtureVault locked;
    const auto lockedPlan = SecondBrainScaffold::plan(SecondBrainScaffolder::existingPaths(locked.root));
    EXPECT_EQ(SecondBrainScaffolder::execute(lockedPlan, locked.root, VaultLockState::locked()).kind,
        Result::Case::refusedLocked);
    EXPECT_FALSE(vaultcrypto::VaultFileIO::noteExists(locked.path(QStringLiteral("second-brain/schema.md"))));
}

TEST(SecondBrainSourceIDTest, HashesThePathWithASealedCaptureNamedAsItsPlainTwin)
{
    EXPECT_EQ(SecondBrainSourceID::of(QStringLiteral("second-brain/inbox/a.md")), QStringLiteral("sb-c2e71bc457eab656"));
    EXPECT_EQ(SecondBrainSourceID::of(QStringLiteral("second-brain/inbox/A.md")), QStringLiteral("sb-95519ccde278abb6"));
    EXPECT_EQ(SecondBrainSourceID::of(QStringLiteral("second-brain/inbox/a.mdlock")), QStringLiteral("sb-c2e71bc457eab656"));
}

TEST(SecondBrainInboxTest, PlansCapturesInCodePointOrderOnceEachLeavingOutCompiledOnes)
{
    const QStringList names {QStringLiteral("b.md"), QStringLiteral("A.MARKDOWN"), QStringLiteral("c.mdlock"),
        QStringLiteral(".hidden.md"), QStringLiteral("notes.txt"), QStringLiteral(".processed"), QStringLiteral("b.md")};
    QStringList paths;
    for (const auto& item : SecondBrainInbox::plan(names, {}))
        paths << item.relativePath;
    EXPECT_EQ(paths, (QStringList {QStringLiteral("second-brain/inbox/A.MARKDOWN"), QStringLiteral("second-brain/inbox/b.md"),
                         QStringLiteral("second-brain/inbox/c.mdlock")}));

    const QString compiled = SecondBrainSourceID::of(QStringLiteral("second-brain/inbox/x.md"));
    EXPECT_TRUE(SecondBrainInbox::plan({QStringLiteral("x.mdlock"), QStringLiteral("x.md")}, {compiled}).isEmpty());
}

} // namespace
} // namespace tollvane
