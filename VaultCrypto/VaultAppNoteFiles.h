#pragma once
#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultMigrationDirection.h"
#include "platform/crypto/SecureBytes.h"

#include <QStringList>

namespace tollvane {

// The application folder's files that keep the user's words while the vault is encrypted, each where its writer
// puts it: those kept whole in one sealed envelope (the vault's new-note draft, the note page's refused drafts
// and unsaved-text recovery, the chats, the dictation history, the meeting pads, the traces' audio), those kept
// line by line (the traces' index, the evaluation captures, the running sessions' checkpoints), the agents' door
// log (SecondBrainAccessLogFile), the meeting checkpoints, whose transcript is sealed inside them, and the audio
// spills of the dictations and the meetings' lanes (AudioSpillStore, one being written among them). A turn-on (and
// its resume) seals the ones still plain, a turn-off opens the sealed ones before the key goes, as with the notes; one
// that cannot be converted (a full disk, a file sealed under another key) stays as it is for the next run to try again:
// unlike the vault's derived files, these cannot be made again. Another vault's draft is that vault's and is left
// alone. The caller's thread, inside the ceremony.
struct VaultAppNoteFiles {
    // Absolute paths of the files kept whole (with those in their folders now).
    static QStringList wholeFiles(const QString& vaultRoot);
    // Absolute paths of the files kept a line at a time (with those in their folders now), each line plain or the
    // Base64 of its own envelope.
    static QStringList linedFiles();
    // The folders of the audio spills (AudioSpillStore's form).
    static QStringList spillFolders();
    static void bringTo(vaultcrypto::VaultMigrationDirection direction, const SecureBytes& key,
        const QString& vaultRoot,
        const vaultcrypto::VaultFileSystem& fileSystem = vaultcrypto::VaultFileSystem::standard());
};

} // namespace tollvane
