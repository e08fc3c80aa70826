// Reload, rescan and selection; body loading and the patch after the window's own writes.
#include "vault/browser/VaultBrowserModel.h"

#include "diagnostics/ErrorReporter.h"
#include "diagnostics/MarrowbeckLog.h"
#include "foundation/SerialQueue.h"
#include "markdown/NoteBlockParser.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultFileIO.h"
#include "services/CrashSentinel.h"
#include "tasks/TaskViews.h"
#include "vault/ActionItemsAggregation.h"
#include "vault/VaultChangeJournal.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultFrontmatter.h"
#include "vault/VaultRescanCoordinator.h"
#include "vault/VaultScan.h"
#include "vault/VaultScanCache.h"
#include "vault/browser/BrowserWork.h"
#include "vault/browser/VaultBrowserSupport.h"
#include "vault/notes/NoteOpenBreadcrumb.h"
#include "vault/notes/VaultWriter.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <algorithm>
#include <future>
#include <mutex>
#include <set>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;

namespace {

// The first scan of a vault in this process clears the temporary files a killed earlier run left behind. Files a
// minute old or younger are kept: they may belong to a write of this run still in flight. The clearing walks the
// whole vault again, so it runs once the scan is over, beside the work that follows, rather than before the count:
// the scan never lists them (hidden names).
void removeStaleTemporaryFilesOnceAfterScan(const QString& root)
{
    static std::mutex mutex;
    static std::set<QString> cleaned;
    {
        std::lock_guard lock(mutex);
        if (!cleaned.insert(root).second)
            return;
    }
    // Not the shared pool: this runs on a scan's thread, which may still be at work while the application quits,
    // and once the application is gone so is that pool.
    BrowserWork::start([root] { VaultWriter::removeStaleTemporaryFiles(root, 60); });
}

// Past this many notes named, a publish folds every listed note's tasks again rather than moving each one's.
constexpr qsizetype maxTaskPatchNotes = 8;

// The tasks of `docs`, made from those of the generation before and the notes the change between named (as they
// were and as they are): none where they cannot be.
std::optional<VaultLibrary::FoldedTasks> patchedTasks(
    VaultLibrary::FoldedTasks tasks, const VaultNamedDocs& named, const VaultDocs& docs)
{
    QHash<QString, const VaultDoc*> now;
    QSet<QString> was;
    // Two notes of one path each have their tasks at their own place: those are folded whole.
    for (const VaultDoc& doc : named.first) {
        if (was.contains(doc.path))
            return std::nullopt;
        was.insert(doc.path);
    }
    for (const VaultDoc& doc : named.second) {
        if (now.contains(doc.path))
            return std::nullopt;
        now.insert(doc.path, &doc);
    }
    QSet<QString> paths = was;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        paths.insert(it.key());
    if (paths.size() > maxTaskPatchNotes)
        return std::nullopt;
    const auto holds = [](const QList<SourcedTask>& list, const QString& path) {
        return std::any_of(list.begin(), list.end(), [&](const SourcedTask& t) { return t.sourcePath == path; });
    };
    for (const QString& path : std::as_const(paths)) {
        VaultLibrary::FoldedTasks folded;
        if (const VaultDoc* doc = now.value(path); doc && TaskSource::isListed(doc->folder))
            folded = VaultLibrary::foldTasks(
                doc->bodyText(), doc->title, doc->folder, doc->path, true, VaultLibrary::sharedDateDetector());
        // Each regroup walks the docs: a note that has and had no task leaves the lists as they are.
        if (!folded.open.isEmpty() || holds(tasks.open, path))
            tasks.open = VaultSavePatch::regroup(tasks.open, path, folded.open, docs);
        if (!folded.done.isEmpty() || holds(tasks.done, path))
            tasks.done = VaultSavePatch::regroup(tasks.done, path, folded.done, docs);
    }
    return tasks;
}

} // namespace

void VaultBrowserModel::reload()
{
    startReload(ReloadKind::asked);
}

void VaultBrowserModel::reloadForAnnouncedChange()
{
    startReload(ReloadKind::announced);
}

