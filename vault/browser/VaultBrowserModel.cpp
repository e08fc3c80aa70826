#include "vault/browser/VaultBrowserModel.h"

#include "foundation/BesideThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "platform/settings/UserDefaults.h"
#include "services/Prefs.h"
#include "vault/TagVocabulary.h"
#include "vault/VaultChangeJournal.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRescanCoordinator.h"
#include "vault/browser/BrowserWork.h"
#include "vault/browser/VaultBrowserSupport.h"
#include "vault/folders/CustomNotebookStore.h"
#include "vault/folders/FolderNoteCounts.h"
#include "vault/folders/NoteProvenanceSidecar.h"
#include "vault/folders/PhoneNotesFolder.h"
#include "vault/folders/SidebarStateStore.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tollvane {

std::optional<QString> browserVaultRoot()
{
    return VaultLocation::root();
}

VaultBrowserModel::VaultBrowserModel(QObject* parent)
    : VaultBrowserModel(SidebarStateStore::shared(), parent)
{
}

VaultBrowserModel::VaultBrowserModel(SidebarStateStore& sidebar, QObject* parent)
    : QObject(parent)
    , m_sidebar(sidebar)
    , m_actionItems(new ActionItemsModel(this))
{
    init();
}

VaultBrowserModel::~VaultBrowserModel() = default;

VaultBrowserModel::Scanner VaultBrowserModel::defaultScanner()
{
    return [](const QString& root, const QSet<QString>& childNotebooks, const vaultcrypto::VaultLockState& state,
               qint64 sequence, std::optional<VaultScanMemo> previous) {
        VaultChangeJournal& journal = VaultChangeJournal::shared();
        if (previous) {
            if (const std::optional<QSet<QString>> paths
                = journal.pathsSince(root, previous->sequence, previous->watchEpoch)) {
                if (std::optional<VaultScanPass> pass
                    = VaultLibrary::rescanPaths(root, childNotebooks, state, sequence, *previous, *paths)) {
                    pass->memo.watchEpoch = previous->watchEpoch;
                    return std::move(*pass);
                }
            }
        }
        const qint64 epoch = journal.epoch(root); // before the walk: changes after this point are all reported
        VaultScanPass pass = VaultLibrary::scan(root, childNotebooks, state, sequence, std::move(previous));
        pass.memo.watchEpoch = epoch;
        return pass;
    };
}

void VaultBrowserModel::init()
{
    m_pinnedNotes = m_sidebar.pins();
    m_folderIcons = m_sidebar.folderIcons();
    m_sortMode = Prefs::notesSortMode();
    m_manualTaskDraft.insert(int(TaskPageKind::reminders), QString());
    m_manualTaskDraft.insert(int(TaskPageKind::actionItems), QString());
    m_provenanceLoader = [](const QString& path) {
        return NoteProvenanceSidecar::load(path, vaultcrypto::VaultCryptoSession::current());
    };
    m_scanner = defaultScanner();

    // Another window's change of the shared pins or icons arrives here, on the writer's thread.
    QPointer<VaultBrowserModel> guard(this);
    // The hop to the main thread may deliver several changes late and out of turn with this window's own: each
    // publishes what the store holds when it runs, never the value it was posted with.
    m_pinsObservation = m_sidebar.observePins([guard](const PinnedNotesState&) {
        MainThread::async([guard] {
            if (guard)
                guard->publishPins(guard->m_sidebar.pins());
        });
    });
    m_iconsObservation = m_sidebar.observeFolderIcons([guard](const FolderIconState&) {
        MainThread::async([guard] {
            if (guard)
                guard->publishFolderIcons(guard->m_sidebar.folderIcons());
        });
    });

    m_rescan = std::make_unique<VaultRescanCoordinator>(0.5, [guard] {
        if (!guard)
            return;
        // Notes read before the watcher followed the vault are walked again once (seconds at a million notes, below
        // the launch's other work): a change made outside before or while that walk reads is not held behind it.
        if (guard->rereadNamedPaths())
            return;
        // The change may be a save of this window's still patching the shown list (a second or so at a million
        // notes), or come while a scan of its own still reads the vault: a scan now would run beside that work, each
        // with a list of every note, and the save would then rescan too. It is asked again once that work is over,
        // and is nothing by then if the work covered it.
        if (guard->m_savesInFlight > 0 || guard->m_scansReading > 0) {
            guard->m_rescanHeld = true;
            return;
        }
        guard->reloadForAnnouncedChange();
    });
    m_rescan->startObserving();
    m_followObservation
        = NotificationObservation(VaultChangeJournal::followedNotification, [guard](const Notification&) {
              MainThread::async([guard] {
                  if (guard)
                      guard->walkForWatcher();
              });
          });
    connect(this, &VaultBrowserModel::reloadFinished, this, [this] {
        // The walk the watcher asks for first: one that starts now answers an activation pending as well.
        walkForWatcher();
        if (m_reloadsInFlight == 0 && std::exchange(m_activationCheckPending, false)) {
            // The activation came while a pass read the vault: with the watcher following from before its walk, what
            // changed since is known, and a look at every note again (seconds at a million notes, beside the work
            // that starts as the notes come in) finds nothing more.
            if (!followedSinceLastWalk())
                reloadOnActivation();
        }
    });
}

