// Moves of notes and folders, notebook deletion and the trash.
#include "vault/browser/VaultBrowserModel.h"

#include "diagnostics/Analytics.h"
#include "diagnostics/AnalyticsEvent.h"
#include "diagnostics/MarrowbeckDateFormat.h"
#include "diagnostics/MarrowbeckLog.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "packages/TollvaneVaultCrypto/VaultNoteFile.h"
#include "platform/trash/DesktopTrash.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultFrontmatter.h"
#include "vault/browser/BrowserWork.h"
#include "vault/browser/VaultBrowserSupport.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/EmptiedFolderRemoval.h"
#include "vault/folders/FolderMovePlan.h"
#include "vault/folders/FolderNoteCounts.h"
#include "vault/folders/MoveDestinations.h"
#include "vault/folders/NotebookDeletePlan.h"
#include "vault/folders/NotebookPath.h"
#include "vault/folders/SidebarStateStore.h"
#include "vault/ingest/IngestLedger.h"
#include "vault/notes/VaultWriter.h"

#include <QDir>
#include <QFileInfo>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultFileIO;
using vaultcrypto::VaultLockState;
using vaultcrypto::VaultNoteFile;

namespace {

QString folderPath(const QString& root, const QString& identity)
{
    return QDir(root).filePath(identity);
}

QString timeOfDay()
{
    return MarrowbeckDateFormat::compact(QDateTime::currentDateTime());
}

// The entries of a folder a deletion moves: not the hidden ones, which it never lists.
QStringList visibleEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

QStringList registeredNames()
{
    QStringList names;
    for (const CustomNotebook& notebook : CustomNotebookStore::shared().load())
        names.append(notebook.name);
    return names;
}

} // namespace

void VaultBrowserModel::moveSelected(const QString& folder, std::function<void(bool)> done)
{
    const std::optional<VaultDoc> doc = selected();
    if (!doc) {
        if (done)
            done(false);
        return;
    }
    moveDoc(*doc, folder, {}, [done](bool moved, std::optional<NoteMoveRefusal>) {
        if (done)
            done(moved);
    });
}

void VaultBrowserModel::moveNote(const QString& id, const QString& folder, std::function<void(bool)> done)
{
    moveNoteWithin(id, folder, [done](bool moved, std::optional<NoteMoveRefusal>) {
        if (done)
            done(moved);
    });
}

void VaultBrowserModel::moveNoteOrRefuse(
    const QString& id, const QString& folder, std::function<void(std::optional<NoteMoveRefusal>)> done)
{
    moveNoteWithin(id, folder, [done](bool, std::optional<NoteMoveRefusal> refusal) {
        if (done)
            done(refusal);
    });
}

void VaultBrowserModel::moveNoteWithin(const QString& id, const QString& folder, NoteMoveDone done)
{
    const auto it = std::find_if(m_docs.begin(), m_docs.end(), [&](const VaultDoc& d) { return d.path == id; });
    if (it == m_docs.end()) {
        if (done)
            done(false, NoteMoveRefusal::failed);
        return;
    }
    // Copied: the list is rebuilt when the folders change.
    const QStringList folders = libraryFolders();
    moveDoc(*it, folder, folders, std::move(done));
}

void VaultBrowserModel::moveDoc(
    const VaultDoc& doc, const QString& folder, const QStringList& libraryFolders, NoteMoveDone done)
{
    const auto finish = [this, done](bool moved, std::optional<NoteMoveRefusal> refusal) {
        if (done)
            QMetaObject::invokeMethod(
                this, [done, moved, refusal] { done(moved, refusal); }, Qt::QueuedConnection);
    };
    const std::optional<QString> root = browserVaultRoot();
    if (!root) {
        finish(false, NoteMoveRefusal::failed);
        return;
    }
    const NoteMoveDecision decision = MoveDestinations::decide(doc.folder, folder,
        MoveDestinations::list(doc.folder, registeredNames(), phoneNotesFolderOnDisk()), libraryFolders);
    switch (decision.kind) {
    case NoteMoveDecision::Case::move:
        break;
    case NoteMoveDecision::Case::unchanged:
        finish(false, std::nullopt);
        return;
    case NoteMoveDecision::Case::projectNote:
        finish(false, NoteMoveRefusal::projectNote);
        return;
    case NoteMoveDecision::Case::unknownFolder:
        finish(false, NoteMoveRefusal::unknownFolder);
        return;
    }
    const QString destination = decision.folder;
    const QString source = doc.path;
    const QString title = doc.title;
    BrowserWork::serialWrite<std::optional<QString>>(
        this,
        [source, title, destination, root = *root]() -> std::optional<QString> {
            const std::optional<QString> raw = readNoteText(source);
            if (!raw)
                return std::nullopt;
            const QSet<QString> stems
                = VaultNoteFile::stems(folderPath(root, destination), vaultcrypto::VaultFileSystem::standard());
            const QString stem = BrowserLibrary::fileStem(title, stems, timeOfDay());
            const QString text = VaultWriter::withFrontmatterType(*raw, destination);
            return VaultWriter::executeMove(ReFileMovePlan::move(destination, stem, text), source, root);
        },
        [this, source, done](std::optional<QString> moved) {
            if (moved) {
                rehomePin(source, *moved);
                Analytics::shared().capture(AnalyticsEvent::plain(AnalyticsEvent::Case::noteEdited));
                emit noteMoved(source, *moved);
                setSelection(*moved);
                reload();
            }
            if (done)
                done(moved.has_value(), moved ? std::nullopt : std::optional<NoteMoveRefusal>(NoteMoveRefusal::failed));
        });
}

