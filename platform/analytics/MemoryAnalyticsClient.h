#pragma once
#include "platform/analytics/AnalyticsClient.h"

#include <QList>
#include <QStringList>
#include <mutex>
#include <utility>

namespace tollvane {

// An in-memory analytics client for tests: records every call in order. Guarded by a mutex.
class MemoryAnalyticsClient final : public AnalyticsClient {
public:
    struct Captured {
        QString event;
        QMap<QString, QString> properties;
        bool operator==(const Captured&) const = default;
    };

    void setup(const Configuration& configuration) override
    {
        std::lock_guard lock(m_mutex);
        m_setups.append(configuration);
        m_optedOut = configuration.optOut;
        m_calls << QStringLiteral("setup");
    }
    void capture(const QString& event, const QMap<QString, QString>& properties) override
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("capture ") + event;
        if (!m_optedOut)
            m_captured.append({event, properties});
    }
    void identify(const QString& distinctId) override
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("identify ") + distinctId;
    }
    void reset() override
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("reset");
    }
    void optOut() override
    {
        std::lock_guard lock(m_mutex);
        m_optedOut = true;
        m_calls << QStringLiteral("optOut");
    }
    void optIn() override
    {
        std::lock_guard lock(m_mutex);
        m_optedOut = false;
        m_calls << QStringLiteral("optIn");
    }
    bool isOptedOut() const override
    {
        std::lock_guard lock(m_mutex);
        return m_optedOut;
    }
    void flush() override
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("flush");
    }

    // What an opted-in client accepted.
    QList<Captured> captured() const
    {
        std::lock_guard lock(m_mutex);
        return m_captured;
    }
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    QList<Configuration> setups() const
    {
        std::lock_guard lock(m_mutex);
        return m_setups;
    }

private:
    mutable std::mutex m_mutex;
    bool m_optedOut = false;
    QList<Captured> m_captured;
    QStringList m_calls;
    QList<Configuration> m_setups;
};

} // namespace tollvane
