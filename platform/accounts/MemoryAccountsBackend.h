#pragma once
#include "platform/accounts/AccountsBackend.h"

#include <QList>
#include <mutex>
#include <optional>
#include <utility>

namespace tollvane {

// An in-memory accounts backend for tests: keeps every inserted row, fails while `failure` is set, and
// completes at once. Guarded by a mutex.
class MemoryAccountsBackend final : public AccountsBackend {
public:
    void insert(const QString& table, const QByteArray& jsonRow, Completion done) override
    {
        std::optional<AccountsBackendError> error;
        {
            std::lock_guard lock(m_mutex);
            error = failure;
            if (!error)
                m_rows.append({table, jsonRow});
        }
        done(error ? Result<void, AccountsBackendError>::failure(*error) : Result<void, AccountsBackendError>::ok());
    }

    void update(const QString& table, const QString& column, const QString& value, const QByteArray& jsonFields,
        Completion done) override
    {
        std::optional<AccountsBackendError> error;
        {
            std::lock_guard lock(m_mutex);
            error = failure;
            if (!error)
                m_rows.append({table + QStringLiteral("?") + column + QStringLiteral("=eq.") + value, jsonFields});
        }
        done(error ? Result<void, AccountsBackendError>::failure(*error) : Result<void, AccountsBackendError>::ok());
    }

    QList<std::pair<QString, QByteArray>> rows() const
    {
        std::lock_guard lock(m_mutex);
        return m_rows;
    }

    std::optional<AccountsBackendError> failure;

private:
    mutable std::mutex m_mutex;
    QList<std::pair<QString, QByteArray>> m_rows;
};

} // namespace tollvane
