#pragma once
#include "platform/keychain/Keychain.h"

namespace tollvane {

// The desktop's Secret Service through qtkeychain. The plain-file fallback of qtkeychain stays off. Jobs run
// on a thread of their own; the calling thread (main or worker) only waits for the answer and runs nothing else
// meanwhile.
class SecretServiceKeychain final : public Keychain {
public:
    Result<void, QString> saveData(const QByteArray& data, const QString& service, const QString& account) override;
    Result<std::optional<QByteArray>, QString> loadData(const QString& service, const QString& account) override;
    Result<void, QString> deleteItem(const QString& service, const QString& account) override;
    QString backendName() const override { return QStringLiteral("secret-service"); }

    // Whether a Secret Service is running or can be started on the session bus.
    static bool isAvailable();
};

} // namespace tollvane
