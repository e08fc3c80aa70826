#include "VaultCrypto/VaultAppNoteFiles.h"
#include "packages/TollvaneVaultCrypto/VaultSidecarReconciler.h"
#include "platform/paths/AppPaths.h"

namespace tollvane {

using namespace vaultcrypto;

QStringList VaultAppNoteFiles::relativePaths()
{
    // The owners' file names: the new-note draft, the note page's unsaved drafts and its recovery record, the
    // copilot's chats, the dictation history.
    return {QStringLiteral("new-note-draft.json"), QStringLiteral("live-draft/unsaved-drafts.json"),
        QStringLiteral("live-draft/live-draft-recovery.json"), QStringLiteral("agent-sessions.json"),
        QStringLiteral("dictation-history.jsonl")};
}

void VaultAppNoteFiles::bringTo(
    VaultMigrationDirection direction, const SecureBytes& key, const QString& supportDir, const VaultFileSystem& fs)
{
    if (direction == VaultMigrationDirection::encrypt)
        VaultSidecarReconciler::sealOnDisk(supportDir, key, relativePaths(), fs);
    else
        VaultSidecarReconciler::unsealOnDisk(supportDir, key, relativePaths(), fs);
}

void VaultAppNoteFiles::bringTo(VaultMigrationDirection direction, const SecureBytes& key)
{
    bringTo(direction, key, AppPaths::applicationSupportDir());
}

} // namespace tollvane
