#pragma once
#include "foundation/NotificationCenter.h"
#include "graph/GraphRebuildGate.h"
#include "graph/VaultGraph.h"
#include "vault/VaultDoc.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vaultcrypto {
class VaultLockState;
}

namespace tollvane {

// Keeps the vault graph current: half a second after the last announced vault change it takes the notes a window
// published for that change (waiting for the window's scan, or scanning the vault off the main thread where no window
// keeps them), updates the graph for the notes that changed (the whole graph at first, for another vault and after the
// lock state moved), writes ".tollvane/graph.json" and AGENTS.md when the graph differs from the one
// stored (held back a while after a write of a large file, see graphWriteBytesPerSecond), and publishes the graph.
// While the vault is locked the rebuild waits until the lock state resolves; a relock marks one due then too, since it
// may have cut short what the last rebuild's step began (the semantic index's run). Only a result for the current
// vault, built from documents not older than the last one taken, is written and published. State lives on the main
// thread. The rebuilds run on a thread of their own that nothing else joins: the quit (stop()) waits for it, and cuts
// the rebuild running short at its next step once the quit's time is up, so none of them still reads the program's
// statics while the process exits (a million notes' rebuild ran minutes past the window's close).
// The pace of the rewrites of the large files beside the notes that are each one complete file, replaced whole (the
// graph, the copilot's digests): a file last written with S bytes is written again no sooner than S / the rate
// later, and what a change would have written meanwhile waits, the newest write only, until that wait ends. Each file
// name is paced on its own with one held write: a write for another vault's file of that name replaces the one held,
// which that vault's own rebuilds wrote or will write. A held write also waits for the changes to pause: until no
// change came for the file's wait (at most quietMs), so a burst of changes writes the file once after it, and never
// longer than longestHoldMs after the oldest change it carries. Thread-safe; a write runs outside the lock, on the
// thread that offers it or, held, on the one that calls writeDue().
class SidecarWritePacing {
public:
    static constexpr qint64 quietMs = 20000;
    static constexpr qint64 longestHoldMs = 300000;
    // Writes the file, `late` when it was held back; the bytes the file holds now, or none when nothing was written.
    using Write = std::function<std::optional<qint64>(bool late, const std::function<bool()>& cancelled)>;
    explicit SidecarWritePacing(qint64 bytesPerSecond);

    void setRate(qint64 bytesPerSecond);
    // Told, from the thread that holds a write, the milliseconds until it is due.
    void setWhenHeld(std::function<void(qint64 ms)> whenHeld);
    // Runs `write` now when the file's wait is over, else holds it in place of the one held for `name`. The
    // milliseconds until the held write is due, or 0 once it ran.
    qint64 offer(const QString& name, Write write, const std::function<bool()>& cancelled);
    // Forgets the write held for `name`.
    void drop(const QString& name);
    // The file holds the newest already: its held write is forgotten, and one not written before counts as written
    // now with `fileBytes`, so the first change after a launch that found it current waits as after a write.
    void holdsNewest(const QString& name, qint64 fileBytes);
    bool holds(const QString& name) const;
    // The milliseconds until a write of `name` would run; 0 or less: it would run now.
    qint64 waitMs(const QString& name) const;
    // Runs the held writes that are due; the milliseconds until the next one still held is, or 0 when none is.
    qint64 writeDue(const std::function<bool()>& cancelled);
    // Runs every held write now, due or not: at quit, so the next launch finds the files current.
    void writeAllHeld(const std::function<bool()>& cancelled);
    // Forgets every held write: at a quit with no time to write them, the next launch finds the files behind the notes.
    void dropAll();
    bool holdsAny() const;
    // The names of the files whose writes are held.
    QStringList heldNames() const;
    // Whether a file of `name` was written or found current in this run, and the bytes of all those files.
    bool knows(const QString& name) const;
    qint64 knownBytes() const;
    // The milliseconds writing `bytes` is expected to take, at the speed of this run's writes (an assumed one before
    // the first).
    qint64 expectedWriteMs(qint64 bytes) const;
    static constexpr qint64 assumedWriteBytesPerSecond = qint64(100) << 20;

private:
    struct File {
        qint64 lastWriteMs = 0;
        qint64 lastWriteBytes = 0;
        qint64 lastOfferMs = 0; // the newest change's
        qint64 heldSinceMs = 0; // the oldest change the held write carries
        Write held;
    };
    qint64 dueMs(const File& file) const;
    qint64 rateWaitMs(const File& file) const;
    qint64 runHeld(bool dueOnly, const std::function<bool()>& cancelled);
    // Runs `write` and records what it wrote, and how fast.
    void run(const QString& name, const Write& write, bool late, const std::function<bool()>& cancelled);

    mutable std::mutex m_mutex;
    qint64 m_bytesPerSecond;
    std::function<void(qint64)> m_whenHeld;
    std::map<QString, File> m_files;
    qint64 m_bytesWritten = 0; // by the writes of this run, in m_writingMs
    qint64 m_writingMs = 0;
};

class GraphIndexController : public QObject {
    Q_OBJECT
public:
    using RootProvider = std::function<std::optional<QString>()>;
    // What a rebuild of a readable vault does after writing the graph, on its background task and only for a
    // result that is taken: the docs the graph was built from, the root, the change sequence the docs cover, the
    // graph's timestamp, the lock state read, and `cancelled`, true once the controller stops: a long step asks it
    // now and then and ends early. The application sets the retrieval digests' refresh here.
    using AfterRebuild = std::function<void(const VaultDocs& docs, const QString& vaultRoot, qint64 sequence,
        const QString& generatedAt, const vaultcrypto::VaultLockState& state, const std::function<bool()>& cancelled)>;

