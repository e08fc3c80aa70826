#include "graph/GraphIndexController.h"
#include "graph/GraphExport.h"
#include "graph/GraphUpdater.h"

#include "foundation/FreedMemory.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"
#include "services/Prefs.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultLocation.h"
#include "vault/VaultScan.h"
#include "vault/VaultScanCache.h"
#include "vault/VaultSessionEvents.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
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

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QThreadPool& graphRebuildPool();

} // namespace

// What the file holds and the graph held back from it. Used on the rebuilds' own thread only (a pool of one), so
// writes never overlap; the lock guards the rate set from the main thread.
struct GraphIndexController::WritePacing {
    std::mutex mutex;
    qint64 bytesPerSecond = graphWriteBytesPerSecond;
    std::optional<std::pair<QString, VaultGraph>> written; // root and graph the file holds, as far as known
    std::optional<std::pair<QString, VaultGraph>> held; // the newest graph not written yet
    qint64 lastWriteMs = 0;
    qint64 lastWriteBytes = 0;

    qint64 nextWriteMs() const { return lastWriteMs + lastWriteBytes * 1000 / std::max<qint64>(1, bytesPerSecond); }

    // Writes the graph of a rebuild now or holds it back: the milliseconds until the held graph is due, or 0.
    qint64 offer(const VaultGraph& graph, const QString& vaultRoot, const VaultLockState& state,
        const QString& generatedAt, const std::function<bool()>& cancelled)
    {
        std::lock_guard lock(mutex);
        if (held && held->first != vaultRoot)
            held.reset(); // another vault's: its own rebuilds wrote or will write it
        const bool unchanged = written && written->first == vaultRoot
            ? written->second == graph
            : storedGraphIs(graph, vaultRoot, state, cancelled);
        if (cancelled())
            return 0;
        if (unchanged) {
            written = {vaultRoot, graph};
            held.reset(); // the file holds the newest already
            return 0;
        }
        const qint64 now = steadyMs();
        if (now < nextWriteMs()) {
            held = {vaultRoot, graph};
            return nextWriteMs() - now;
        }
        write(graph, vaultRoot, state, generatedAt, cancelled);
        return 0;
    }

    // The held graph, once due; the milliseconds still to wait when it is not.
    qint64 writeHeld(const std::function<bool()>& cancelled)
    {
        std::lock_guard lock(mutex);
        if (!held || cancelled())
            return 0; // a later rebuild wrote, or found the file holding its graph
        const qint64 now = steadyMs();
        if (now < nextWriteMs())
            return nextWriteMs() - now;
        const VaultLockState state = VaultCryptoSession::current();
        const auto [root, graph] = *std::exchange(held, std::nullopt);
        // A vault locked since, or moved away, gets nothing: its next rebuild compares with what is there.
        if (state.kind() == VaultLockState::Case::locked || !QFileInfo(root).isDir())
            return 0;
        write(graph, root, state, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), cancelled);
        return 0;
    }

    void write(const VaultGraph& graph, const QString& vaultRoot, const VaultLockState& state,
        const QString& generatedAt, const std::function<bool()>& cancelled)
    {
        held.reset();
        if (!GraphPersistPolicy::persist(graph, generatedAt, vaultRoot, state, cancelled)) {
            written.reset();
            return;
        }
        written = {vaultRoot, graph};
        lastWriteBytes = QFileInfo(GraphPersistPolicy::graphPath(vaultRoot)).size();
        lastWriteMs = steadyMs();
    }
};

