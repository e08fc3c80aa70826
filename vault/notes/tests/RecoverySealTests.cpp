#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/crypto/SecureBytes.h"
#include "vault/notes/RecoverySeal.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct SessionReset {
    ~SessionReset() { vaultcrypto::VaultCryptoSession::reset(); }
};

} // namespace

TEST(RecoverySeal, PlainVaultKeepsBytesUnlockedVaultSealsThemAndLockedVaultWritesNothing)
{
    SessionReset reset;
    const QByteArray text = "the draft's words";

    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
    EXPECT_EQ(RecoverySeal::seal(text), text);
    EXPECT_EQ(RecoverySeal::open(text), text);

    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::unlocked(SecureBytes(QByteArray(32, 7))));
    const auto sealed = RecoverySeal::seal(text);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_FALSE(sealed->contains("draft"));
    EXPECT_EQ(RecoverySeal::open(*sealed), text);

    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    EXPECT_EQ(RecoverySeal::seal(text), std::nullopt);
    EXPECT_EQ(RecoverySeal::open(*sealed), std::nullopt);
}