void VaultBrowserModel::startReload(ReloadKind kind)
{
    const bool announced = kind == ReloadKind::announced;
    const bool below = kind == ReloadKind::walk;
    const bool namedOnly = kind == ReloadKind::named;
    refreshCheapReloadState();
    const std::optional<QString> root = browserVaultRoot();
    if (!root) {
        if (!m_docs.isEmpty())
            setDocs({});
        m_tasksGeneration.reset();
        if (!m_openTasks.isEmpty())
            setOpenTasks({});
        if (!m_noteBody.text.isEmpty()) {
            NoteBody body = m_noteBody;
            body.text.clear();
            setNoteBody(body, m_noteBodyUnreadable);
        }
        m_reloadGate.setLast(std::nullopt);
        m_reloadGate.setScanMemo(std::nullopt);
        return;
    }
    // The walk takes no announced change off the coordinator: one that comes as it starts is read by its path, not
    // left for the walk's end.
    const qint64 needed = below ? VaultChangeSequence::current() : m_rescan->scanStarting();
    ++m_reloadsInFlight;
    const qint64 ticket = m_reloadSequence.issue();
    if (below) {
        m_walkTicket = ticket;
        m_walkReading = true;
    } else if (namedOnly) {
        m_namedTicket = ticket;
    }

    // A change another window announced with its own patched save: that window already published the docs
    // covering it, so they are taken over instead of scanning again.
    if (announced) {
        if (std::optional<VaultDocs> cached = VaultScanCache::shared().cachedDocs(*root, needed)) {
            QMetaObject::invokeMethod(
                this,
                [this, ticket, root = *root, needed, docs = std::move(*cached)] {
                    applyScan(ticket, root, needed, docs, std::nullopt);
                },
                Qt::QueuedConnection);
            return;
        }
    }

    const QSet<QString> childNotebooks = childNotebookIdentities();
    std::optional<VaultScanMemo> memo = m_reloadGate.scanMemo();
    auto box = std::make_shared<VaultScanHandOff<ScanResult>>();
    const Scanner scanner = m_scanner;
    const QString rootPath = *root;
    const VaultDocs shown = m_docs;
    // The library's folders as they stand, for a change too large to place note by note. The scan lets go of them as
    // soon as it is done: while the copy holds the split's tables, the main thread's next change of them copies them.
    const auto split = std::make_shared<std::optional<FolderWork>>(m_folderSplit);
    const std::function<void(const VaultDocs&)> searchWork
        = m_listSearch ? m_listSearch->scanWork() : std::function<void(const VaultDocs&)>();
    const VaultScanCache::Perform perform = [box, scanner, rootPath, childNotebooks, memo, shown, split, searchWork,
                                                namedOnly] {
        std::optional<FolderWork> folders = std::exchange(*split, std::nullopt);
        const vaultcrypto::VaultLockState state = VaultCryptoSession::current();
        const qint64 sequence = VaultChangeSequence::current();
        const auto pathsNamed = [&]() -> std::optional<VaultScanPass> {
            if (!namedOnly || !memo)
                return std::nullopt;
            const std::optional<QSet<QString>> paths
                = VaultChangeJournal::shared().pathsSinceFollowBegan(rootPath, memo->sequence);
            if (!paths)
                return std::nullopt;
            std::optional<VaultScanPass> pass
                = VaultLibrary::rescanPaths(rootPath, childNotebooks, state, sequence, *memo, *paths);
            // What changed before the follow is not in it: the memo still asks for the walk.
            if (pass)
                pass->memo.watchEpoch = memo->watchEpoch;
            return pass;
        };
        std::optional<VaultScanPass> quick = pathsNamed();
        VaultScanPass pass = quick ? std::move(*quick) : scanner(rootPath, childNotebooks, state, sequence, memo);
        removeStaleTemporaryFilesOnceAfterScan(rootPath);
        // Notes read again unchanged (as every note is when the memo no longer applies) keep the shown copy, in the
        // memo as well as in the publish.
        const bool memoSharesDocs = pass.memo.docs.constData() == pass.docs.constData();
        // The memo lets go of the list while notes are taken over into it: still shared, the first note taken over
        // would copy every record of the vault.
        if (memoSharesDocs)
            pass.memo.docs = {};
        VaultDocsChange change = VaultDocsChange::takingOver(shown, pass.docs);
        if (memoSharesDocs)
            pass.memo.docs = pass.docs;
        VaultDocs docs = pass.docs;
        const bool same = change.isEmpty() && docs == shown;
        // A pass that finds the notes as shown (after a save of our own that it could not tell from an outside one)
        // hands on the shown list itself: its own list of equal docs would stay in the memo and the shared cache, a
        // second vault-sized list beside the one shown.
        if (same) {
            docs = shown;
            pass.docs = shown;
            if (memoSharesDocs)
                pass.memo.docs = shown;
        }
        // A change too large to count note by note is counted here, and a smaller one's notes are picked out here:
        // either way the whole vault is walked off the main thread.
        // The search's work goes on beside them: each reads every note, neither needs the other.
        std::future<void> searched;
        if (searchWork && !same)
            searched = std::async(std::launch::async, [&searchWork, &docs] { searchWork(docs); });
        std::optional<WholeVaultCounts> counts;
        std::optional<NamedDocs> named;
        if (change.size() > maxCountedChange)
            counts = WholeVaultCounts::of(docs, std::move(folders));
        else if (!same)
            named = namedDocs(shown, docs, change);
        if (searched.valid())
            searched.get();
        box->store({std::move(pass), {shown, std::move(change), same, std::move(counts), std::move(named)}});
        return docs;
    };
    // Only the window that ran the scan has its result; one that joined it compares for itself.
    const auto scanned = [this, box, ticket, rootPath, needed](const VaultDocs& docs) {
        std::optional<ScanResult> result = box->take();
        if (result)
            ++m_scansPerformed;
        --m_scansReading;
        if (ticket == m_walkTicket)
            m_walkReading = false;
        applyScan(ticket, rootPath, needed, docs, std::move(result));
        resumeHeldRescan();
    };
    ++m_scansReading;
    // Only a reload for an announced change shares a scan in flight: one asked for outright reads the folder now, and
    // one of named paths never waits for the walk it goes ahead of.
    QFuture<VaultDocs> future = VaultScanCache::shared().scan(rootPath, needed, perform, announced, below);
    if (future.isFinished()) {
        std::optional<ScanResult> ours = box->take();
        if (!ours) {
            // The cache handed back a scan that had already ended: a finished scan it still counts as running
            // (one that ended before the cache could watch it). Its docs may be older than this reload needs.
            BrowserWork::offMain<VaultDocs>(this, perform, scanned);
            return;
        }
        box->store(std::move(*ours));
    }
    // A watcher, not a continuation: windows that join one scan each watch the same future.
    auto* watcher = new QFutureWatcher<VaultDocs>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, scanned] {
        const QFuture<VaultDocs> done = watcher->future();
        const VaultDocs docs = done.resultCount() > 0 ? done.result() : VaultDocs();
        watcher->deleteLater();
        scanned(docs);
    });
    watcher->setFuture(future);
}