// The graph of the last rebuild, kept on the rebuilds' thread so that the next one costs what its change costs; the
// lock state it was read under, since an unlock or a relock changes which notes can be read at all.
struct GraphIndexController::Kept {
    GraphUpdater updater;
    std::optional<VaultLockState::Case> lock;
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
    , m_pacing(std::make_shared<WritePacing>())
    , m_kept(std::make_shared<Kept>())
{
    m_heldWrite.setSingleShot(true);
    connect(&m_heldWrite, &QTimer::timeout, this, [this] {
        if (m_stopping->load())
            return;
        QPointer<GraphIndexController> self(this);
        graphRebuildPool().start([self, pacing = m_pacing, stopping = m_stopping] {
            const qint64 wait = pacing->writeHeld([stopping] { return stopping->load(); });
            if (wait > 0)
                MainThread::async([self, wait] {
                    if (self)
                        self->writeHeldGraphLater(wait);
                });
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
    m_stopping->store(true);
    m_debounce.stop();
    m_heldWrite.stop();
    m_changeObserver = {};
    m_unlockObserver = {};
    m_relockObserver = {};
    graphRebuildPool().waitForDone();
}

void GraphIndexController::setGraphWriteRate(qint64 bytesPerSecond)
{
    std::lock_guard lock(m_pacing->mutex);
    m_pacing->bytesPerSecond = bytesPerSecond;
}

void GraphIndexController::writeHeldGraphLater(qint64 ms)
{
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
    if (m_stopping->load())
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
    // A window keeps this vault's docs, or is reading them: its scan of this change is coming (both wait out the same
    // burst, or it follows the one in flight), and a scan of our own would hold every note's text a second time.
    if (!cached && (cache.keepsDocsOf(vaultRoot) || cache.inFlightRootPath() == vaultRoot)) {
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

// The rebuilds' own thread: a rebuild of a large vault takes seconds, and the shared pool must stay free for the
// raster painter, which on this Qt splits large fills onto it and waits for them.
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
    if (m_stopping->load())
        return;
    QPointer<GraphIndexController> self(this);
    std::shared_ptr<GraphRebuildGate> gate = m_gate;
    graphRebuildPool().start([self, gate, vaultRoot, sequence, cached = std::move(cached), after = m_afterRebuild,
                                 pacing = m_pacing, kept = m_kept, stopping = m_stopping] {
        const std::function<bool()> cancelled = [stopping] { return stopping->load(); };
        if (cancelled())
            return;
        const VaultLockState state = VaultCryptoSession::current();
        const VaultDocs docs = cached ? *cached : VaultLibrary::scan(vaultRoot, {}, state);
        if (kept->lock != state.kind())
            kept->updater.reset();
        kept->lock = state.kind();
        const VaultGraph graph = kept->updater.update(docs, vaultRoot, cancelled);
        // A graph cut short is neither written nor shown.
        if (cancelled())
            return;
        const bool locked = state.kind() == VaultLockState::Case::locked;
        const QString generatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        // An older rebuild (or the previous vault's) finishing late neither writes nor replaces the newer graph.
        qint64 held = 0;
        const bool taken = gate->takeIfCurrent({vaultRoot, quint64(sequence)}, [&] {
            if (locked)
                return;
            held = pacing->offer(graph, vaultRoot, state, generatedAt, cancelled);
            if (after && !cancelled())
                after(docs, vaultRoot, sequence, generatedAt, state, cancelled);
        });
        if (!taken)
            return;
        MainThread::async([self, vaultRoot, sequence, graph, held] {
            if (self) {
                self->publish(vaultRoot, sequence, graph);
                if (held > 0)
                    self->writeHeldGraphLater(held);
            }
        });
    });
}

void GraphIndexController::publish(const QString& vaultRoot, qint64 sequence, const VaultGraph& graph)
{
    // Two taken results may reach the main thread in either order: the older one is not shown over the newer.
    if (m_stopping->load())
        return;
    if (m_published && m_published->first == vaultRoot && m_published->second > sequence)
        return;
    m_published = {vaultRoot, sequence};
    // The graph replaced may be the last hold on a whole vault's nodes and edges: freed off the main thread.
    auto replaced = std::make_shared<std::optional<VaultGraph>>(std::exchange(m_currentGraph, graph));
    graphRebuildPool().start([replaced]() mutable {
        replaced.reset();
        FreedMemory::releaseSoon();
    });
    ++m_graphGeneration;
    emit graphChanged();
    NotificationCenter::shared().post(changedNotificationName);
}

} // namespace tollvane