    // The application's instance, over the vault folder of the preferences.
    static GraphIndexController& shared();
    explicit GraphIndexController(RootProvider root, QObject* parent = nullptr);
    ~GraphIndexController() override;

    // Observes vault changes and the lock state's resolution, and builds once; later calls do nothing. The
    // application's quit stops it.
    void start();
    // The quit: starts no rebuild from now on, and within quitBudgetMs makes the files beside the notes from the notes
    // as saved: the changes no rebuild was handed yet are built, and every write the pace held back runs. Only where
    // that is expected to fit the time (the files at the speed this run wrote them, and a scan of the vault where no
    // window has read the change); otherwise the rebuild running is cut short and nothing is written. Either way the
    // files still behind the notes then are recorded (UnwrittenSidecars), and the next launch's first rebuild makes
    // those first: the step's file before the graph where the graph's is not among them, and the graph's without
    // comparing it with the notes first. So a row of launches too short for both files writes one in each rather
    // than starting over every time. Returns once the rebuilds' thread is idle. Main thread.
    void stop();
    static constexpr int quitBudgetMs = 2500;
    void setQuitBudget(int ms) { m_quitBudgetMs = ms; }
    // From stop() on (any thread): a step after a rebuild leaves out what only matters to a running program.
    bool stopping() const;
    // Set before start(); a rebuild already running keeps the step it began with. `writes`: the name of the file
    // beside the notes the step keeps (".tollvane/<writes>"), which a quit records when it cut the step short.
    void setAfterRebuild(AfterRebuild step, QString writes = {})
    {
        m_afterRebuild = std::move(step);
        m_afterRebuildWrites = std::move(writes);
    }
    bool started() const { return m_started; }

    const std::optional<VaultGraph>& currentGraph() const { return m_currentGraph; }
    qint64 graphGeneration() const { return m_graphGeneration; }
    // Rebuilds handed to the rebuilds' thread so far, with the docs they were given (tests).
    int rebuildsHandedOn() const { return m_rebuildsHandedOn; }

    static constexpr int debounceMs = 500;
    // ".tollvane/graph.json" is one complete file that outside agents read whole, so every change rewrites all of it:
    // a file of S bytes is written at most once every S / this rate, with the newest graph when that wait ends, so
    // a burst of changes to a large vault writes it once. The graph shown is never held back.
    static constexpr qint64 graphWriteBytesPerSecond = qint64(2) << 20;
    // The rate of every file the pacing keeps, the graph's and those of the steps after a rebuild.
    void setGraphWriteRate(qint64 bytesPerSecond);
    // The pacing the graph's file is written through, for a step after a rebuild to write its own files through.
    const std::shared_ptr<SidecarWritePacing>& sidecarPacing() const { return m_files; }
    // How long a rebuild waits for a window's scan of the change before reading the vault itself, while no scan of
    // the vault is in flight.
    static constexpr int windowScanPatienceMs = 15000;
    void setWindowScanPatience(int ms) { m_windowScanPatienceMs = ms; }
    static const QString changedNotificationName; // "marrowbeckGraphChanged"

signals:
    void graphChanged();

private:
    void scheduleRebuild();
    void rebuildIfDeferredByLock();
    void rebuild(const QString& vaultRoot);
    void buildOnPool(const QString& vaultRoot, qint64 sequence, std::optional<VaultDocs> docs);
    void handToPool(const QString& vaultRoot, qint64 sequence, std::optional<VaultDocs> docs);
    bool quitFits(const QString& vaultRoot, bool scans) const;
    void recordUnwritten(const QString& vaultRoot, bool behind);
    void publish(const QString& vaultRoot, qint64 sequence, const VaultGraph& graph);
    void writeHeldLater(qint64 ms);

    struct WritePacing;
    struct Kept;
    struct Queued;
    struct Ending;

    RootProvider m_root;
    AfterRebuild m_afterRebuild;
    QString m_afterRebuildWrites;
    quint64 m_rebuildTicket = 0; // a rebuild still waiting for a window's scan yields to a later one
    std::shared_ptr<GraphRebuildGate> m_gate;
    std::optional<VaultGraph> m_currentGraph;
    qint64 m_graphGeneration = 0;
    qint64 m_pendingSequence = 0;
    std::optional<std::pair<QString, qint64>> m_published; // root and sequence of the graph shown
    bool m_started = false;
    bool m_rebuildDeferredByLock = false;
    bool m_stopped = false;
    qint64 m_handedSequence = -1; // of the last rebuild handed to the pool
    qint64 m_firstHandedSequence = -1; // of this run's first
    int m_quitBudgetMs = quitBudgetMs;
    std::shared_ptr<SidecarWritePacing> m_files;
    std::shared_ptr<WritePacing> m_pacing; // the rebuilds' thread's, which alone writes the file
    std::shared_ptr<Kept> m_kept; // the rebuilds' thread's: the last graph, which a change updates
    std::shared_ptr<Queued> m_queued; // the latest rebuild handed to the pool
    int m_rebuildsHandedOn = 0;
    std::shared_ptr<Ending> m_ending; // shared with the rebuilds' thread
    QTimer m_heldWrite;
    int m_windowScanPatienceMs = windowScanPatienceMs;
    QTimer m_debounce;
    NotificationObservation m_changeObserver;
    NotificationObservation m_unlockObserver;
    NotificationObservation m_relockObserver;
};

} // namespace tollvane
