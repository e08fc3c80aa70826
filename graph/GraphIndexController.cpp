#include "graph/GraphIndexController.h"
#include "graph/GraphExport.h"
#include "graph/GraphReadKept.h"
#include "graph/GraphUpdater.h"
#include "graph/UnwrittenSidecars.h"

#include "foundation/BelowMainThread.h"
#include "foundation/FreedMemory.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "services/Prefs.h"
#include "services/ShellLog.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultLocation.h"
#include "vault/VaultScan.h"
#include "vault/VaultScanCache.h"
#include "vault/VaultSessionEvents.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

namespace {

// Whether ".tollvane/graph.json" already holds `graph`: the stored text equals the graph written with the stored
// time stamp. A plain file is compared piece by piece, so the old text is never held whole beside the new one.
bool storedGraphIs(const VaultGraph& graph, const QString& vaultRoot, const VaultLockState& state,
    const std::function<bool()>& cancelled)
{
    QFile file(GraphPersistPolicy::graphPath(vaultRoot));
    if (state.key() || !file.open(QIODevice::ReadOnly))
        return false; // a sealed graph is written again: its seal differs on every write anyway
    static const QByteArray stampKey = QByteArrayLiteral("\"generated_at\":\"");
    const QByteArray head = file.peek(512);
    const qsizetype at = head.indexOf(stampKey);
    const qsizetype end = at < 0 ? -1 : head.indexOf('"', at + stampKey.size());
    if (end < 0)
        return false;
    const QString stamp = QString::fromUtf8(head.mid(at + stampKey.size(), end - at - stampKey.size()));
    // The wanted text is made piece by piece and met by the file's bytes as it comes: at a million notes either
    // text is over a gigabyte.
    QByteArray stored;
    const bool same = GraphExport::write(graph, stamp, [&](QByteArrayView wanted) {
        if (cancelled())
            return false;
        stored.resize(wanted.size());
        return file.read(stored.data(), wanted.size()) == wanted.size()
            && std::memcmp(wanted.data(), stored.constData(), size_t(wanted.size())) == 0;
    });
    return same && file.atEnd();
}

// Whether a note's file is newer than the graph's: a file written after a note was last changed holds it (a change
// made while a run held the file back is that run's, which records it). Without a file there is nothing to compare.
bool changedSinceGraphWritten(const VaultDocs& docs, const QString& vaultRoot, const std::function<bool()>& cancelled)
{
    const QFileInfo file(GraphPersistPolicy::graphPath(vaultRoot));
    if (!file.exists())
        return false;
    const qint64 written = file.lastModified().toMSecsSinceEpoch();
    for (qsizetype i = 0; i < docs.size(); ++i) {
        if ((i & 0xffff) == 0 && cancelled())
            return false;
        if (docs[i].modified && docs[i].modified->toMSecsSinceEpoch() > written)
            return true;
    }
    return false;
}

void markCurrent(const QString& vaultRoot)
{
    QFile file(GraphPersistPolicy::graphPath(vaultRoot));
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QThreadPool& graphRebuildPool();

} // namespace

SidecarWritePacing::SidecarWritePacing(qint64 bytesPerSecond)
    : m_bytesPerSecond(bytesPerSecond)
{
}

void SidecarWritePacing::setRate(qint64 bytesPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_bytesPerSecond = bytesPerSecond;
}

void SidecarWritePacing::setWhenHeld(std::function<void(qint64)> whenHeld)
{
    std::lock_guard lock(m_mutex);
    m_whenHeld = std::move(whenHeld);
}

qint64 SidecarWritePacing::rateWaitMs(const File& file) const
{
    return file.lastWriteBytes * 1000 / std::max<qint64>(1, m_bytesPerSecond);
}

qint64 SidecarWritePacing::dueMs(const File& file) const
{
    const qint64 rateWait = rateWaitMs(file);
    const qint64 byRate = file.lastWriteMs + rateWait;
    if (!file.held)
        return byRate;
    // A file quick to write waits for no pause: its wait is its pace.
    const qint64 paused = std::min(file.lastOfferMs + std::min(rateWait, quietMs), file.heldSinceMs + longestHoldMs);
    return std::max(byRate, paused);
}

void SidecarWritePacing::run(const QString& name, const Write& write, bool late, const std::function<bool()>& cancelled)
{
    const qint64 began = steadyMs();
    const std::optional<qint64> bytes = write(late, cancelled);
    if (!bytes)
        return; // nothing went to disk: the next write is not held for it
    const qint64 now = steadyMs();
    std::lock_guard lock(m_mutex);
    File& file = m_files[name];
    file.lastWriteBytes = *bytes;
    file.lastWriteMs = now;
    m_bytesWritten += *bytes;
    m_writingMs += now - began;
}

qint64 SidecarWritePacing::offer(const QString& name, Write write, const std::function<bool()>& cancelled)
{
    std::function<void(qint64)> whenHeld;
    qint64 wait = 0;
    {
        std::lock_guard lock(m_mutex);
        File& file = m_files[name];
        const qint64 now = steadyMs();
        if (!file.held)
            file.heldSinceMs = now;
        file.lastOfferMs = now;
        file.held = std::move(write);
        wait = dueMs(file) - now;
        if (wait > 0) {
            whenHeld = m_whenHeld;
        } else {
            write = std::exchange(file.held, {});
        }
    }
    if (wait > 0) {
        if (whenHeld)
            whenHeld(wait);
        return wait;
    }
    run(name, write, false, cancelled);
    return 0;
}

void SidecarWritePacing::drop(const QString& name)
{
    std::lock_guard lock(m_mutex);
    const auto at = m_files.find(name);
    if (at != m_files.end())
        at->second.held = {};
}

void SidecarWritePacing::holdsNewest(const QString& name, qint64 fileBytes)
{
    std::lock_guard lock(m_mutex);
    File& file = m_files[name];
    file.held = {};
    if (file.lastWriteMs == 0) {
        file.lastWriteMs = steadyMs();
        file.lastWriteBytes = fileBytes;
    }
}

bool SidecarWritePacing::holds(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    const auto at = m_files.find(name);
    return at != m_files.end() && at->second.held;
}

qint64 SidecarWritePacing::waitMs(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    const auto at = m_files.find(name);
    return at == m_files.end() ? dueMs(File {}) - steadyMs() : dueMs(at->second) - steadyMs();
}

qint64 SidecarWritePacing::writeDue(const std::function<bool()>& cancelled)
{
    return runHeld(true, cancelled);
}

void SidecarWritePacing::writeAllHeld(const std::function<bool()>& cancelled)
{
    runHeld(false, cancelled);
}

qint64 SidecarWritePacing::runHeld(bool dueOnly, const std::function<bool()>& cancelled)
{
    while (!cancelled()) {
        QString name;
        Write write;
        qint64 next = 0;
        {
            std::lock_guard lock(m_mutex);
            const qint64 now = steadyMs();
            for (auto& [fileName, file] : m_files) {
                if (!file.held)
                    continue;
                const qint64 wait = dueOnly ? dueMs(file) - now : 0;
                if (wait <= 0 && !write) {
                    name = fileName;
                    write = std::exchange(file.held, {});
                } else if (wait > 0) {
                    next = next > 0 ? std::min(next, wait) : wait;
                }
            }
            if (!write)
                return next;
        }
        run(name, write, true, cancelled);
    }
    return 0;
}

void SidecarWritePacing::dropAll()
{
    std::lock_guard lock(m_mutex);
    for (auto& [name, file] : m_files)
        file.held = {};
}

bool SidecarWritePacing::holdsAny() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_files.begin(), m_files.end(), [](const auto& entry) { return bool(entry.second.held); });
}

