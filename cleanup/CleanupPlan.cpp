#include "cleanup/CleanupPlan.h"

namespace tollvane {

CleanupPlan CleanupPlan::decide(CleanupIntensity intensity, const QString& provider)
{
    if (intensity == CleanupIntensity::verbatim)
        return CleanupPlan {};
    CleanupPlan plan;
    plan.kind = Kind::clean;
    plan.provider = provider;
    plan.intensity = intensity;
    return plan;
}

CleanupPlan CleanupPlan::decide(CleanupIntensity intensity, const CleanupProviderGating::Resolution& resolution)
{
    if (intensity == CleanupIntensity::verbatim)
        return CleanupPlan {};
    if (const auto* rawOnly = std::get_if<CleanupProviderGating::RawOnly>(&resolution)) {
        CleanupPlan plan;
        plan.bypassedLocal = rawOnly->bypassedLocal;
        return plan;
    }
    return decide(intensity, std::get<CleanupProviderGating::Run>(resolution).provider);
}

} // namespace tollvane
