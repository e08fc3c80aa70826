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

NoteMoveDecision MoveDestinations::decide(const QString& currentFolder, const QString& destination,
    const QStringList& offered, const QStringList& libraryFolders)
{
    using Case = NoteMoveDecision::Case;
    const QString wanted = FolderText::trimWhite(destination);
    if (FolderText::canonicallyEqual(wanted, currentFolder))
        return {Case::unchanged, {}};
    std::optional<QString> target;
    if (offered.contains(wanted) || libraryFolders.contains(wanted))
        target = wanted;
    for (qsizetype i = 0; !target && !wanted.isEmpty() && i < libraryFolders.size(); ++i)
        if (FolderText::caseInsensitiveMatch(libraryFolders[i], wanted))
            target = libraryFolders[i];
    if (target && FolderText::canonicallyEqual(*target, currentFolder))
        return {Case::unchanged, {}};
    const QString projects = QStringLiteral("projects");
    if (NotebookPath::isWithin(currentFolder, projects) || NotebookPath::isWithin(wanted, projects))
        return {Case::projectNote, {}};
    if (!target)
        return {Case::unknownFolder, {}};
    return {Case::move, *target};
}

} // namespace tollvane