QStringList SidecarWritePacing::heldNames() const
{
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const auto& [name, file] : m_files)
        if (file.held)
            names << name;
    return names;
}

bool SidecarWritePacing::knows(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    const auto at = m_files.find(name);
    return at != m_files.end() && at->second.lastWriteMs > 0;
}

qint64 SidecarWritePacing::knownBytes() const
{
    std::lock_guard lock(m_mutex);
    qint64 bytes = 0;
    for (const auto& [name, file] : m_files)
        bytes += file.lastWriteBytes;
    return bytes;
}

qint64 SidecarWritePacing::expectedWriteMs(qint64 bytes) const
{
    std::lock_guard lock(m_mutex);
    // Writes too small to time say nothing of the speed.
    const bool timed = m_writingMs >= 50;
    const qint64 perSecond = timed ? m_bytesWritten * 1000 / m_writingMs : assumedWriteBytesPerSecond;
    return bytes * 1000 / std::max<qint64>(1, perSecond);
}

namespace {

// A graph's fingerprint within this run (its words by their numbers): the graph the file holds is known by this, not
// kept, since while a newer one's write is held back it was a second graph's lists beside the newer graph's.
QByteArray fingerprintOf(const VaultGraph& graph)
{
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    const auto add = [&hash](const auto& value) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&value), sizeof value));
    };
    add(graph.nodes.size());
    for (const GraphNode& node : graph.nodes) {
        add(node.id);
        add(node.fileType);
        add(node.sourceFile);
        add(node.label.size());
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(node.label.constData()),
            node.label.size() * qsizetype(sizeof(QChar))));
    }
    // Six words apiece and no padding: the edges' bytes are their fields.
    static_assert(sizeof(GraphEdge) == 6 * sizeof(GraphWord));
    add(graph.edges.size());
    hash.addData(QByteArrayView(
        reinterpret_cast<const char*>(graph.edges.constData()), graph.edges.size() * qsizetype(sizeof(GraphEdge))));
    return hash.result();
}

} // namespace

