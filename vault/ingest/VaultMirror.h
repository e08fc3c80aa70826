#pragma once
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

class SerialQueue;

// The vault's notes copied, byte for byte, into the phone app's documents folder under "Vault", so the phone can
// show them; never read back. A locked vault sends nothing, an unlocked encrypted one only its sealed notes.
struct VaultMirror {
    // The other twin of a note written at `destination`, when it lies inside the container's "Vault" folder.
    static std::optional<QString> staleTwin(const QString& destination, const QString& containerVaultRoot);
    // The vault's note paths missing from the container (compared exactly), each once, in the vault's order.
    static QStringList copyList(const QStringList& vaultRelativePaths, const QSet<QString>& presentInContainer);

    // Return at once; the work runs on the mirror's queue.
    static void mirrorAsync(const QString& file, const QString& vaultRoot);
    static void backfillAsync(const QString& vaultRoot);
    static SerialQueue& queue();

    // Blocking halves, with the container's documents folder and the lock state given.
    static void mirror(const QString& file, const QString& vaultRoot, const QString& documents,
        const vaultcrypto::VaultLockState& state);
    static void backfill(const QString& vaultRoot, const QString& documents, const vaultcrypto::VaultLockState& state);
};

} // namespace tollvane
