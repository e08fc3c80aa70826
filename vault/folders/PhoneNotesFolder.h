#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// The note count the sidebar shows for the "Phone Notes" folder and its subfolders.
struct PhoneNotesFolder {
    static std::optional<int> pinnedCount(
        bool scanned, const QStringList& folderIdentities, const QHash<QString, int>& memo);
};

} // namespace tollvane
