#include "packages/TollvaneVaultCrypto/VaultContentCodec.h"

#include "packages/TollvaneVaultCrypto/VaultCryptoEnvelope.h"
#include "packages/TollvaneVaultCrypto/VaultLockState.h"

#include <atomic>

namespace vaultcrypto {

namespace {
std::atomic<qint64> g_cryptoOperations {0};
}

qint64 VaultContentCodec::cryptoOperations()
{
    return g_cryptoOperations.load();
}

void VaultContentCodec::resetCryptoOperationCount()
{
    g_cryptoOperations.store(0);
}

void VaultContentCodec::countCryptoOperation()
{
    g_cryptoOperations.fetch_add(1);
}

VaultContentCodec::ReadOutcome VaultContentCodec::decode(
    QByteArrayView bytes, bool isSealed, const VaultLockState& state)
{
    if (!isSealed)
        return ReadOutcome::plaintext(bytes.toByteArray());
    const tollvane::SecureBytes* key = state.key();
    if (!key)
        return ReadOutcome::locked();
    countCryptoOperation();
    auto opened = VaultCryptoEnvelope::open(bytes, *key);
    if (!opened)
        return ReadOutcome::unreadable();
    return ReadOutcome::plaintext(std::move(opened).value());
}

VaultContentCodec::WriteOutcome VaultContentCodec::encode(QByteArrayView bytes, const VaultLockState& state)
{
    switch (state.kind()) {
    case VaultLockState::Case::locked:
        return WriteOutcome::refusedLocked();
    case VaultLockState::Case::plaintext:
        return WriteOutcome::data(bytes.toByteArray(), false);
    case VaultLockState::Case::unlocked:
        break;
    }
    countCryptoOperation();
    auto sealed = VaultCryptoEnvelope::seal(bytes, *state.key());
    if (!sealed)
        return WriteOutcome::failed();
    return WriteOutcome::data(std::move(sealed).value(), true);
}

} // namespace vaultcrypto
