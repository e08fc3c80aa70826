#pragma once
#include "foundation/NotificationCenter.h"
#include "services/PrefsTypes.h"
#include "tasks/ActionItemCreateModel.h"
#include "tasks/ActionItemReview.h"
#include "tasks/ManualTaskEntry.h"
#include "tasks/SourcedTask.h"
#include "vault/TagVocabulary.h"
#include "vault/VaultDoc.h"
#include "vault/VaultIncrementalScan.h"
#include "vault/VaultReloadGate.h"
#include "vault/browser/ActionItemsModel.h"
#include "vault/browser/BrowserLibrary.h"
#include "vault/browser/NotesListSearch.h"
#include "vault/browser/SidebarGrouping.h"
#include "vault/browser/VaultDocsChange.h"
#include "vault/browser/VaultDocsView.h"
#include "vault/folders/FolderIconState.h"
#include "vault/folders/NoteProvenance.h"
#include "vault/folders/NoteStatusRewrite.h"
#include "vault/folders/PinnedNotesState.h"
#include "vault/folders/ProvenanceIndex.h"
#include "vault/notes/NoteEditWrite.h"
#include "vault/notes/NoteLoadTicket.h"
#include "vault/notes/VaultSavePatch.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

class SidebarStateStore;
class VaultRescanCoordinator;

// One window's live view of the vault: the scanned notes, the selection and its body, the task lists, pins and
// folder icons, and every edit the window makes to notes and folders. Each window owns one; pins and folder icons
// live in the process-wide sidebar store, which every model observes, so a change made in one window shows in all.
// Main thread only. File work (scans, body reads, writes, moves) runs on the browser's worker pool or its write
// queue; results come back on the main thread and are dropped when the model is gone. Published state changes are
// announced by the signals below, and only when the value differs.
class VaultBrowserModel : public QObject {
    Q_OBJECT
public:
    // Blocking scan of one vault root off the main thread; the default rereads only the paths the watcher reported
    // since `previous` when the journal knows them all, and else walks the vault (the incremental scan).
    using Scanner = std::function<VaultScanPass(const QString& root, const QSet<QString>& childNotebooks,
        const vaultcrypto::VaultLockState& state, qint64 sequence, std::optional<VaultScanMemo> previous)>;
    using ProvenanceLoader = std::function<NoteProvenance(const QString& notePath)>; // any thread

    enum class FolderMoveRefusal { cycle, collision, tooDeep, protectedFolder, parentCannotHold, locked, failed };
    // Why a note did not move (none: it moved, or it already was in that folder). `failed`: the note is gone or
    // unreadable, or the writer failed and reported it.
    enum class NoteMoveRefusal { projectNote, unknownFolder, failed };
    struct NotebookDeleteOutcome {
        enum class Case { deleted, kept, removalFailed };
        Case kind = Case::deleted;
        int moved = 0;
        QStringList remaining; // kept: the entries that could not be moved
        // deleted: the folder still held hidden files or other tools' junk, so it went to the trash whole
        bool trashed = false;
        bool operator==(const NotebookDeleteOutcome&) const = default;
    };

    explicit VaultBrowserModel(QObject* parent = nullptr);
    // A model on another sidebar store (tests, a second profile); the default is the process-wide one.
    VaultBrowserModel(SidebarStateStore& sidebar, QObject* parent = nullptr);
    ~VaultBrowserModel() override;

