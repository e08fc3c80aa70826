#include "window/notetools/NoteToolActions.h"
#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/FolderBrowserTree.h"
#include "vault/folders/MoveDestinations.h"
#include "vault/folders/NotebookPath.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRootFolder.h"

#include <QDir>
#include <QPointer>

namespace tollvane {

namespace {

std::optional<QString> vaultRoot()
{
    return VaultLocation::root();
}

QStringList customNames()
{
    QStringList names;
    for (const CustomNotebook& n : CustomNotebookStore::shared().load())
        names.append(n.name);
    return names;
}

} // namespace

NoteDraftPort NoteDraftPort::over(
    VaultBrowserModel& lib, LiveDraft& draft, QString& lastSeenBody, std::function<bool()> editable)
{
    NoteDraftPort port;
    const auto selectedNote = [&lib]() -> std::optional<LiveDraftGate::Note> {
        const auto doc = lib.selected();
        if (!doc)
            return std::nullopt;
        return LiveDraftGate::Note{doc->path, doc->title, doc->tags, lib.noteBody().text};
    };
    port.writeDecision = [&draft, selectedNote, editable] {
        return LiveDraftGate::decide(draft, selectedNote(), editable ? editable() : true);
    };
    port.cancelPendingSave = [] {};
    port.saveDraft = [&lib, &draft, &lastSeenBody](std::function<void(NoteSaveResultPolicy::Presentation)> then) {
        const QString body = draft.composedBody();
        lib.saveEdit(body, draft.editTitle, draft.editTags, draft.origin, lastSeenBody,
            [&lastSeenBody, body, then](NoteSaveResultPolicy::Presentation result) {
                if (result.saved)
                    lastSeenBody = body;
                if (then)
                    then(result);
            });
    };
    port.dropDraft = [&draft] { draft.seeded = false; };
    return port;
}

NoteToolActions::NoteToolActions(VaultBrowserModel& lib, NoteDraftPort port) : m_lib(lib), m_port(std::move(port)) {}

void NoteToolActions::afterDraftWritten(std::function<void(bool safe)> then)
{
    if (m_port.cancelPendingSave)
        m_port.cancelPendingSave();
    const bool due = m_port.writeDecision && m_port.writeDecision() == LiveDraftGate::WriteDecision::write;
    if (!due || !m_port.saveDraft) {
        then(true);
        return;
    }
    m_port.saveDraft([then](NoteSaveResultPolicy::Presentation result) { then(result.saved); });
}

QStringList NoteToolActions::moveDestinations(const VaultDoc& doc) const
{
    return MoveDestinations::list(doc.folder, customNames(), m_lib.phoneNotesFolderOnDisk());
}

bool NoteToolActions::hasMoveMenu(const VaultDoc& doc) const
{
    return !NotebookPath::isWithin(doc.folder, QStringLiteral("projects")) && !moveDestinations(doc).isEmpty();
}

QStringList NoteToolActions::moveNewFolderTopLevel(const QStringList& destinations) const
{
    QStringList out;
    for (const QString& id : DiskFolderRows::visibleIdentities(m_lib.diskFolderIdentities(), 8))
        if (id.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() <= 1
            && FolderNameRule::check(id, std::nullopt, {}, std::nullopt).isOk())
            out.append(id);
    for (const QString& id : destinations)
        if (id.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() < 2)
            out.append(id);
    return out;
}

void NoteToolActions::moveSelectedNote(const QString& folder, std::function<void(MoveOutcome)> done)
{
    const auto selected = m_lib.selectedID();
    QPointer<VaultBrowserModel> lib(&m_lib);
    afterDraftWritten([lib, folder, selected, done](bool safe) {
        if (!lib)
            return;
        if (!safe) { // the refusal is shown by the save; the draft stays and so does the note
            if (done)
                done(MoveOutcome::draftKept);
            return;
        }
        if (lib->selectedID() != selected) {
            if (done)
                done(MoveOutcome::notMoved);
            return;
        }
        lib->moveSelected(folder, [done](bool moved) {
            if (done)
                done(moved ? MoveOutcome::moved : MoveOutcome::notMoved);
        });
    });
}

bool NoteToolActions::performCreateAndMove(
    const FolderCreateAndMove::Decision& decision, std::function<void(MoveOutcome)> done)
{
    using Case = FolderCreateAndMove::Decision::Case;
    switch (decision.kind) {
    case Case::refused:
        return false;
    case Case::create: {
        const auto root = vaultRoot();
        if (!root || decision.folder.trimmed().isEmpty())
            return false;
        if (!VaultRootFolder::make(*root, QDir(*root).filePath(decision.folder)))
            return false;
        CustomNotebookStore::shared().add(decision.folder, QString());
        if (Analytics::shared().isConfigured())
            Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::notebookCreated));
        break;
    }
    case Case::moveInto:
        if (!MoveDestinations::list(QString(), customNames(), m_lib.phoneNotesFolderOnDisk()).contains(decision.folder))
            CustomNotebookStore::shared().add(decision.folder, QString());
        break;
    }
    moveSelectedNote(decision.folder, std::move(done));
    return true;
}

