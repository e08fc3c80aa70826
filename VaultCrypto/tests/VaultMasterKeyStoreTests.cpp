#include "VaultCrypto/VaultMasterKeyStore.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "testing/PrivateSecretService.h"
#include "testing/TestEnv.h"

#include <gtest/gtest.h>

using namespace tollvane;
using vaultcrypto::VaultKeychainOutcome;
using C = VaultKeychainOutcome::Case;

namespace {

// Set in the child that talks to its own Secret Service (and locks it at the end).
const char* const kOwnKeyring = "TOLLVANE_TEST_MASTER_KEY_KEYRING";

} // namespace

TEST(VaultMasterKeyStore, EachKeychainAnswerIsClassifiedByItsStatus)
{
    using K = KeychainError::Code;
    const struct {
        const char* name;
        Result<bool, KeychainError> answer;
        VaultKeychainOutcome outcome;
    } cases[] = {
        {"deleted", Result<bool, KeychainError>::ok(true), {C::success, 0}},
        {"no item", Result<bool, KeychainError>::ok(false), {C::itemMissing, 0}},
        {"locked", Result<bool, KeychainError>::failure({K::locked, "locked"}), {C::authenticationFailed, -25308}},
        {"denied", Result<bool, KeychainError>::failure({K::denied, "refused"}), {C::authenticationFailed, -128}},
        {"no keychain", Result<bool, KeychainError>::failure({K::unavailable, "none"}), {C::unavailable, -25291}},
        {"not implemented", Result<bool, KeychainError>::failure({K::notImplemented, "no"}), {C::unavailable, -4}},
        {"other", Result<bool, KeychainError>::failure({K::failure, "odd"}),
            {C::failure, VaultMasterKeyStore::otherFailure}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VaultKeychainOutcome::classify(VaultMasterKeyStore::status(c.answer)), c.outcome) << c.name;

    MemoryKeychain memory;
    ASSERT_TRUE(memory.saveData("key", VaultMasterKeyStore::service(), "vault"));
    EXPECT_EQ(VaultMasterKeyStore::remove("vault", memory), (VaultKeychainOutcome {C::success, 0}));
    EXPECT_EQ(VaultMasterKeyStore::remove("vault", memory), (VaultKeychainOutcome {C::itemMissing, 0}));
}

// Against the desktop's Secret Service: the item goes, a second removal finds none, and an item in a locked
// collection is neither deleted nor called missing (the keychain layer used to answer "deleted" and keep it).
TEST(VaultMasterKeyStore, RemovesTheItemFromTheSecretServiceAndTellsMissingAndLockedApart)
{
    if (!qEnvironmentVariableIsSet(kOwnKeyring)) {
        // The service must be this process's first session bus, and it stays locked afterwards: a child of its own.
        const test::ChildTestRun run = test::runTestsInChild(
            QStringLiteral("VaultMasterKeyStore.RemovesTheItemFromTheSecretServiceAndTellsMissingAndLockedApart"),
            {QString::fromLatin1(kOwnKeyring) + QStringLiteral("=1")});
        ASSERT_TRUE(run.notRun.isEmpty()) << qPrintable(run.notRun);
        test::expectChildPassed(run, 1);
        return;
    }
    const auto& session = test::PrivateSecretService::start();
    TOLLVANE_REQUIRE_SECRET_SERVICE(session);
    SecretServiceKeychain keychain;
    const QString service = VaultMasterKeyStore::service();
    ASSERT_TRUE(keychain.saveData("32 bytes of a master key, wrapped", service, "vault"));
    EXPECT_EQ(VaultMasterKeyStore::remove("vault", keychain), (VaultKeychainOutcome {C::success, 0}));
    EXPECT_EQ(keychain.loadData(service, "vault").value(), std::nullopt);
    EXPECT_EQ(VaultMasterKeyStore::remove("vault", keychain), (VaultKeychainOutcome {C::itemMissing, 0}));

    ASSERT_TRUE(keychain.saveData("kept", service, "vault"));
    ASSERT_TRUE(session.lockDefaultCollection());
    EXPECT_EQ(VaultMasterKeyStore::remove("vault", keychain), (VaultKeychainOutcome {C::authenticationFailed, -25308}));
    // Still there: a second attempt meets the same locked item.
    EXPECT_EQ(VaultMasterKeyStore::remove("vault", keychain), (VaultKeychainOutcome {C::authenticationFailed, -25308}));
    EXPECT_EQ(VaultMasterKeyStore::remove("other", keychain), (VaultKeychainOutcome {C::itemMissing, 0}));
}
