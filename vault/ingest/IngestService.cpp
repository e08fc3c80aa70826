#include "vault/ingest/IngestService.h"

#include "diagnostics/MarrowbeckLog.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "services/Prefs.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultLocation.h"
#include "vault/ingest/VaultImportSweep.h"
#include "vault/ingest/VaultMirror.h"

#include <QFileInfo>
#include <QPointer>

namespace tollvane {

namespace {
IngestService* g_shared = nullptr;
} // namespace

IngestService::IngestService(IngestFiler file, QObject* parent)
    : QObject(parent)
    , m_file(std::move(file))
{
}

IngestService::~IngestService()
{
    m_watcher.reset();
    settle();
}

IngestService* IngestService::shared()
{
    return g_shared;
}

void IngestService::setShared(IngestService* service)
{
    g_shared = service;
}

void IngestService::startIfEnabled()
{
    if (m_watcher)
        return;
    const QString root = IngestLedger::ingestRoot();
    m_watcher = std::make_unique<IngestWatcher>(root, debounceSeconds, m_file);
    // The default inbox lies in the phone app's folder, which a sync tool brings: without it nothing is made in the
    // home folder, and the watch waits for the inbox to appear.
    m_watcher->setCreatesFolder(Prefs::nonEmpty(QStringLiteral("ingestRootPath")).has_value()
        || QFileInfo(Prefs::defaultCloudContainerDocumentsPath()).isDir());
    m_watcher->setOnCycleComplete([self = QPointer<IngestService>(this)](const IngestWatcher::Snapshot& snapshot) {
        // On the queue; the ledger is read there, the result lands on the main thread.
        const Derived derived = derive(IngestLedger::read(IngestLedger::ledgerPath(IngestLedger::ingestRoot())), snapshot);
        MainThread::async([self, derived] {
                if (!self)
                    return;
                const bool healthChanged = self->m_health != derived.health;
                const bool pathsChanged = self->m_ledgerVaultPaths != derived.ledgerVaultPaths;
                self->m_health = derived.health;
                self->m_ledgerVaultPaths = derived.ledgerVaultPaths;
                if (healthChanged || pathsChanged)
                    emit self->changed();
        });
    });
    m_watcher->start();
    MarrowbeckLog::write(QStringLiteral("⏱ ingest: watching ") + root);
    recomputeHealth(m_watcher->snapshot());
}

void IngestService::syncNow()
{
    const std::optional<QString> vaultRoot = VaultLocation::root();
    if (m_watcher)
        m_watcher->requestImmediateScan();
    if (vaultRoot)
        VaultImportSweep::sweepAsync(*vaultRoot, [] { MainThread::async([] { VaultChangeSequence::announce(); }); });
    VaultChangeSequence::announce();
    recomputeHealth(m_watcher ? m_watcher->snapshot() : IngestWatcher::Snapshot {});
}

void IngestService::settle()
{
    IngestLedger::queue().drain();
    VaultImportSweep::queue().drain();
    VaultMirror::queue().drain();
}

IngestService::Derived IngestService::derive(
    const std::optional<QString>& ledgerText, const IngestWatcher::Snapshot& snapshot)
{
    const QList<IngestLedger::Entry> entries = IngestLedger::parseEntries(ledgerText.value_or(QString()));
    Derived out;
    std::optional<QDateTime> last;
    for (const IngestLedger::Entry& entry : entries) {
        if (!last || entry.filedAt > *last)
            last = entry.filedAt;
        QString path = entry.vaultPath;
        if (path.endsWith(QLatin1String(".mdlock")))
            path.chop(7);
        else if (path.endsWith(QLatin1String(".md")))
            path.chop(3);
        out.ledgerVaultPaths.insert(path);
    }
    const int stuck = IngestStuckPlan::stuckCount(snapshot.stuck);
    if (snapshot.lockedWaitingCount > 0)
        out.health = IngestHealthState::waitingOnVault(snapshot.lockedWaitingCount);
    else if (stuck > 0)
        out.health = IngestHealthState::needsAttention(stuck, IngestStuckPlan::stuckReason(snapshot.stuck));
    else if (!entries.isEmpty())
        out.health = IngestHealthState::connected(last);
    else
        out.health = IngestHealthState::neverConnected();
    return out;
}

void IngestService::recomputeHealth(const IngestWatcher::Snapshot& snapshot)
{
    const Derived derived = derive(IngestLedger::read(IngestLedger::ledgerPath(IngestLedger::ingestRoot())), snapshot);
    const bool changedAny = m_health != derived.health || m_ledgerVaultPaths != derived.ledgerVaultPaths;
    m_health = derived.health;
    m_ledgerVaultPaths = derived.ledgerVaultPaths;
    if (changedAny)
        emit changed();
}

} // namespace tollvane
