#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>

namespace tollvane::test {

// A small vault in a fresh temporary folder; paths are relative to its root.
struct FixtureVault {
    QString root = makeTempDir(QStringLiteral("vault"));

    QString path(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    QString write(const QString& relative, const QByteArray& bytes) const
    {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(p);
        f.write(bytes);
        return p;
    }
    QString write(const QString& relative, const char* utf8) const { return write(relative, QByteArray(utf8)); }

    QString mkdir(const QString& relative) const
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }

    // A sealed note written the way the application writes one; returns the sealed file's path.
    QString seal(const QString& relative, const QString& text, const SecureBytes& key) const
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        const auto result
            = vaultcrypto::VaultFileIO::writeNote(text, path(relative), vaultcrypto::VaultLockState::unlocked(key));
        EXPECT_EQ(result.kind, vaultcrypto::VaultFileIO::WriteResult::Case::wrote);
        return result.path;
    }
};

inline SecureBytes testKey(char fill = 7)
{
    return SecureBytes(QByteArray(32, fill));
}

} // namespace tollvane::test
