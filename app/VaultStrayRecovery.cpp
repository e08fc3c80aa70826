#include "app/VaultStrayRecovery.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLaunchResolution.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

using vaultcrypto::VaultNoteFile;

VaultStrayRecovery::Scan VaultStrayRecovery::scan(const QString& vaultRoot)
{
    Scan out;
    // Hidden entries are left out by the iterator's default filter, folders included.
    QDirIterator it(vaultRoot, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!VaultNoteFile::isSealed(path))
            continue;
        const QString plain = VaultNoteFile::plaintext(path);
        const bool twin = QFileInfo::exists(plain)
            || !VaultNoteFile::twinsOnDisk(path, false, vaultcrypto::VaultFileSystem::standard()).isEmpty();
        (twin ? out.strays : out.orphans) << path;
    }
    out.strays.sort();
    out.orphans.sort();
    return out;
}

bool VaultStrayRecovery::offered(const QString& vaultRoot)
{
    if (vaultcrypto::VaultKeyFile::exists(vaultRoot))
        return false;
    const Scan found = scan(vaultRoot);
    return !found.strays.isEmpty() && found.orphans.isEmpty();
}

QString VaultStrayRecovery::stamp(const QDateTime& when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

VaultStrayRecovery::Outcome VaultStrayRecovery::performConfirmed(const QString& vaultRoot, const QString& stamp)
{
    if (!offered(vaultRoot))
        return Outcome::notOffered;
    const QDir root(vaultRoot);
    const QString backup = root.filePath(QStringLiteral(".tollvane/stray-encrypted-copies/") + stamp);
    for (const QString& stray : scan(vaultRoot).strays) {
        const QString target = QDir(backup).filePath(root.relativeFilePath(stray));
        if (QFileInfo::exists(target))
            continue; // never replace a backup
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::rename(stray, target); // a stray that fails to move stays, and the vault stays locked
    }
    return vaultcrypto::VaultLaunchResolution::vaultIsEncrypted(vaultRoot) ? Outcome::stillLocked : Outcome::opened;
}

QString VaultStrayRecovery::toRaw(Outcome outcome)
{
    switch (outcome) {
    case Outcome::notOffered:
        return QStringLiteral("notOffered");
    case Outcome::opened:
        return QStringLiteral("opened");
    case Outcome::stillLocked:
        return QStringLiteral("stillLocked");
    }
    return {};
}

} // namespace tollvane