void NoteToolActions::deleteSelectedNote(const NoteTabs& tabs, std::function<void(const DeleteResult&)> done)
{
    const auto doc = m_lib.selected();
    if (!doc) {
        if (done)
            done({DeleteOutcome::nothingSelected, tabs, std::nullopt, false});
        return;
    }
    const QString deleted = doc->path;
    QPointer<VaultBrowserModel> lib(&m_lib);
    const NoteDraftPort port = m_port;
    // What goes to the trash is the text the user last saw; a save that fails keeps note and draft.
    afterDraftWritten([lib, deleted, tabs, done, port](bool safe) {
        if (!lib)
            return;
        if (!safe || lib->selectedID() != deleted) {
            if (done)
                done({safe ? DeleteOutcome::notTrashed : DeleteOutcome::draftKept, tabs, std::nullopt, false});
            return;
        }
        const bool activeShowed = tabs.active().noteID && NoteTabs::sameNote(*tabs.active().noteID, deleted);
        lib->deleteSelected([lib, deleted, tabs, done, port, activeShowed](bool trashed) {
            if (!lib)
                return;
            DeleteResult r;
            r.outcome = trashed ? DeleteOutcome::trashed : DeleteOutcome::notTrashed;
            if (trashed && port.dropDraft)
                port.dropDraft();
            const std::optional<QString> now = lib->selectedID();
            r.tabs = trashed ? tabs.forgettingDeletedNote(deleted, now) : tabs;
            if (trashed && activeShowed) {
                r.setTabDriven = true;
                r.tabDrivenSelection = now;
            }
            if (done)
                done(r);
        });
    });
}

NoteToolActions::Refusal NoteToolActions::refusalReason(VaultBrowserModel::FolderMoveRefusal refusal)
{
    using M = VaultBrowserModel::FolderMoveRefusal;
    switch (refusal) {
    case M::cycle:
        return Refusal::cycle;
    case M::collision:
        return Refusal::collision;
    case M::tooDeep:
        return Refusal::tooDeep;
    case M::protectedFolder:
        return Refusal::protectedFolder;
    case M::parentCannotHold:
        return Refusal::parentCannotHost;
    case M::locked:
        return Refusal::locked;
    case M::failed:
        break;
    }
    return Refusal::failed;
}

