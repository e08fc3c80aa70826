#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultMigrationDirection.h"
#include "platform/crypto/SecureBytes.h"

#include <QStringList>

namespace tollvane {

// The files of the application-support folder that keep a note's words whole in one sealed envelope while the
// vault is encrypted: the drafts (the scratch pads' too), the unsaved-text recovery, the chats and the dictation
// history, and those that
// keep them line by line (traces, evaluation captures, session checkpoints). A turn-on (and its resume) seals the ones
// still plain, a turn-off opens the sealed ones before the key goes, as with the notes; one that cannot be
// converted (a full disk, a file sealed under another key) stays as it is for the next run to try again: unlike the
// vault's derived files, these cannot be made again. The caller's thread, inside the ceremony.
struct VaultAppNoteFiles {
    // Relative to the application-support folder.
    static QStringList relativePaths();
    // Those and the meeting scratch pads' drafts found there.
    static QStringList wholeFileRelativePaths(const QString& supportDir);
    // The files kept line by line, each line plain or the Base64 of its own envelope: the opt-in traces' index,
    // the evaluation captures and the running sessions' checkpoints. Each line is brought to the direction.
    static QStringList linedRelativePaths(const QString& supportDir);
    static void bringTo(vaultcrypto::VaultMigrationDirection direction, const SecureBytes& key,
        const QString& supportDir,
        const vaultcrypto::VaultFileSystem& fileSystem = vaultcrypto::VaultFileSystem::standard());
    static void bringTo(vaultcrypto::VaultMigrationDirection direction, const SecureBytes& key);
};

} // namespace tollvane