    // --- published state
    const QStringList& browsingTags() const { return m_browsingTags; }
    void setBrowsingTags(const QStringList& tags);
    const QStringList& tagVocabulary() const { return m_tagVocabulary; }
    qint64 docsGeneration() const { return m_docsGeneration; }
    // The per-generation answers the window's views ask many times per redraw.
    LibraryGenerationCache& generationCache() const { return m_generationCache; }
    const QHash<QString, int>& folderNoteCounts() const { return m_folderNoteCounts; }
    int allNotesCount() const { return m_allNotesCount; }
    const VaultDocs& docs() const { return m_docs; }
    // The notes the last publish named, as they were and as they are; none when it was counted as a whole (a large
    // change, or a save that asked for no recount).
    const VaultNamedDocs* namedByLastChange() const { return m_lastNamed ? &*m_lastNamed : nullptr; }
    // The notes `change` names, picked out of the docs before and after it by a walk over both.
    static VaultNamedDocs namedDocs(const VaultDocs& before, const VaultDocs& after, const VaultDocsChange& change);
    const std::optional<QDateTime>& lastScanCompleted() const { return m_lastScanCompleted; }
    const PinnedNotesState& pinnedNotes() const { return m_pinnedNotes; }
    const FolderIconState& folderIcons() const { return m_folderIcons; }
    const std::optional<QString>& selectedID() const { return m_selectedID; }
    // The window's own choice of note; no body is loaded here (the window calls loadBody()).
    void setSelectedID(const std::optional<QString>& id);
    const QString& search() const { return m_search; }
    // The search the list `filtered` gives was made for: while the answer to the newest is worked out off the main
    // thread, the one before it.
    QString answeredSearch() const;
    void setSearch(const QString& text);
    // The search the list runs from now on (folded terms, tag filters, relevance); without one the list keeps a
    // plain case-insensitive word match.
    void installSearch(std::unique_ptr<NotesListSearch> search);
    NoteSortMode sortMode() const { return m_sortMode; }
    void setSortMode(NoteSortMode mode);
    // The folder (its identity) the list is narrowed to; none lists every note.
    const std::optional<QString>& folderFilter() const { return m_folderFilter; }
    void setFolderFilter(const std::optional<QString>& folder) { m_folderFilter = folder; }
    const NoteBody& noteBody() const { return m_noteBody; }
    // True while the published body is the placeholder of a note that could not be read: its empty text is not the
    // note's text, and a save of that buffer is refused.
    bool noteBodyUnreadable() const { return m_noteBodyUnreadable; }
    // Whether the newest body load has yet to publish (a view may show that the note is loading).
    bool bodyLoadPending() const { return m_bodyLoadPending; }
    int searchRefineToken() const { return m_searchRefineToken; }
    const QList<SourcedTask>& openTasks() const { return m_openTasks; }
    qint64 wordsDictated() const { return m_wordsDictated; }
    const QList<SourcedTask>& completedTasks() const { return m_completedTasks; }
    const QHash<QString, QDateTime>& completedTickTimes() const { return m_completedTickTimes; }
    const QList<SourcedTask>& doneTasks() const { return m_doneTasks; }
    const QSet<QString>& settlingTaskIDs() const { return m_settlingTaskIDs; }
    const QStringList& customNotebookNames() const { return m_customNotebookNames; }
    const QStringList& diskFolderIdentities() const { return m_diskFolderIdentities; }
    QString manualTaskDraft(TaskPageKind kind) const { return m_manualTaskDraft.value(int(kind)); }
    void setManualTaskDraft(TaskPageKind kind, const QString& text);
    std::optional<QDateTime> manualTaskDue(TaskPageKind kind) const;
    void setManualTaskDue(TaskPageKind kind, const std::optional<QDateTime>& due);
    // The window's task model, fed at every scan, own write and check-off; the task pages read it.
    ActionItemsModel& actionItems() const { return *m_actionItems; }
    // The window's create flow, made on first use; it writes through appendActionItemLines.
    ActionItemCreateModel& actionCreate();
    // The window's review of stale tasks, made on first use.
    ActionItemReviewModel& actionReview();

    // --- stored hooks the window sets
    const ExternalEditBaseline& externalEditBaseline() const { return m_externalEditBaseline; }
    void setProvenanceLoader(ProvenanceLoader loader) { m_provenanceLoader = std::move(loader); }
    void setFlushLiveDraftBeforeSelectionChange(std::function<void()> flush) { m_flushLiveDraft = std::move(flush); }
    const std::optional<QString>& autoSelectedID() const { return m_autoSelectedID; }
    void clearAutoSelectedID() { m_autoSelectedID.reset(); }
    void setOnExternalCheckboxToggle(std::function<void(const QString& path, const QString& line)> hook)
    {
        m_onExternalCheckboxToggle = std::move(hook);
    }
    void setScanner(Scanner scanner) { m_scanner = std::move(scanner); }
    // The scanner a model starts with: the announced paths reread while the watcher's journal knows every change
    // since the last pass, the vault walked otherwise.
    static Scanner defaultScanner();
    VaultRescanCoordinator& rescanCoordinator() const { return *m_rescan; }
    int reloadsInFlight() const { return m_reloadsInFlight; }
    const VaultReloadSequence& reloadSequence() const { return m_reloadSequence; }
    const VaultReloadGate& reloadGate() const { return m_reloadGate; }
    // How many scans this model ran itself (a joined scan or docs taken over from another window count none).
    int scansPerformed() const { return m_scansPerformed; }
    // How many activations had the vault looked at for a change.
    int activationChecks() const { return m_activationChecks; }

