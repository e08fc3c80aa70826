#include "window/sidebar/NotebookForms.h"

#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "vault/browser/VaultBrowserModel.h"
#include "vault/folders/CustomNotebook.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/FolderCaseRename.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/ingest/IngestLedger.h"
#include "vault/notes/VaultWritePath.h"
#include "vault/notes/VaultWriter.h"
#include "vault/VaultRootFolder.h"
#include "window/notechrome/LibraryCopy.h"

#include "design/L10n.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace tollvane {

namespace {

QString duplicateMessage(const QString& name)
{
    return L10n::format(LibraryCopy::text("library.error.new_notebook_duplicate_name",
                            "You already have a notebook named \"%@\"."),
        {name});
}

QString invalidMessage()
{
    return LibraryCopy::text("library.error.new_notebook_invalid_name",
        "That name doesn't work for a folder. Try letters, numbers, or spaces.");
}

QString noVaultMessage()
{
    return LibraryCopy::text("library.error.new_notebook_no_vault", "Set up your vault folder in Settings first.");
}

std::optional<FolderNameRefusal> refusalOf(const FolderNameRule::Checked& checked)
{
    if (checked.isOk())
        return std::nullopt;
    return checked.error();
}

} // namespace

// --- move to a new folder

FolderCreateAndMove::Decision MoveNewFolderForm::decision(const QString& name, const QStringList& topLevelFolders)
{
    return FolderCreateAndMove::plan(name, topLevelFolders);
}

std::optional<QString> MoveNewFolderForm::message(const QString& name, const QStringList& topLevelFolders, bool failed)
{
    const auto d = decision(name, topLevelFolders);
    if (d.kind == FolderCreateAndMove::Decision::Case::refused)
        return FolderNameRule::message(d.refusal);
    if (failed)
        return LibraryCopy::text("library.move.create_folder_failed", "Could not create the folder");
    return std::nullopt;
}

bool MoveNewFolderForm::canSubmit(const QString& name, const QStringList& topLevelFolders)
{
    return decision(name, topLevelFolders).kind != FolderCreateAndMove::Decision::Case::refused;
}

// --- new notebook

void NewNotebookForm::loadDiskSiblings()
{
    diskSiblings = FolderNameSiblings::onDisk(vaultRoot, parent);
}

QString NewNotebookForm::title() const
{
    if (!parent)
        return LibraryCopy::text("library.new_notebook.title", "New folder");
    return L10n::format(LibraryCopy::text("library.new_notebook.subfolder_title", "New subfolder in %@"),
        {FolderDisplayName::title(*parent)});
}

std::optional<FolderNameRefusal> NewNotebookForm::refusal(const QString& name) const
{
    const QStringList siblings = FolderNameSiblings::leaves(parent, existingNames) + diskSiblings;
    return refusalOf(FolderNameRule::check(name, parent, siblings, std::nullopt));
}

bool NewNotebookForm::canSave(const QString& name, const QString& about) const
{
    return !refusal(name) && !about.trimmed().isEmpty();
}

Result<QString, NotebookPathRejection> NewNotebookForm::resolveIdentity(const QString& name) const
{
    using R = Result<QString, NotebookPathRejection>;
    if (parent && !parent->isEmpty()) {
        const auto made = NotebookPath::make(parent, name);
        if (!made.isOk())
            return R::failure(made.error());
        return R::ok(made.value().identity());
    }
    if (const auto normalized = CustomNotebook::normalized(name))
        return R::ok(*normalized);
    return R::failure(NotebookPathRejection::invalidName);
}

NotebookSaveOutcome NewNotebookForm::save(const QString& name, const QString& about, CustomNotebookStore& store) const
{
    NotebookSaveOutcome out;
    if (refusal(name) || about.trimmed().isEmpty())
        return out;
    out.attempted = true;
    const auto identity = resolveIdentity(name);
    if (!identity.isOk()) {
        const QString t = name.trimmed();
        if (CustomNotebook::reservedNames().contains(t.toLower()))
            out.error = L10n::format(LibraryCopy::text("library.error.new_notebook_reserved_name",
                                         "\"%@\" is already one of Tollvane's built-in notebooks. Pick another name."),
                {t});
        else
            out.error = invalidMessage();
        return out;
    }
    out.identity = identity.value();
    for (const QString& existing : existingNames)
        if (existing.compare(out.identity, Qt::CaseInsensitive) == 0) {
            out.error = duplicateMessage(out.identity);
            return out;
        }
    if (!vaultRoot) {
        out.error = noVaultMessage();
        return out;
    }
    // The folder first: a notebook whose folder could not be made is not stored and the sheet says so.
    const auto folder = VaultWritePath::folder(*vaultRoot, out.identity);
    if (!folder || !VaultWritePath::staysInside(*vaultRoot, *folder) || !VaultRootFolder::make(*vaultRoot, *folder)
        || !QFileInfo(*folder).isDir()) {
        out.error = LibraryCopy::text("library.move.create_folder_failed", "Could not create the folder");
        return out;
    }
    const QString a = about.trimmed();
    if (parent && !parent->isEmpty())
        store.add(name, a, parent);
    else
        store.add(name, a);
    if (Analytics::shared().isConfigured())
        Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::notebookCreated));
    return out;
}

