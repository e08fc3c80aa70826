#include "vault/folders/MoveDestinations.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"

#include <algorithm>

namespace tollvane {

const QStringList& MoveDestinations::standardFolders()
{
    static const QStringList folders {
        QStringLiteral("dictations"), QStringLiteral("meetings"), QStringLiteral("journal")};
    return folders;
}

QStringList MoveDestinations::list(
    const QString& currentFolder, const QStringList& customs, const std::optional<QString>& phoneNotesFolder)
{
    if (NotebookPath::isWithin(currentFolder, QStringLiteral("projects")))
        return {};
    QStringList members;
    const auto insert = [&](const QString& folder) {
        for (const QString& m : members)
            if (FolderText::canonicallyEqual(m, folder))
                return;
        members.append(folder);
    };
    for (const QString& folder : standardFolders())
        insert(folder);
    for (const QString& folder : customs)
        insert(folder);
    if (phoneNotesFolder && FolderText::nameKey(*phoneNotesFolder) != FolderText::nameKey(currentFolder)) {
        const QString key = FolderText::nameKey(*phoneNotesFolder);
        if (std::none_of(
                members.begin(), members.end(), [&](const QString& m) { return FolderText::nameKey(m) == key; }))
            members.append(*phoneNotesFolder);
    }
    members.removeIf([&](const QString& m) { return FolderText::canonicallyEqual(m, currentFolder); });
    std::sort(members.begin(), members.end(), FolderText::plainLess);
    return members;
}

} // namespace tollvane