bool VaultBrowserModel::followedSinceLastWalk() const
{
    const std::optional<VaultScanMemo>& memo = m_reloadGate.scanMemo();
    const std::optional<QString> root = browserVaultRoot();
    return memo && root && memo->rootPath == *root && memo->watchEpoch != 0
        && memo->watchEpoch == VaultChangeJournal::shared().epoch(*root);
}

void VaultBrowserModel::resumeHeldRescan()
{
    const bool onlyTheWalkReads = m_walkReading && m_scansReading == 1;
    if (m_savesInFlight == 0 && (m_scansReading == 0 || onlyTheWalkReads) && std::exchange(m_rescanHeld, false))
        m_rescan->vaultChanged(VaultChangeSequence::current());
}

bool VaultBrowserModel::rereadNamedPaths()
{
    const bool onlyTheWalkReads = m_walkReading && m_scansReading == 1;
    if (m_savesInFlight > 0 || (m_scansReading > 0 && !onlyTheWalkReads) || followedSinceLastWalk())
        return false;
    const std::optional<QString> root = browserVaultRoot();
    const std::optional<VaultScanMemo>& memo = m_reloadGate.scanMemo();
    if (!root || !memo || memo->rootPath != *root
        || !VaultChangeJournal::shared().pathsSinceFollowBegan(*root, memo->sequence))
        return false;
    startReload(ReloadKind::named);
    return true;
}

void VaultBrowserModel::walkForWatcher()
{
    // A scan in flight may have begun before the watcher followed: the check runs again once it ends.
    if (m_reloadsInFlight > 0)
        return;
    const std::optional<QString> root = browserVaultRoot();
    if (!root)
        return;
    const qint64 epoch = VaultChangeJournal::shared().epoch(*root);
    // Docs taken over from another window's scan come without a memo: this walk makes one.
    const std::optional<VaultScanMemo>& memo = m_reloadGate.scanMemo();
    if (epoch == 0 || epoch == m_walkedForEpoch || (memo && memo->watchEpoch == epoch))
        return;
    m_walkedForEpoch = epoch;
    // It looks for what came while the watcher was not yet following: at a million notes a core for seconds, as the
    // work the notes set off begins and a search may be typed.
    startReload(ReloadKind::walk);
}

// --- published state

void VaultBrowserModel::setBrowsingTags(const QStringList& tags)
{
    if (assignIfDifferent(m_browsingTags, tags))
        emit browsingTagsChanged();
}

void VaultBrowserModel::setSelectedID(const std::optional<QString>& id)
{
    setSelection(id);
}

void VaultBrowserModel::setSelection(const std::optional<QString>& id)
{
    if (assignIfDifferent(m_selectedID, id))
        emit selectionChanged();
}

void VaultBrowserModel::setSearch(const QString& text)
{
    if (!assignIfDifferent(m_search, text))
        return;
    emit searchChanged();
    reconcileSelectionForSearch();
}

