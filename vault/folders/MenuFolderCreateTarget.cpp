#include "vault/folders/MenuFolderCreateTarget.h"
#include "vault/folders/FolderText.h"

namespace tollvane {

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