// What the graph's file holds, as far as known, so that an unchanged graph is neither compared with the file nor
// written again. Used on the rebuilds' own thread (a pool of one) only.
struct GraphIndexController::WritePacing {
    struct Written {
        std::mutex mutex;
        std::optional<std::pair<QString, QByteArray>> graph; // root and fingerprint of the graph the file holds
    };
    std::shared_ptr<Written> written = std::make_shared<Written>();

    // Writes the graph of a rebuild through the pacing, now or once its wait is over; `landed` runs once the file
    // holds it. `behind`: the file is known not to hold it, and is not compared. Whether the file was found not to
    // hold it.
    bool offer(SidecarWritePacing& files, const VaultGraph& graph, const QString& vaultRoot,
        const VaultLockState& state, const QString& generatedAt, bool behind, const std::function<void()>& landed,
        const std::function<bool()>& cancelled)
    {
        static const QString name = QStringLiteral("graph.json");
        bool unchanged = false;
        {
            std::lock_guard lock(written->mutex);
            if (written->graph && written->graph->first == vaultRoot)
                unchanged = written->graph->second == fingerprintOf(graph);
            else if (!behind)
                unchanged = storedGraphIs(graph, vaultRoot, state, cancelled);
            if (cancelled())
                return false;
            if (unchanged)
                written->graph = {vaultRoot, fingerprintOf(graph)};
        }
        if (unchanged) {
            if (QFile::exists(GraphPersistPolicy::keptRecordPath(vaultRoot)))
                GraphPersistPolicy::dropKept(vaultRoot);
            files.holdsNewest(name, QFileInfo(GraphPersistPolicy::graphPath(vaultRoot)).size());
            UnwrittenSidecars::written(vaultRoot, name);
            landed();
            return false;
        }
        files.offer(
            name,
            [written = written, graph, vaultRoot, state, generatedAt, landed](
                bool late, const std::function<bool()>& cancelled) -> std::optional<qint64> {
                // A vault locked since, or moved away, gets nothing: its next rebuild compares with what is there.
                const VaultLockState now = late ? VaultCryptoSession::current() : state;
                if (late && (now.kind() == VaultLockState::Case::locked || !QFileInfo(vaultRoot).isDir()))
                    return std::nullopt;
                const QString stamp = late ? QDateTime::currentDateTimeUtc().toString(Qt::ISODate) : generatedAt;
                std::lock_guard lock(written->mutex);
                if (!GraphPersistPolicy::persist(graph, stamp, vaultRoot, now, cancelled)) {
                    written->graph.reset();
                    return std::nullopt;
                }
                written->graph = {vaultRoot, fingerprintOf(graph)};
                UnwrittenSidecars::written(vaultRoot, name);
                landed();
                return QFileInfo(GraphPersistPolicy::graphPath(vaultRoot)).size();
            },
            cancelled);
        return true;
    }
};

