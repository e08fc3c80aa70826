#include "vault/folders/FolderNoteCounts.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"

#include <QSet>

namespace tollvane {

namespace {

bool isDictated(const VaultDoc& doc)
{
    return doc.origin && FolderText::caseInsensitiveMatch(*doc.origin, QStringLiteral("dictation"));
}

} // namespace

bool FolderNoteCounts::isDictationFolder(const QString& identity)
{
    return FolderText::caseInsensitiveMatch(NotebookPath::topLevelSegment(identity), QStringLiteral("dictations"));
}

QHash<QString, int> FolderNoteCounts::compute(const VaultDocs& docs)
{
    QHash<QString, int> out;
    for (const VaultDoc& doc : docs) {
        if (isDictated(doc) && !isDictationFolder(doc.folder))
            continue;
        ++out[doc.folder.toLower()];
    }
    return out;
}

int FolderNoteCounts::allNotesCount(const VaultDocs& docs)
{
    int count = 0;
    for (const VaultDoc& doc : docs)
        if (!isDictated(doc) && !isDictationFolder(doc.folder))
            ++count;
    return count;
}

int FolderNoteCounts::totalCount(const QString& folder, const VaultDocs& docs)
{
    int count = 0;
    for (const VaultDoc& doc : docs)
        if (FolderText::caseInsensitiveMatch(doc.folder, folder))
            ++count;
    return count;
}

const QStringList& MoveDestinations::standardFolders()
{
    static const QStringList folders {QStringLiteral("dictations"), QStringLiteral("meetings"), QStringLiteral("journal")};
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
        if (std::none_of(members.begin(), members.end(), [&](const QString& m) { return FolderText::nameKey(m) == key; }))
            members.append(*phoneNotesFolder);
    }
    members.removeIf([&](const QString& m) { return FolderText::canonicallyEqual(m, currentFolder); });
    std::sort(members.begin(), members.end(), FolderText::plainLess);
    return members;
}

MenuFolderCreateTarget::Selection MenuFolderCreateTarget::resolve(
    const std::optional<QString>& navFolder, const std::optional<QString>& selectedNoteFolder)
{
    if (navFolder)
        return {Selection::Case::folder, navFolder};
    if (!selectedNoteFolder)
        return {Selection::Case::none, std::nullopt};
    if (selectedNoteFolder->isEmpty())
        return {Selection::Case::note, std::nullopt};
    return {Selection::Case::note, selectedNoteFolder};
}

MenuFolderCreateTarget::Target MenuFolderCreateTarget::decideNewSubfolder(const Selection& selection, int maxDepth)
{
    if (selection.kind == Selection::Case::none)
        return {Target::Case::unavailable, {}, Target::Reason::nothingSelected};
    if (!selection.folder)
        return {Target::Case::topLevel, {}, Target::Reason::nothingSelected};
    if (FolderText::components(*selection.folder).size() < maxDepth)
        return {Target::Case::inside, *selection.folder, Target::Reason::nothingSelected};
    return {Target::Case::unavailable, {}, Target::Reason::atDepthLimit};
}

} // namespace tollvane
