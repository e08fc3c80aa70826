#pragma once
#include "foundation/NotificationCenter.h"
#include "vault/folders/FolderIconState.h"
#include "vault/folders/PinnedNotesState.h"

#include <functional>
#include <mutex>

namespace tollvane {

class UserDefaults;

// The one owner of the stored pins and folder icons, which every window shares. Each change reads the stored
// value afresh, applies its edit and saves, under one lock per key, so one window's write never puts back a
// stale copy over another's; windows observe the change and publish the value it hands them. Any thread; the
// observer is called on the writer's thread.
class SidebarStateStore {
public:
    static SidebarStateStore& shared(); // the standard user defaults
    explicit SidebarStateStore(UserDefaults& defaults);

    FolderIconState folderIcons() const;
    // Saves only when the edit changes the stored table; gives the table now stored.
    FolderIconState updateFolderIcons(const std::function<FolderIconState(const FolderIconState&)>& edit);
    NotificationObservation observeFolderIcons(std::function<void(const FolderIconState&)> changed) const;

    PinnedNotesState pins() const;
    // The toggle over the stored pins; gives its result and the pins now stored.
    std::pair<PinnedNotesState::ToggleResult, PinnedNotesState> togglePin(const QString& key);
    PinnedNotesState updatePins(const std::function<PinnedNotesState(const PinnedNotesState&)>& edit);
    NotificationObservation observePins(std::function<void(const PinnedNotesState&)> changed) const;

private:
    UserDefaults& m_defaults;
    mutable std::recursive_mutex m_iconsMutex; // recursive: an observer may read back
    mutable std::recursive_mutex m_pinsMutex;
};

} // namespace tollvane