// The graph of the last rebuild, kept on the rebuilds' thread so that the next one costs what its change costs; the
// lock state it was read under, since an unlock or a relock changes which notes can be read at all.
struct GraphIndexController::Kept {
    GraphUpdater updater;
    std::optional<VaultLockState::Case> lock;
};

// A rebuild handed to the pool, until it starts. A newer one takes its place: it never runs, and its docs are let go
// then, not once the rebuild ahead of it ends. A large vault's rebuild takes a while, and each change meanwhile would
// otherwise queue one more rebuild holding one more generation of every note.
struct GraphIndexController::Queued {
    std::mutex mutex;
    bool superseded = false;
    std::optional<VaultDocs> docs; // none: the rebuild reads the vault itself
};

// The quit as the rebuilds' thread sees it: from `stopping` on no rebuild starts from a change, and the work running
// is cut short once the quit's time is up (at once where the quit writes nothing). `finished` is the sequence of the
// last rebuild that ran to its end, so the quit knows whether one handed on is still under way.
struct GraphIndexController::Ending {
    std::atomic<bool> stopping {false};
    std::atomic<qint64> cutAtMs {std::numeric_limits<qint64>::max()};
    std::atomic<qint64> finished {-1};
    // The sequence of the last rebuild whose graph the file holds, of the last whose graph the file was known not to
    // hold (found so, or recorded by the last quit), and of the last whose step ran to its end.
    std::atomic<qint64> graphDone {-1};
    std::atomic<qint64> graphBehind {-1};
    std::atomic<qint64> stepDone {-1};
    // The launch's first rebuild found a note changed after the graph's file was written: changed while the program
    // was closed, a change of this run as much as one made in it.
    std::atomic<bool> changedWhileClosed {false};
    std::atomic<bool> launchLooked {false}; // the first rebuild that ran looked
    static void reach(std::atomic<qint64>& done, qint64 sequence)
    {
        qint64 was = done.load();
        while (was < sequence && !done.compare_exchange_weak(was, sequence)) { }
    }
    bool cut() const { return steadyMs() >= cutAtMs.load(); }
};

const QString GraphIndexController::changedNotificationName = QStringLiteral("marrowbeckGraphChanged");

GraphIndexController& GraphIndexController::shared()
{
    static GraphIndexController* controller = new GraphIndexController([] { return VaultLocation::root(); });
    return *controller;
}

GraphIndexController::GraphIndexController(RootProvider root, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_gate(std::make_shared<GraphRebuildGate>(m_root))
    , m_files(std::make_shared<SidecarWritePacing>(graphWriteBytesPerSecond))
    , m_pacing(std::make_shared<WritePacing>())
    , m_kept(std::make_shared<Kept>())
    , m_ending(std::make_shared<Ending>())
{
    m_heldWrite.setSingleShot(true);
    QPointer<GraphIndexController> self(this);
    const auto later = [self](qint64 wait) {
        MainThread::async([self, wait] {
            if (self)
                self->writeHeldLater(wait);
        });
    };
    m_files->setWhenHeld(later);
    connect(&m_heldWrite, &QTimer::timeout, this, [this, later] {
        if (m_ending->stopping.load())
            return;
        BelowMainThread::start(graphRebuildPool(), [later, files = m_files, ending = m_ending] {
            const qint64 wait = files->writeDue([ending] { return ending->cut(); });
            if (wait > 0 && !ending->stopping.load())
                later(wait);
        });
    });
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        const std::optional<QString> root = m_root();
        if (!root)
            return;
        if (VaultCryptoSession::current().kind() == VaultLockState::Case::locked) {
            m_rebuildDeferredByLock = true;
            return;
        }
        rebuild(*root);
    });
}

