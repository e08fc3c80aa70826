#include "vault/notes/NoteAppendLocks.h"

#include "packages/TollvaneVaultCrypto/VaultFileSystem.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"

namespace tollvane {

NoteAppendLocks& NoteAppendLocks::shared()
{
    static auto* instance = new NoteAppendLocks; // appends may still run on other threads at exit
    return *instance;
}

QString NoteAppendLocks::key(const QString& notePath)
{
    using vaultcrypto::VaultFileSystem;
    using vaultcrypto::VaultNoteFile;
    QString path = VaultFileSystem::standardized(notePath);
    if (VaultNoteFile::isNote(path))
        path = VaultFileSystem::join(VaultFileSystem::parentOf(path), VaultNoteFile::stem(path));
    return path.normalized(QString::NormalizationForm_C).toLower();
}

void NoteAppendLocks::withLock(const QString& notePath, const std::function<void()>& work)
{
    const QString k = key(notePath);
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        auto& slot = m_entries[k];
        if (!slot)
            slot = std::make_shared<Entry>();
        entry = slot;
        ++entry->users;
    }
    {
        std::lock_guard noteLock(entry->mutex);
        work();
    }
    std::lock_guard lock(m_mutex);
    if (--entry->users == 0)
        m_entries.remove(k);
}

} // namespace tollvane