void VaultBrowserModel::reparentFolder(const QString& source, const std::optional<QString>& parent,
    std::function<void(std::optional<FolderMoveRefusal>)> done)
{
    const auto finish = [this, done](std::optional<FolderMoveRefusal> refusal) {
        if (done)
            QMetaObject::invokeMethod(
                this, [done, refusal] { done(refusal); }, Qt::QueuedConnection);
    };
    const std::optional<QString> root = browserVaultRoot();
    if (!root) {
        finish(FolderMoveRefusal::failed);
        return;
    }
    if (VaultCryptoSession::current().kind() == VaultLockState::Case::locked) {
        finish(FolderMoveRefusal::locked);
        return;
    }
    QStringList existing = m_generationCache.folders(m_docsGeneration, m_docs);
    for (const QString& name : m_customNotebookNames)
        if (!existing.contains(name))
            existing.append(name);
    const FolderMovePlan plan = FolderMovePlan::plan(source, parent, existing);
    switch (plan.kind) {
    case FolderMovePlan::Case::move:
        break;
    case FolderMovePlan::Case::emptySource:
    case FolderMovePlan::Case::unchanged:
        finish(std::nullopt);
        return;
    case FolderMovePlan::Case::cycle:
        finish(FolderMoveRefusal::cycle);
        return;
    case FolderMovePlan::Case::collision:
        finish(FolderMoveRefusal::collision);
        return;
    case FolderMovePlan::Case::tooDeep:
        finish(FolderMoveRefusal::tooDeep);
        return;
    case FolderMovePlan::Case::protectedFolder:
        finish(FolderMoveRefusal::protectedFolder);
        return;
    case FolderMovePlan::Case::parentCannotHost:
        finish(FolderMoveRefusal::parentCannotHold);
        return;
    }
    const QString from = plan.from;
    const QString to = plan.to;
    BrowserWork::serialWrite<bool>(
        this,
        [from, to, root = *root] { return VaultWriter::moveFolder(from, to, root, VaultCryptoSession::current()); },
        [this, from, to, root = *root, done](bool moved) {
            if (moved) {
                applyReparentRegistration(from, to);
                // On the ingest queue, so the rewrite never interleaves with the ingest side's own ledger writes.
                IngestLedger::scheduleRewriteAfterFolderMove(root, from, to);
                publishFolderIcons(m_sidebar.updateFolderIcons([&](const FolderIconState& stored) {
                    FolderIconState next = stored;
                    next.rewrite(from, to);
                    return next;
                }));
                publishPins(
                    m_sidebar.updatePins([&](const PinnedNotesState& stored) { return stored.movedFolder(from, to); }));
                const QString fromDir = QDir::cleanPath(folderPath(root, from));
                const QString toDir = QDir::cleanPath(folderPath(root, to));
                emit folderMoved(fromDir, toDir);
                // The open note moved with its folder: keep it open at its new path.
                if (m_selectedID && m_selectedID->startsWith(fromDir + u'/'))
                    setSelection(toDir + m_selectedID->mid(fromDir.size()));
                reload();
            }
            if (done)
                done(moved ? std::nullopt : std::optional<FolderMoveRefusal>(FolderMoveRefusal::failed));
        });
}

void VaultBrowserModel::applyReparentRegistration(const QString& from, const QString& to)
{
    CustomNotebookStore& store = CustomNotebookStore::shared();
    const FolderReparentRegistration decision = FolderReparentRegistration::decide(from, to, registeredNames());
    switch (decision.kind) {
    case FolderReparentRegistration::Case::renameRegistered:
        store.commitRename(decision.from, decision.to);
        break;
    case FolderReparentRegistration::Case::registerNew:
        store.add(NotebookPath::displayName(decision.to), QString(), NotebookPath::parentIdentity(decision.to));
        break;
    case FolderReparentRegistration::Case::none:
        break;
    }
    if (assignIfDifferent(m_customNotebookNames, registeredNames()))
        emit foldersChanged();
}

