#pragma once
#include "platform/keychain/Keychain.h"

namespace tollvane {

// The desktop's Secret Service through qtkeychain. The plain-file fallback of qtkeychain stays off. Jobs run
// on a thread of their own; the calling thread (main or worker) only waits for the answer and runs nothing else
// meanwhile. Each call on that thread counts as an outside call for the end of the process (OffMainThread), which
// does not tear down under one. qtkeychain answers a read of a locked item as "not found" and a deletion of one as
// done, so reads and deletions first ask the service itself whether the item is there and whether it is locked.
class SecretServiceKeychain final : public Keychain {
public:
    Result<void, KeychainError> saveData(
        const QByteArray& data, const QString& service, const QString& account) override;
    // Asks the service first whether the collection new items go to exists and is unlocked.
    Result<void, KeychainError> saveDataWithoutPrompt(
        const QByteArray& data, const QString& service, const QString& account) override;
    Result<std::optional<QByteArray>, KeychainError> loadData(const QString& service, const QString& account) override;
    Result<bool, KeychainError> deleteItem(const QString& service, const QString& account) override;
    QString backendName() const override { return QStringLiteral("secret-service"); }

    // Whether a Secret Service is running or can be started on the session bus; false once the end of the process
    // has come, when no new call reaches the bus.
    static bool isAvailable();
};

} // namespace tollvane