bool VaultBrowserModel::overtaken(qint64 ticket)
{
    if (m_reloadSequence.published == ticket)
        return false;
    --m_reloadsInFlight;
    emit reloadFinished(ticket, false);
    return true;
}

namespace {

// Below this many notes a joined scan's docs are compared on the main thread: less than a frame's work.
constexpr qsizetype takeOverOffMainFrom = 4096;

} // namespace

void VaultBrowserModel::applyScan(
    qint64 ticket, const QString& root, qint64 needed, const VaultDocs& newDocs, std::optional<ScanResult> result)
{
    const std::optional<VaultScanMemo>& shownMemo = m_reloadGate.scanMemo();
    const qint64 epoch = VaultChangeJournal::shared().epoch(root);
    // The paths named while the watcher's walk read were read on the memo before it: where the walk has landed
    // meanwhile, they are read again on the walk's.
    const bool namedBehindWalk = ticket == m_namedTicket && shownMemo && epoch != 0 && shownMemo->watchEpoch == epoch;
    if (namedBehindWalk || !m_reloadSequence.claim(ticket)) {
        // The walk overtaken by a pass of named paths: that pass's docs stand, the walk's memo takes the place of the
        // one they were read on, and one more pass of the paths named since the walk began brings in what it found.
        bool walkTaken = false;
        if (result && ticket == m_walkTicket && !namedBehindWalk) {
            const VaultScanMemo& walked = result->pass.memo;
            walkTaken = walked.rootPath == root && walked.watchEpoch != 0 && walked.watchEpoch == epoch
                && (!shownMemo || shownMemo->watchEpoch != epoch);
            if (walkTaken) {
                BrowserWork::release(m_reloadGate.scanMemo());
                m_reloadGate.setScanMemo(std::move(result->pass.memo));
            }
        }
        // An overtaken scan holds a whole vault's notes, rows and fingerprint: seconds to free at a million notes.
        if (result)
            BrowserWork::release(std::move(*result));
        --m_reloadsInFlight;
        emit reloadFinished(ticket, false);
        if (walkTaken || namedBehindWalk)
            reload();
        return;
    }
    m_reloadGate.setLast(result ? std::optional<VaultFingerprint>(result->pass.fingerprint) : std::nullopt);
    std::optional<QStringList> folders;
    if (result) {
        // The memo replaced may hold the last reference to a whole generation's rows: they are freed off the main
        // thread.
        BrowserWork::release(m_reloadGate.scanMemo());
        m_reloadGate.setScanMemo(std::move(result->pass.memo));
        folders = std::move(result->pass.folders);
    }
    // Every step after the docs are in place: the open tasks, then the folders, then the scan's end. They go on with
    // the list shown, equal note for note to the scan's by then, and so does the memo that held the scan's: a scan's
    // own list kept in the memo and the shared cache beside the one shown is a second vault-sized list.
    const auto published = [this, ticket, root, needed, folders](const VaultDocs& scanned) {
        if (const std::optional<VaultScanMemo>& memo = m_reloadGate.scanMemo();
            memo && memo->docs.constData() == scanned.constData() && scanned.constData() != m_docs.constData()) {
            VaultScanMemo shownMemo = *memo;
            shownMemo.docs = m_docs;
            m_reloadGate.setScanMemo(std::move(shownMemo));
        }
        const VaultDocs docs = m_docs;
        const qint64 generation = m_docsGeneration;
        // The tasks of the generation before, with the notes its change named, are moved note by note: folding every
        // listed note again copied each one's record and read every body for a change of one note.
        std::optional<VaultLibrary::FoldedTasks> before;
        std::optional<VaultNamedDocs> named;
        if (m_tasksGeneration == generation || (m_tasksGeneration == generation - 1 && m_lastNamed)) {
            before = VaultLibrary::FoldedTasks {m_openTasks, m_doneTasks};
            if (m_tasksGeneration != generation)
                named = m_lastNamed;
        }
        // A tab restored at launch names its note before the vault is read: its text comes with the first docs
        // that hold it, not after the whole vault's tasks and folders are counted (a minute at a million notes).
        // A window made again (a new appearance) over a vault read already waits for the scan's end as before: it
        // puts its editor back where the last one stood once everything the note shows is in.
        if (!m_lastScanCompleted && !m_bodyLoadPending && !VaultScanCache::shared().keepsDocsOf(root))
            if (const std::optional<VaultDoc> doc = selected(); doc && m_noteBody.origin != doc->path) {
                loadBody();
                m_bodyReadWithDocs = doc->path;
            }
        // The scan's listing of the disk's folders is placed in the library's folders beside the tasks: the first
        // listing of a large vault names every folder on disk.
        struct Landed {
            VaultLibrary::FoldedTasks tasks;
            std::optional<FolderWork> split;
        };
        std::optional<FolderWork> split;
        if (folders && *folders != m_diskFolderIdentities)
            split.emplace(m_folderSplit);
        BrowserWork::offMain<Landed>(
            this,
            [docs, before, named, folders, split]() mutable {
                Landed landed;
                if (split) {
                    split->split.setDisk(*folders);
                    split->finish();
                    landed.split = std::move(split);
                }
                if (before && !named)
                    landed.tasks = *before;
                else if (std::optional<VaultLibrary::FoldedTasks> tasks
                         = before ? patchedTasks(*before, *named, docs) : std::nullopt)
                    landed.tasks = std::move(*tasks);
                else
                    landed.tasks = ActionItemsAggregationCache::resolveAll(docs);
                return landed;
            },
            [this, ticket, root, needed, docs, folders, generation](Landed landed) {
                // Every step after a wait yields to a newer reload that has published meanwhile.
                if (overtaken(ticket)) {
                    BrowserWork::release(std::move(landed.split));
                    return;
                }
                prunePins();
                if (folders) {
                    adoptFolders(landed.split);
                    m_tasksGeneration = generation;
                    finishScan(ticket, root, needed, docs, landed.tasks, *folders);
                    return;
                }
                const VaultLibrary::FoldedTasks& tasks = landed.tasks;
                BrowserWork::offMain<QStringList>(
                    this, [root] { return VaultLibrary::folderIdentities(root); },
                    [this, ticket, root, needed, docs, tasks, generation](QStringList listed) {
                        if (overtaken(ticket))
                            return;
                        m_tasksGeneration = generation;
                        finishScan(ticket, root, needed, docs, tasks, listed);
                    });
            });
    };
    // Docs of a scan this window joined: a note read again with the same text keeps the copy shown, else the rows
    // and indexes holding that one would keep its text beside the new.
    const auto takeOver = [this](const VaultDocs& scanned) {
        VaultDocs taken = scanned;
        // Unchanged notes share their text with the last publish, so this costs little when little changed.
        if (VaultDocsChange change = VaultDocsChange::takingOver(m_docs, taken); !change.isEmpty() || taken != m_docs)
            setDocs(taken, std::move(change));
    };
    // The delta counts while the docs it was worked out against are the ones shown (no own write patched them since).
    const ScanDelta* delta = result ? &result->delta : nullptr;
    const bool counted = delta && delta->base.constData() == m_docs.constData() && delta->base.size() == m_docs.size();
    if (counted && !delta->same)
        setDocs(
            newDocs, std::move(result->delta.change), std::move(result->delta.counts), std::move(result->delta.named));
    if (result) {
        BrowserWork::release(std::move(result->delta.base)); // perhaps the last hold on the generation just replaced
        BrowserWork::release(std::move(result->pass));
    }
    if (counted || m_docs.size() + newDocs.size() < takeOverOffMainFrom) {
        if (!counted)
            takeOver(newDocs);
        published(newDocs);
        return;
    }
    // A large vault's notes are compared off the main thread (seconds at a million), and taken over if the docs
    // shown are still the ones compared against.
    struct Taken {
        VaultDocs docs;
        VaultDocsChange change;
        bool same = false;
    };
    BrowserWork::offMain<Taken>(
        this,
        [base = m_docs, newDocs] {
            Taken t;
            t.docs = newDocs;
            t.change = VaultDocsChange::takingOver(base, t.docs);
            t.same = t.change.isEmpty() && t.docs == base;
            return t;
        },
        [this, ticket, base = m_docs, scanned = newDocs, takeOver, published](Taken t) mutable {
            if (!overtaken(ticket)) {
                if (m_docs.constData() != base.constData() || m_docs.size() != base.size())
                    takeOver(scanned);
                else if (!t.same)
                    setDocs(t.docs, std::move(t.change));
                published(scanned);
            }
            // Once the list shown stands for it, the scan's own list (or the one it replaced) may be last held here.
            BrowserWork::release(std::move(t));
            BrowserWork::release(std::move(base));
            BrowserWork::release(std::move(scanned));
        });
}

