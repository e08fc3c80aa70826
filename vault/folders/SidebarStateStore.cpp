#include "vault/folders/SidebarStateStore.h"
#include "platform/settings/UserDefaults.h"

namespace tollvane {

namespace {

NotificationObservation observeKey(const UserDefaults& defaults, const QString& key, std::function<void()> changed)
{
    return NotificationObservation(
        QString::fromLatin1(UserDefaults::didChangeNotification),
        [key, changed = std::move(changed)](const Notification& n) {
            if (n.userInfo.value(QStringLiteral("key")).toString() == key)
                changed();
        },
        &defaults);
}

} // namespace

SidebarStateStore& SidebarStateStore::shared()
{
    static SidebarStateStore* store = new SidebarStateStore(UserDefaults::standard());
    return *store;
}

SidebarStateStore::SidebarStateStore(UserDefaults& defaults)
    : m_defaults(defaults)
{
}

FolderIconState SidebarStateStore::folderIcons() const
{
    std::lock_guard lock(m_iconsMutex);
    return FolderIconState::load(m_defaults);
}

FolderIconState SidebarStateStore::updateFolderIcons(const std::function<FolderIconState(const FolderIconState&)>& edit)
{
    std::unique_lock lock(m_iconsMutex);
    const FolderIconState stored = FolderIconState::load(m_defaults);
    const FolderIconState next = edit(stored);
    if (next == stored)
        return stored;
    next.save(m_defaults);
    return next;
}

NotificationObservation SidebarStateStore::observeFolderIcons(std::function<void(const FolderIconState&)> changed) const
{
    return observeKey(m_defaults, FolderIconState::storageKey,
        [this, changed = std::move(changed)] { changed(FolderIconState::load(m_defaults)); });
}

PinnedNotesState SidebarStateStore::pins() const
{
    std::lock_guard lock(m_pinsMutex);
    return PinnedNotesState::load(m_defaults);
}

std::pair<PinnedNotesState::ToggleResult, PinnedNotesState> SidebarStateStore::togglePin(const QString& key)
{
    std::lock_guard lock(m_pinsMutex);
    PinnedNotesState state = PinnedNotesState::load(m_defaults);
    const PinnedNotesState::ToggleResult result = state.toggle(key, m_defaults);
    return {result, state};
}

PinnedNotesState SidebarStateStore::updatePins(const std::function<PinnedNotesState(const PinnedNotesState&)>& edit)
{
    std::lock_guard lock(m_pinsMutex);
    const PinnedNotesState stored = PinnedNotesState::load(m_defaults);
    const PinnedNotesState next = edit(stored);
    if (next == stored)
        return stored;
    next.save(m_defaults);
    return next;
}

NotificationObservation SidebarStateStore::observePins(std::function<void(const PinnedNotesState&)> changed) const
{
    return observeKey(m_defaults, PinnedNotesState::storageKey,
        [this, changed = std::move(changed)] { changed(PinnedNotesState::load(m_defaults)); });
}

} // namespace tollvane