GraphIndexController::~GraphIndexController() = default;

void GraphIndexController::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_ending->stopping.store(true);
    const qint64 began = steadyMs();
    m_debounce.stop();
    m_heldWrite.stop();
    m_changeObserver = {};
    m_unlockObserver = {};
    m_relockObserver = {};
    const std::optional<QString> root = m_root();
    // The changes no rebuild was handed: in their pause, waiting for a window's scan, or announced as the quit came
    // (the open note's last save), whose notifications never reached the main loop.
    const qint64 sequence = std::max(m_pendingSequence, VaultChangeSequence::current());
    // Only after this run's own first rebuild: before it, the next launch's builds the files as this one's would.
    const bool behind = m_handedSequence >= 0 && root && sequence > m_handedSequence
        && VaultCryptoSession::current().kind() != VaultLockState::Case::locked;
    const bool running = m_handedSequence > m_ending->finished.load();
    std::optional<VaultDocs> docs = behind ? VaultScanCache::shared().cachedDocs(*root, sequence) : std::nullopt;
    const bool pending = root && (behind || running || m_files->holdsAny());
    if (!pending || !quitFits(*root, behind && !docs)) {
        // Nothing to make, or no time to make it: what runs ends now, and what is left is recorded for the next
        // launch to make first.
        if (pending)
            ShellLog::write(QStringLiteral("graph index: no time at the quit for the files beside the notes; the next "
                                           "launch writes what they lack first"));
        m_ending->cutAtMs.store(0);
        graphRebuildPool().waitForDone();
        if (pending)
            recordUnwritten(*root, behind);
        m_files->dropAll();
        return;
    }
    m_ending->cutAtMs.store(began + m_quitBudgetMs);
    if (behind)
        handToPool(*root, sequence, std::move(docs));
    BelowMainThread::start(graphRebuildPool(),
        [files = m_files, ending = m_ending] { files->writeAllHeld([ending] { return ending->cut(); }); });
    graphRebuildPool().waitForDone();
    // The quit's time ran out before all of it was written.
    recordUnwritten(*root, false);
    m_files->dropAll();
}

void GraphIndexController::recordUnwritten(const QString& vaultRoot, bool behind)
{
    if (m_handedSequence < 0 || VaultCryptoSession::current().kind() == VaultLockState::Case::locked)
        return;
    QStringList names = m_files->heldNames();
    const auto add = [&names](const QString& name) {
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    };
    // The launch's first graph cut short before it met its file is left for the next launch to compare: recorded
    // unknown, a launch that made the step's file first and then ran out of time had the next one rewrite a graph's
    // file that was current. A later rebuild was handed a change made in this run, which the file cannot hold unless
    // that rebuild wrote it: behind, as a change no rebuild was handed is (otherwise every launch of a row too short
    // for the graph's rebuild began it again, only to compare it with the file).
    const bool ofAChange = m_handedSequence > m_firstHandedSequence || m_ending->changedWhileClosed.load();
    if (behind || (ofAChange && m_ending->graphDone.load() < m_handedSequence)
        || m_ending->graphDone.load() < m_ending->graphBehind.load())
        add(QStringLiteral("graph.json"));
    // The step's file when the run of a change's step was cut, so the next launch makes it first. A step of no change
    // cut short leaves its file as the last quit did, which recorded it if it was behind (and a record names it until
    // it is written): recorded again, a current file was checked anew, first, by every other launch of a row.
    if (m_afterRebuild && (behind || (ofAChange && m_ending->stepDone.load() < m_handedSequence)))
        add(m_afterRebuildWrites);
    if (!names.isEmpty())
        UnwrittenSidecars::add(vaultRoot, names);
}