void VaultBrowserModel::finishScan(qint64 ticket, const QString& root, qint64 needed, const VaultDocs& newDocs,
    const VaultLibrary::FoldedTasks& tasks, const QStringList& folders)
{
    if (assignIfDifferent(m_diskFolderIdentities, folders))
        emit foldersChanged();
    pruneFolderPins();
    // The tasks first: what the scan's end shows (the sidebar's counts) reads them, and a 0 there said the vault
    // had no open task until something else drew the sidebar again.
    setOpenTasks(tasks.open);
    setDoneTasks(tasks.done);
    m_lastScanCompleted = QDateTime::currentDateTimeUtc();
    emit scanCompleted();
    VaultScanCache::shared().publish(newDocs, root, needed);

    if (m_reloadSequence.issued > ticket) {
        // A reload asked for since this scan began sees what this one could not (a note just written and chosen):
        // that one settles the selection, or the choice would jump to another note meanwhile.
    } else if (!m_search.isEmpty()) {
        reconcileSelectionForSearch();
    } else if (!selected()) {
        if (m_flushLiveDraft)
            m_flushLiveDraft();
        const std::optional<QString> first
            = newDocs.isEmpty() ? std::nullopt : std::optional<QString>(newDocs.first().path);
        m_autoSelectedID = first && first != m_selectedID ? first : std::nullopt;
        setSelection(first);
    }
    // Read once: a second read of the note just read with the docs put its editor back a turn later.
    if (!m_bodyReadWithDocs || m_bodyReadWithDocs != m_selectedID)
        loadBody();
    m_bodyReadWithDocs.reset();
    --m_reloadsInFlight;
    emit reloadFinished(ticket, true);
}

