#include "meetings/calls/CallSources.h"

#include "meetings/session/MeetingController.h"
#include "services/Prefs.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace tollvane {

std::optional<CallSource> CallSources::fromSlug(const QString& slug)
{
    for (CallSource source : CallSourceInfo::all)
        if (CallSourceSlug::of(source) == slug)
            return source;
    return std::nullopt;
}

bool CallSources::enabled(CallSource source)
{
    switch (source) {
    case CallSource::slackHuddle:
    case CallSource::slackWeb:
        return Prefs::detectSlackHuddles();
    case CallSource::teams:
        return Prefs::detectTeams();
    case CallSource::googleMeet:
        return Prefs::detectGoogleMeet();
    case CallSource::zoom:
    case CallSource::zoomWeb:
        return Prefs::detectZoom();
    case CallSource::discordCall:
    case CallSource::discordWeb:
        return Prefs::detectDiscord();
    }
    return false;
}

std::optional<CallSource> CallSources::pick(const CallSourceSet& running, std::optional<CallSource> except)
{
    std::optional<CallSource> best;
    for (CallSource source : running) {
        if (except && source == *except)
            continue;
        if (!best || CallSourceSlug::of(source) < CallSourceSlug::of(*best))
            best = source;
    }
    return best;
}

QString CallSources::slugList(const CallSourceSet& sources)
{
    QStringList slugs;
    for (CallSource source : sources)
        slugs << CallSourceSlug::of(source);
    std::sort(slugs.begin(), slugs.end());
    return slugs.join(QStringLiteral(", "));
}

QString CallSources::appBundleDetectionLine(
    CallSource source, const QString& appBundleRoot, const std::optional<QString>& bundleID)
{
    const QString id = bundleID && !bundleID->isEmpty() ? *bundleID : QStringLiteral("?");
    return QStringLiteral("huddle-detect: source %1 via app bundle %2 (bundle=%3)")
        .arg(CallSourceSlug::of(source), QFileInfo(appBundleRoot).fileName(), id);
}

const QList<MeetingPlatformCatalog::Platform>& MeetingPlatformCatalog::platforms()
{
    using K = DetectionKind;
    static const QList<Platform> table = {
        {QStringLiteral("slack"), QStringLiteral("Slack"), QStringLiteral("SlackLogo"), CallSource::slackHuddle, K::native,
            QLatin1String(PrefsKey::detectSlackHuddles)},
        {QStringLiteral("zoom"), QStringLiteral("Zoom"), QStringLiteral("ZoomLogo"), CallSource::zoom, K::native,
            QLatin1String(PrefsKey::detectZoom)},
        {QStringLiteral("teams"), QStringLiteral("Microsoft Teams"), QStringLiteral("TeamsLogo"), CallSource::teams,
            K::native, QLatin1String(PrefsKey::detectTeams)},
        {QStringLiteral("googleMeet"), QStringLiteral("Google Meet"), QStringLiteral("GoogleMeetLogo"),
            CallSource::googleMeet, K::browser, QLatin1String(PrefsKey::detectGoogleMeet)},
        {QStringLiteral("discord"), QStringLiteral("Discord"), QStringLiteral("DiscordLogo"), CallSource::discordCall,
            K::native, QLatin1String(PrefsKey::detectDiscord)},
    };
    return table;
}

} // namespace tollvane
