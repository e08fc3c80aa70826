#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace vaultcrypto;

namespace {

class VaultCryptoSessionTest : public ::testing::Test {
protected:
    void SetUp() override { VaultCryptoSession::reset(); }
    void TearDown() override { VaultCryptoSession::reset(); }

    void provide(std::optional<QString> root)
    {
        m_active = std::move(root);
        VaultCryptoSession::setActiveRootProvider([this] { return m_active; });
    }
    std::optional<QString> m_active;
    QSet<QString> m_rootsWithKeyFile;
};

} // namespace

TEST_F(VaultCryptoSessionTest, WithoutAProviderReturnsWhatWasSet)
{
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::plaintext());
    VaultCryptoSession::setCurrent(VaultLockState::locked());
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::locked());
    VaultCryptoSession::unlock(test::keyOf(1), std::nullopt);
    EXPECT_EQ(VaultCryptoSession::current(), test::unlockedWith(1));
    EXPECT_NE(VaultCryptoSession::current(), test::unlockedWith(2));
}

TEST_F(VaultCryptoSessionTest, HandsTheKeyOutOnlyForTheBoundRoot)
{
    VaultCryptoSession::setActiveRootHasKeyFile(
        [this](const QString& root) { return m_rootsWithKeyFile.contains(root); });
    VaultCryptoSession::unlock(test::keyOf(1), QString("/vaults/R"));
    for (const char* spelling : {"/vaults/R", "/vaults/R/", "/vaults/./R", "/vaults/x/../R"}) {
        provide(QString(spelling));
        EXPECT_EQ(VaultCryptoSession::current(), test::unlockedWith(1)) << spelling;
    }

    provide(QString("/vaults/S"));
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::plaintext());
    m_rootsWithKeyFile.insert("/vaults/S");
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::locked());

    provide(QString("/vaults/R"));
    EXPECT_EQ(VaultCryptoSession::current(), test::unlockedWith(1));
    provide(std::nullopt);
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::plaintext());
}

TEST_F(VaultCryptoSessionTest, AnotherRootWithoutTheKeyFileHookCountsAsPlain)
{
    VaultCryptoSession::unlock(test::keyOf(1), QString("/R"));
    provide(QString("/S"));
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::plaintext());
}

TEST_F(VaultCryptoSessionTest, AKeyBoundToNoRootServesOnlyWhileNoRootIsInUse)
{
    VaultCryptoSession::unlock(test::keyOf(1), std::nullopt);
    provide(QString("/R"));
    EXPECT_FALSE(VaultCryptoSession::current().sealsWrites());
    provide(std::nullopt);
    EXPECT_EQ(VaultCryptoSession::current(), test::unlockedWith(1));
}

TEST_F(VaultCryptoSessionTest, RelockDropsTheKeyUntilTheNextUnlock)
{
    provide(QString("/R"));
    VaultCryptoSession::unlock(test::keyOf(1), QString("/R"));
    VaultCryptoSession::relock();
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::locked());
    VaultCryptoSession::unlock(test::keyOf(1), QString("/R"));
    EXPECT_EQ(VaultCryptoSession::current(), test::unlockedWith(1));
}

TEST_F(VaultCryptoSessionTest, ResetRemovesTheBoundRootAndTheHooks)
{
    provide(QString("/S"));
    VaultCryptoSession::setActiveRootHasKeyFile([](const QString&) { return true; });
    VaultCryptoSession::unlock(test::keyOf(1), QString("/R"));
    VaultCryptoSession::reset();
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::plaintext());
    EXPECT_FALSE(VaultCryptoSession::activeRootProvider());
    EXPECT_FALSE(VaultCryptoSession::activeRootHasKeyFile());
    VaultCryptoSession::setCurrent(test::unlockedWith(3));
    EXPECT_EQ(VaultCryptoSession::current(), test::unlockedWith(3));
}

TEST(VaultLockState, DerivedPropertiesAndResolution)
{
    const VaultLockState unlocked = test::unlockedWith(1);
    EXPECT_TRUE(unlocked.isEncryptedVault() && unlocked.sealsWrites() && unlocked.key());
    EXPECT_TRUE(VaultLockState::locked().isEncryptedVault());
    EXPECT_FALSE(VaultLockState::locked().sealsWrites() || VaultLockState::locked().key());
    EXPECT_FALSE(VaultLockState::plaintext().isEncryptedVault() || VaultLockState::plaintext().sealsWrites());

    using R = VaultLockStateResolver;
    EXPECT_EQ(R::resolve(false, true, std::nullopt), VaultLockState::locked());
    EXPECT_EQ(R::resolve(false, true, test::keyOf(0, 16)), VaultLockState::locked());
    EXPECT_EQ(R::resolve(false, true, test::keyOf(5)), test::unlockedWith(5));
    EXPECT_EQ(R::resolve(true, false, test::keyOf(5)), VaultLockState::plaintext());
}