bool VaultBrowserModel::listHolds(const VaultDocsView& list, const QString& id)
{
    // Every key asks this of the list still shown, which at a million notes is every note: where the note stands in
    // the docs tells it, and the list is read note by note only where neither the docs nor the search can.
    if (const VaultDoc* doc = m_generationCache.selected(id, m_docsGeneration, m_docs)) {
        if (list.isWhole() && list.base().constData() == m_docs.constData() && list.size() == m_docs.size())
            return true;
        if (m_listSearch)
            if (const auto listed = m_listSearch->listsNoteAt(doc - m_docs.constData(), m_docsGeneration))
                return *listed;
    }
    ++m_searchListWalks;
    return std::any_of(list.begin(), list.end(), [&](const VaultDoc& doc) { return doc.path == id; });
}

void VaultBrowserModel::reconcileSelectionForSearch()
{
    const VaultDocsView& list = hits();
    const std::optional<QString> current = m_selectedID;
    std::optional<QString> target;
    if (current && listHolds(list, *current))
        target = current;
    else if (!list.isEmpty())
        target = list.first().path;
    if (!target && !m_selectedID)
        return;
    if (target == m_selectedID) {
        if (!NotesFilter::normalized(m_search).isEmpty()) {
            ++m_searchRefineToken;
            emit searchRefined();
        }
        return;
    }
    if (m_flushLiveDraft)
        m_flushLiveDraft();
    m_autoSelectedID = target;
    setSelection(target);
    loadBody();
}