void VaultBrowserModel::setSortMode(NoteSortMode mode)
{
    // Stored even when unchanged here: another window may have stored another mode meanwhile.
    UserDefaults::standard().set(QString::fromLatin1(PrefsKey::notesSortMode), toRaw(mode));
    if (assignIfDifferent(m_sortMode, mode))
        emit sortModeChanged();
}

void VaultBrowserModel::setManualTaskDraft(TaskPageKind kind, const QString& text)
{
    if (m_manualTaskDraft.value(int(kind)) == text && m_manualTaskDraft.contains(int(kind)))
        return;
    m_manualTaskDraft.insert(int(kind), text);
    emit manualTaskChanged();
}

std::optional<QDateTime> VaultBrowserModel::manualTaskDue(TaskPageKind kind) const
{
    const auto it = m_manualTaskDue.constFind(int(kind));
    if (it == m_manualTaskDue.constEnd())
        return std::nullopt;
    return *it;
}

void VaultBrowserModel::setManualTaskDue(TaskPageKind kind, const std::optional<QDateTime>& due)
{
    if (due)
        m_manualTaskDue.insert(int(kind), *due);
    else
        m_manualTaskDue.remove(int(kind));
    emit manualTaskChanged();
}

namespace {

// A length comparison per note, not a hash of its path: this walks every note for a change of one.
VaultDocs namedIn(const VaultDocs& docs, const PathFilter& paths)
{
    VaultDocs out;
    for (const VaultDoc& doc : docs)
        if (paths.contains(doc.path))
            out.append(doc);
    return out;
}

void recount(QHash<QString, int>& counts, int& allNotes, const VaultDocs& gone, const VaultDocs& come)
{
    const QHash<QString, int> goneCounts = FolderNoteCounts::compute(gone);
    for (auto it = goneCounts.cbegin(); it != goneCounts.cend(); ++it)
        if (int& count = counts[it.key()]; (count -= it.value()) <= 0)
            counts.remove(it.key());
    const QHash<QString, int> comeCounts = FolderNoteCounts::compute(come);
    for (auto it = comeCounts.cbegin(); it != comeCounts.cend(); ++it)
        counts[it.key()] += it.value();
    allNotes += FolderNoteCounts::allNotesCount(come) - FolderNoteCounts::allNotesCount(gone);
}

} // namespace

VaultBrowserModel::NamedDocs VaultBrowserModel::namedDocs(
    const VaultDocs& before, const VaultDocs& after, const VaultDocsChange& change)
{
    QSet<QString> named;
    for (const QStringList* paths : {&change.added, &change.removed, &change.changed})
        for (const QString& path : *paths)
            named.insert(path);
    const PathFilter filter(named);
    return {namedIn(before, filter), namedIn(after, filter)};
}

VaultBrowserModel::FolderWork::FolderWork(const SidebarGrouping::KeptSplit& from)
    : split(from.copyForThread())
    , base(from.stamp())
    , versionBefore(from.version())
{
}

void VaultBrowserModel::FolderWork::finish()
{
    if (!split.changesSince(versionBefore))
        tree = SidebarGrouping::KeptTree::built(SidebarGrouping::pinInboxFirst(split.value()));
}

VaultBrowserModel::WholeVaultCounts VaultBrowserModel::WholeVaultCounts::of(
    const VaultDocs& docs, std::optional<FolderWork> folders)
{
    WholeVaultCounts out;
    // The tags and the library's folders on threads of their own beside the counts: each walks the whole vault.
    std::thread tags = BesideThread::start([&] {
        out.tags.reset(docs);
        out.vocabulary = out.tags.vocabulary();
    });
    std::thread split;
    if (folders)
        split = BesideThread::start([&] {
            folders->split.resetNotes(docs);
            folders->finish();
            out.split = std::move(folders);
        });
    out.folders = FolderNoteCounts::compute(docs);
    out.allNotes = FolderNoteCounts::allNotesCount(docs);
    tags.join();
    if (split.joinable())
        split.join();
    return out;
}

