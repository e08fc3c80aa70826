#pragma once
#include "platform/settings/UserDefaults.h"

#include <mutex>

namespace tollvane {

// An in-memory user-defaults domain for tests. Guarded by a mutex.
class MemoryUserDefaults : public UserDefaults {
public:
    MemoryUserDefaults() = default;
    explicit MemoryUserDefaults(QVariantMap initial)
        : m_values(std::move(initial))
    {
    }

    QVariant object(const QString& key) const override
    {
        std::lock_guard lock(m_mutex);
        return m_values.value(key);
    }
    void synchronize() override { }

    QVariantMap snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

protected:
    void store(const QString& key, const QVariant& value) override
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
    }
    void erase(const QString& key) override
    {
        std::lock_guard lock(m_mutex);
        m_values.remove(key);
    }

private:
    mutable std::mutex m_mutex;
    QVariantMap m_values;
};

} // namespace tollvane