bool GraphIndexController::stopping() const
{
    return m_ending->stopping.load();
}

bool GraphIndexController::quitFits(const QString& vaultRoot, bool scans) const
{
    // Every file the pace keeps may be written, as large as it last was; the graph's as it lies on disk before this
    // run wrote or compared it.
    qint64 bytes = m_files->knownBytes();
    if (!m_files->knows(QStringLiteral("graph.json")))
        bytes += QFileInfo(GraphPersistPolicy::graphPath(vaultRoot)).size();
    qint64 expected = m_files->expectedWriteMs(bytes);
    // A scan reads every note: on two cores some three times as long as writing the files made from them takes
    // (0.65 s beside 0.2 s at ten thousand notes), so the scan and the writes take four times the writes alone.
    if (scans)
        expected *= 4;
    return expected < m_quitBudgetMs;
}

void GraphIndexController::setGraphWriteRate(qint64 bytesPerSecond)
{
    m_files->setRate(bytesPerSecond);
}

void GraphIndexController::writeHeldLater(qint64 ms)
{
    if (m_ending->stopping.load())
        return;
    if (!m_heldWrite.isActive() || m_heldWrite.remainingTime() > ms)
        m_heldWrite.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

void GraphIndexController::start()
{
    if (m_started)
        return;
    m_started = true;
    // The process's teardown follows the event loop's end at once: the rebuild's thread is not one it waits for.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &GraphIndexController::stop);
    QPointer<GraphIndexController> self(this);
    m_changeObserver = NotificationObservation(VaultChangeSequence::notificationName, [self](const Notification&) {
        MainThread::async([self] {
            if (self)
                self->scheduleRebuild();
        });
    });
    m_unlockObserver = NotificationObservation(
        QString::fromLatin1(VaultSessionEvents::didResolveNotification), [self](const Notification&) {
            MainThread::async([self] {
                if (self)
                    self->rebuildIfDeferredByLock();
            });
        });
    m_relockObserver = NotificationObservation(
        QString::fromLatin1(VaultSessionEvents::didRelockNotification), [self](const Notification&) {
            MainThread::async([self] {
                if (self)
                    self->m_rebuildDeferredByLock = true;
            });
        });
    const std::optional<QString> root = m_root();
    if (!root)
        return;
    if (VaultCryptoSession::current().kind() == VaultLockState::Case::locked)
        m_rebuildDeferredByLock = true;
    else
        rebuild(*root);
}

void GraphIndexController::scheduleRebuild()
{
    m_pendingSequence = std::max(m_pendingSequence, VaultChangeSequence::current());
    m_debounce.start(); // a burst of changes gives one rebuild after its last change
}

void GraphIndexController::rebuildIfDeferredByLock()
{
    if (!m_rebuildDeferredByLock || VaultCryptoSession::current().kind() == VaultLockState::Case::locked)
        return;
    const std::optional<QString> root = m_root();
    if (!root)
        return;
    m_rebuildDeferredByLock = false;
    rebuild(*root);
}

void GraphIndexController::rebuild(const QString& vaultRoot)
{
    if (m_ending->stopping.load())
        return;
    // The documents are read after this point, so they are at least as new as the changes seen so far.
    const qint64 sequence = std::max(m_pendingSequence, VaultChangeSequence::current());
    // The docs a window published for this root are taken when they cover the changes seen; else the vault is
    // scanned on the pool.
    const quint64 ticket = ++m_rebuildTicket;
    VaultScanCache& cache = VaultScanCache::shared();
    std::optional<VaultDocs> cached = cache.cachedDocs(vaultRoot, sequence);
    // At launch the window's first scan is still reading the vault: a second scan of our own would hold every note's
    // text twice at once (gigabytes in a large vault). Its docs are taken when it ends.
    if (!cached && cache.inFlightRootPath() == vaultRoot && cache.inFlightSequence().value_or(-1) >= sequence) {
        auto* watcher = new QFutureWatcher<VaultDocs>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, vaultRoot, sequence] {
            const QFuture<VaultDocs> done = watcher->future();
            watcher->deleteLater();
            buildOnPool(
                vaultRoot, sequence, done.resultCount() > 0 ? std::optional<VaultDocs>(done.result()) : std::nullopt);
        });
        watcher->setFuture(cache.scan(vaultRoot, sequence, {}, true));
        return;
    }
    // A window keeps this vault's docs, is reading them or taking in what it read: its scan of this change is coming
    // (both wait out the same burst, or it follows the one in flight), and a scan of our own would hold every note's
    // text a second time.
    if (!cached && (cache.awaitsDocsOf(vaultRoot) || cache.inFlightRootPath() == vaultRoot)) {
        QPointer<GraphIndexController> self(this);
        cache.awaitPublish(vaultRoot, sequence, m_windowScanPatienceMs,
            [self, ticket, vaultRoot, sequence](std::optional<VaultDocs> docs) {
                if (!self || self->m_rebuildTicket != ticket)
                    return;
                // A window still reading the vault (a large one, on a slow or busy machine) is waited for again: a
                // scan of our own would keep every note's text a second time for as long as the graph's step holds
                // its docs.
                if (!docs && VaultScanCache::shared().inFlightRootPath() == vaultRoot) {
                    self->rebuild(vaultRoot);
                    return;
                }
                if (VaultCryptoSession::current().kind() == VaultLockState::Case::locked) {
                    self->m_rebuildDeferredByLock = true;
                    return;
                }
                self->buildOnPool(vaultRoot, sequence, std::move(docs));
            });
        return;
    }
    buildOnPool(vaultRoot, sequence, std::move(cached));
}

