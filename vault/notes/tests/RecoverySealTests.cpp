#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/TestEnv.h"
#include "vault/notes/RecoverySeal.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

struct SessionReset {
    ~SessionReset() { vaultcrypto::VaultCryptoSession::reset(); }
};

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(RecoverySeal, PlainVaultKeepsBytesUnlockedVaultSealsThemAndLockedVaultWritesNothing)
{
    SessionReset reset;
    const QByteArray text = "the draft's words";
    const QString path = test::makeTempDir("recovery-seal") + "/draft.json";

    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::plaintext());
    ASSERT_TRUE(RecoverySeal::writePrivately(path, text));
    EXPECT_EQ(bytesOf(path), text);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(RecoverySeal::open(text), text);

    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::unlocked(SecureBytes(QByteArray(32, 7))));
    ASSERT_TRUE(RecoverySeal::writePrivately(path, text));
    const QByteArray sealed = bytesOf(path);
    EXPECT_FALSE(sealed.contains("draft"));
    EXPECT_EQ(RecoverySeal::open(sealed), text);

    vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    EXPECT_FALSE(RecoverySeal::writePrivately(path, "other words"));
    EXPECT_EQ(bytesOf(path), sealed);
    EXPECT_EQ(RecoverySeal::open(sealed), std::nullopt);
}
