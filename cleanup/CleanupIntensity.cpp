#include "cleanup/CleanupIntensity.h"

namespace tollvane {

QString toRaw(CleanupIntensity intensity)
{
    switch (intensity) {
    case CleanupIntensity::verbatim:
        return QStringLiteral("verbatim");
    case CleanupIntensity::light:
        return QStringLiteral("light");
    case CleanupIntensity::standard:
        return QStringLiteral("standard");
    }
    return QString();
}

std::optional<CleanupIntensity> cleanupIntensityFromRaw(const QString& raw)
{
    for (CleanupIntensity i : allCleanupIntensities()) {
        if (toRaw(i) == raw)
            return i;
    }
    return std::nullopt;
}

const QList<CleanupIntensity>& allCleanupIntensities()
{
    static const QList<CleanupIntensity> all
        = {CleanupIntensity::verbatim, CleanupIntensity::light, CleanupIntensity::standard};
    return all;
}

} // namespace tollvane
