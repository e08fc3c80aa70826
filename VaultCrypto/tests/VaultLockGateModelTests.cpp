#include "VaultCrypto/VaultLockGateModel.h"
#include "VaultCrypto/tests/VaultCryptoViewsFixture.h"
#include "vault/VaultSessionLaunchResolve.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>

using namespace tollvane;
using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

namespace {

class VaultLockGateModelTest : public test::EncryptedVaultTest {
protected:
    // Refreshes and waits for the answer of the walk, when there is one.
    void refreshAndSettle(VaultLockGateModel& gate)
    {
        gate.refresh();
        ASSERT_TRUE(test::waitFor([&] { return !gate.isScanning(); }, 20000));
    }
    void removeKeyFile() { QFile::remove(vaultcrypto::VaultKeyFile::url(root)); }
};

} // namespace

TEST_F(VaultLockGateModelTest, ALockedVaultWithItsKeyFileStaysLockedWithoutAWalk)
{
    VaultLockGateModel gate;
    gate.refresh();
    EXPECT_FALSE(gate.isScanning());
    EXPECT_EQ(gate.lockState(), VaultLockState::locked());
    EXPECT_TRUE(gate.currentRootHasKeyFile());
    EXPECT_FALSE(gate.currentRootHasSealedNote());
}

// A sealed note beyond the first 4,096 entries of the tree still makes the vault sealed: declaring it plain would
// have new notes written unsealed beside it.
TEST_F(VaultLockGateModelTest, ASealedNoteDeepInALargeTreeKeepsAKeylessVaultLocked)
{
    removeKeyFile();
    for (int i = 0; i < 4200; ++i)
        test::writeBytes(root + QStringLiteral("/A/plain-%1.md").arg(i, 4, 10, QLatin1Char('0')), "x");
    sealNote(QStringLiteral("Z/last.MDLOCK"), "sealed");
    VaultLockGateModel gate;
    QSignalSpy changes(&gate, &VaultLockGateModel::changed);
    refreshAndSettle(gate);
    EXPECT_EQ(gate.lockState(), VaultLockState::locked());
    EXPECT_TRUE(gate.currentRootHasSealedNote());
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::locked());
    EXPECT_EQ(changes.count(), 2); // locked while walking, then the answer
}

TEST_F(VaultLockGateModelTest, AKeylessVaultWhoseSealedNotesAreOnlyHiddenBecomesPlain)
{
    removeKeyFile();
    sealNote(QStringLiteral(".hidden/a.mdlock"), "sealed");
    test::writeBytes(root + QStringLiteral("/plain.md"), "x");
    VaultLockGateModel gate;
    refreshAndSettle(gate);
    EXPECT_EQ(gate.lockState(), VaultLockState::plaintext());
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::plaintext());
    EXPECT_FALSE(gate.currentRootHasSealedNote());
}

TEST_F(VaultLockGateModelTest, NoFolderSetOrSpacesOnlyMakesALockedSessionPlain)
{
    for (const QString& raw : {QString(), QStringLiteral("   ")}) {
        VaultCryptoSession::setCurrent(VaultLockState::locked());
        m_defaults->set(QString::fromLatin1(VaultLocation::preferenceKey), raw);
        VaultLockGateModel gate;
        gate.refresh();
        EXPECT_FALSE(gate.isScanning());
        EXPECT_EQ(gate.lockState(), VaultLockState::plaintext());
        EXPECT_FALSE(gate.currentRootHasKeyFile());
    }
}

TEST_F(VaultLockGateModelTest, AnUnlockedOrPlainSessionIsNeverTouchedNorWalked)
{
    removeKeyFile();
    sealNote(QStringLiteral("a.mdlock"), "sealed");
    VaultCryptoSession::unlock(key, root);
    VaultLockGateModel gate;
    gate.refresh();
    EXPECT_FALSE(gate.isScanning());
    EXPECT_TRUE(sessionUnlocked());
    EXPECT_FALSE(gate.currentRootHasSealedNote());
    VaultCryptoSession::setCurrent(VaultLockState::plaintext());
    gate.refresh();
    EXPECT_EQ(gate.lockState(), VaultLockState::plaintext());
}

TEST_F(VaultLockGateModelTest, OnlyTheFirstClaimInAProcessResolvesTheSession)
{
    VaultSessionLaunchResolve::resetForTests();
    VaultCryptoSession::setCurrent(VaultLockState::plaintext());
    VaultLockGateModel first; // resolves: the folder has a key file
    EXPECT_EQ(first.lockState(), VaultLockState::locked());
    VaultCryptoSession::setCurrent(VaultLockState::plaintext());
    VaultLockGateModel second;
    EXPECT_EQ(second.lockState(), VaultLockState::plaintext());
}

TEST_F(VaultLockGateModelTest, AWalkOverTakenByALaterRefreshIsDropped)
{
    removeKeyFile();
    sealNote(QStringLiteral("a.mdlock"), "sealed");
    VaultLockGateModel gate;
    gate.refresh();
    // The folder changes to a plain one before the walk answers.
    const QString plain = test::makeTempDir(QStringLiteral("plain"));
    m_defaults->set(QString::fromLatin1(VaultLocation::preferenceKey), plain);
    refreshAndSettle(gate);
    // Both walks have answered and their answers were handed back.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.lockState(), VaultLockState::plaintext());
    EXPECT_FALSE(gate.currentRootHasSealedNote());
}
