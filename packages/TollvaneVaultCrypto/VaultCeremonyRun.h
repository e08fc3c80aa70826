#pragma once
#include "foundation/Result.h"
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultMigration.h"
#include "platform/crypto/SecureBytes.h"

#include <QStringList>
#include <functional>

namespace vaultcrypto {

// Why turning encryption on or off (or resuming it) stopped: the preflight's refusal, the runner's failure,
// leftovers in the wrong form, or the key handling around the run.
struct VaultCeremonyFailure {
    enum class Case { insufficientFreeSpace, run, leftovers, invalidKeyLength, wrapFailed, fileSystem };
    Case code = Case::run;
    qint64 needed = 0;
    qint64 available = 0;
    VaultMigrationRunFailure run;
    QStringList leftovers; // sorted, vault-relative
    FileSystemError fileError;
    qint64 keyLength = 0;

    static VaultCeremonyFailure insufficientFreeSpace(qint64 needed, qint64 available);
    static VaultCeremonyFailure ofRun(VaultMigrationRunFailure failure);
    static VaultCeremonyFailure ofLeftovers(QStringList paths);
    static VaultCeremonyFailure invalidKeyLength(qint64 length);
    static VaultCeremonyFailure wrapFailed();
    static VaultCeremonyFailure ofFileSystem(FileSystemError error);

    // The name of the failure's own type, as the logs print it ("RunFailure", "Failure", "WriteError", ...).
    QString typeName() const;
    // For the flows' failed phase; never shown to the user, and never carries note text.
    QString describe() const;
    VaultMigrationFailureKind kind() const;
};

template<typename T> using VaultCeremonyOutcome = tollvane::Result<T, VaultCeremonyFailure>;

// What a finished conversion in a direction should not have left: notes in the other form, temporary files,
// sidecars in the other form, and any folder that could not be listed (a note could hide there). Never throws.
struct VaultCeremonyVerification {
    static QStringList leftovers(VaultMigrationDirection direction, const QString& vaultRoot,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
    static VaultCeremonyOutcome<void> verify(VaultMigrationDirection direction, const QString& vaultRoot,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard());
};

// The whole conversion in one call: scan, plan with the preflight, run, reconcile the sidecars, verify.
// Synchronous on the caller's thread; callers run it inside the ceremony barrier.
struct VaultCeremonyRun {
    static VaultCeremonyOutcome<qint64> migrateAndVerify(VaultMigrationDirection direction, const QString& vaultRoot,
        const tollvane::SecureBytes& masterKey, qint64 freeBytes,
        const VaultFileSystem& fileSystem = VaultFileSystem::standard(),
        const std::function<void(const VaultMigrationPlan&)>& onPlanned = {},
        const std::function<void(VaultMigrationRunner::Progress)>& onProgress = {});
};

} // namespace vaultcrypto
