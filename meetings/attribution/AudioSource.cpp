#include "meetings/attribution/AudioSource.h"

namespace tollvane {

QString AudioSourceRaw::toRaw(AudioSource source)
{
    return source == AudioSource::mic ? QStringLiteral("mic") : QStringLiteral("system");
}

std::optional<AudioSource> AudioSourceRaw::fromRaw(const QString& raw)
{
    if (raw == QLatin1String("mic"))
        return AudioSource::mic;
    if (raw == QLatin1String("system"))
        return AudioSource::system;
    return std::nullopt;
}

} // namespace tollvane