namespace {

// The rebuilds' own thread, below the main thread: a rebuild of a large vault takes seconds, and the shared pool must
// stay free for the raster painter, which on this Qt splits large fills onto it and waits for them.
QThreadPool& graphRebuildPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("graphRebuild"));
        return p;
    }();
    return *pool;
}

} // namespace

void GraphIndexController::buildOnPool(const QString& vaultRoot, qint64 sequence, std::optional<VaultDocs> cached)
{
    if (m_ending->stopping.load())
        return;
    handToPool(vaultRoot, sequence, std::move(cached));
}

void GraphIndexController::handToPool(const QString& vaultRoot, qint64 sequence, std::optional<VaultDocs> cached)
{
    QPointer<GraphIndexController> self(this);
    std::shared_ptr<GraphRebuildGate> gate = m_gate;
    auto queued = std::make_shared<Queued>();
    queued->docs = std::move(cached);
    if (const std::shared_ptr<Queued> previous = std::exchange(m_queued, queued)) {
        std::optional<VaultDocs> dropped;
        {
            std::lock_guard lock(previous->mutex);
            previous->superseded = true;
            dropped = std::exchange(previous->docs, std::nullopt);
        }
        if (dropped)
            FreedMemory::drop(*std::move(dropped));
    }
    ++m_rebuildsHandedOn;
    m_handedSequence = sequence;
    if (m_firstHandedSequence < 0)
        m_firstHandedSequence = sequence;
    BelowMainThread::start(graphRebuildPool(),
        [self, gate, vaultRoot, sequence, queued, after = m_afterRebuild, stepFile = m_afterRebuildWrites,
            pacing = m_pacing, files = m_files, kept = m_kept, ending = m_ending] {
            const std::function<bool()> cancelled = [ending] { return ending->cut(); };
            // However it ends, the quit no longer waits for it.
            const auto done = qScopeGuard([&] { ending->finished.store(std::max(ending->finished.load(), sequence)); });
            if (cancelled())
                return;
            std::optional<VaultDocs> given;
            {
                std::lock_guard lock(queued->mutex);
                if (queued->superseded)
                    return;
                given = std::exchange(queued->docs, std::nullopt);
            }
            const VaultLockState state = VaultCryptoSession::current();
            const VaultDocs docs = given ? *std::move(given) : VaultLibrary::scan(vaultRoot, {}, state);
            const bool locked = state.kind() == VaultLockState::Case::locked;
            const QString generatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            const GraphRebuildGate::Ticket ticket {vaultRoot, quint64(sequence)};
            const auto step = [&] {
                if (!after || cancelled())
                    return;
                after(docs, vaultRoot, sequence, generatedAt, state, cancelled);
                if (cancelled())
                    return;
                Ending::reach(ending->stepDone, sequence);
                if (!stepFile.isEmpty())
                    UnwrittenSidecars::written(vaultRoot, stepFile);
            };
            // What a quit left unwritten goes first, the step's file before the graph is built: a large vault's
            // graph took longer to rebuild (only to find its file current, when the last launch wrote it) than a
            // short launch lasts, and the step after it never came. A graph's file left behind is written without
            // being compared first.
            const QStringList unwritten = locked ? QStringList() : UnwrittenSidecars::read(vaultRoot);
            const bool graphBehind = unwritten.contains(QStringLiteral("graph.json"));
            const bool stepFirst = !stepFile.isEmpty() && unwritten.contains(stepFile);
            // The launch's scan found a note changed while the program was closed: a quit that cuts this rebuild
            // short records the graph behind, and what it read is kept for the next launch, as for a change made in
            // the run. It is still compared: the change may not touch the graph.
            const bool changedWhileClosed = !locked && !graphBehind && !ending->launchLooked.exchange(true)
                && changedSinceGraphWritten(docs, vaultRoot, cancelled);
            if (changedWhileClosed)
                ending->changedWhileClosed.store(true);
            if (graphBehind || changedWhileClosed)
                Ending::reach(ending->graphBehind, sequence);
            if (stepFirst && !gate->takeIfCurrent(ticket, step))
                return;
            if (kept->lock != state.kind())
                kept->updater.reset();
            kept->lock = state.kind();
            // A graph a quit left behind is read once over as many launches as it takes; a sealed vault's notes are
            // never kept in the clear.
            kept->updater.setKeepsReading((graphBehind || changedWhileClosed) && !state.key());
            const VaultGraph graph = kept->updater.update(docs, vaultRoot, cancelled);
            // A graph cut short is neither written nor shown.
            if (cancelled())
                return;
            // An older rebuild (or the previous vault's) finishing late neither writes nor replaces the newer graph.
            const bool taken = gate->takeIfCurrent(ticket, [&] {
                if (locked)
                    return;
                if (pacing->offer(
                        *files, graph, vaultRoot, state, generatedAt, graphBehind,
                        [ending, sequence, vaultRoot, changedWhileClosed] {
                            Ending::reach(ending->graphDone, sequence);
                            GraphReadKept::drop(vaultRoot);
                            // Found current after all (the change did not touch the graph): its time says so, or
                            // every later launch would find the same note newer and keep its read again.
                            if (changedWhileClosed)
                                markCurrent(vaultRoot);
                        },
                        cancelled))
                    Ending::reach(ending->graphBehind, sequence);
                if (!stepFirst)
                    step();
            });
            if (!taken)
                return;
            MainThread::async([self, vaultRoot, sequence, graph] {
                if (self)
                    self->publish(vaultRoot, sequence, graph);
            });
        });
}

void GraphIndexController::publish(const QString& vaultRoot, qint64 sequence, const VaultGraph& graph)
{
    // Two taken results may reach the main thread in either order: the older one is not shown over the newer.
    if (m_ending->stopping.load())
        return;
    if (m_published && m_published->first == vaultRoot && m_published->second > sequence)
        return;
    m_published = {vaultRoot, sequence};
    // The graph replaced may be the last hold on a whole vault's nodes and edges: freed off the main thread.
    auto replaced = std::make_shared<std::optional<VaultGraph>>(std::exchange(m_currentGraph, graph));
    BelowMainThread::start(graphRebuildPool(), [replaced]() mutable {
        replaced.reset();
        FreedMemory::releaseSoon();
    });
    ++m_graphGeneration;
    emit graphChanged();
    NotificationCenter::shared().post(changedNotificationName);
}

} // namespace tollvane
