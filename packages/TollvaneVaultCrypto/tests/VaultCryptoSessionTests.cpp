#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultSealGate.h"
#include "packages/TollvaneVaultCrypto/tests/TestSupport.h"
#include "testing/TestEnv.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace vaultcrypto;
using vaultcrypto::test::Events;
using vaultcrypto::test::mustFinish;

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

TEST_F(VaultCryptoSessionTest, TheSealGateRunsASealedWriteOnlyWhileTheSessionHasNotDroppedItsKey)
{
    const struct {
        const char* name;
        VaultLockState held;
        VaultLockState writing;
        bool runs;
    } rows[] = {
        {"no key ever held", VaultLockState::plaintext(), test::unlockedWith(1), true},
        {"the same key held", test::unlockedWith(1), test::unlockedWith(1), true},
        {"another key held", test::unlockedWith(2), test::unlockedWith(1), false},
        {"locked", VaultLockState::locked(), test::unlockedWith(1), false},
        {"a plain write while locked", VaultLockState::locked(), VaultLockState::plaintext(), true},
    };
    for (const auto& row : rows) {
        VaultCryptoSession::setCurrent(row.held);
        bool ran = false;
        EXPECT_EQ(VaultSealGate::write(row.writing, [&] { return ran = true; }), row.runs) << row.name;
        EXPECT_EQ(ran, row.runs) << row.name;
    }
}

TEST_F(VaultCryptoSessionTest, ALockDuringASealedWriteLandsOnceTheWriteEnds)
{
    VaultCryptoSession::unlock(test::keyOf(1), std::nullopt);
    Events events;
    std::promise<void> inside, release;
    auto write = std::async(std::launch::async, [&] {
        return VaultSealGate::write(test::unlockedWith(1), [&] {
            inside.set_value();
            release.get_future().wait();
            events.add("write ends");
            return true;
        });
    });
    inside.get_future().wait();
    auto lock = std::async(std::launch::async, [&] {
        VaultCryptoSession::relock();
        events.add("locked");
    });
    const bool lockWaits = tollvane::test::waitFor([] { return VaultSealGate::waitingChangeCount() == 1; });
    EXPECT_TRUE(lockWaits);
    EXPECT_EQ(VaultCryptoSession::current(), test::unlockedWith(1));
    release.set_value();
    EXPECT_TRUE(mustFinish(write, "the write"));
    mustFinish(lock, "the lock");
    EXPECT_EQ(events.all(), (std::vector<std::string> {"write ends", "locked"}));
    EXPECT_EQ(VaultSealGate::waitingChangeCount(), 0);
    EXPECT_FALSE(VaultSealGate::write(test::unlockedWith(1), [] { return true; }));
}

TEST_F(VaultCryptoSessionTest, AWriteNeverWaitsForItselfNorForAChangeWhileItsThreadHoldsTheGate)
{
    VaultCryptoSession::unlock(test::keyOf(1), std::nullopt);
    // A change on the writing thread lands at once, and the write's rest is refused with the key.
    auto ownChange = std::async(std::launch::async, [] {
        return VaultSealGate::write(test::unlockedWith(1), [] {
            VaultCryptoSession::relock();
            return !VaultSealGate::write(test::unlockedWith(1), [] { return true; });
        });
    });
    EXPECT_TRUE(mustFinish(ownChange, "a change inside a write of its thread"));
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::locked());

    // A nested write while another thread's lock waits goes in: the lock waits for its outer write anyway.
    VaultCryptoSession::unlock(test::keyOf(1), std::nullopt);
    std::promise<void> inside;
    auto nested = std::async(std::launch::async, [&] {
        return VaultSealGate::write(test::unlockedWith(1), [&] {
            inside.set_value();
            for (auto until
                 = std::chrono::steady_clock::now() + std::chrono::milliseconds(tollvane::test::scaledMs(10000));
                 VaultSealGate::waitingChangeCount() == 0 && std::chrono::steady_clock::now() < until;)
                std::this_thread::yield();
            return VaultSealGate::write(test::unlockedWith(1), [] { return true; });
        });
    });
    inside.get_future().wait();
    auto lock = std::async(std::launch::async, [] { VaultCryptoSession::relock(); });
    EXPECT_TRUE(mustFinish(nested, "a nested write"));
    mustFinish(lock, "the lock");
    EXPECT_EQ(VaultCryptoSession::current(), VaultLockState::locked());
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
