#include "window/notetools/ProjectMapModel.h"
#include "tasks/TaskDisplay.h"
#include "vault/folders/NotebookPath.h"
#include "vault/folders/ProjectMap.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notetools/TagPills.h"

namespace tollvane {

std::optional<QString> TaskOwnerLabel::displayOwner(
    const std::optional<QString>& extracted, const std::optional<QString>& structured)
{
    const std::optional<QString> chosen = extracted ? extracted : structured;
    if (!chosen || chosen->isEmpty() || chosen->toLower() == u"me")
        return std::nullopt;
    QString out = *chosen;
    bool start = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            start = true;
            continue;
        }
        c = start ? c.toUpper() : c.toLower();
        start = false;
    }
    return out;
}

bool ProjectMapSectionModel::shows(const VaultDoc& hub, bool readingLayout)
{
    return readingLayout && NotebookPath::isWithin(hub.folder, QStringLiteral("projects"));
}

ProjectMapSectionModel ProjectMapSectionModel::build(const VaultDoc& hub, const VaultDocs& library)
{
    const ProjectMap::Result map = ProjectMap::build(hub.title, library);
    ProjectMapSectionModel out;
    for (const VaultDoc& d : map.notes)
        out.cards.append({d.path, d.title, FolderLook::icon(d.folder)});
    bool first = true;
    for (const SourcedTask& t : map.tasks) {
        const auto [text, extracted] = TaskDisplay::present(t.text);
        out.openItems.append({t, text, TaskOwnerLabel::displayOwner(extracted, t.owner), !first, t.due.has_value()});
        first = false;
    }
    return out;
}

QString ProjectMapSectionModel::heading() { return LibraryCopy::text("library.project_map.heading", "Project map"); }
QString ProjectMapSectionModel::actionItemsHeading()
{
    return LibraryCopy::text("library.project_map.action_items_heading", "Open action items");
}

} // namespace tollvane
