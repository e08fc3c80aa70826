#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultMigrationDirection.h"
#include "platform/crypto/SecureBytes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vaultcrypto {

enum class VaultTwinConflictKind { divergent, foreignKey };

// A note present both plain and sealed whose copies disagree. `stem` is the vault-relative path without extension.
struct VaultTwinConflict {
    QString stem;
    VaultTwinConflictKind kind;
    bool operator==(const VaultTwinConflict&) const = default;
};

// After a conversion stopped on disagreeing twins: finds them, decides whether to offer the way out, and on
// confirmation moves the sealed copies into the stray-copies backup so the run can be tried again. The plain
// copies stay; nothing is deleted or overwritten. Blocking file and crypto work on the caller's thread.
struct VaultTwinConflictRecovery {
    struct Offer {
        VaultMigrationDirection direction;
        QList<VaultTwinConflict> conflicts; // sorted by stem
        bool operator==(const Offer&) const = default;

        QStringList sealedPaths() const;
        QStringList keptPaths() const;
        struct Listing {
            QStringList shown;
            int hiddenCount = 0;
        };
        Listing listed(int limit) const;
    };
    enum class Outcome { notOffered, moved, partial };

    static std::optional<VaultTwinConflictKind> classify(
        const QByteArray& plaintext, const std::optional<QByteArray>& opened);
    // Unreadable twins are no conflict.
    static QList<VaultTwinConflict> scan(const QString& vaultRoot, const tollvane::SecureBytes& masterKey,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static std::optional<Offer> decide(
        VaultMigrationDirection direction, VaultMigrationFailureKind failure, const QList<VaultTwinConflict>& conflicts);
    static std::optional<Offer> offer(VaultMigrationFailureKind failure, VaultMigrationDirection direction,
        const QString& vaultRoot, const tollvane::SecureBytes& masterKey,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static Outcome performConfirmed(const QString& vaultRoot, const tollvane::SecureBytes& masterKey,
        VaultMigrationDirection direction, const QString& stamp,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static QString toRaw(Outcome outcome);
};

} // namespace vaultcrypto
