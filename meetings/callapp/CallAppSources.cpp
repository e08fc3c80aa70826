#include "meetings/callapp/CallAppSources.h"

#include "platform/audio/AudioAppIds.h"

#include <QFileInfo>

namespace tollvane {

namespace {

struct SourceRow {
    CallSource source;
    QStringList ids;
    QStringList folders; // the executable's folder name, ignoring case
};

const std::vector<SourceRow>& sourceRows()
{
    static const std::vector<SourceRow> table {
        {CallSource::slackHuddle, {QStringLiteral("com.slack.Slack"), QStringLiteral("slack")},
            {QStringLiteral("slack")}},
        {CallSource::teams,
            {QStringLiteral("com.microsoft.Teams"), QStringLiteral("teams"), QStringLiteral("teams-for-linux"),
                QStringLiteral("com.github.IsmaelMartinez.teams_for_linux")},
            {QStringLiteral("teams"), QStringLiteral("teams-for-linux")}},
        {CallSource::zoom, {QStringLiteral("us.zoom.Zoom"), QStringLiteral("zoom")}, {QStringLiteral("zoom")}},
        {CallSource::discordCall, {QStringLiteral("com.discordapp.Discord"), QStringLiteral("discord")},
            {QStringLiteral("discord")}},
    };
    return table;
}

} // namespace

std::optional<CallSource> CallAppSources::from(
    const std::optional<QString>& bundleID, const std::optional<QString>& appBundleRoot)
{
    for (const SourceRow& row : sourceRows())
        if (AudioAppIds::matches(bundleID, row.ids))
            return row.source;
    if (!appBundleRoot || appBundleRoot->isEmpty())
        return std::nullopt;
    // Only the last folder counts: a program nested inside another's folder is not that program.
    const QString folder = QFileInfo(*appBundleRoot).fileName().toLower();
    for (const SourceRow& row : sourceRows())
        for (const QString& name : row.folders)
            if (folder == name.toLower())
                return row.source;
    return std::nullopt;
}

QStringList CallAppSources::appIDs(CallSource source)
{
    for (const SourceRow& row : sourceRows())
        if (row.source == source)
            return row.ids;
    return {};
}

bool CallAppSources::isBrowserOnly(CallSource source)
{
    return source == CallSource::googleMeet || source == CallSource::zoomWeb || source == CallSource::slackWeb
        || source == CallSource::discordWeb;
}

} // namespace tollvane
