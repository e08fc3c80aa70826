#pragma once
#include <QObject>
#include <QString>
#include <optional>

namespace tollvane {

// Whether the last cleanup call of a provider failed to connect. Main thread only; `degradedChanged` fires when
// either value changes.
class CleanupProviderStatus : public QObject {
    Q_OBJECT
public:
    static CleanupProviderStatus& shared();
    explicit CleanupProviderStatus(QObject* parent = nullptr);

    bool degraded() const { return m_degraded; }
    std::optional<QString> degradedProvider() const { return m_degradedProvider; }
    // degraded = unreachable; the provider's id when unreachable, else nothing.
    void report(const QString& provider, bool unreachable);

signals:
    void degradedChanged();

private:
    bool m_degraded = false;
    std::optional<QString> m_degradedProvider;
};

} // namespace tollvane