bool VaultBrowserModel::adoptFolders(std::optional<FolderWork>& work)
{
    if (!work)
        return false;
    if (work->base != m_folderSplit.stamp()) {
        BrowserWork::release(std::exchange(work, std::nullopt)); // a copy of its own by now, the size of the split
        return false;
    }
    // The split replaced, and a tree made for it before, go off the main thread.
    BrowserWork::release(std::exchange(m_folderSplit, std::move(work->split)));
    if (work->tree)
        BrowserWork::release(std::exchange(m_builtTree, std::pair(m_folderSplit.version(), std::move(*work->tree))));
    work.reset();
    return true;
}

std::optional<SidebarGrouping::KeptTree> VaultBrowserModel::takeBuiltTree(qint64 version)
{
    if (!m_builtTree)
        return std::nullopt;
    std::optional<SidebarGrouping::KeptTree> tree;
    if (m_builtTree->first == version)
        tree = std::move(m_builtTree->second);
    else
        BrowserWork::release(std::move(m_builtTree->second));
    m_builtTree.reset();
    return tree;
}

void VaultBrowserModel::setDocs(const VaultDocs& docs, std::optional<VaultDocsChange> known,
    std::optional<WholeVaultCounts> counts, std::optional<NamedDocs> givenNamed)
{
    const VaultDocsChange change = known ? std::move(*known) : VaultDocsChange::between(m_docs, docs);
    VaultDocs before = std::exchange(m_docs, docs);
    // The list answered for the generation replaced is asked again only when a list draws: until then it would keep
    // that generation alive.
    BrowserWork::release(std::exchange(m_listSearchResults, {}));
    ++m_docsGeneration;
    m_generationCache.follow(change, m_docsGeneration - 1, m_docsGeneration);
    askIDTable();
    const std::optional<VaultSavePatch::IndexScope> scope = std::exchange(m_pendingIndexScope, std::nullopt);
    const bool small = change.size() <= maxCountedChange;
    std::optional<NamedDocs> named;
    if (small && (!scope || scope->tags || scope->folders))
        named = givenNamed ? std::move(givenNamed) : namedDocs(before, m_docs, change);
    if (m_listSearch)
        m_listSearch->docsChanged(change, m_docsGeneration, named ? &*named : nullptr);
    if (counts) {
        // Counted already, off the main thread, from these very docs.
        m_tagCounts = std::move(counts->tags);
        m_tagVocabulary = std::move(counts->vocabulary);
        m_folderNoteCounts = std::move(counts->folders);
        m_allNotesCount = counts->allNotes;
    } else {
        if (!scope || scope->tags) {
            if (small) {
                m_tagCounts.remove(named->first);
                m_tagCounts.add(named->second);
            } else {
                m_tagCounts.reset(m_docs);
            }
            m_tagVocabulary = m_tagCounts.vocabulary();
        }
        // A change worked out here names its notes as exactly as one a save announces.
        if (small && !(scope && !scope->folders)) {
            recount(m_folderNoteCounts, m_allNotesCount, named->first, named->second);
        } else if (!scope || scope->folders) {
            m_folderNoteCounts = FolderNoteCounts::compute(m_docs);
            m_allNotesCount = FolderNoteCounts::allNotesCount(m_docs);
        }
    }
    if (small && named) {
        m_folderSplit.updateNotes(named->first, named->second);
    } else if ((!scope || scope->folders) && !(counts && adoptFolders(counts->split))) {
        m_folderSplit.resetNotes(m_docs);
        ++m_folderWalksOnMain;
    }
    m_actionItems->setDocs(m_docs, named);
    m_lastNamed = named;
    emit docsChanged(change);
    BrowserWork::release(std::move(before));
}

void VaultBrowserModel::askIDTable()
{
    if (!m_generationCache.wantsTable(m_docsGeneration))
        return;
    // A pass over every note: the rows, tabs and selection of a large vault are found through it, never by one made
    // on the main thread, and the docs it reads are let go on the thread that read them.
    const qint64 generation = m_docsGeneration;
    m_generationCache.tableAsked(generation);
    using Table = std::shared_ptr<const LibraryGenerationCache::IDTable>;
    BrowserWork::offMain<Table>(
        this,
        [docs = m_docs]() mutable {
            const VaultDocs read = std::exchange(docs, {});
            return LibraryGenerationCache::tableOf(read);
        },
        [this, generation](Table table) { m_generationCache.adopt(std::move(table), generation); });
}

