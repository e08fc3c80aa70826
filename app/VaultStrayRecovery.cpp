#include "app/VaultStrayRecovery.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLaunchResolution.h"
#include "packages/TollvaneVaultCrypto/VaultStraySealed.h"

namespace tollvane {

using vaultcrypto::VaultStraySealedScan;

VaultStrayRecovery::Scan VaultStrayRecovery::scan(const QString& vaultRoot)
{
    const auto found = VaultStraySealedScan::scan(vaultRoot);
    return {found.strays, found.orphans};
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
    return vaultcrypto::VaultStraySealedBackup::stamp(when.toLocalTime());
}

VaultStrayRecovery::Outcome VaultStrayRecovery::performConfirmed(const QString& vaultRoot, const QString& stamp)
{
    if (!offered(vaultRoot))
        return Outcome::notOffered;
    // A stray that fails to move stays, and the vault stays locked.
    vaultcrypto::VaultStraySealedBackup::move(scan(vaultRoot).strays, vaultRoot, stamp);
    return vaultcrypto::VaultLaunchResolution::resolve(vaultRoot, true, std::nullopt).kind()
            == vaultcrypto::VaultLockState::Case::plaintext
        ? Outcome::opened
        : Outcome::stillLocked;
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
