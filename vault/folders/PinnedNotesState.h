#pragma once
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tollvane {

class UserDefaults;

// The sidebar's pins, oldest first: note paths relative to the vault root ("Work/Plan.md") and folder
// identities with a trailing "/" ("Work/Clients/"). Keys compare exactly. At most 20. A value; windows change
// the stored pins through SidebarStateStore, which every window shares.
struct PinnedNotesState {
    static const QString storageKey; // "sidebarPinnedNotes"
    static constexpr int maxPins = 20;

    enum class MenuItem { pin, unpin, full };
    enum class ToggleResult { added, removed, refused };

    QStringList paths;
    bool operator==(const PinnedNotesState&) const = default;

    static PinnedNotesState load(const UserDefaults& defaults);
    void save(UserDefaults& defaults) const;
    ToggleResult toggle(const QString& key, UserDefaults& saveTo);
    PinnedNotesState moved(const QString& from, const QString& to) const;
    PinnedNotesState removed(const QString& path) const;
    PinnedNotesState movedFolder(const QString& from, const QString& to) const;
    PinnedNotesState removedFolder(const QString& identity) const;
    PinnedNotesState pruned(const QSet<QString>& existing, const QSet<QString>& existingFolders) const;

    static QStringList cleaned(const QStringList& keys);
    static QByteArray encode(const PinnedNotesState& state);
    static bool decodesWhole(const QByteArray& data);
};

} // namespace tollvane