void VaultBrowserModel::reloadOnActivation()
{
    refreshCheapReloadState();
    // A scan still reading has no fingerprint to compare yet: a reload now would read every note again beside it.
    // The check runs once it ends, against what it saw.
    if (m_reloadsInFlight > 0) {
        m_activationCheckPending = true;
        return;
    }
    const std::optional<QString> root = browserVaultRoot();
    if (!root) {
        reload();
        return;
    }
    const QSet<QString> childNotebooks = childNotebookIdentities();
    const QString lockToken = VaultFingerprint::lockTokenFor(VaultCryptoSession::current());
    QPointer<VaultBrowserModel> guard(this);
    ++m_activationChecks;
    m_reloadGate.reloadIfChanged(
        [root = *root, childNotebooks, lockToken]() -> std::optional<VaultFingerprint::Summary> {
            return VaultFingerprint::captureSummary(root, childNotebooks, lockToken, VaultChangeSequence::current());
        },
        [guard] {
            if (guard)
                guard->reload();
        });
}

// --- body loading

namespace {

struct LoadedBody {
    QString raw;
    QString body;
    bool unreadable = false;
    ProvenanceIndex provenance;
};

LoadedBody readBody(const QString& path, const VaultBrowserModel::ProvenanceLoader& loader)
{
    LoadedBody loaded;
    // A note above the size limit is never read whole: it opens as one that could not be read, so no save of the
    // empty buffer can replace it.
    const qint64 size = QFileInfo(vaultcrypto::VaultFileIO::existingURL(path).value_or(path)).size();
    const std::optional<QString> text = size > VaultLibrary::noteSizeLimit() ? std::nullopt : readNoteText(path);
    const bool ok = text.has_value();
    loaded.raw = text.value_or(QString());
    if (!ok) {
        ErrorReporter::report(ErrorArea::notes, QStringLiteral("note_read_failed"),
            QStringLiteral("reader: could not read ") + QFileInfo(path).fileName());
        loaded.raw.clear();
        loaded.unreadable = true;
    }
    loaded.body = VaultLibrary::body(loaded.raw);
    const NoteProvenance provenance = loader ? loader(path) : NoteProvenance {};
    if (!provenance.blocks.isEmpty()) {
        loaded.provenance
            = ProvenanceIndex(provenance, ProvenanceIndex::frontmatterBlockOffset(loaded.raw, loaded.body));
    }
    return loaded;
}

} // namespace

