#include "app/UpdateBadge.h"
#include "app/UpdaterModel.h"
#include "design/L10n.h"
#include "window/sidebar/views/SidebarViews.h"

#include <QStringList>

namespace tollvane {

std::array<int, 3> UpdateBadge::parsed(const QString& version)
{
    const QString text = version.startsWith(QLatin1Char('v')) ? version.mid(1) : version;
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::array<int, 3> out {0, 0, 0};
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        bool ok = false;
        const int value = pieces[i].toInt(&ok);
        out[size_t(i)] = ok ? value : 0;
    }
    return out;
}

UpdateBadge::State UpdateBadge::decide(
    const QString& currentVersion, const std::optional<QString>& foundVersion, bool isInstallFlowActive)
{
    if (isInstallFlowActive || !foundVersion)
        return {};
    if (!(parsed(currentVersion) < parsed(*foundVersion)))
        return {};
    return {L10n::string(
        QStringLiteral("update_badge.available"), QStringLiteral("UpdateBadge"), QStringLiteral("Update to %1"))
                .arg(*foundVersion)};
}

void UpdateBadge::feed(SidebarView& sidebar, UpdaterModel& updater, const QString& currentVersion)
{
    const auto apply = [&sidebar, &updater, currentVersion] {
        sidebar.setUpdateBadge(
            decide(currentVersion, updater.availableUpdateVersion(), updater.isInstallFlowActive()).label,
            [&updater] { updater.checkForUpdates(); });
    };
    QObject::connect(&updater, &UpdaterModel::changed, &sidebar, apply);
    apply();
}

} // namespace tollvane
