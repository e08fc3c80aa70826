#pragma once
#include "platform/settings/UserDefaults.h"

#include <mutex>

namespace tollvane {

// An in-memory user-defaults domain for tests. Guarded by a mutex.
class MemoryUserDefaults final : public UserDefaults {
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
    void set(const QString& key, const QVariant& value) override
    {
        std::lock_guard lock(m_mutex);
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
    }
    void remove(const QString& key) override
    {
        std::lock_guard lock(m_mutex);
        m_values.remove(key);
    }
    void synchronize() override { }

    QVariantMap snapshot() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    mutable std::mutex m_mutex;
    QVariantMap m_values;
};

} // namespace tollvane
