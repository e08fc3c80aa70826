#include "services/AppVersion.h"

#ifndef TOLLVANE_VERSION_SHORT
#define TOLLVANE_VERSION_SHORT ""
#endif
#ifndef TOLLVANE_VERSION_BUILD
#define TOLLVANE_VERSION_BUILD ""
#endif

namespace tollvane {

QString AppVersion::normalized(const std::optional<QString>& value, const QString& fallback)
{
    const QString trimmed = value.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

QString AppVersion::shortVersion()
{
    return normalized(QString::fromUtf8(TOLLVANE_VERSION_SHORT), QStringLiteral("0.0"));
}

QString AppVersion::build()
{
    return normalized(QString::fromUtf8(TOLLVANE_VERSION_BUILD), QStringLiteral("0"));
}

} // namespace tollvane
