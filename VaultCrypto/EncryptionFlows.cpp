#include "VaultCrypto/EncryptionFlows.h"
#include "VaultCrypto/VaultAppNoteFiles.h"
#include "VaultCrypto/VaultEncryptionCopy.h"
#include "VaultCrypto/VaultMasterKeyStore.h"
#include "VaultCrypto/VaultUnlockCopy.h"
#include "packages/TollvaneVaultCrypto/VaultCeremonyBarrier.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "services/ShellLog.h"

namespace tollvane {

using namespace vaultcrypto;
using EKind = VaultEnableFlow::Event::Kind;
using PKind = VaultEnableFlow::Phase::Kind;

EncryptionEnableFlowModel::EncryptionEnableFlowModel(QObject* parent)
    : QObject(parent)
{
}

void EncryptionEnableFlowModel::setPhase(const Phase& phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit changed();
}

void EncryptionEnableFlowModel::setTwinOffer(std::optional<VaultTwinConflictRecovery::Offer> offer)
{
    if (offer == m_twinOffer)
        return;
    m_twinOffer = std::move(offer);
    emit changed();
}

bool EncryptionEnableFlowModel::advance(const Event& event)
{
    const Phase old = m_phase;
    setPhase(VaultEnableFlow::next(old, event));
    ShellLog::write(QStringLiteral("enable-sheet advance: %1 -> %2").arg(eventTag(event), phaseTag(m_phase)));
    return m_phase.kind == PKind::preparingKey && old.kind != PKind::preparingKey;
}

QString EncryptionEnableFlowModel::eventTag(const Event& event)
{
    switch (event.kind) {
    case EKind::passwordAccepted: return QStringLiteral("passwordAccepted");
    case EKind::phraseRecorded: return QStringLiteral("phraseRecorded");
    case EKind::phraseConfirmed: return QStringLiteral("phraseConfirmed");
    case EKind::warningAcknowledged: return QStringLiteral("warningAcknowledged");
    case EKind::preflightRefused: return QStringLiteral("preflightRefused");
    case EKind::migrationStarted: return QStringLiteral("migrationStarted(total: %1)").arg(event.a);
    case EKind::migrationProgressed: return QStringLiteral("migrationProgressed(%1/%2)").arg(event.a).arg(event.b);
    case EKind::migrationFinished: return QStringLiteral("migrationFinished");
    case EKind::failed: return QStringLiteral("failed");
    case EKind::restarted: return QStringLiteral("restarted");
    }
    return {};
}

QString EncryptionEnableFlowModel::phaseTag(const Phase& phase)
{
    switch (phase.kind) {
    case PKind::ceremony: return QStringLiteral("ceremony(%1)").arg(VaultCeremony::stepName(phase.step));
    case PKind::preparingKey: return QStringLiteral("preparingKey");
    case PKind::insufficientSpace: return QStringLiteral("insufficientSpace");
    case PKind::migrating: return QStringLiteral("migrating(%1/%2)").arg(phase.completed).arg(phase.total);
    case PKind::failed: return QStringLiteral("failed");
    case PKind::complete: return QStringLiteral("complete");
    }
    return {};
}

std::optional<EncryptionEnablePresentation::Progress> EncryptionEnablePresentation::progress(
    const VaultEnableFlow::Phase& phase)
{
    const QString title = VaultUnlockCopy::encryption("encryption.migration.title", "Encrypting your vault");
    if (phase.kind == PKind::migrating)
        return Progress {title, VaultEncryptionCopy::migrationProgress(phase.completed, phase.total), true,
            phase.total > 0 ? double(phase.completed) / double(phase.total) : 0.0};
    if (phase.kind == PKind::preparingKey)
        return Progress {title, VaultUnlockCopy::encryption("encryption.migration.preparingKey", "Preparing your key..."),
            false, 0.0};
    return std::nullopt;
}

VaultMigrationPreflight EncryptionEnableRun::preflight(const QString& vaultRoot, const VaultFileSystem& fs)
{
    const auto scan = VaultMigrationRunner::scan(vaultRoot, fs);
    return VaultMigrationPlanner::plan(VaultMigrationDirection::encrypt, scan.entries, scan.temporaryFiles,
        fs.freeBytes(vaultRoot), scan.noteLinks);
}

VaultCeremonyOutcome<QByteArray> EncryptionEnableRun::work(const SecureBytes& masterKey, const SecureBytes& password,
    const QString& vaultRoot, const VaultKDFParams& params, const VaultKDFFloor& floor,
    const std::function<void(qint64)>& onPlanned, const std::function<void(VaultMigrationRunner::Progress)>& onProgress,
    const VaultFileSystem& fs)
{
    return VaultEnableExecutor::run(
        masterKey, password.view(), params, floor,
        [&](const QByteArray& wrapped) -> VaultCeremonyOutcome<void> {
            if (auto written = VaultKeyFile::write(wrapped, vaultRoot, fs); !written)
                return VaultCeremonyOutcome<void>::failure(VaultCeremonyFailure::ofFileSystem(written.error()));
            return VaultCeremonyOutcome<void>::ok();
        },
        [&]() -> VaultCeremonyOutcome<void> {
            return VaultCeremonyBarrier::ceremony(std::optional(vaultRoot), [&]() -> VaultCeremonyOutcome<void> {
                const auto done = VaultCeremonyRun::migrateAndVerify(
                    VaultMigrationDirection::encrypt, vaultRoot, masterKey, fs.freeBytes(vaultRoot), fs,
                    [&](const VaultMigrationPlan& plan) {
                        if (onPlanned)
                            onPlanned(plan.steps.size());
                    },
                    [&](VaultMigrationRunner::Progress p) {
                        ShellLog::write(QStringLiteral("enable-sheet onProgress: %1/%2").arg(p.completed).arg(p.total));
                        if (onProgress)
                            onProgress(p);
                    });
                if (!done)
                    return VaultCeremonyOutcome<void>::failure(done.error());
                VaultAppNoteFiles::bringTo(VaultMigrationDirection::encrypt, masterKey, vaultRoot, fs);
                VaultCryptoSession::unlock(masterKey, vaultRoot);
                return VaultCeremonyOutcome<void>::ok();
            });
        });
}

std::optional<EncryptionExitRequest> EncryptionExitRequest::make(const std::optional<QString>& vaultRoot)
{
    const VaultLockState state = VaultCryptoSession::current();
    if (!vaultRoot || !state.key())
        return std::nullopt;
    return EncryptionExitRequest {QUuid::createUuid(), *vaultRoot, *state.key()};
}

VaultDisableFlow::Phase VaultDisableFlow::next(const Phase& from, const Event& event)
{
    using K = Phase::Kind;
    using E = Event::Kind;
    switch (from.kind) {
    case K::decrypting:
        switch (event.kind) {
        case E::preflightRefused: return Phase::insufficientSpace(event.a, event.b);
        case E::migrationStarted: return Phase::decrypting(from.a, event.a);
        case E::migrationProgressed: return Phase::decrypting(std::max(from.a, event.a), event.b);
        case E::confirmed: return from;
        case E::migrationFinished: return Phase::complete();
        case E::failed: return Phase::failed();
        }
        return from;
    case K::confirm:
    case K::insufficientSpace:
    case K::failed:
        return event.kind == E::confirmed ? Phase::decrypting(0, 0) : from;
    case K::complete:
        return from;
    }
    return from;
}

QString VaultDisableFlow::phaseTag(const Phase& phase)
{
    switch (phase.kind) {
    case Phase::Kind::decrypting: return QStringLiteral("decrypting(%1/%2)").arg(phase.a).arg(phase.b);
    case Phase::Kind::insufficientSpace: return QStringLiteral("insufficientSpace");
    case Phase::Kind::confirm: return QStringLiteral("confirm");
    case Phase::Kind::complete: return QStringLiteral("complete");
    case Phase::Kind::failed: return QStringLiteral("failed");
    }
    return {};
}

EncryptionDisableFlowModel::EncryptionDisableFlowModel(QObject* parent)
    : QObject(parent)
{
}

void EncryptionDisableFlowModel::setTwinOffer(std::optional<VaultTwinConflictRecovery::Offer> offer)
{
    if (offer == m_twinOffer)
        return;
    m_twinOffer = std::move(offer);
    emit changed();
}

void EncryptionDisableFlowModel::advance(const VaultDisableFlow::Event& event)
{
    const VaultDisableFlow::Phase old = m_phase;
    m_phase = VaultDisableFlow::next(old, event);
    if (m_phase == old)
        return;
    if (event.kind != VaultDisableFlow::Event::Kind::migrationProgressed)
        ShellLog::write(QStringLiteral("encryption turn-off: -> %1").arg(VaultDisableFlow::phaseTag(m_phase)));
    emit changed();
}

VaultCeremonyOutcome<qint64> EncryptionDisableRun::work(const EncryptionExitRequest& request,
    const std::function<void(qint64)>& onPlanned, const std::function<void(VaultMigrationRunner::Progress)>& onProgress,
    Keychain& keychain, const VaultFileSystem& fs)
{
    using R = VaultCeremonyOutcome<qint64>;
    const QString& root = request.vaultRoot;
    return VaultCeremonyBarrier::ceremony(std::optional(root), [&]() -> R {
        qint64 steps = 0;
        const auto ran = VaultDisableExecutor::run(
            request.masterKey, root,
            [&]() -> VaultCeremonyOutcome<void> {
                const auto done = VaultCeremonyRun::migrateAndVerify(
                    VaultMigrationDirection::decrypt, root, request.masterKey, fs.freeBytes(root), fs,
                    [&](const VaultMigrationPlan& plan) {
                        steps = plan.steps.size();
                        if (onPlanned)
                            onPlanned(steps);
                    },
                    onProgress);
                if (!done)
                    return VaultCeremonyOutcome<void>::failure(done.error());
                VaultAppNoteFiles::bringTo(VaultMigrationDirection::decrypt, request.masterKey, root, fs);
                return VaultCeremonyOutcome<void>::ok();
            },
            [&]() -> VaultCeremonyOutcome<void> {
                if (auto removed = VaultKeyFile::remove(root, fs); !removed)
                    return VaultCeremonyOutcome<void>::failure(VaultCeremonyFailure::ofFileSystem(removed.error()));
                return VaultCeremonyOutcome<void>::ok();
            });
        if (!ran)
            return R::failure(ran.error());
        // A missing item, a refusal and a success all let the run finish: the notes are plain already.
        (void)VaultMasterKeyStore::remove(QStringLiteral("vault"), keychain);
        VaultCryptoSession::setCurrent(VaultLockState::plaintext());
        return R::ok(steps);
    });
}

std::optional<VaultTwinConflictRecovery::Offer> encryptionTwinOffer(VaultMigrationDirection direction,
    const VaultCeremonyFailure& failure, const QString& vaultRoot, const SecureBytes& masterKey)
{
    return VaultTwinConflictRecovery::decide(
        direction, failure.kind(), VaultTwinConflictRecovery::scan(vaultRoot, masterKey));
}

} // namespace tollvane