void NoteToolActions::performFolderDrop(const QString& payload, const std::optional<QString>& destinationParent,
    std::function<void(Refusal)> refused, std::function<void()> done)
{
    const FolderRowDropPayload parsed = FolderRowDropPayload::parse(payload);
    switch (parsed.kind) {
    case FolderRowDropPayload::Case::unrecognized:
        if (done)
            done();
        return;
    case FolderRowDropPayload::Case::note: {
        // Only notes this window knows are moved: plain text can come from any application.
        const bool known = std::any_of(m_lib.docs().begin(), m_lib.docs().end(),
            [&](const VaultDoc& d) { return d.path == parsed.value; });
        if (!destinationParent || !known) {
            if (done)
                done();
            return;
        }
        m_lib.moveNote(parsed.value, *destinationParent, [done](bool) {
            if (done)
                done();
        });
        return;
    }
    case FolderRowDropPayload::Case::folder:
        break;
    }
    const QString source = parsed.value;
    const QString name = NotebookPath::displayName(source);
    const QString newIdentity = destinationParent && !destinationParent->isEmpty()
        ? *destinationParent + QLatin1Char('/') + name
        : name;
    m_lib.reparentFolder(source, destinationParent,
        [source, newIdentity, refused, done](std::optional<VaultBrowserModel::FolderMoveRefusal> refusal) {
            if (refusal) {
                if (refused)
                    refused(refusalReason(*refusal));
            } else {
                // Read as stored now: the sidebar may have changed it while the move ran.
                ExpandedFolderState state = ExpandedFolderState::load(UserDefaults::standard());
                state.rewrite(source, newIdentity);
                state.save(UserDefaults::standard());
            }
            if (done)
                done();
        });
}

bool NoteToolActions::handleFolderRowDrop(const QMimeData* data, const QString& targetFolder,
    std::function<void(Refusal)> refused)
{
    if (!data || !data->hasText())
        return false;
    performFolderDrop(data->text(), targetFolder, std::move(refused));
    return true;
}

bool NoteToolActions::handleRootDrop(
    const QMimeData* data, std::function<void(Refusal)> refused)
{
    if (!data || !data->hasText())
        return false;
    performRootDrop(data->text(), std::move(refused));
    return true;
}

QStringList NoteToolActions::topLevelFolderNames() const
{
    QStringList names;
    for (const VaultDoc& d : m_lib.docs())
        if (!d.folder.isEmpty())
            names.append(d.folder);
    names += m_lib.customNotebookNames();
    names += m_lib.diskFolderIdentities();
    QStringList out;
    for (const QString& n : names)
        if (!n.contains(QLatin1Char('/')) && !out.contains(n))
            out.append(n);
    return out;
}

NoteToolActions::RootDrop NoteToolActions::decideRootDrop(const QString& payload, const QStringList& existingTopLevel)
{
    const FolderRowDropPayload parsed = FolderRowDropPayload::parse(payload);
    if (parsed.kind != FolderRowDropPayload::Case::folder)
        return RootDrop::ignore;
    const QString folder = parsed.value.trimmed();
    if (folder.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() <= 1)
        return RootDrop::ignore;
    const QString leaf = NotebookPath::displayName(folder);
    for (const QString& existing : existingTopLevel)
        if (existing.compare(leaf, Qt::CaseInsensitive) == 0)
            return RootDrop::refuseCollision;
    return RootDrop::moveToTop;
}

void NoteToolActions::performRootDrop(const QString& payload,
    std::function<void(Refusal)> refused, std::function<void()> done)
{
    switch (decideRootDrop(payload, topLevelFolderNames())) {
    case RootDrop::ignore:
        if (done)
            done();
        return;
    case RootDrop::refuseCollision:
        if (refused)
            refused(Refusal::collision);
        if (done)
            done();
        return;
    case RootDrop::moveToTop:
        performFolderDrop(payload, std::nullopt, std::move(refused), std::move(done));
        return;
    }
}

void NoteToolActions::setNoteStatus(
    const QString& notePath, const std::optional<QString>& name, std::function<void(bool)> done)
{
    QPointer<VaultBrowserModel> lib(&m_lib);
    const auto write = [lib, notePath, name, done](bool safe) {
        if (!lib)
            return;
        if (!safe) {
            if (done)
                done(false);
            return;
        }
        lib->setNoteStatus(notePath, name, done);
    };
    if (m_lib.selectedID() == notePath)
        afterDraftWritten(write);
    else
        write(true);
}

} // namespace tollvane
