#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"

namespace vaultcrypto {

QString VaultKeyFile::url(const QString& vaultRoot)
{
    return VaultFileSystem::join(
        VaultFileSystem::join(VaultFileSystem::standardized(vaultRoot), QLatin1String(directoryName)),
        QLatin1String(fileName));
}

bool VaultKeyFile::exists(const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    return fileSystem.fileExists(url(vaultRoot));
}

std::optional<QByteArray> VaultKeyFile::read(const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    const QString path = url(vaultRoot);
    if (!fileSystem.fileExists(path))
        return std::nullopt;
    auto bytes = fileSystem.readFile(path);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

FileSystemResult<void> VaultKeyFile::write(
    QByteArrayView wrappedBlob, const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    const QString path = url(vaultRoot);
    // Only inside a vault folder that is there: one that is gone is made again by nothing but the user.
    if (!fileSystem.fileExists(vaultRoot))
        return FileSystemResult<void>::failure(
            {QStringLiteral("MkdirError"), vaultRoot, QStringLiteral("the vault folder is not there")});
    if (auto made = fileSystem.createDirectory(VaultFileSystem::parentOf(path)); !made)
        return made;
    const QString temporary = path + QLatin1Char('.') + QLatin1String(writingExtension);
    if (auto written = fileSystem.writePrivately(temporary, wrappedBlob); !written)
        return written;
    // The old key file goes only when the new one is complete and takes its place.
    if (fileSystem.fileExists(path))
        return fileSystem.replaceItem(path, temporary);
    return fileSystem.moveItem(temporary, path);
}

FileSystemResult<void> VaultKeyFile::remove(const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    const QString path = url(vaultRoot);
    if (!fileSystem.fileExists(path))
        return FileSystemResult<void>::ok();
    return fileSystem.removeItem(path);
}

} // namespace vaultcrypto