    // --- derived values
    std::optional<VaultDoc> selected() const;
    // The list shown, as a list of its own.
    VaultDocs filtered() { return hits().docs(); }
    // The list shown, as the search answered it: a broad answer names its notes where they stand in the docs.
    const VaultDocsView& hits();
    // Where a note stands in the base of the list `hits` gave, by its path, safe on any thread; none when the search
    // keeps no table of it.
    std::function<qsizetype(const QString& path)> hitPositions() const;
    std::optional<QString> searchContext(const VaultDoc& doc);
    QList<SourcedTask> reminders() const;
    QList<SourcedTask> todos() const;
    // The same from copies of the open, completed and settling lists, so they can be made on another thread.
    static QList<SourcedTask> reminders(
        const QList<SourcedTask>& open, const QList<SourcedTask>& completed, const QSet<QString>& settlingIDs);
    static QList<SourcedTask> todos(
        const QList<SourcedTask>& open, const QList<SourcedTask>& completed, const QSet<QString>& settlingIDs);
    // How many reminders and to-dos there are, without sorting them.
    int openTaskCount() const;
    // Open tasks the count has hashed by their ids, over all counts.
    qint64 openTaskCountHashed() const { return m_openTaskCountHashed; }
    QSet<QString> childNotebookIdentities() const;
    const QStringList& libraryFolders();
    // What the library's folders are kept in, with what came and went; read after libraryFolders().
    const SidebarGrouping::KeptSplit& folderSplit() const { return m_folderSplit; }
    std::optional<QString> phoneNotesFolderOnDisk() const;
    std::optional<int> phoneNotesPinnedCount() const;
    const QList<SidebarGrouping::PinnedEntry>& pinnedEntries();
    void syncActionItems();

    // --- reload, rescan and selection
    void reload();
    void reloadOnActivation();
    // --- body loading and own-write patching
    void loadBody();
    void applyOwnWrite(
        const std::optional<VaultSavePatch::Read>& read, qint64 sequenceBefore, qint64 sequenceAfter, int ownWrites);

    // --- pins
    PinnedNotesState::MenuItem pinMenuItem(const QString& id) const;
    PinnedNotesState::ToggleResult togglePin(const QString& id);
    void rehomePin(const QString& fromID, const QString& toID);
    void dropPin(const QString& path);
    PinnedNotesState::MenuItem folderPinMenuItem(const QString& identity) const;
    PinnedNotesState::ToggleResult toggleFolderPin(const QString& identity);
    void prunePins();
    void pruneFolderPins();
    void commitPins(const PinnedNotesState& state);

    // --- task edits
    void toggleTask(int ordinal);
    void toggleTask(const QString& path, int ordinal, const QString& expectedLine, const std::optional<QString>& doneOn,
        std::function<void(bool written)> onResult = {});
    void completeTask(const SourcedTask& task);
    void uncompleteTask(const SourcedTask& task);
    void completeTasksInBulk(const QList<SourcedTask>& tasks, std::function<void(QStringList completedIDs)> completion);
    void rewriteTask(const SourcedTask& task, std::function<QString(const QString& line)> transform);
    void addManualTask(TaskPageKind kind);
    void appendActionItemLines(const QStringList& lines, std::function<void(bool appended)> done);

    // --- guarded save
    void saveEdit(const QString& body, const QString& title, const QStringList& tags,
        const std::optional<QString>& origin, const std::optional<QString>& lastSeenBody,
        std::function<void(NoteSaveResultPolicy::Presentation)> onResult = {});

    // --- note status, page icons and folder icons (the callbacks run on the main thread)
    void setPageIcon(const QString& id, const std::optional<QString>& icon, std::function<void(bool)> done = {});
    void setNoteStatus(const QString& id, const std::optional<QString>& name, std::function<void(bool)> done = {});
    void rewriteNoteStatus(const QString& from, const std::optional<QString>& to,
        std::function<void(NoteStatusRewrite::Outcome)> done = {});
    void commitFolderIcons(const FolderIconState& state);
    void removeFolderIcon(const QString& identity);
    void pruneFolderIcons(const QSet<QString>& known);

