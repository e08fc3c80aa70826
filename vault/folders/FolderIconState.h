#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

namespace tollvane {

class UserDefaults;

// The emoji icon of each folder, by identity in the case it was set; lookups ignore letter case. Stored under
// "sidebarFolderIcons" as a JSON object. A value: windows change the stored table through SidebarStateStore.
struct FolderIconState {
    static const QString storageKey;
    static constexpr int maxEntries = 500;

    QHash<QString, QString> icons;
    bool operator==(const FolderIconState&) const = default;

    static FolderIconState load(const UserDefaults& defaults);
    void save(UserDefaults& defaults) const;

    std::optional<QString> icon(const QString& identity) const;
    QHash<QString, QString> lowercasedTable() const;
    FolderIconState setting(const std::optional<QString>& icon, const QString& identity) const;
    FolderIconState removing(const QString& identity) const;
    FolderIconState removingExact(const QString& identity) const;
    FolderIconState pruned(const QSet<QString>& known) const;
    void rewrite(const QString& oldIdentity, const QString& newIdentity);

    static QByteArray encode(const FolderIconState& state);
    static bool decodesWhole(const QByteArray& data);
};

} // namespace tollvane
