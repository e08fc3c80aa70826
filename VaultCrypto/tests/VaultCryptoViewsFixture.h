#pragma once
#include "packages/TollvaneVaultCrypto/RecoveryMnemonic.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultMasterKey.h"
#include "platform/settings/MemoryUserDefaults.h"
#include "testing/TestEnv.h"
#include "vault/VaultLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace tollvane::test {

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An encrypted vault in a temporary folder: a seed, its key and phrase, a key file under a password, and the
// preferences pointing at it. The session starts locked.
class EncryptedVaultTest : public ::testing::Test {
protected:
    static constexpr char kPassword[] = "correct horse";

    void SetUp() override
    {
        m_defaults = std::make_shared<MemoryUserDefaults>();
        UserDefaults::setStandard(m_defaults);
        root = makeTempDir(QStringLiteral("vault"));
        m_defaults->set(QString::fromLatin1(VaultLocation::preferenceKey), root);
        auto created = vaultcrypto::VaultMasterKey::create();
        seed = std::move(created.seed);
        key = std::move(created.key);
        phrase = vaultcrypto::RecoveryMnemonic::encode(seed).value().join(QLatin1Char(' '));
        writeKeyFile(kPassword);
        vaultcrypto::VaultCryptoSession::reset();
        vaultcrypto::VaultCryptoSession::setCurrent(vaultcrypto::VaultLockState::locked());
    }
    void TearDown() override
    {
        vaultcrypto::VaultCryptoSession::reset();
        UserDefaults::setStandard(nullptr);
    }
    // At the cost new key files take, which unlocking accepts.
    void writeKeyFile(const char* password)
    {
        const auto blob = vaultcrypto::VaultMasterKey::wrap(key, QByteArrayView(password), {},
            vaultcrypto::VaultKDFParams::current(), vaultcrypto::VaultKDFFloor::production());
        ASSERT_TRUE(vaultcrypto::VaultKeyFile::write(blob.value(), root));
    }
    QString sealNote(const QString& relative, const QByteArray& text)
    {
        const QString path = root + QLatin1Char('/') + relative;
        writeBytes(path, vaultcrypto::VaultCryptoEnvelope::seal(text, key).value());
        return path;
    }
    bool sessionUnlocked() const
    {
        const auto state = vaultcrypto::VaultCryptoSession::current();
        return state.key() && *state.key() == key;
    }

    std::shared_ptr<MemoryUserDefaults> m_defaults;
    QString root;
    SecureBytes seed;
    SecureBytes key;
    QString phrase;
};

} // namespace tollvane::test