void VaultBrowserModel::setNoteBody(const NoteBody& body, bool unreadable)
{
    bool changed = assignIfDifferent(m_noteBody, body);
    changed |= assignIfDifferent(m_noteBodyUnreadable, unreadable);
    if (changed)
        emit noteBodyChanged();
}

void VaultBrowserModel::setOpenTasks(const QList<SourcedTask>& tasks)
{
    if (!assignIfDifferent(m_openTasks, tasks))
        return;
    emit tasksChanged();
    syncActionItems();
}

void VaultBrowserModel::setDoneTasks(const QList<SourcedTask>& tasks)
{
    if (!assignIfDifferent(m_doneTasks, tasks))
        return;
    emit tasksChanged();
    syncActionItems();
}

void VaultBrowserModel::syncActionItems()
{
    m_actionItems->sync(m_openTasks, m_completedTasks, m_settlingTaskIDs, m_doneTasks);
}

void VaultBrowserModel::refreshCheapReloadState()
{
    const qint64 words = UserDefaults::standard().integer(QString::fromLatin1(PrefsKey::wordsDictatedTotal));
    if (assignIfDifferent(m_wordsDictated, words))
        emit wordsDictatedChanged();
    QStringList names;
    for (const CustomNotebook& notebook : CustomNotebookStore::shared().load())
        names.append(notebook.name);
    if (assignIfDifferent(m_customNotebookNames, names))
        emit foldersChanged();
}

// --- derived values

std::optional<VaultDoc> VaultBrowserModel::selected() const
{
    const VaultDoc* doc = m_generationCache.selected(m_selectedID, m_docsGeneration, m_docs);
    if (!doc)
        return std::nullopt;
    return *doc;
}

const VaultDocsView& VaultBrowserModel::hits()
{
    const std::optional<QString>& folder = m_folderFilter;
    VaultDocsView list = m_listSearch ? m_listSearch->hits(m_docs, m_search, folder, m_docsGeneration, m_sortMode)
                                      : VaultDocsView(m_searchCache.filtered(m_docs, m_docsGeneration,
                                          NotesFilter::normalized(m_search), folder, m_sortMode));
    if (!list.sameAs(m_listSearchResults))
        BrowserWork::release(std::exchange(m_listSearchResults, std::move(list)));
    return m_listSearchResults;
}

std::function<qsizetype(const QString& path)> VaultBrowserModel::hitPositions() const
{
    return m_listSearch ? m_listSearch->positionsIn(m_listSearchResults.base()) : nullptr;
}

QString VaultBrowserModel::answeredSearch() const
{
    if (m_listSearch)
        if (const auto answered = m_listSearch->answeredQuery())
            return *answered;
    return m_search;
}

void VaultBrowserModel::installSearch(std::unique_ptr<NotesListSearch> search)
{
    m_listSearch = std::move(search);
    m_listSearchResults = {};
    if (m_listSearch)
        // A list made off the main thread is in: the list is drawn again and the selection follows it.
        m_listSearch->setResultsReady([this] {
            emit searchChanged();
            // The selection may move to the answer's first note: the answer tells where it stands, so no walk over
            // every note looks for it.
            const VaultDocsView& list = hits();
            if (!list.isEmpty())
                m_generationCache.place(list.first().path, list.position(0), m_docsGeneration, m_docs);
            reconcileSelectionForSearch();
        });
}

std::optional<QString> VaultBrowserModel::searchContext(const VaultDoc& doc)
{
    if (NotesFilter::normalized(m_search).isEmpty())
        return std::nullopt;
    if (m_listSearch)
        return m_listSearch->matchContext(doc, m_search, m_docsGeneration);
    return NotesFilter::matchContext(doc, m_search);
}

