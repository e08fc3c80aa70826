#include "VaultCrypto/VaultLockGateModel.h"
#include "services/Prefs.h"
#include "foundation/OffMainThread.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "packages/TollvaneVaultCrypto/VaultKeyFile.h"
#include "packages/TollvaneVaultCrypto/VaultLaunchResolution.h"
#include "packages/TollvaneVaultCrypto/VaultRelock.h"
#include "platform/settings/UserDefaults.h"
#include "vault/VaultLocation.h"
#include "vault/VaultSessionLaunchResolve.h"

namespace tollvane {

using vaultcrypto::VaultCryptoSession;
using vaultcrypto::VaultLockState;

std::optional<QString> VaultLockGateModel::configuredRoot()
{
    // While the first run shows, the folder being typed is no vault yet (the root says none).
    return VaultLocation::root();
}

VaultLockGateModel::VaultLockGateModel(QObject* parent)
    : QObject(parent)
{
    const auto root = configuredRoot();
    if (VaultSessionLaunchResolve::claim())
        VaultCryptoSession::setCurrent(vaultcrypto::VaultLaunchResolution::resolve(root, true, std::nullopt));
    m_lockState = VaultCryptoSession::current();
}

void VaultLockGateModel::refresh()
{
    const quint64 generation = ++m_generation;
    const VaultLockState current = VaultCryptoSession::current();
    const auto root = configuredRoot();
    const bool hasKeyFile = root && vaultcrypto::VaultKeyFile::exists(*root);
    if (current.kind() != VaultLockState::Case::locked || hasKeyFile || !root) {
        m_scanning = false;
        const VaultLockState next = vaultcrypto::VaultRootChangePlan::correctedLockState(current, hasKeyFile, false);
        if (!(next == current))
            VaultCryptoSession::setCurrent(next);
        publish(next, hasKeyFile, false);
        return;
    }
    // Locked over a folder without its key file: only a walk of the whole tree tells a sealed vault from a plain
    // one, and it may be long, so the gate keeps showing locked until it answers.
    // Until it does, the answer of the last walk of this same folder stands, so the window does not flicker.
    m_scanning = true;
    const bool sameFolder = m_lastWalkedRoot && vaultcrypto::VaultRootChangePlan::sameRoot(m_lastWalkedRoot, root);
    publish(current, false, sameFolder && m_currentRootHasSealedNote);
    OffMainThread::onPool<bool>(
        this, [r = *root] { return vaultcrypto::VaultLaunchResolution::vaultIsEncrypted(r); },
        [this, generation, r = *root](bool sealedNotePresent) {
            if (generation != m_generation)
                return; // a later refresh owns the answer
            m_scanning = false;
            m_lastWalkedRoot = r;
            const VaultLockState now = VaultCryptoSession::current();
            // The folder or the session moved on during the walk: look again.
            if (!vaultcrypto::VaultRootChangePlan::sameRoot(configuredRoot(), r)
                || now.kind() != VaultLockState::Case::locked) {
                refresh();
                return;
            }
            const bool keyNow = vaultcrypto::VaultKeyFile::exists(r);
            const VaultLockState next = vaultcrypto::VaultRootChangePlan::correctedLockState(now, keyNow, sealedNotePresent);
            if (!(next == now))
                VaultCryptoSession::setCurrent(next);
            publish(next, keyNow, !keyNow && sealedNotePresent);
        });
}

void VaultLockGateModel::publish(const VaultLockState& state, bool hasKeyFile, bool hasSealedNote)
{
    m_lockState = state;
    m_currentRootHasKeyFile = hasKeyFile;
    m_currentRootHasSealedNote = hasSealedNote;
    emit changed();
}

} // namespace tollvane
