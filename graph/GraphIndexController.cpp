#include "graph/GraphIndexController.h"
#include "graph/GraphBuilder.h"
#include "graph/GraphExport.h"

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
#include <QPointer>
#include <QThreadPool>
#include <algorithm>

namespace tollvane {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

const QString GraphIndexController::changedNotificationName = QStringLiteral("marrowbeckGraphChanged");

GraphIndexController& GraphIndexController::shared()
{
    static GraphIndexController* controller
        = new GraphIndexController([] { return VaultLocation::root(Prefs::vaultFolderPath().value_or(QString())); });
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
    std::optional<VaultDocs> cached = VaultScanCache::shared().cachedDocs(vaultRoot, sequence);
    QPointer<GraphIndexController> self(this);
    std::shared_ptr<GraphRebuildGate> gate = m_gate;
    QThreadPool::globalInstance()->start(
        [self, gate, vaultRoot, sequence, cached = std::move(cached), after = m_afterRebuild] {
            const VaultLockState state = VaultCryptoSession::current();
            const VaultDocs docs = cached ? *cached : VaultLibrary::scan(vaultRoot, {}, state);
            const VaultGraph graph = GraphBuilder::build(docs, vaultRoot);
            const bool locked = state.kind() == VaultLockState::Case::locked;
            const QString generatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
            // An older rebuild (or the previous vault's) finishing late neither writes nor replaces the newer graph.
            const bool taken = gate->takeIfCurrent({vaultRoot, quint64(sequence)}, [&] {
                if (locked)
                    return;
                GraphPersistPolicy::persist(graph, generatedAt, vaultRoot, state);
                if (after)
                    after(docs, vaultRoot, sequence, generatedAt, state);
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
    if (m_published && m_published->first == vaultRoot && m_published->second > sequence)
        return;
    m_published = {vaultRoot, sequence};
    m_currentGraph = graph;
    ++m_graphGeneration;
    emit graphChanged();
    NotificationCenter::shared().post(changedNotificationName);
}

} // namespace tollvane