namespace {

QList<SourcedTask> visibleOpen(
    const QList<SourcedTask>& open, const QList<SourcedTask>& completed, const QSet<QString>& settlingIDs)
{
    QList<SourcedTask> settling;
    for (const SourcedTask& task : completed)
        if (settlingIDs.contains(task.id))
            settling.append(task);
    return VaultLibrary::visibleOpenTasks(open, settling);
}

int priorityRank(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::high:
        return 0;
    case TaskPriority::medium:
        return 1;
    case TaskPriority::normal:
        return 2;
    case TaskPriority::low:
        return 3;
    }
    return 2;
}

} // namespace

QList<SourcedTask> VaultBrowserModel::reminders() const
{
    return reminders(m_openTasks, m_completedTasks, m_settlingTaskIDs);
}

QList<SourcedTask> VaultBrowserModel::reminders(
    const QList<SourcedTask>& open, const QList<SourcedTask>& completed, const QSet<QString>& settlingIDs)
{
    QList<SourcedTask> out;
    for (const SourcedTask& task : visibleOpen(open, completed, settlingIDs))
        if (task.due)
            out.append(task);
    std::stable_sort(
        out.begin(), out.end(), [](const SourcedTask& a, const SourcedTask& b) { return *a.due < *b.due; });
    return out;
}

int VaultBrowserModel::openTaskCount() const
{
    const OpenTaskCount key {m_openTasks.constData(), m_openTasks.size(), m_completedTasks.size(),
        m_settlingTaskIDs.size(), m_actionItems->generation(), 0};
    if (!(key == m_openTaskCount)) {
        m_openTaskCount = key;
        // With nothing settling the open tasks are the visible ones: a million notes' tasks are not hashed for a
        // count on every scan.
        if (m_settlingTaskIDs.isEmpty()) {
            m_openTaskCount.count = int(m_openTasks.size());
        } else {
            m_openTaskCountHashed += m_openTasks.size();
            m_openTaskCount.count = int(visibleOpen(m_openTasks, m_completedTasks, m_settlingTaskIDs).size());
        }
    }
    return m_openTaskCount.count;
}

QList<SourcedTask> VaultBrowserModel::todos() const
{
    return todos(m_openTasks, m_completedTasks, m_settlingTaskIDs);
}

QList<SourcedTask> VaultBrowserModel::todos(
    const QList<SourcedTask>& open, const QList<SourcedTask>& completed, const QSet<QString>& settlingIDs)
{
    QList<SourcedTask> out;
    for (const SourcedTask& task : visibleOpen(open, completed, settlingIDs))
        if (!task.due)
            out.append(task);
    std::stable_sort(out.begin(), out.end(),
        [](const SourcedTask& a, const SourcedTask& b) { return priorityRank(a.priority) < priorityRank(b.priority); });
    return out;
}

QSet<QString> VaultBrowserModel::childNotebookIdentities() const
{
    QSet<QString> out;
    for (const QString& name : m_customNotebookNames)
        if (name.split(u'/', Qt::SkipEmptyParts).size() > 1)
            out.insert(name.toLower());
    return out;
}

const QStringList& VaultBrowserModel::libraryFolders()
{
    m_folderSplit.setSaveToVault(Prefs::saveToVault());
    m_folderSplit.setCustomNotebooks(m_customNotebookNames);
    const qint64 stamp = m_folderSplit.stamp();
    m_folderSplit.setDisk(m_diskFolderIdentities);
    if (m_folderSplit.stamp() != stamp)
        ++m_folderWalksOnMain;
    return m_folderSplit.value();
}

