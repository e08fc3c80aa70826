#include "packages/TollvaneVaultCrypto/VaultLaunchResolution.h"
#include "packages/TollvaneVaultCrypto/VaultWriteRootGuard.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace vaultcrypto;
using tollvane::test::makeTempDir;

TEST(VaultLaunchResolution, AKeyFileOrAnySealedNoteMakesTheVaultEncrypted)
{
    const QString keyed = makeTempDir("launch-keyed");
    test::writeKeyFile(keyed);
    test::writeFile(keyed + "/a.md", "plain");
    EXPECT_EQ(VaultLaunchResolution::resolve(keyed, true, std::nullopt), VaultLockState::locked());
    EXPECT_EQ(VaultLaunchResolution::resolve(keyed, true, test::keyOf(3)), test::unlockedWith(3));
    EXPECT_EQ(VaultLaunchResolution::resolve(keyed, true, test::keyOf(3, 31)), VaultLockState::locked());
    EXPECT_EQ(VaultLaunchResolution::resolve(keyed, false, std::nullopt), VaultLockState::locked());

    const QString deep = makeTempDir("launch-deep");
    test::writeFile(deep + "/top.md", "plain");
    test::writeFile(deep + "/one/two/three/Note.MDLOCK", "sealed");
    EXPECT_EQ(VaultLaunchResolution::resolve(deep, true, std::nullopt), VaultLockState::locked());
    EXPECT_TRUE(VaultLaunchResolution::vaultIsEncrypted(deep));
}

TEST(VaultLaunchResolution, HiddenFoldersMissingRootsAndPlainVaultsArePlain)
{
    const QString hidden = makeTempDir("launch-hidden");
    test::writeFile(hidden + "/.trash/old.mdlock", "sealed");
    test::writeFile(hidden + "/.tollvane/graph.mdlock", "sealed");
    test::writeFile(hidden + "/.x.mdlock", "sealed");
    test::writeFile(hidden + "/a.md", "plain");
    EXPECT_EQ(VaultLaunchResolution::resolve(hidden, true, test::keyOf(1)), VaultLockState::plaintext());
    EXPECT_FALSE(VaultLaunchResolution::vaultIsEncrypted(hidden));

    EXPECT_EQ(VaultLaunchResolution::resolve(hidden + "/missing", true, std::nullopt), VaultLockState::plaintext());
    EXPECT_EQ(VaultLaunchResolution::resolve(std::nullopt, true, test::keyOf(1)), VaultLockState::plaintext());
}

TEST(VaultKeylessRootScan, LooksNoFurtherThanItsLimit)
{
    const QStringList paths {"/v/a.md", "/v/b.md", "/v/c.mdlock"};
    EXPECT_FALSE(VaultKeylessRootScan::containsSealedNote(paths, 2));
    EXPECT_TRUE(VaultKeylessRootScan::containsSealedNote(paths, 3));
    EXPECT_FALSE(VaultKeylessRootScan::containsSealedNote(paths, 0));
    EXPECT_FALSE(VaultKeylessRootScan::containsSealedNote(QStringList(), 10));

    int pulled = 0;
    auto endless = [&]() -> std::optional<QString> { return QString("/v/n%1.md").arg(++pulled); };
    EXPECT_FALSE(VaultKeylessRootScan::containsSealedNote(endless, 4096));
    EXPECT_EQ(pulled, 4096);
}

TEST(VaultWriteRootGuard, ComparesWholeComponents)
{
    EXPECT_TRUE(VaultWriteRootGuard::isUnder("/V/notes/a.md", "/V"));
    EXPECT_FALSE(VaultWriteRootGuard::isUnder("/V2/a.md", "/V"));
    EXPECT_TRUE(VaultWriteRootGuard::isUnder("/V", "/V/"));
    EXPECT_TRUE(VaultWriteRootGuard::isUnder("/V/x/../a.md", "/V"));
    EXPECT_FALSE(VaultWriteRootGuard::isUnder("/V/../W/a.md", "/V"));
}

TEST(VaultWriteRootGuard, FindsTheKeyFileOfTheTargetsOwnVault)
{
    const QString x = makeTempDir("guard-x");
    test::writeKeyFile(x);
    EXPECT_TRUE(VaultWriteRootGuard::ownRootHasKeyFile(x + "/sub/deep/a.md"));
    EXPECT_TRUE(VaultWriteRootGuard::ownRootHasKeyFile(x + "/a.md"));
    EXPECT_FALSE(VaultWriteRootGuard::ownRootHasKeyFile(makeTempDir("guard-plain") + "/sub/a.md"));
}

TEST(VaultWriteRootGuard, RefusesOnlyPlainWritesIntoAnotherEncryptedVault)
{
    using D = VaultWriteRootGuard::Decision;
    const std::optional<QString> v = QString("/V");
    EXPECT_EQ(VaultWriteRootGuard::decide(v, false, true, test::unlockedWith(1)), D::allow);
    EXPECT_EQ(VaultWriteRootGuard::decide(v, false, true, VaultLockState::plaintext()), D::refuse);
    EXPECT_EQ(VaultWriteRootGuard::decide(v, false, true, VaultLockState::locked()), D::refuse);
    EXPECT_EQ(VaultWriteRootGuard::decide(v, true, true, VaultLockState::plaintext()), D::allow);
    EXPECT_EQ(VaultWriteRootGuard::decide(v, false, false, VaultLockState::plaintext()), D::allow);
    EXPECT_EQ(VaultWriteRootGuard::decide(std::nullopt, false, true, VaultLockState::plaintext()), D::allow);
}
