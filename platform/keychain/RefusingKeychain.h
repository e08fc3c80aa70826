#pragma once
#include "platform/keychain/Keychain.h"

namespace tollvane {

// A keychain that refuses every save, as a locked one does when no unlock is offered: for tests of what the user is
// told when a secret could not be kept. Holds nothing.
class RefusingKeychain final : public Keychain {
public:
    Result<void, KeychainError> saveData(const QByteArray&, const QString&, const QString&) override
    {
        return Result<void, KeychainError>::failure({KeychainError::Code::locked, QStringLiteral("locked")});
    }
    Result<std::optional<QByteArray>, KeychainError> loadData(const QString&, const QString&) override
    {
        return Result<std::optional<QByteArray>, KeychainError>::ok(std::nullopt);
    }
    Result<bool, KeychainError> deleteItem(const QString&, const QString&) override
    {
        return Result<bool, KeychainError>::ok(false);
    }
    QString backendName() const override { return QStringLiteral("refusing"); }
};

} // namespace tollvane
