#include "graph/GraphIndexController.h"
#include "graph/GraphBuilder.h"
#include "graph/GraphExport.h"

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

#include <QDateTime>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cstring>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

namespace {

// Whether ".tollvane/graph.json" already holds `graph`: the stored text equals the graph written with the stored
// time stamp. A plain file is compared piece by piece, so the old text is never held whole beside the new one.
bool storedGraphIs(const VaultGraph& graph, const QString& vaultRoot, const VaultLockState& state)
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
    const QByteArray wanted = GraphExport::json(graph, stamp);
    if (file.size() != wanted.size())
        return false;
    constexpr qint64 piece = 1 << 20;
    for (qint64 offset = 0; offset < wanted.size(); offset += piece) {
        const QByteArray stored = file.read(piece);
        if (stored.isEmpty() || std::memcmp(wanted.constData() + offset, stored.constData(), size_t(stored.size())) != 0)
            return false;
    }
    return true;
}

} // namespace

const QString GraphIndexController::changedNotificationName = QStringLiteral("marrowbeckGraphChanged");

GraphIndexController& GraphIndexController::shared()
{
    static GraphIndexController* controller
        = new GraphIndexController([] { return VaultLocation::root(); });
    return *controller;
}

GraphIndexController::GraphIndexController(RootProvider root, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_gate(std::make_shared<GraphRebuildGate>(m_root))
{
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

void GraphIndexController::start()
{
    if (m_started)
        return;
    m_started = true;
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
            buildOnPool(vaultRoot, sequence,
                done.resultCount() > 0 ? std::optional<VaultDocs>(done.result()) : std::nullopt);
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
    QPointer<GraphIndexController> self(this);
    std::shared_ptr<GraphRebuildGate> gate = m_gate;
    // The graph last shown for this root is the one on disk: an equal rebuild writes nothing.
    std::optional<VaultGraph> shown;
    if (m_published && m_published->first == vaultRoot && m_writtenShown)
        shown = m_currentGraph;
    graphRebuildPool().start(
        [self, gate, vaultRoot, sequence, cached = std::move(cached), after = m_afterRebuild, shown = std::move(shown)] {
            const VaultLockState state = VaultCryptoSession::current();
            const VaultDocs docs = cached ? *cached : VaultLibrary::scan(vaultRoot, {}, state);
            const VaultGraph graph = GraphBuilder::build(docs, vaultRoot);
            const bool locked = state.kind() == VaultLockState::Case::locked;
            const QString generatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            // An older rebuild (or the previous vault's) finishing late neither writes nor replaces the newer graph.
            const bool taken = gate->takeIfCurrent({vaultRoot, quint64(sequence)}, [&] {
                if (locked)
                    return;
                const bool unchanged = shown ? *shown == graph : storedGraphIs(graph, vaultRoot, state);
                if (!unchanged)
                    GraphPersistPolicy::persist(graph, generatedAt, vaultRoot, state);
                if (after)
                    after(docs, vaultRoot, sequence, generatedAt, state);
            });
            if (!taken)
                return;
            MainThread::async([self, vaultRoot, sequence, graph, locked] {
                if (self) {
                    self->publish(vaultRoot, sequence, graph);
                    self->m_writtenShown = !locked;
                }
            });
        });
}

void GraphIndexController::publish(const QString& vaultRoot, qint64 sequence, const VaultGraph& graph)
{
    // Two taken results may reach the main thread in either order: the older one is not shown over the newer.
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
