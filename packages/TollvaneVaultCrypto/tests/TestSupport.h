#pragma once
#include "packages/TollvaneVaultCrypto/Argon2.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "platform/crypto/SecureBytes.h"
#include "testing/TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vaultcrypto {

// Readable failures in test messages.
inline void PrintTo(const VaultCryptoEnvelope::Failure& f, std::ostream* os)
{
    *os << "Failure(" << int(f.code) << ", " << f.value << ", {" << f.params.memoryKiB << ", " << f.params.iterations
        << ", " << int(f.params.parallelism) << "})";
}
inline void PrintTo(const Argon2::Failure& f, std::ostream* os)
{
    *os << "Argon2::Failure(" << int(f.code) << ", " << f.value << ")";
}

namespace test {

// Cheap Argon2 costs for tests; production keeps its own floor.
constexpr VaultKDFFloor kTestFloor {8, 1, 1, 1u << 20, 10, 4};
constexpr VaultKDFParams kTestParams {64, 1, 1};

inline tollvane::SecureBytes keyOf(int first, int length = 32)
{
    QByteArray b;
    for (int i = 0; i < length; ++i)
        b.append(char(first + i));
    return tollvane::SecureBytes(b);
}

// The real disk, with chosen operations made to fail (for failures the real disk cannot be made to show).
class FaultyFileSystem : public VaultFileSystem {
public:
    std::function<bool(const QString&)> failWrite, failRemove, failReplace, failMove;

    FileSystemResult<void> writeAtomically(const QString& path, QByteArrayView data) const override
    {
        if (failWrite && failWrite(path))
            return FileSystemResult<void>::failure({QStringLiteral("WriteError"), path, QStringLiteral("injected")});
        return VaultFileSystem::writeAtomically(path, data);
    }
    FileSystemResult<void> writePrivately(const QString& path, QByteArrayView data) const override
    {
        if (failWrite && failWrite(path))
            return FileSystemResult<void>::failure({QStringLiteral("WriteError"), path, QStringLiteral("injected")});
        return VaultFileSystem::writePrivately(path, data);
    }
    FileSystemResult<void> removeItem(const QString& path) const override
    {
        if (failRemove && failRemove(path))
            return FileSystemResult<void>::failure({QStringLiteral("RemoveError"), path, QStringLiteral("injected")});
        return VaultFileSystem::removeItem(path);
    }
    FileSystemResult<void> replaceItem(const QString& original, const QString& replacement) const override
    {
        if (failReplace && failReplace(original))
            return FileSystemResult<void>::failure(
                {QStringLiteral("RenameError"), original, QStringLiteral("injected")});
        return VaultFileSystem::replaceItem(original, replacement);
    }
    FileSystemResult<void> moveItem(const QString& from, const QString& to) const override
    {
        if (failMove && failMove(to))
            return FileSystemResult<void>::failure({QStringLiteral("RenameError"), to, QStringLiteral("injected")});
        return VaultFileSystem::moveItem(from, to);
    }
};

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QMap<QString, QByteArray> snapshot(const QString& root)
{
    return tollvane::test::folderSnapshot(root);
}

// A key file on disk, wrapped cheaply: the core reads it only for its presence here.
inline void writeKeyFile(const QString& root)
{
    writeFile(root + QStringLiteral("/.tollvane/vault-master-key.enc"), QByteArray(104, 'k'));
}

inline VaultLockState unlockedWith(int first)
{
    return VaultLockState::unlocked(keyOf(first));
}

// A deadlock would hang the run: stop it with a message instead.
template<typename T> T mustFinish(std::future<T>& f, const char* what)
{
    if (f.wait_for(std::chrono::milliseconds(tollvane::test::scaledMs(10000))) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s did not finish\n", what);
        std::fflush(stderr);
        std::_Exit(3);
    }
    return f.get();
}

// What the threads of a test did, in the order they did it.
class Events {
public:
    void add(const char* e)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(e);
    }
    std::vector<std::string> all()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

} // namespace test
} // namespace vaultcrypto
