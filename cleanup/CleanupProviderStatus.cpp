#include "cleanup/CleanupProviderStatus.h"

namespace tollvane {

CleanupProviderStatus& CleanupProviderStatus::shared()
{
    static auto* status = new CleanupProviderStatus; // lives for the process
    return *status;
}

CleanupProviderStatus::CleanupProviderStatus(QObject* parent)
    : QObject(parent)
{
}

void CleanupProviderStatus::report(const QString& provider, bool unreachable)
{
    const std::optional<QString> degradedProvider = unreachable ? std::optional<QString>(provider) : std::nullopt;
    if (m_degraded == unreachable && m_degradedProvider == degradedProvider)
        return;
    m_degraded = unreachable;
    m_degradedProvider = degradedProvider;
    emit degradedChanged();
}

} // namespace tollvane
