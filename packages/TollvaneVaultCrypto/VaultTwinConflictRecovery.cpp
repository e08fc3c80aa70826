#include "packages/TollvaneVaultCrypto/VaultTwinConflictRecovery.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "packages/TollvaneVaultCrypto/VaultStraySealed.h"

#include <algorithm>

namespace vaultcrypto {

namespace {

struct TwinPair {
    QString stem;
    QString plain;
    QString sealed;
};

// Every note present in both forms, in walk order.
QList<TwinPair> twinPairs(const QString& vaultRoot, const VaultFileSystem& fileSystem)
{
    QList<TwinPair> out;
    QString prefix = VaultFileSystem::standardized(vaultRoot);
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    fileSystem.walk(vaultRoot, [&](const QString& path) {
        if (!VaultNoteFile::isSealed(path))
            return true;
        QString plain = VaultNoteFile::plaintext(path);
        if (!fileSystem.fileExists(plain)) {
            const QStringList others = VaultNoteFile::twinsOnDisk(path, false, fileSystem);
            if (others.isEmpty())
                return true;
            plain = others.first();
        }
        const QString clean = VaultFileSystem::standardized(path);
        if (clean.startsWith(prefix))
        {
            const QString relative = clean.mid(prefix.size());
            out.append({relative.left(relative.lastIndexOf(QLatin1Char('.'))), plain, path});
        }
        return true;
    });
    return out;
}

} // namespace

QStringList VaultTwinConflictRecovery::Offer::sealedPaths() const
{
    QStringList out;
    for (const auto& c : conflicts)
        out << c.stem + QLatin1Char('.') + QString::fromLatin1(VaultNoteFile::sealedExtension);
    return out;
}

QStringList VaultTwinConflictRecovery::Offer::keptPaths() const
{
    QStringList out;
    for (const auto& c : conflicts)
        out << c.stem + QLatin1Char('.') + QString::fromLatin1(VaultNoteFile::plaintextExtension);
    return out;
}

VaultTwinConflictRecovery::Offer::Listing VaultTwinConflictRecovery::Offer::listed(int limit) const
{
    const QStringList all = sealedPaths();
    const int shown = std::clamp(limit, 0, int(all.size()));
    return {all.mid(0, shown), int(all.size()) - shown};
}

std::optional<VaultTwinConflictKind> VaultTwinConflictRecovery::classify(
    const QByteArray& plaintext, const std::optional<QByteArray>& opened)
{
    if (!opened)
        return VaultTwinConflictKind::foreignKey;
    if (*opened == plaintext)
        return std::nullopt;
    return VaultTwinConflictKind::divergent;
}

namespace {

// The conflicts, each with the sealed file as it is named on disk.
QList<std::pair<VaultTwinConflict, QString>> conflictsOnDisk(
    const QString& vaultRoot, const tollvane::SecureBytes& masterKey, const VaultFileSystem& fileSystem)
{
    QList<std::pair<VaultTwinConflict, QString>> out;
    for (const TwinPair& pair : twinPairs(vaultRoot, fileSystem)) {
        const auto plain = fileSystem.readFile(pair.plain);
        const auto sealed = fileSystem.readFile(pair.sealed);
        if (!plain || !sealed)
            continue;
        auto opened = VaultCryptoEnvelope::open(sealed.value(), masterKey);
        const auto kind = VaultTwinConflictRecovery::classify(
            plain.value(), opened ? std::optional<QByteArray>(opened.value()) : std::nullopt);
        if (kind)
            out.append({{pair.stem, *kind}, pair.sealed});
    }
    return out;
}

} // namespace

QList<VaultTwinConflict> VaultTwinConflictRecovery::scan(
    const QString& vaultRoot, const tollvane::SecureBytes& masterKey, const VaultFileSystem& fileSystem)
{
    QList<VaultTwinConflict> out;
    for (const auto& found : conflictsOnDisk(vaultRoot, masterKey, fileSystem))
        out.append(found.first);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.stem < b.stem; });
    return out;
}

std::optional<VaultTwinConflictRecovery::Offer> VaultTwinConflictRecovery::decide(
    VaultMigrationDirection direction, VaultMigrationFailureKind failure, const QList<VaultTwinConflict>& conflicts)
{
    const bool twinFailure
        = failure == VaultMigrationFailureKind::cryptoFailed || failure == VaultMigrationFailureKind::conflictingTwins;
    if (!twinFailure || conflicts.isEmpty())
        return std::nullopt;
    Offer offer {direction, conflicts};
    std::sort(offer.conflicts.begin(), offer.conflicts.end(),
        [](const auto& a, const auto& b) { return a.stem < b.stem; });
    return offer;
}

std::optional<VaultTwinConflictRecovery::Offer> VaultTwinConflictRecovery::offer(VaultMigrationFailureKind failure,
    VaultMigrationDirection direction, const QString& vaultRoot, const tollvane::SecureBytes& masterKey,
    const VaultFileSystem& fileSystem)
{
    return decide(direction, failure, scan(vaultRoot, masterKey, fileSystem));
}

VaultTwinConflictRecovery::Outcome VaultTwinConflictRecovery::performConfirmed(const QString& vaultRoot,
    const tollvane::SecureBytes& masterKey, VaultMigrationDirection direction, const QString& stamp,
    const VaultFileSystem& fileSystem)
{
    const auto found = conflictsOnDisk(vaultRoot, masterKey, fileSystem);
    QList<VaultTwinConflict> conflicts;
    QStringList paths;
    for (const auto& [conflict, sealed] : found) {
        conflicts << conflict;
        paths << sealed;
    }
    if (!decide(direction, VaultMigrationFailureKind::conflictingTwins, conflicts))
        return Outcome::notOffered;
    VaultStraySealedBackup::move(paths, vaultRoot, stamp, fileSystem);
    return scan(vaultRoot, masterKey, fileSystem).isEmpty() ? Outcome::moved : Outcome::partial;
}

QString VaultTwinConflictRecovery::toRaw(Outcome outcome)
{
    switch (outcome) {
    case Outcome::notOffered:
        return QStringLiteral("notOffered");
    case Outcome::moved:
        return QStringLiteral("moved");
    case Outcome::partial:
        return QStringLiteral("partial");
    }
    return {};
}

} // namespace vaultcrypto
