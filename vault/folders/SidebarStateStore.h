#pragma once
#include "foundation/NotificationCenter.h"
#include "vault/folders/ExpandedFolderState.h"
#include "vault/folders/FolderIconState.h"
#include "vault/folders/PinnedNotesState.h"

#include <QObject>
#include <functional>
#include <utility>

namespace tollvane {

class UserDefaults;

// The one owner of the sidebar's stored state that every window shares: the pins, the folder icons and the
// expanded folders, each under its own user-defaults key. Every change reads the stored value afresh, applies
// its edit and saves only when the value changed, under one process-wide lock per key, so one window's write
// never puts a stale copy back over another's. Whoever writes a key (through this store or not), the store
// announces the value now stored: the signals reach receivers in other threads queued, on their own thread;
// the observe calls run on the writer's thread. Any thread.
class SidebarStateStore : public QObject {
    Q_OBJECT
public:
    static SidebarStateStore& shared(); // the standard user defaults
    explicit SidebarStateStore(UserDefaults& defaults, QObject* parent = nullptr);

    FolderIconState folderIcons() const;
    // Gives the table now stored.
    FolderIconState updateFolderIcons(const std::function<FolderIconState(const FolderIconState&)>& edit);
    NotificationObservation observeFolderIcons(std::function<void(const FolderIconState&)> changed) const;

    PinnedNotesState pins() const;
    // The toggle over the stored pins; gives its result and the pins now stored.
    std::pair<PinnedNotesState::ToggleResult, PinnedNotesState> togglePin(const QString& key);
    PinnedNotesState updatePins(const std::function<PinnedNotesState(const PinnedNotesState&)>& edit);
    NotificationObservation observePins(std::function<void(const PinnedNotesState&)> changed) const;

    ExpandedFolderState expandedFolders() const;
    // The toggle over the stored set: true when the folder is now expanded; and the set now stored.
    std::pair<bool, ExpandedFolderState> toggleExpanded(const QString& identity);
    // Prunes and rewrites; gives the set now stored.
    ExpandedFolderState updateExpandedFolders(
        const std::function<ExpandedFolderState(const ExpandedFolderState&)>& edit);
    NotificationObservation observeExpandedFolders(std::function<void(const ExpandedFolderState&)> changed) const;

signals:
    void folderIconsChanged(const tollvane::FolderIconState& icons);
    void pinsChanged(const tollvane::PinnedNotesState& pins);
    void expandedFoldersChanged(const tollvane::ExpandedFolderState& expanded);

private:
    UserDefaults& m_defaults;
    NotificationObservation m_announcer;
};

} // namespace tollvane

Q_DECLARE_METATYPE(tollvane::FolderIconState)
Q_DECLARE_METATYPE(tollvane::PinnedNotesState)
Q_DECLARE_METATYPE(tollvane::ExpandedFolderState)