// --- edit notebook

EditNotebookForm EditNotebookForm::load(
    const std::optional<QString>& vaultRoot, const QString& notebookName, const CustomNotebookStore& store)
{
    EditNotebookForm form;
    form.vaultRoot = vaultRoot;
    form.notebookName = notebookName;
    std::optional<CustomNotebook> entry;
    for (const CustomNotebook& notebook : store.load()) {
        if (!entry && notebook.name.compare(notebookName, Qt::CaseInsensitive) == 0)
            entry = notebook;
        if (notebook.name.compare(notebookName, Qt::CaseInsensitive) != 0)
            form.storedNames.append(notebook.name);
    }
    form.initialName = NotebookPath::displayName(entry ? entry->name : notebookName);
    form.initialAbout = entry ? entry->about : QString();
    return form;
}

void EditNotebookForm::loadDiskSiblings()
{
    diskSiblings = FolderNameSiblings::onDisk(vaultRoot, NotebookPath::parentIdentity(notebookName));
}

std::optional<FolderNameRefusal> EditNotebookForm::refusal(const QString& name) const
{
    const auto parent = NotebookPath::parentIdentity(notebookName);
    const QStringList siblings = FolderNameSiblings::leaves(parent, storedNames) + diskSiblings;
    return refusalOf(FolderNameRule::check(name, parent, siblings, NotebookPath::displayName(notebookName)));
}

bool EditNotebookForm::canSave(const QString& name, const QString& about) const
{
    return !refusal(name) && !about.trimmed().isEmpty();
}

NotebookSaveOutcome EditNotebookForm::save(const QString& name, const QString& about, CustomNotebookStore& store,
    const vaultcrypto::VaultLockState& lockState) const
{
    NotebookSaveOutcome out;
    if (refusal(name) || about.trimmed().isEmpty())
        return out;
    out.attempted = true;
    out.identity = notebookName;
    if (!vaultRoot) {
        out.error = noVaultMessage();
        return out;
    }
    const NotebookRenamePlan plan = store.planRename(notebookName, name);
    if (plan.kind == NotebookRenamePlan::Case::rejected) {
        out.error = plan.rejection == NotebookRenameRejection::duplicate
            ? duplicateMessage(CustomNotebook::normalized(name).value_or(name.trimmed()))
            : invalidMessage();
        return out;
    }
    const QString from = plan.from;
    const QString to = plan.to;
    if (from != to) {
        const QString root = *vaultRoot;
        const auto steps = FolderCaseRename::steps(from, to, [&](const QString& identity) {
            const QString path = QDir(root).filePath(identity);
            return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        });
        const bool moved = FolderCaseRename::perform(steps, [&](const QString& a, const QString& b) {
            return VaultWriter::moveFolder(a, b, root, lockState);
        });
        if (!moved) {
            out.error = LibraryCopy::text("library.error.edit_notebook_move",
                "Couldn't rename the notebook's folder on disk. Nothing was changed.");
            return out;
        }
        // The entry and every subfolder registered below it follow the folder.
        QStringList below;
        const QString prefix = from.toLower() + u'/';
        for (const CustomNotebook& notebook : store.load())
            if (notebook.name.toLower().startsWith(prefix))
                below.append(notebook.name);
        store.commitRename(from, to);
        for (const QString& identity : below)
            store.commitRename(identity, to + identity.mid(from.size()));
        IngestLedger::scheduleRewriteAfterFolderMove(root, from, to);
        out.renamed = std::make_pair(from, to);
        out.identity = to;
    }
    store.updateAbout(out.identity, about.trimmed());
    return out;
}

// --- carry-over

void NotebookCarryOver::afterRename(
    VaultBrowserModel& model, SidebarStateStore& sidebar, const QString& from, const QString& to)
{
    sidebar.updateExpandedFolders([&](const ExpandedFolderState& stored) {
        ExpandedFolderState next = stored;
        next.rewrite(from, to);
        return next;
    });
    FolderIconState icons = model.folderIcons();
    icons.rewrite(from, to);
    model.commitFolderIcons(icons);
    model.commitPins(model.pinnedNotes().movedFolder(from, to));
}

void NotebookCarryOver::pruneGone(VaultBrowserModel& model, SidebarStateStore& sidebar)
{
    // Only the folders the stored state names are looked up: a change of one note lists no vault of folders.
    const QStringList& folders = model.libraryFolders();
    const SidebarGrouping::KeptSplit& split = model.folderSplit();
    QSet<QString> known;
    const auto keep = [&](const QString& identity) {
        if (split.shown(identity.toLower()))
            known.insert(identity);
    };
    for (const QString& identity : sidebar.expandedFolders().identities)
        keep(identity);
    const auto& icons = model.folderIcons().icons;
    for (auto it = icons.cbegin(); it != icons.cend(); ++it)
        keep(it.key());
    if (!folders.isEmpty())
        known.insert(folders.first()); // a vault with folders still reads as one: an empty set prunes nothing
    sidebar.updateExpandedFolders([&](const ExpandedFolderState& s) {
        auto n = s;
        n.prune(known);
        return n;
    });
    model.pruneFolderIcons(known);
}

} // namespace tollvane
