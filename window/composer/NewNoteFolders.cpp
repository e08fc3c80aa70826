#include "window/composer/NewNoteFolders.h"

#include "design/L10n.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/FolderText.h"
#include "vault/folders/NotebookPath.h"

#include <QSet>

namespace tollvane {

namespace {

QString parentKey(const QString& identity)
{
    QStringList parts = FolderText::components(identity);
    if (parts.size() < 2)
        return {};
    parts.removeLast();
    return parts.join(u'/').toLower();
}

} // namespace

QList<FolderBrowserTree::NestedRow> NewNoteFolders::nest(const QStringList& identities)
{
    QSet<QString> listed;
    for (const QString& id : identities)
        listed.insert(id.toLower());
    QHash<QString, QStringList> children;
    QStringList roots;
    for (const QString& id : identities) {
        const QString parent = parentKey(id);
        if (!parent.isEmpty() && listed.contains(parent))
            children[parent].append(id);
        else
            roots.append(id);
    }
    const auto byName = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
    QList<FolderBrowserTree::NestedRow> out;
    QSet<QString> emitted;
    std::function<void(const QString&, int)> visit = [&](const QString& id, int depth) {
        if (emitted.contains(id.toLower()))
            return;
        emitted.insert(id.toLower());
        out.append({id, depth});
        QStringList kids = children.value(id.toLower());
        std::stable_sort(kids.begin(), kids.end(), byName);
        for (const QString& kid : kids)
            visit(kid, depth + 1);
    };
    std::stable_sort(roots.begin(), roots.end(), byName);
    for (const QString& root : roots)
        visit(root, 0);
    return out;
}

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
    return FolderBrowserTree::build(withParents, notebookNames, &NewNoteFolders::nest);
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
