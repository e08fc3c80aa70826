#include "cleanup/CleanupIntensity.h"

namespace tollvane {

std::optional<CleanupIntensity> cleanupIntensityFromRaw(const QString& raw)
{
    return fromRaw<CleanupIntensity>(raw);
}

const QList<CleanupIntensity>& allCleanupIntensities()
{
    static const QList<CleanupIntensity> all
        = {CleanupIntensity::verbatim, CleanupIntensity::light, CleanupIntensity::standard};
    return all;
}

} // namespace tollvane
