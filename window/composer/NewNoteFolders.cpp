#include "window/composer/NewNoteFolders.h"

#include "design/L10n.h"
#include "vault/browser/SidebarGrouping.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"

#include <QSet>

namespace tollvane {

namespace {

// The sidebar's nesting, in the tree's row type.
QList<FolderBrowserTree::NestedRow> sidebarNest(const QStringList& identities)
{
    QList<FolderBrowserTree::NestedRow> out;
    for (const SidebarGrouping::NotebookRow& row : SidebarGrouping::nest(identities))
        out.append({row.identity, row.depth});
    return out;
}

} // namespace

QList<FolderBrowserTree::Node> NewNoteFolders::tree(const QStringList& folders, const QStringList& notebookNames)
{
    // A folder holding only subfolders has no note of its own, yet its children nest under it.
    QStringList withParents;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        QStringList ids = NotebookPath::ancestorIdentities(folder);
        ids.append(folder);
        for (const QString& id : ids)
            if (!seen.contains(id.toLower())) {
                seen.insert(id.toLower());
                withParents.append(id);
            }
    }
    return FolderBrowserTree::build(withParents, notebookNames, &sidebarNest);
}

QList<FolderBrowserTree::Node> NewNoteFolders::tree(const VaultBrowserModel& lib)
{
    return tree(m_cache.folders(lib.docsGeneration(), lib.docs()), lib.customNotebookNames());
}

QString NewNoteFolders::buttonTitle(const NewNoteDestination& destination)
{
    if (destination.kind == NewNoteDestination::Case::folder && !destination.folderName.isEmpty())
        return FolderDisplayName::title(destination.folderName);
    return L10n::string(
        QStringLiteral("library.new_note.destination_auto"), QStringLiteral("Library"), QStringLiteral("Tollvane decides"));
}

NewNoteFolders::Created NewNoteFolders::createInline(const std::optional<QString>& parent, const QString& name,
    CustomNotebookStore& store, const std::function<void()>& refresh)
{
    const FolderBrowserCreate plan = FolderBrowserCreate::plan(parent, name);
    if (plan.kind == FolderBrowserCreate::Case::rejected)
        return {NotebookPath::message(plan.rejection), {}};
    store.add(NotebookPath::displayName(plan.identity), QString(), NotebookPath::parentIdentity(plan.identity));
    if (refresh)
        refresh();
    return {std::nullopt, plan.identity};
}

} // namespace tollvane
