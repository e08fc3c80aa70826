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
    m_degradedProvider = unreachable ? std::optional<QString>(provider) : std::nullopt;
    if (m_degraded == unreachable)
        return;
    m_degraded = unreachable;
    emit degradedChanged();
}

} // namespace tollvane
