#pragma once
#include <QSet>
#include <QString>

namespace tollvane {

class UserDefaults;

// Which folders of the sidebar tree are expanded, by identity compared without regard to letter case. Stored
// under "sidebarExpandedFolders" as a JSON array. A value: windows change the stored set through SidebarStateStore.
struct ExpandedFolderState {
    static const QString storageKey;
    QSet<QString> identities;
    bool operator==(const ExpandedFolderState&) const = default;

    // A stored element that is not a text is skipped and the rest load; an unreadable value loads as empty.
    static ExpandedFolderState load(const UserDefaults& defaults);
    // Sorted by lower-cased identity. A stored value that did not load whole is kept aside first.
    void save(UserDefaults& defaults) const;
    bool toggle(const QString& identity, UserDefaults& saveTo);
    bool isExpanded(const QString& identity) const;
    void rewrite(const QString& oldIdentity, const QString& newIdentity);
    void prune(const QSet<QString>& known);

    static QByteArray encode(const ExpandedFolderState& state);
    static bool decodesWhole(const QByteArray& data);
};

} // namespace tollvane