    // --- moves, reparenting and deletion (the callbacks run on the main thread)
    void moveSelected(const QString& folder, std::function<void(bool moved)> done = {});
    // A drop onto a folder row: into any folder of the library, not only those the Move menu offers.
    void moveNote(const QString& id, const QString& folder, std::function<void(bool moved)> done = {});
    void moveNoteOrRefuse(
        const QString& id, const QString& folder, std::function<void(std::optional<NoteMoveRefusal>)> done);
    void reparentFolder(const QString& source, const std::optional<QString>& parent,
        std::function<void(std::optional<FolderMoveRefusal>)> done = {});
    // `done` gets none when the deletion was not attempted (a protected folder, no vault).
    void deleteNotebook(const QString& folder, std::function<void(std::optional<NotebookDeleteOutcome>)> done = {});
    void deleteSelected(std::function<void(bool trashed)> done = {});

    // Waits until the file work this process queued for browser models has finished (tests, termination).
    static void waitForFileWork();

signals:
    // The notes were published again; `change` names the notes that came, went or changed.
    void docsChanged(const tollvane::VaultDocsChange& change);
    void selectionChanged();
    // A note's file moved: sent before the moved note is selected, so views can rename what points at it first.
    void noteMoved(const QString& from, const QString& to);
    // A folder moved with the notes in it (directories as paths): sent before a selected note inside is reselected
    // at its new path.
    void folderMoved(const QString& fromDir, const QString& toDir);
    void noteBodyChanged();
    void tasksChanged();
    void pinnedNotesChanged();
    void folderIconsChanged();
    void searchChanged();
    void searchRefined();
    void sortModeChanged();
    void foldersChanged();
    void scanCompleted();
    void browsingTagsChanged();
    void manualTaskChanged();
    void wordsDictatedChanged();
    // A reload ended: whether it published its result or was overtaken by a newer one.
    void reloadFinished(qint64 ticket, bool published);

private:
    // The folder and tag counts follow a change that names at most this many notes by taking the named notes' old
    // counts out and their new ones in; a larger one is counted over the whole vault.
    static constexpr qsizetype maxCountedChange = 2048;
    // The library's folders worked out off the main thread, on a copy of the split made there: it takes the
    // split's place while the split is as it was copied, with the sidebar's tree when the change is one the sidebar
    // could not follow name by name. At a million notes each is a walk over every note or every folder on disk.
    struct FolderWork {
        SidebarGrouping::KeptSplit split;
        qint64 base = 0; // the split's stamp at the copy
        qint64 versionBefore = 0; // its version then
        std::optional<SidebarGrouping::KeptTree> tree;
        explicit FolderWork(const SidebarGrouping::KeptSplit& from);
        void finish(); // on the worker, once the copy is changed
    };
    // The whole vault's tag and folder counts, worked out off the main thread for a change too large to count
    // note by note (the launch scan of a large vault), and the library's folders for it when `folders` is given.
    struct WholeVaultCounts {
        TagVocabulary::Counted tags;
        QStringList vocabulary;
        QHash<QString, int> folders;
        int allNotes = 0;
        std::optional<FolderWork> split;
        static WholeVaultCounts of(const VaultDocs& docs, std::optional<FolderWork> folders = std::nullopt);
    };
    // Whether the work took the split's place (and the sidebar's tree of it is kept for the sidebar to take).
    bool adoptFolders(std::optional<FolderWork>& work);
    using NamedDocs = VaultNamedDocs;
    void init();
    // `named`, when given, is namedDocs of the docs shown and `docs` for `known`.
    void setDocs(const VaultDocs& docs, std::optional<VaultDocsChange> known = std::nullopt,
        std::optional<WholeVaultCounts> counts = std::nullopt, std::optional<NamedDocs> named = std::nullopt);
    // Has the table of every id made off the main thread where the generation cache wants one.
    void askIDTable();
    void setNoteBody(const NoteBody& body, bool unreadable);
    void setSelection(const std::optional<QString>& id);
    void setOpenTasks(const QList<SourcedTask>& tasks);
    void setDoneTasks(const QList<SourcedTask>& tasks);
    void publishPins(const PinnedNotesState& state);
    void publishFolderIcons(const FolderIconState& state);
    void refreshCheapReloadState();
    void reconcileSelectionForSearch();
    // Whether the list `filtered` gave holds the note.
    bool listHolds(const VaultDocsView& list, const QString& id);
    // Once the watcher follows every folder, one walk that starts after that: later rescans reread only what it
    // reports, building on that walk's memo.
    void walkForWatcher();
    // What a scan's docs change against the docs shown when it started, worked out beside the scan: the main thread
    // takes it over while it still shows those docs, instead of comparing the whole vault itself.
    struct ScanDelta {
        VaultDocs base;
        VaultDocsChange change;
        bool same = false; // the docs equal the base, order included
        std::optional<WholeVaultCounts> counts; // only for a change above maxCountedChange
        std::optional<NamedDocs> named; // only for a change up to it
    };
    // What the window that ran a scan hands itself from the scan's work: the pass and its delta.
    struct ScanResult {
        VaultScanPass pass;
        ScanDelta delta;
    };
    void applyScan(
        qint64 ticket, const QString& root, qint64 needed, const VaultDocs& newDocs, std::optional<ScanResult> result);
    void finishScan(qint64 ticket, const QString& root, qint64 needed, const VaultDocs& newDocs,
        const VaultLibrary::FoldedTasks& tasks, const QStringList& folders);
    bool overtaken(qint64 ticket);
    void reloadForAnnouncedChange();
    // Asks the coordinator again for the rescan held while saves or scans were in flight, once none is (or only the
    // watcher's walk reads).
    void resumeHeldRescan();
    // What a reload is for: asked for outright, an announced change (which may share a scan in flight), the walk the
    // watcher's follow asks for (nobody waits for it: it runs below the main thread), or the paths the watcher named
    // since that follow, reread on notes read before it.
    enum class ReloadKind { asked, announced, walk, named };
    void startReload(ReloadKind kind);
    // Where the notes shown were read before the watcher followed the vault, and no scan but the walk for that follow
    // reads: the paths announced since the follow began are read again at once, on the memo shown, and the walk still
    // finds what came before the follow. False where they are not all known.
    bool rereadNamedPaths();
    std::optional<QString> pinKey(const QString& id) const;
    QSet<QString> docPinKeys() const;
    void runCheckboxEdit(const QString& path, int ordinal, const QString& expectedLine,
        std::function<std::optional<QString>(const QString& raw, int ordinal)> change,
        std::function<void(bool written, std::optional<VaultSavePatch::Read>, qint64, qint64)> done);
    void sendToggleEvent(const QString& source, bool completed) const;
    void appendManualLines(const QString& text, TaskPageKind kind, std::function<void(bool appended)> done);
    void setMetadata(const QString& id, std::function<std::optional<QString>(const QString& raw)> plan,
        std::function<void(bool)> done);
    using NoteMoveDone = std::function<void(bool moved, std::optional<NoteMoveRefusal>)>;
    void moveNoteWithin(const QString& id, const QString& folder, NoteMoveDone done);
    void moveDoc(const VaultDoc& doc, const QString& folder, const QStringList& libraryFolders, NoteMoveDone done);
    void applyReparentRegistration(const QString& from, const QString& to);

