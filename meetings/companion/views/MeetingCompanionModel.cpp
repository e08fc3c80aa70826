#include "meetings/companion/views/MeetingCompanionModel.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "vault/VaultSessionEvents.h"

namespace tollvane {

MeetingCompanionModel& MeetingCompanionModel::shared()
{
    static MeetingCompanionModel* model = new MeetingCompanionModel; // lives for the process
    return *model;
}

MeetingCompanionModel::MeetingCompanionModel(QObject* parent)
    : QObject(parent)
    , m_sources(meetingSources())
{
    m_vaultLocked = vaultcrypto::VaultCryptoSession::current().kind() == vaultcrypto::VaultLockState::Case::locked;
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::relocked, this, &MeetingCompanionModel::refreshVaultLock);
    connect(&VaultSessionEvents::shared(), &VaultSessionEvents::resolved, this, &MeetingCompanionModel::refreshVaultLock);
}

void MeetingCompanionModel::refreshVaultLock()
{
    const bool locked
        = vaultcrypto::VaultCryptoSession::current().kind() == vaultcrypto::VaultLockState::Case::locked;
    if (locked == m_vaultLocked)
        return;
    m_vaultLocked = locked;
    emit vaultLockedChanged(locked);
}

void MeetingCompanionModel::setPolishingTranscript(bool polishing)
{
    if (polishing == m_polishing)
        return;
    m_polishing = polishing;
    emit polishingTranscriptChanged(polishing);
}

} // namespace tollvane