void VaultBrowserModel::loadBody()
{
    const qint64 ticket = m_bodyLoadTicket.issue();
    const std::optional<VaultDoc> doc = selected();
    m_bodyLoadPending = doc.has_value();
    if (!doc) {
        setNoteBody(NoteBody::empty(), false);
        m_externalEditBaseline.lastSeenBody.reset();
        return;
    }
    const QString path = doc->path;
    const QString folder = doc->folder;
    const bool switched = m_noteBody.origin != path;
    const std::optional<QString> root = browserVaultRoot();
    std::optional<QString> relative = root ? BrowserLibrary::relativePath(path, *root) : std::nullopt;
    const QString relativePath = relative.value_or(QFileInfo(path).fileName());
    const ProvenanceLoader loader = m_provenanceLoader;
    const qint64 savesLanded = m_editSavesLanded;
    BrowserWork::offMainFirst<LoadedBody>(
        this, [path, loader] { return readBody(path, loader); },
        [this, ticket, path, folder, switched, relativePath, savesLanded](LoadedBody loaded) {
            if (!m_bodyLoadTicket.isCurrent(ticket))
                return; // a newer load is running
            // A save landed while the file was read: the text read may be the one before it, which a clean draft
            // would follow back, losing what was saved and refusing the next save as an outside change.
            if (m_editSavesLanded != savesLanded) {
                loadBody();
                return;
            }
            m_bodyLoadPending = false;
            setNoteBody(NoteBody {loaded.body, loaded.raw, path, loaded.provenance}, loaded.unreadable);
            if (switched)
                m_externalEditBaseline.lastSeenBody = loaded.body;
            if (m_lastBreadcrumbNoteID != path) {
                m_lastBreadcrumbNoteID = path;
                NoteOpenBreadcrumb::Parsers parsers = NoteOpenBreadcrumb::installedParsers();
                parsers.visibleTexts = [](const QString& text) { NoteBlockParser::visibleTexts(text); };
                NoteOpenBreadcrumb::record(
                    relativePath, folder, loaded.body, [](const QString& line) { MarrowbeckLog::write(line); },
                    [](const OpenedNote& note) { CrashSentinel().recordBreadcrumb(note); },
                    NoteOpenBreadcrumb::writeQueue(), parsers);
            }
        });
}

// --- own-write patching