std::optional<QString> VaultBrowserModel::phoneNotesFolderOnDisk() const
{
    const QString wanted = QStringLiteral("Phone Notes").normalized(QString::NormalizationForm_C).toLower();
    // Asked on every note opened: a large vault has tens of thousands of folders, so the answer is kept until the
    // docs or the disk's folders change, and only a top-level folder is looked at more closely.
    if (m_phoneNotesFolder && m_phoneNotesFolder->generation == m_docsGeneration
        && m_phoneNotesFolder->disk == m_diskFolderIdentities)
        return m_phoneNotesFolder->answer;
    m_phoneNotesFolder = PhoneNotesFolderMemo {m_docsGeneration, m_diskFolderIdentities, std::nullopt};
    const auto matches = [&wanted](const QString& identity) {
        QStringView name(identity);
        while (name.startsWith(u'/'))
            name = name.mid(1);
        while (name.endsWith(u'/'))
            name.chop(1);
        // The name is plain ASCII: a folder's name shorter than it, or holding a slash, is never it.
        if (name.size() < wanted.size() || name.contains(u'/'))
            return false;
        return name.toString().normalized(QString::NormalizationForm_C).toLower() == wanted;
    };
    for (const QString& identity : m_diskFolderIdentities) {
        if (matches(identity)) {
            m_phoneNotesFolder->answer = identity;
            return identity;
        }
    }
    // The notes' own folders, from the split that follows them note by note: a walk over the notes on the first
    // note opened after each change held a large vault's window for a tenth of a second.
    std::optional<QString> key;
    for (const QString& held : m_folderSplit.phoneNotesKeys())
        if (matches(held) && (!key || held < *key))
            key = held;
    if (key)
        m_phoneNotesFolder->answer = m_folderSplit.notesSpelling(*key);
    return m_phoneNotesFolder->answer;
}

std::optional<int> VaultBrowserModel::phoneNotesPinnedCount() const
{
    // Only the folders under Phone Notes are counted: the notes' ones are kept as notes come and go, the disk's are
    // looked for when its folders change.
    if (!m_phoneDiskFolders || m_phoneDiskFolders->first != m_diskFolderIdentities) {
        QStringList under;
        for (const QString& identity : m_diskFolderIdentities)
            if (SidebarGrouping::underPhoneNotes(identity))
                under.append(identity);
        m_phoneDiskFolders.emplace(m_diskFolderIdentities, under);
    }
    QStringList folders = m_phoneDiskFolders->second;
    QHash<QString, int> counts;
    for (const QString& key : m_folderSplit.phoneNotesKeys()) {
        folders.append(key);
        if (const auto it = m_folderNoteCounts.constFind(key); it != m_folderNoteCounts.cend())
            counts.insert(key, *it);
    }
    return PhoneNotesFolder::pinnedCount(m_lastScanCompleted.has_value(), folders, counts);
}

// --- pins: every change goes through the shared store, which saves it and tells every window

void VaultBrowserModel::publishPins(const PinnedNotesState& state)
{
    if (assignIfDifferent(m_pinnedNotes, state))
        emit pinnedNotesChanged();
}

std::optional<QString> VaultBrowserModel::pinKey(const QString& id) const
{
    const auto root = browserVaultRoot();
    if (!root)
        return std::nullopt;
    return BrowserLibrary::relativePath(id, *root);
}

QSet<QString> VaultBrowserModel::docPinKeys() const
{
    QSet<QString> keys;
    const auto root = browserVaultRoot();
    if (!root)
        return keys;
    for (const VaultDoc& doc : m_docs)
        if (auto key = BrowserLibrary::relativePath(doc.path, *root))
            keys.insert(*key);
    return keys;
}

namespace {

PinnedNotesState::MenuItem menuItem(const PinnedNotesState& pins, const QString& key)
{
    if (pins.paths.contains(key))
        return PinnedNotesState::MenuItem::unpin;
    return pins.paths.size() < PinnedNotesState::maxPins ? PinnedNotesState::MenuItem::pin
                                                         : PinnedNotesState::MenuItem::full;
}

} // namespace

PinnedNotesState::MenuItem VaultBrowserModel::pinMenuItem(const QString& id) const
{
    const auto key = pinKey(id);
    if (!key)
        return PinnedNotesState::MenuItem::full;
    return menuItem(m_pinnedNotes, *key);
}

PinnedNotesState::ToggleResult VaultBrowserModel::togglePin(const QString& id)
{
    const auto key = pinKey(id);
    if (!key)
        return PinnedNotesState::ToggleResult::refused;
    const auto [result, state] = m_sidebar.togglePin(*key);
    if (result != PinnedNotesState::ToggleResult::refused)
        publishPins(state);
    return result;
}

PinnedNotesState::MenuItem VaultBrowserModel::folderPinMenuItem(const QString& identity) const
{
    return menuItem(m_pinnedNotes, identity + u'/');
}

