#include "packages/TollvaneVaultCrypto/VaultCeremonyRun.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultSidecarReconciler.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace vaultcrypto {

using Case = VaultCeremonyFailure::Case;

VaultCeremonyFailure VaultCeremonyFailure::insufficientFreeSpace(qint64 needed, qint64 available)
{
    VaultCeremonyFailure f;
    f.code = Case::insufficientFreeSpace;
    f.needed = needed;
    f.available = available;
    return f;
}

VaultCeremonyFailure VaultCeremonyFailure::ofRun(VaultMigrationRunFailure failure)
{
    VaultCeremonyFailure f;
    f.code = Case::run;
    f.run = std::move(failure);
    return f;
}

VaultCeremonyFailure VaultCeremonyFailure::ofLeftovers(QStringList paths)
{
    VaultCeremonyFailure f;
    f.code = Case::leftovers;
    f.leftovers = std::move(paths);
    return f;
}

VaultCeremonyFailure VaultCeremonyFailure::invalidKeyLength(qint64 length)
{
    VaultCeremonyFailure f;
    f.code = Case::invalidKeyLength;
    f.keyLength = length;
    return f;
}

VaultCeremonyFailure VaultCeremonyFailure::wrapFailed()
{
    VaultCeremonyFailure f;
    f.code = Case::wrapFailed;
    return f;
}

VaultCeremonyFailure VaultCeremonyFailure::ofFileSystem(FileSystemError error)
{
    VaultCeremonyFailure f;
    f.code = Case::fileSystem;
    f.fileError = std::move(error);
    return f;
}

QString VaultCeremonyFailure::typeName() const
{
    switch (code) {
    case Case::run: return QStringLiteral("RunFailure");
    case Case::fileSystem: return fileError.typeName;
    default: return QStringLiteral("Failure");
    }
}

QString VaultCeremonyFailure::describe() const
{
    switch (code) {
    case Case::insufficientFreeSpace:
        return QStringLiteral("insufficientFreeSpace(needed: %1, available: %2)").arg(needed).arg(available);
    case Case::run: return run.describe();
    case Case::leftovers: return QStringLiteral("leftovers(%1)").arg(leftovers.size());
    case Case::invalidKeyLength: return QStringLiteral("invalidKeyLength(%1)").arg(keyLength);
    case Case::wrapFailed: return QStringLiteral("wrapFailed");
    case Case::fileSystem: return fileError.typeName;
    }
    return {};
}

VaultMigrationFailureKind VaultCeremonyFailure::kind() const
{
    return code == Case::run ? run.kind() : VaultMigrationFailureKind::other;
}

QStringList VaultCeremonyVerification::leftovers(
    VaultMigrationDirection direction, const QString& vaultRoot, const VaultFileSystem& fs)
{
    const bool encrypt = direction == VaultMigrationDirection::encrypt;
    const auto scan = VaultMigrationRunner::scan(vaultRoot, fs);
    QStringList out;
    for (const VaultMigrationEntry& e : scan.entries) {
        if (encrypt && e.state != VaultMigrationEntryState::sealedOnly)
            out << e.stem + QStringLiteral(".md");
        if (!encrypt && e.state != VaultMigrationEntryState::plaintextOnly)
            out << e.stem + QStringLiteral(".mdlock");
    }
    out << scan.temporaryFiles;
    for (const QString& folder : scan.unreadable)
        out << (folder.isEmpty() ? QStringLiteral("/") : folder + QLatin1Char('/'));
    for (const QString& path : VaultSidecarReconciler::sidecarRelativePaths()) {
        const QString full = VaultFileSystem::join(vaultRoot, path);
        if (!QFileInfo::exists(full) && !QFileInfo(full).isSymLink())
            continue;
        QFile file(full);
        QByteArray head;
        if (!QFileInfo(full).isSymLink() && file.open(QIODevice::ReadOnly))
            head = file.read(VaultCryptoEnvelope::headerPrefixLength);
        if (VaultSidecarReconciler::isSealed(head) != encrypt)
            out << path;
    }
    std::sort(out.begin(), out.end());
    return out;
}

VaultCeremonyOutcome<void> VaultCeremonyVerification::verify(
    VaultMigrationDirection direction, const QString& vaultRoot, const VaultFileSystem& fs)
{
    QStringList left = leftovers(direction, vaultRoot, fs);
    if (!left.isEmpty())
        return VaultCeremonyOutcome<void>::failure(VaultCeremonyFailure::ofLeftovers(std::move(left)));
    return VaultCeremonyOutcome<void>::ok();
}

VaultCeremonyOutcome<qint64> VaultCeremonyRun::migrateAndVerify(VaultMigrationDirection direction,
    const QString& vaultRoot, const tollvane::SecureBytes& masterKey, qint64 freeBytes, const VaultFileSystem& fs,
    const std::function<void(const VaultMigrationPlan&)>& onPlanned,
    const std::function<void(VaultMigrationRunner::Progress)>& onProgress)
{
    using R = VaultCeremonyOutcome<qint64>;
    const auto scan = VaultMigrationRunner::scan(vaultRoot, fs);
    // A folder that cannot be listed may hold notes in the other form: nothing starts, and no key goes.
    if (!scan.unreadable.isEmpty())
        return R::failure(VaultCeremonyFailure::ofRun(
            {VaultMigrationRunFailure::Case::enumerationFailed, scan.unreadable.first()}));
    const auto preflight = VaultMigrationPlanner::plan(direction, scan.entries, scan.temporaryFiles, freeBytes, scan.noteLinks);
    if (!preflight.isOk())
        return R::failure(
            VaultCeremonyFailure::insufficientFreeSpace(preflight.refusal().needed, preflight.refusal().available));
    if (onPlanned)
        onPlanned(preflight.plan());
    const auto ran = VaultMigrationRunner::run(preflight.plan(), vaultRoot, masterKey, fs, onProgress);
    if (!ran)
        return R::failure(VaultCeremonyFailure::ofRun(ran.error()));
    const QStringList sidecars = VaultSidecarReconciler::sidecarRelativePaths();
    if (direction == VaultMigrationDirection::encrypt)
        VaultSidecarReconciler::sealOnDisk(vaultRoot, masterKey, sidecars, fs);
    else
        VaultSidecarReconciler::unsealOnDisk(vaultRoot, masterKey, sidecars, fs);
    if (auto verified = VaultCeremonyVerification::verify(direction, vaultRoot, fs); !verified)
        return R::failure(verified.error());
    return R::ok(ran.value());
}

} // namespace vaultcrypto
