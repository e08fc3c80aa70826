#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace tollvane::test {

inline vaultcrypto::VaultLockState unlockedState(char fill = 'k')
{
    return vaultcrypto::VaultLockState::unlocked(SecureBytes(QByteArray(32, fill)));
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// The non-empty lines of a file.
inline QList<QByteArray> linesOf(const QString& path)
{
    QList<QByteArray> out;
    for (const QByteArray& line : readAll(path).split('\n'))
        if (!line.isEmpty())
            out.append(line);
    return out;
}

} // namespace tollvane::test
