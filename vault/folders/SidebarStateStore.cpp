#include "vault/folders/SidebarStateStore.h"
#include "platform/settings/UserDefaults.h"

#include <mutex>

namespace tollvane {

namespace {

// One lock per key for the whole process, so even two stores over one domain never interleave their cycles.
// Recursive: a save announces the change on the writer's thread, and the announcement reads the value back.
std::recursive_mutex& lockFor(const QString& key)
{
    static std::recursive_mutex icons;
    static std::recursive_mutex pins;
    static std::recursive_mutex expanded;
    if (key == FolderIconState::storageKey)
        return icons;
    if (key == PinnedNotesState::storageKey)
        return pins;
    return expanded;
}

// Reads the value under `key` afresh, applies the edit and saves only a changed value, all under the key's lock.
template<typename State, typename Edit>
State readModifyWrite(UserDefaults& defaults, const QString& key, const Edit& edit)
{
    std::lock_guard lock(lockFor(key));
    const State stored = State::load(defaults);
    const State next = edit(stored);
    if (next == stored)
        return stored;
    next.save(defaults);
    return next;
}

template<typename State> State read(const UserDefaults& defaults, const QString& key)
{
    std::lock_guard lock(lockFor(key));
    return State::load(defaults);
}

NotificationObservation observeKeys(const UserDefaults& defaults, std::function<void(const QString& key)> changed)
{
    return NotificationObservation(
        QString::fromLatin1(UserDefaults::didChangeNotification),
        [changed = std::move(changed)](
            const Notification& n) { changed(n.userInfo.value(QStringLiteral("key")).toString()); },
        &defaults);
}

template<typename State>
NotificationObservation observeState(const UserDefaults& defaults, std::function<void(const State&)> changed)
{
    return observeKeys(defaults, [&defaults, changed = std::move(changed)](const QString& key) {
        if (key == State::storageKey)
            changed(read<State>(defaults, key));
    });
}

} // namespace

SidebarStateStore& SidebarStateStore::shared()
{
    static SidebarStateStore* store = new SidebarStateStore(UserDefaults::standard());
    return *store;
}

SidebarStateStore::SidebarStateStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    qRegisterMetaType<FolderIconState>();
    qRegisterMetaType<PinnedNotesState>();
    qRegisterMetaType<ExpandedFolderState>();
    m_announcer = observeKeys(m_defaults, [this](const QString& key) {
        if (key == FolderIconState::storageKey)
            emit folderIconsChanged(read<FolderIconState>(m_defaults, key));
        else if (key == PinnedNotesState::storageKey)
            emit pinsChanged(read<PinnedNotesState>(m_defaults, key));
        else if (key == ExpandedFolderState::storageKey)
            emit expandedFoldersChanged(read<ExpandedFolderState>(m_defaults, key));
    });
}

FolderIconState SidebarStateStore::folderIcons() const
{
    return read<FolderIconState>(m_defaults, FolderIconState::storageKey);
}

FolderIconState SidebarStateStore::updateFolderIcons(const std::function<FolderIconState(const FolderIconState&)>& edit)
{
    return readModifyWrite<FolderIconState>(m_defaults, FolderIconState::storageKey, edit);
}

NotificationObservation SidebarStateStore::observeFolderIcons(std::function<void(const FolderIconState&)> changed) const
{
    return observeState<FolderIconState>(m_defaults, std::move(changed));
}

PinnedNotesState SidebarStateStore::pins() const
{
    return read<PinnedNotesState>(m_defaults, PinnedNotesState::storageKey);
}

std::pair<PinnedNotesState::ToggleResult, PinnedNotesState> SidebarStateStore::togglePin(const QString& key)
{
    std::lock_guard lock(lockFor(PinnedNotesState::storageKey));
    PinnedNotesState state = PinnedNotesState::load(m_defaults);
    const PinnedNotesState::ToggleResult result = state.toggle(key, m_defaults);
    return {result, state};
}

PinnedNotesState SidebarStateStore::updatePins(const std::function<PinnedNotesState(const PinnedNotesState&)>& edit)
{
    return readModifyWrite<PinnedNotesState>(m_defaults, PinnedNotesState::storageKey, edit);
}

NotificationObservation SidebarStateStore::observePins(std::function<void(const PinnedNotesState&)> changed) const
{
    return observeState<PinnedNotesState>(m_defaults, std::move(changed));
}

ExpandedFolderState SidebarStateStore::expandedFolders() const
{
    return read<ExpandedFolderState>(m_defaults, ExpandedFolderState::storageKey);
}

std::pair<bool, ExpandedFolderState> SidebarStateStore::toggleExpanded(const QString& identity)
{
    std::lock_guard lock(lockFor(ExpandedFolderState::storageKey));
    ExpandedFolderState state = ExpandedFolderState::load(m_defaults);
    const bool expanded = state.toggle(identity, m_defaults);
    return {expanded, state};
}

ExpandedFolderState SidebarStateStore::updateExpandedFolders(
    const std::function<ExpandedFolderState(const ExpandedFolderState&)>& edit)
{
    return readModifyWrite<ExpandedFolderState>(m_defaults, ExpandedFolderState::storageKey, edit);
}

NotificationObservation SidebarStateStore::observeExpandedFolders(
    std::function<void(const ExpandedFolderState&)> changed) const
{
    return observeState<ExpandedFolderState>(m_defaults, std::move(changed));
}

} // namespace tollvane