PinnedNotesState::ToggleResult VaultBrowserModel::toggleFolderPin(const QString& identity)
{
    const auto [result, state] = m_sidebar.togglePin(identity + u'/');
    if (result != PinnedNotesState::ToggleResult::refused)
        publishPins(state);
    return result;
}

void VaultBrowserModel::rehomePin(const QString& fromID, const QString& toID)
{
    const auto from = pinKey(fromID);
    const auto to = pinKey(toID);
    if (!from || !to)
        return;
    publishPins(m_sidebar.updatePins([&](const PinnedNotesState& stored) { return stored.moved(*from, *to); }));
}

void VaultBrowserModel::dropPin(const QString& path)
{
    const auto key = pinKey(path);
    if (!key)
        return;
    publishPins(m_sidebar.updatePins([&](const PinnedNotesState& stored) { return stored.removed(*key); }));
}

void VaultBrowserModel::prunePins()
{
    // Nothing pinned, nothing to prune: the vault's every path is not listed for an empty set.
    if (!browserVaultRoot() || m_pinnedNotes.paths.isEmpty())
        return;
    const QSet<QString> existing = docPinKeys();
    publishPins(m_sidebar.updatePins([&](const PinnedNotesState& stored) { return stored.pruned(existing, {}); }));
}

void VaultBrowserModel::pruneFolderPins()
{
    if (!browserVaultRoot() || m_pinnedNotes.paths.isEmpty())
        return;
    const QSet<QString> existing = docPinKeys();
    const QStringList& folders = libraryFolders();
    const QSet<QString> existingFolders(folders.begin(), folders.end());
    publishPins(
        m_sidebar.updatePins([&](const PinnedNotesState& stored) { return stored.pruned(existing, existingFolders); }));
}

void VaultBrowserModel::commitPins(const PinnedNotesState& state)
{
    if (state.paths == m_pinnedNotes.paths)
        return;
    publishPins(m_sidebar.updatePins([&](const PinnedNotesState&) { return state; }));
}

const QList<SidebarGrouping::PinnedEntry>& VaultBrowserModel::pinnedEntries()
{
    const QString rootPath = browserVaultRoot().value_or(QString());
    const QHash<QString, QString> icons = m_folderIcons.lowercasedTable();
    if (m_pinnedEntriesCache && m_pinnedEntriesCache->generation == m_docsGeneration
        && m_pinnedEntriesCache->pins == m_pinnedNotes.paths && m_pinnedEntriesCache->root == rootPath
        && m_pinnedEntriesCache->icons == icons)
        return m_pinnedEntriesCache->entries;
    QList<SidebarGrouping::PinnedEntry> entries
        = SidebarGrouping::pinnedEntries(m_pinnedNotes.paths, m_docs, rootPath, libraryFolders(), m_folderIcons);
    m_pinnedEntriesCache = PinnedEntriesMemo {m_docsGeneration, m_pinnedNotes.paths, rootPath, icons, entries};
    return m_pinnedEntriesCache->entries;
}

// --- folder icons, through the shared store like the pins

void VaultBrowserModel::publishFolderIcons(const FolderIconState& state)
{
    if (assignIfDifferent(m_folderIcons, state))
        emit folderIconsChanged();
}

void VaultBrowserModel::commitFolderIcons(const FolderIconState& state)
{
    if (state == m_folderIcons)
        return;
    publishFolderIcons(m_sidebar.updateFolderIcons([&](const FolderIconState&) { return state; }));
}

void VaultBrowserModel::removeFolderIcon(const QString& identity)
{
    publishFolderIcons(
        m_sidebar.updateFolderIcons([&](const FolderIconState& stored) { return stored.removing(identity); }));
}

void VaultBrowserModel::pruneFolderIcons(const QSet<QString>& known)
{
    if (known.isEmpty())
        return; // an empty folder list never wipes the icons
    publishFolderIcons(
        m_sidebar.updateFolderIcons([&](const FolderIconState& stored) { return stored.pruned(known); }));
}

void VaultBrowserModel::waitForFileWork()
{
    BrowserWork::waitForIdle();
}

} // namespace tollvane
