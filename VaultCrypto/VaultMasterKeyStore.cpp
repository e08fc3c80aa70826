#include "VaultCrypto/VaultMasterKeyStore.h"

namespace tollvane {

QString VaultMasterKeyStore::service()
{
    return QStringLiteral("com.omberlyn.tollvane.vault-master-key");
}

std::int32_t VaultMasterKeyStore::status(const Result<bool, KeychainError>& answer)
{
    if (answer.isOk())
        return answer.value() ? 0 : -25300;
    switch (answer.error().code) {
    case KeychainError::Code::locked:
        return -25308;
    case KeychainError::Code::denied:
        return -128;
    case KeychainError::Code::unavailable:
        return -25291;
    case KeychainError::Code::notImplemented:
        return -4;
    case KeychainError::Code::failure:
        break;
    }
    return otherFailure;
}

vaultcrypto::VaultKeychainOutcome VaultMasterKeyStore::remove(const QString& account, Keychain& keychain)
{
    return vaultcrypto::VaultKeychainOutcome::classify(status(keychain.deleteItem(service(), account)));
}

} // namespace tollvane