    SidebarStateStore& m_sidebar;

    QStringList m_browsingTags;
    QStringList m_tagVocabulary;
    TagVocabulary::Counted m_tagCounts;
    qint64 m_docsGeneration = 0;
    QHash<QString, int> m_folderNoteCounts;
    int m_allNotesCount = 0;
    VaultDocs m_docs;
    std::optional<QDateTime> m_lastScanCompleted;
    PinnedNotesState m_pinnedNotes;
    FolderIconState m_folderIcons;
    std::optional<QString> m_selectedID;
    QString m_search;
    NoteSortMode m_sortMode = NoteSortMode::recency;
    std::optional<QString> m_folderFilter;
    NoteBody m_noteBody;
    bool m_noteBodyUnreadable = false;
    int m_searchRefineToken = 0;
    QList<SourcedTask> m_openTasks;
    qint64 m_wordsDictated = 0;
    QList<SourcedTask> m_completedTasks;
    QHash<QString, QDateTime> m_completedTickTimes;
    QList<SourcedTask> m_doneTasks;
    // The docs generation the open and done tasks stand for: the publish right after it folds only the notes it
    // names into them, not every listed note again.
    std::optional<qint64> m_tasksGeneration;
    QSet<QString> m_settlingTaskIDs;
    QStringList m_customNotebookNames;
    QStringList m_diskFolderIdentities;
    QHash<int, QString> m_manualTaskDraft;
    QHash<int, QDateTime> m_manualTaskDue;