void VaultBrowserModel::applyOwnWrite(
    const std::optional<VaultSavePatch::Read>& read, qint64 sequenceBefore, qint64 sequenceAfter, int ownWrites)
{
    const std::optional<QString> root = browserVaultRoot();
    // Made beside the save's read from the list still shown: nothing to walk or copy here.
    const bool beside = read && read->patched && read->shownAt >= 0 && m_docs.isSharedWith(read->shownBefore);
    const auto patchable = [&]() -> std::optional<VaultDocs> {
        if (!read || !root || m_reloadsInFlight != 0)
            return std::nullopt;
        if (m_rescan->state().scannedThroughSequence < sequenceBefore)
            return std::nullopt; // the model has not seen the state the write started from
        if (ownWrites < 1 || sequenceAfter - sequenceBefore != ownWrites)
            return std::nullopt; // another writer changed the vault in between
        if (!read->doc || read->doc->path != read->path)
            return std::nullopt;
        if (!beside) {
            const bool known
                = std::any_of(m_docs.begin(), m_docs.end(), [&](const VaultDoc& d) { return d.path == read->path; });
            if (!known)
                return std::nullopt; // a new note: only a scan can place it
        }
        if (m_search.isEmpty() && !selected())
            return std::nullopt;
        return beside ? read->patched : VaultSavePatch::patchedDocs(m_docs, *read->doc);
    };
    const std::optional<VaultDocs> patched = patchable();
    if (!patched) {
        reload();
        return;
    }
    const qsizetype oldAt = beside ? read->shownAt : std::find_if(m_docs.begin(), m_docs.end(), [&](const VaultDoc& d) {
        return d.path == read->path;
    }) - m_docs.begin();
    const VaultDoc old = m_docs.at(oldAt);
    const VaultDoc& updated = *read->doc;
    m_rescan->claimOwnWrite(sequenceAfter);
    m_reloadGate.patch(read->entries, sequenceAfter);
    if (!(old == updated)) {
        std::optional<QList<SourcedTask>> open;
        std::optional<QList<SourcedTask>> done;
        if (TaskSource::isListed(updated.folder)) {
            VaultLibrary::FoldedTasks folded = VaultLibrary::foldTasks(updated.bodyText(), updated.title,
                updated.folder, updated.path, true, VaultLibrary::sharedDateDetector());
            open = VaultSavePatch::regroup(m_openTasks, updated.path, folded.open, *patched);
            done = VaultSavePatch::regroup(m_doneTasks, updated.path, folded.done, *patched);
        } else if (TaskSource::isListed(old.folder)) {
            open = VaultSavePatch::regroup(m_openTasks, updated.path, {}, *patched);
            done = VaultSavePatch::regroup(m_doneTasks, updated.path, {}, *patched);
        }
        m_pendingIndexScope = VaultSavePatch::indexScope(old, updated);
        // The scan's memo holds the shown docs in the same order: with the note patched in its place it takes the new
        // list too, so the memo does not keep the generation before the save alive beside it (a vault's worth of
        // entries). The memo's entry of the note is the one before the write, so the next pass reads it again.
        const std::optional<VaultScanMemo>& memo = m_reloadGate.scanMemo();
        const qsizetype at = oldAt;
        const bool memoShared = memo && memo->docs.size() == m_docs.size() && patched->size() == m_docs.size()
            && old.created == updated.created && old.title == updated.title && at < memo->docs.size()
            && memo->docs.at(at).path == updated.path;
        const bool tasksFollow = m_tasksGeneration == m_docsGeneration;
        setDocs(*patched, VaultDocsChange {{}, {}, {updated.path}});
        if (tasksFollow)
            m_tasksGeneration = m_docsGeneration; // the tasks are regrouped for the note just below
        if (memoShared) {
            VaultScanMemo next = *memo;
            next.docs = m_docs;
            BrowserWork::release(m_reloadGate.scanMemo());
            m_reloadGate.setScanMemo(std::move(next));
        }
        if (open)
            setOpenTasks(*open);
        if (done)
            setDoneTasks(*done);
    }
    VaultScanCache::shared().publish(m_docs, *root, sequenceAfter);
    m_lastScanCompleted = QDateTime::currentDateTimeUtc();
    emit scanCompleted();
    if (!m_search.isEmpty())
        reconcileSelectionForSearch();
    loadBody();
}

} // namespace tollvane
