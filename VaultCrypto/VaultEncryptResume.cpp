#include "VaultCrypto/VaultEncryptResume.h"
#include "VaultCrypto/VaultAppNoteFiles.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyRun.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultSidecarReconciler.h"
#include "services/ShellLog.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultSessionEvents.h"

#include <QThreadPool>

namespace tollvane {

using namespace vaultcrypto;
using Kind = VaultEncryptResume::Decision::Kind;

std::optional<VaultMigrationRunner::Progress> VaultEncryptResume::noteProgress(
    const VaultMigrationPlan& plan, VaultMigrationRunner::Progress runner)
{
    const qint64 pending = plan.pendingNoteCount();
    const qint64 skipped = plan.steps.size() - pending;
    if (runner.completed <= skipped)
        return std::nullopt;
    return VaultMigrationRunner::Progress {runner.completed - skipped, pending};
}

VaultEncryptResume::Outcome VaultEncryptResume::runAfterUnlock(const QString& vaultRoot, const VaultFileSystem& fs,
    const std::function<void(qint64)>& onStarted, const std::function<void(VaultMigrationRunner::Progress)>& onProgress)
{
    return VaultCeremonyBarrier::ceremony(std::optional(vaultRoot), [&]() -> Outcome {
        const VaultLockState state = VaultCryptoSession::current();
        if (!state.key() || !VaultKeyFile::exists(vaultRoot, fs))
            return {};
        const SecureBytes key = *state.key();
        // A turn-on killed after its notes and before these leaves nothing pending among the notes.
        VaultAppNoteFiles::bringTo(VaultMigrationDirection::encrypt, key, vaultRoot, fs);
        const auto scan = VaultMigrationRunner::scan(vaultRoot, fs);
        const auto preflight = VaultMigrationPlanner::plan(
            VaultMigrationDirection::encrypt, scan.entries, scan.temporaryFiles, fs.freeBytes(vaultRoot), scan.noteLinks);
        if (!preflight.isOk())
            return {{Kind::refused, {}, preflight.refusal().needed, preflight.refusal().available}};
        const VaultMigrationPlan& plan = preflight.plan();
        // An unlistable folder is pending too: the verification below names it.
        if (plan.pendingNoteCount() < 1 && scan.unreadable.isEmpty())
            return {{Kind::nothingPending}};
        const Decision decision {Kind::resume, plan};
        if (onStarted)
            onStarted(plan.pendingNoteCount());
        const auto ran = VaultMigrationRunner::run(plan, vaultRoot, key, fs, [&](VaultMigrationRunner::Progress p) {
            if (const auto notes = noteProgress(plan, p); notes && onProgress)
                onProgress(*notes);
        });
        if (!ran)
            return {decision, 0, QStringLiteral("RunFailure")};
        VaultSidecarReconciler::sealOnDisk(vaultRoot, key, VaultSidecarReconciler::sidecarRelativePaths(), fs);
        if (const auto verified = VaultCeremonyVerification::verify(VaultMigrationDirection::encrypt, vaultRoot, fs);
            !verified)
            return {decision, 0, verified.error().typeName()};
        return {decision, plan.pendingNoteCount(), std::nullopt};
    });
}

VaultEncryptResumeNotice& VaultEncryptResumeNotice::shared()
{
    static auto* instance = new VaultEncryptResumeNotice;
    return *instance;
}

VaultEncryptResumeNotice::VaultEncryptResumeNotice(QObject* parent)
    : QObject(parent)
{
}

void VaultEncryptResumeNotice::setProgress(std::optional<VaultMigrationRunner::Progress> progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit changed();
}

void VaultEncryptResumeNotice::start(const QString& vaultRoot)
{
    if (m_running)
        return;
    m_running = true;
    QThreadPool::globalInstance()->start([this, vaultRoot] {
        const auto outcome = VaultEncryptResume::runAfterUnlock(
            vaultRoot, VaultFileSystem::standard(),
            [this](qint64 pending) {
                MainThread::async([this, pending] {
                    if (m_running)
                        setProgress(VaultMigrationRunner::Progress {0, pending});
                });
            },
            [this](VaultMigrationRunner::Progress p) {
                MainThread::async([this, p] {
                    if (m_running)
                        setProgress(p);
                });
            });
        const bool resumed = outcome.decision.kind == Kind::resume;
        if (resumed)
            ShellLog::write(QStringLiteral("encryption resume: %1 notes sealed, failure %2")
                                .arg(outcome.resumedNotes)
                                .arg(outcome.failure.value_or(QStringLiteral("none"))));
        MainThread::async([this, resumed] {
            m_running = false;
            setProgress(std::nullopt);
            if (resumed) {
                VaultSessionEvents::shared().announceResolved();
                VaultChangeSequence::announce();
            }
            emit finished();
        });
    });
}

} // namespace tollvane
