#include "packages/TollvaneVaultCrypto/VaultStraySealed.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

namespace vaultcrypto {

bool VaultStraySealedScan::hasPlaintextTwin(const QString& path, const VaultFileSystem& fileSystem)
{
    if (!VaultNoteFile::isSealed(path))
        return false;
    // A twin named in other letter case counts too (a vault shared with a Mac, whose disks ignore case).
    return fileSystem.fileExists(VaultNoteFile::plaintext(path))
        || !VaultNoteFile::twinsOnDisk(path, false, fileSystem).isEmpty();
}

VaultStraySealedScan::Result VaultStraySealedScan::scan(const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    Result out;
    fileSystem.walk(vaultRoot, [&](const QString& path) {
        if (VaultNoteFile::isSealed(path))
            (hasPlaintextTwin(path, fileSystem) ? out.strays : out.orphans) << path;
        return true;
    });
    out.strays.sort();
    out.orphans.sort();
    return out;
}

QString VaultStraySealedBackup::backupRoot(const QString& vaultRoot, const QString& stamp)
{
    return VaultFileSystem::join(
        VaultFileSystem::join(VaultFileSystem::join(vaultRoot, QString::fromLatin1(VaultKeyFile::directoryName)),
            QString::fromLatin1(folderName)),
        stamp);
}

QString VaultStraySealedBackup::stamp(const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::asprintf("%04d%02d%02d-%02d%02d%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

std::optional<QString> VaultStraySealedBackup::move(
    const QStringList& strays, const QString& vaultRoot, const QString& stamp, const VaultFileSystem& fileSystem)
{
    const QString backup = backupRoot(vaultRoot, stamp);
    QString prefix = VaultFileSystem::standardized(vaultRoot);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    bool moved = false;
    for (const QString& stray : strays) {
        const QString path = VaultFileSystem::standardized(stray);
        // Outside the vault, not sealed, or an orphan by now: never moved away.
        if (!path.startsWith(prefix) || !VaultNoteFile::isSealed(path)
            || !VaultStraySealedScan::hasPlaintextTwin(path, fileSystem))
            continue;
        const QString destination = VaultFileSystem::join(backup, path.mid(prefix.size()));
        if (fileSystem.fileExists(destination))
            continue;
        if (!fileSystem.createDirectory(VaultFileSystem::parentOf(destination)))
            continue;
        if (fileSystem.moveItem(path, destination))
            moved = true;
    }
    if (!moved)
        return std::nullopt;
    return backup;
}

} // namespace vaultcrypto
