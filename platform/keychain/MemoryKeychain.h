#pragma once
#include "platform/keychain/Keychain.h"

#include <QHash>
#include <mutex>

namespace tollvane {

// Items held in memory only, for tests and for sessions without a Secret Service. Guarded by a mutex.
class MemoryKeychain final : public Keychain {
public:
    Result<void, KeychainError> saveData(
        const QByteArray& data, const QString& service, const QString& account) override
    {
        std::lock_guard lock(m_mutex);
        m_items.insert(key(service, account), data);
        return Result<void, KeychainError>::ok();
    }
    Result<std::optional<QByteArray>, KeychainError> loadData(const QString& service, const QString& account) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.constFind(key(service, account));
        return Result<std::optional<QByteArray>, KeychainError>::ok(
            it == m_items.cend() ? std::nullopt : std::optional<QByteArray>(*it));
    }
    Result<bool, KeychainError> deleteItem(const QString& service, const QString& account) override
    {
        std::lock_guard lock(m_mutex);
        return Result<bool, KeychainError>::ok(m_items.remove(key(service, account)) > 0);
    }
    QString backendName() const override { return QStringLiteral("memory"); }

private:
    static QString key(const QString& service, const QString& account) { return service + QChar(0) + account; }
    std::mutex m_mutex;
    QHash<QString, QByteArray> m_items;
};

} // namespace tollvane
