#include "secondbrain/SecondBrainCompileService.h"

#include "cleanup/claude/ClaudeTaskContext.h"
#include "diagnostics/MarrowbeckLog.h"
#include "foundation/AppOwned.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"

#include <QDateTime>
#include <QMetaObject>

namespace tollvane {

namespace {

AppOwned<SecondBrainCompileService>& owned()
{
    static AppOwned<SecondBrainCompileService> instance;
    return instance;
}

} // namespace

SecondBrainCompileService::SecondBrainCompileService(QObject* parent)
    : QObject(parent)
    , m_stop(std::make_shared<CancelSource>())
{
}

SecondBrainCompileService::~SecondBrainCompileService()
{
    m_stop->cancel();
    join();
}

SecondBrainCompileService& SecondBrainCompileService::shared()
{
    return owned().get([] { return new SecondBrainCompileService; });
}

void SecondBrainCompileService::setShared(SecondBrainCompileService* service)
{
    owned().install(service);
}

void SecondBrainCompileService::join()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool SecondBrainCompileService::start(const QString& vaultRoot, SecondBrainMaintainerRunner::Hooks hooks)
{
    if (m_running || m_stop->isCancelled())
        return false;
    join();
    m_running = true;
    hooks.stop = m_stop;
    // The lock state is read once, on the main thread, when the run starts.
    const vaultcrypto::VaultLockState state = vaultcrypto::VaultCryptoSession::current();
    // The run's date is the UTC calendar date, as the log's other lines are.
    const QString date = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).left(10);
    // The destructor joins the worker, so the service outlives it; a result posted to a service already gone is
    // dropped with it.
    m_worker = std::thread([this, hooks = std::move(hooks), vaultRoot, state, date] {
        const auto run = SecondBrainMaintainerRunner(hooks).compileInbox(vaultRoot, date, state);
        MarrowbeckLog::write(QStringLiteral("second-brain: compile run finished, %1 planned, %2 receipts")
                                 .arg(run.plannedCount)
                                 .arg(run.receipts.size()));
        QMetaObject::invokeMethod(this, [this, run] {
            m_running = false;
            SecondBrainReceiptStore::shared().record(run.receipts);
            emit runningChanged(false);
            emit runFinished(run.plannedCount, int(run.receipts.size()));
        });
    });
    emit runningChanged(true);
    return true;
}

} // namespace tollvane