    std::optional<VaultSavePatch::IndexScope> m_pendingIndexScope;
    int m_reloadsInFlight = 0;
    int m_savesInFlight = 0;
    int m_scansReading = 0; // scans this model started that have not handed their docs back yet
    bool m_rescanHeld = false; // a rescan of an announced change waits for the saves and scans in flight
    bool m_activationCheckPending = false; // an activation came while a scan was reading
    int m_activationChecks = 0;
    // Whether the notes shown come from a pass over the vault made while the watcher followed it from before that
    // pass's walk on, and it still does: every change since was announced, and rescanned.
    bool followedSinceLastWalk() const;
    qint64 m_walkedForEpoch = 0; // the watcher's follow epoch the last walk for it was started in
    qint64 m_walkTicket = 0; // the reload ticket of the last walk for the watcher
    bool m_walkReading = false; // that walk has not handed its docs back yet
    qint64 m_namedTicket = 0; // the reload ticket of the last pass over named paths only
    VaultReloadSequence m_reloadSequence;
    ProvenanceLoader m_provenanceLoader;
    ExternalEditBaseline m_externalEditBaseline;
    std::function<void()> m_flushLiveDraft;
    std::optional<QString> m_autoSelectedID;
    std::function<void(const QString&, const QString&)> m_onExternalCheckboxToggle;
    std::unique_ptr<VaultRescanCoordinator> m_rescan;
    NotesFilter m_searchCache;
    std::unique_ptr<NotesListSearch> m_listSearch;
    VaultDocsView m_listSearchResults;
    ActionItemsModel* m_actionItems; // a child: created with the model, kept for its lifetime
    ActionItemCreateModel* m_actionCreate = nullptr; // a child once made
    ActionItemReviewModel* m_actionReview = nullptr; // a child once made
    mutable LibraryGenerationCache m_generationCache;
    std::optional<VaultNamedDocs> m_lastNamed;
    struct OpenTaskCount {
        const SourcedTask* open = nullptr; // the lists the count was made from, by identity and size
        qsizetype openSize = 0;
        qsizetype completedSize = 0;
        qsizetype settlingSize = 0;
        qint64 generation = -1;
        int count = 0;
        bool operator==(const OpenTaskCount& o) const
        {
            return open == o.open && openSize == o.openSize && completedSize == o.completedSize
                && settlingSize == o.settlingSize && generation == o.generation;
        }
    };
    mutable OpenTaskCount m_openTaskCount;
    mutable qint64 m_openTaskCountHashed = 0;
    // The library's folders, kept as notes, disk folders and custom notebooks change.
    SidebarGrouping::KeptSplit m_folderSplit;
    std::optional<std::pair<qint64, SidebarGrouping::KeptTree>> m_builtTree; // the split's version it is for
    int m_folderWalksOnMain = 0;
    mutable std::optional<std::pair<QStringList, QStringList>>
        m_phoneDiskFolders; // the disk's, those under Phone Notes
    struct PhoneNotesFolderMemo {
        qint64 generation = -1;
        QStringList disk;
        std::optional<QString> answer;
    };
    mutable std::optional<PhoneNotesFolderMemo>
        m_phoneNotesFolder; // the last answer, for the docs and disk folders it had

    VaultReloadGate m_reloadGate;
    std::optional<QString> m_lastBreadcrumbNoteID;
    NoteLoadTicket m_bodyLoadTicket;
    bool m_bodyLoadPending = false;
    qint64 m_editSavesLanded = 0; // a body read while one landed may hold the text from before it
    std::optional<QString> m_bodyReadWithDocs; // the note read as the first scan's docs came, before its end
    struct PinnedEntriesMemo {
        qint64 generation = -1;
        QStringList pins;
        QString root;
        QHash<QString, QString> icons;
        QList<SidebarGrouping::PinnedEntry> entries;
    };
    std::optional<PinnedEntriesMemo> m_pinnedEntriesCache;
    Scanner m_scanner;
    int m_scansPerformed = 0;
    int m_searchListWalks = 0;
    NotificationObservation m_pinsObservation;
    NotificationObservation m_followObservation;
    NotificationObservation m_iconsObservation;

public:
    int libraryFoldersBuildCount() const { return m_folderSplit.fullBuilds(); }
    // Times the library's folders were worked out on the main thread from every note or a new listing of the disk.
    int folderWalksOnMain() const { return m_folderWalksOnMain; }
    // The sidebar's tree of the library's folders at split version `version`, made off the main thread with them;
    // the first sidebar to ask takes it.
    std::optional<SidebarGrouping::KeptTree> takeBuiltTree(qint64 version);
    // Times a search's list was read note by note to tell whether it holds the selected note.
    int searchListWalks() const { return m_searchListWalks; }
};

} // namespace tollvane
