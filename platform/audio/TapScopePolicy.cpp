#include "platform/audio/TapScopePolicy.h"

#include "platform/audio/AudioAppIds.h"

#include <QFileInfo>
#include <algorithm>

namespace tollvane {

namespace {

using AudioProcess = TapScopePolicy::AudioProcess;

bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Equal, or one extends the other ("org.foo.App" and "org.foo.App.Helper").
bool relatedIDs(const QString& a, const QString& b)
{
    const QString x = a.toLower();
    const QString y = b.toLower();
    return x == y || x.startsWith(y + QLatin1Char('.')) || y.startsWith(x + QLatin1Char('.'));
}

bool isOwn(const AudioProcess& process, const std::optional<QString>& ownBundleID,
    const std::optional<QString>& ownAppBundleRoot)
{
    if (nonEmpty(process.bundleID) && nonEmpty(ownBundleID) && relatedIDs(*process.bundleID, *ownBundleID))
        return true;
    return nonEmpty(process.appBundleRoot) && nonEmpty(ownAppBundleRoot)
        && process.appBundleRoot->toLower() == ownAppBundleRoot->toLower();
}

bool webKitAnchored(const std::vector<AudioProcess>& processes)
{
    QStringList ids;
    for (const auto& process : processes)
        if (nonEmpty(process.bundleID))
            ids << *process.bundleID;
    return AudioAppIds::hasWebKitAnchor(ids);
}

bool sameFamily(const AudioProcess& process, const AudioProcess& seed, bool anchored)
{
    if (nonEmpty(process.bundleID) && nonEmpty(seed.bundleID)) {
        if (relatedIDs(*process.bundleID, *seed.bundleID))
            return true;
        // The web engine's helpers run outside the browser's folder under ids of their own.
        if (anchored && AudioAppIds::isWebKitProcess(process.bundleID) && AudioAppIds::isWebKitProcess(seed.bundleID))
            return true;
    }
    return nonEmpty(process.appBundleRoot) && nonEmpty(seed.appBundleRoot)
        && process.appBundleRoot->toLower() == seed.appBundleRoot->toLower();
}

} // namespace

std::optional<QString> TapScopePolicy::appBundleRoot(const std::optional<QString>& executablePath)
{
    if (!nonEmpty(executablePath))
        return std::nullopt;
    QString folder = QFileInfo(*executablePath).path();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    static const QStringList shared {QStringLiteral("/"), QStringLiteral("/bin"), QStringLiteral("/sbin"),
        QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/games"), QStringLiteral("/usr/libexec"),
        QStringLiteral("/usr/lib"), QStringLiteral("/app/bin"), QStringLiteral(".")};
    if (folder.isEmpty() || shared.contains(folder))
        return std::nullopt;
    return folder;
}

std::vector<AudioProcess> TapScopePolicy::meetingAppSeedProcesses(const std::vector<AudioProcess>& processes,
    const std::optional<QString>& ownBundleID, const std::optional<QString>& ownAppBundleRoot)
{
    const bool anchored = webKitAnchored(processes);
    std::vector<AudioProcess> seeds;
    for (const auto& process : processes) {
        if (!process.isRunningInput || isOwn(process, ownBundleID, ownAppBundleRoot))
            continue;
        if (!nonEmpty(process.bundleID) && !nonEmpty(process.appBundleRoot))
            continue;
        const bool known = std::any_of(
            seeds.begin(), seeds.end(), [&](const AudioProcess& seed) { return sameFamily(process, seed, anchored); });
        if (!known)
            seeds.push_back(process);
    }
    return seeds;
}

QStringList TapScopePolicy::meetingAppSeeds(const std::vector<AudioProcess>& processes,
    const std::optional<QString>& ownBundleID, const std::optional<QString>& ownAppBundleRoot)
{
    QStringList ids;
    for (const auto& seed : meetingAppSeedProcesses(processes, ownBundleID, ownAppBundleRoot))
        if (nonEmpty(seed.bundleID))
            ids << *seed.bundleID;
    return ids;
}

TapScopePolicy::TapScope TapScopePolicy::scope(const std::vector<AudioProcess>& processes,
    const std::optional<QString>& ownBundleID, const std::optional<QString>& ownAppBundleRoot)
{
    const auto seeds = meetingAppSeedProcesses(processes, ownBundleID, ownAppBundleRoot);
    if (seeds.empty())
        return GlobalExclude {exclusions(processes)};
    const bool anchored = webKitAnchored(processes);
    Include include;
    for (const auto& process : processes) {
        if (isOwn(process, ownBundleID, ownAppBundleRoot))
            continue;
        const bool member = std::any_of(
            seeds.begin(), seeds.end(), [&](const AudioProcess& seed) { return sameFamily(process, seed, anchored); });
        if (member && std::find(include.ids.begin(), include.ids.end(), process.objectID) == include.ids.end())
            include.ids.push_back(process.objectID);
    }
    return include;
}

std::vector<uint32_t> TapScopePolicy::exclusions(const std::vector<AudioProcess>& processes)
{
    std::vector<uint32_t> ids;
    for (const auto& process : processes)
        if (AudioAppIds::matches(process.bundleID, AudioAppIds::mediaPlayers())
            && std::find(ids.begin(), ids.end(), process.objectID) == ids.end())
            ids.push_back(process.objectID);
    return ids;
}

QString TapScopePolicy::logFields(const TapScope& scope, const std::vector<AudioProcess>& processes)
{
    if (const auto* global = std::get_if<GlobalExclude>(&scope))
        return QStringLiteral("processes=%1 exclude=%2").arg(processes.size()).arg(global->ids.size());
    const auto& ids = std::get<Include>(scope).ids;
    QStringList apps;
    QStringList bundles;
    for (const auto& process : processes) {
        if (std::find(ids.begin(), ids.end(), process.objectID) == ids.end())
            continue;
        if (nonEmpty(process.appBundleRoot)) {
            const QString name = QFileInfo(*process.appBundleRoot).fileName();
            if (!name.isEmpty() && !apps.contains(name))
                apps << name;
        }
        const QString bundle = nonEmpty(process.bundleID) ? *process.bundleID : QStringLiteral("?");
        if (!bundles.contains(bundle))
            bundles << bundle;
    }
    return QStringLiteral("apps=%1 include=%2").arg(apps.join(QLatin1Char(',')), bundles.join(QLatin1Char(',')));
}

QString TapScopePolicy::scopeLabel(const TapScope& scope)
{
    if (const auto* include = std::get_if<Include>(&scope))
        return QStringLiteral("include(%1)").arg(include->ids.size());
    return QStringLiteral("global-exclude(%1)").arg(std::get<GlobalExclude>(scope).ids.size());
}

} // namespace tollvane