void VaultBrowserModel::deleteNotebook(
    const QString& folder, std::function<void(std::optional<NotebookDeleteOutcome>)> done)
{
    const std::optional<QString> root = browserVaultRoot();
    const bool isCustom = std::any_of(m_customNotebookNames.begin(), m_customNotebookNames.end(),
        [&](const QString& name) { return name.compare(folder, Qt::CaseInsensitive) == 0; });
    const NotebookDeletePlan plan = NotebookDeletePlan::plan(
        folder, isCustom, FolderNoteCounts::totalCount(folder, m_docs), NotebookDeletePlan::protectedNames());
    if (plan.kind == NotebookDeletePlan::Case::refused || !root || folder.trimmed().isEmpty()) {
        if (done)
            QMetaObject::invokeMethod(
                this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    BrowserWork::serialWrite<NotebookDeleteOutcome>(
        this,
        [folder, root = *root] {
            NotebookDeleteOutcome outcome;
            const QString directory = folderPath(root, folder);
            const QString inbox = folderPath(root, QStringLiteral("inbox"));
            QSet<QString> stems = VaultNoteFile::stems(inbox, vaultcrypto::VaultFileSystem::standard());
            const bool deletingInbox = folder.compare(QLatin1String("inbox"), Qt::CaseInsensitive) == 0;
            for (const QString& name : visibleEntries(directory)) {
                const QString path = QDir(directory).filePath(name);
                if (deletingInbox || !QFileInfo(path).isFile() || !VaultNoteFile::isNote(path))
                    continue;
                const std::optional<QString> raw = readNoteText(path);
                if (!raw)
                    continue;
                QString title = VaultLibrary::parseFrontmatter(*raw).title.value_or(QString());
                if (title.isEmpty())
                    title = VaultNoteFile::stem(path);
                const QString stem = BrowserLibrary::fileStem(title, stems, timeOfDay());
                const QString text = VaultWriter::withFrontmatterType(*raw, QStringLiteral("inbox"));
                if (!VaultWriter::executeMove(ReFileMovePlan::move(QStringLiteral("inbox"), stem, text), path, root))
                    continue;
                stems.insert(stem);
                ++outcome.moved;
            }
            const QStringList remaining = visibleEntries(directory);
            if (!remaining.isEmpty()) {
                outcome.kind = NotebookDeleteOutcome::Case::kept;
                outcome.remaining = remaining;
                return outcome;
            }
            // Hidden files may be another tool's settings: never deleted for good. A folder holding any goes to
            // the trash whole; one holding nothing but empty folders is removed.
            outcome.trashed = EmptiedFolderRemoval::holdsAnyFile(directory);
            const bool removed = EmptiedFolderRemoval::remove(
                directory, [](const QString& path) { return DesktopTrash::standard().moveToTrash(path).isOk(); });
            if (!removed) {
                outcome.kind = NotebookDeleteOutcome::Case::removalFailed;
                outcome.trashed = false;
                MarrowbeckLog::write(QStringLiteral("notebook delete: the emptied folder ") + folder
                    + QStringLiteral(" still holds hidden files and could not be moved to the trash; it was left"));
                return outcome;
            }
            if (outcome.trashed)
                MarrowbeckLog::write(QStringLiteral("notebook delete: the emptied folder ") + folder
                    + QStringLiteral(" held hidden files; it was moved to the trash whole"));
            VaultChangeSequence::announce();
            outcome.kind = NotebookDeleteOutcome::Case::deleted;
            return outcome;
        },
        [this, folder, done](NotebookDeleteOutcome outcome) {
            if (outcome.kind == NotebookDeleteOutcome::Case::deleted) {
                CustomNotebookStore::shared().remove(folder);
                if (assignIfDifferent(m_customNotebookNames, registeredNames()))
                    emit foldersChanged();
                removeFolderIcon(folder);
                publishPins(
                    m_sidebar.updatePins([&](const PinnedNotesState& stored) { return stored.removedFolder(folder); }));
            }
            reload();
            if (done)
                done(outcome);
        });
}

void VaultBrowserModel::deleteSelected(std::function<void(bool)> done)
{
    const std::optional<VaultDoc> doc = selected();
    if (!doc) {
        if (done)
            done(false);
        return;
    }
    const QString path = doc->path;
    BrowserWork::serialWrite<bool>(
        this, [path] { return VaultWriter::trashNote(path); },
        [this, path, done](bool trashed) {
            if (trashed) {
                dropPin(path);
                QStringList ids;
                for (const VaultDoc& d : hits())
                    ids.append(d.path);
                setSelection(BrowserLibrary::nextAfterDeletion(path, ids));
                reload();
            }
            if (done)
                done(trashed);
        });
}

} // namespace tollvane
