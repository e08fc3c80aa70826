#include "vault/folders/NoteStatusRail.h"
#include "design/L10n.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/LibraryString.h"

namespace tollvane {

QString NoteStatusRail::Option::title() const
{
    switch (kind) {
    case Case::status:
        return status.name;
    case Case::own:
        return text;
    case Case::none:
        return libraryString("library.status.no_status", "No status");
    case Case::create:
        return libraryString("library.status.create_item", "Create status...");
    }
    return {};
}

QList<NoteStatusRail::Option> NoteStatusRail::options(const NoteStatuses& list, const std::optional<QString>& current)
{
    QList<Option> out {Option::none()};
    for (const NoteStatus& s : list)
        out.append(Option::ofStatus(s));
    if (current) {
        const QString trimmed = FolderText::trimSpacesAndTabs(*current);
        if (!trimmed.isEmpty() && !NoteStatusList::lookup(trimmed, list))
            out.append(Option::ofOwn(trimmed));
    }
    out.append(Option::create());
    return out;
}

NoteStatusRail::Option NoteStatusRail::currentOption(const NoteStatuses& list, const std::optional<QString>& current)
{
    if (!current)
        return Option::none();
    const QString trimmed = FolderText::trimSpacesAndTabs(*current);
    if (trimmed.isEmpty())
        return Option::none();
    if (const std::optional<NoteStatus> found = NoteStatusList::lookup(trimmed, list))
        return Option::ofStatus(*found);
    return Option::ofOwn(trimmed);
}

} // namespace tollvane
