#include "meetings/calls/CallResolution.h"

#include "meetings/calls/BrowserMeetTabs.h"
#include "meetings/callapp/BrowserFamily.h"
#include "meetings/callapp/CallAppSources.h"

#include <algorithm>

namespace tollvane {

CallResolution CallResolution::resolve(const std::vector<TapScopePolicy::AudioProcess>& processes,
    const std::function<bool(CallSource)>& enabled, const Browsers& browsers)
{
    CallResolution out;
    bool anyBrowserSource = false;
    for (CallSource source : BrowserTabRules::order())
        anyBrowserSource = anyBrowserSource || enabled(source);
    QHash<quint16, QList<BrowserTab>> tabsByPort; // each port read once per resolution
    const auto tabsOf = [&](quint16 port) -> const QList<BrowserTab>& {
        auto it = tabsByPort.find(port);
        if (it == tabsByPort.end())
            it = tabsByPort.insert(port, browsers.tabs ? browsers.tabs(port) : QList<BrowserTab> {});
        return *it;
    };
    for (const TapScopePolicy::AudioProcess& process : processes) {
        if (!process.isRunningInput)
            continue;
        const std::optional<CallSource> byID = CallAppSources::from(process.bundleID, std::nullopt);
        const std::optional<CallSource> source = byID ? byID : CallAppSources::from(process.bundleID, process.appBundleRoot);
        if (source && !enabled(*source))
            continue;
        if (!source) {
            out.resolveBrowser(process, anyBrowserSource, browsers, tabsOf, enabled);
            continue;
        }
        out.running.insert(*source);
        // The last process of a source gives its evidence.
        out.evidence.insert(*source, {process.bundleID.value_or(QStringLiteral("?")), QStringLiteral("bundle-id")});
        if (!byID)
            out.appBundleLines << CallSources::appBundleDetectionLine(
                *source, process.appBundleRoot.value_or(QString()), process.bundleID);
    }
    return out;
}

void CallResolution::resolveBrowser(const TapScopePolicy::AudioProcess& process, bool anyBrowserSource,
    const Browsers& browsers, const std::function<const QList<BrowserTab>&(quint16)>& tabsOf,
    const std::function<bool(CallSource)>& enabled)
{
    if (!anyBrowserSource || !process.bundleID)
        return;
    const auto stored = browsers.storedTabs.constFind(process.objectID);
    const bool hasStored = stored != browsers.storedTabs.constEnd();
    // Firefox tells its tabs through its session store.
    if (!BrowserFamilyInfo::from(*process.bundleID, false)) {
        if (hasStored)
            matchTabs(process, *stored, browsers, enabled);
        return;
    }
    // A Chromium-family browser opened with a debugging port tells its tabs; without one, its session file does,
    // a few seconds late, and its window's title shows the front tab at once.
    if (const auto port = browsers.ports.constFind(process.objectID); port != browsers.ports.constEnd()) {
        matchTabs(process, tabsOf(*port), browsers, enabled);
        return;
    }
    if (!hasStored || stored->isEmpty()) {
        resolveBrowserWindow(process, browsers, enabled);
        return;
    }
    matchTabs(process, *stored, browsers, enabled);
    if (!running.contains(CallSource::googleMeet) && enabled(CallSource::googleMeet))
        if (const std::optional<QString> title = windowTitleOf(process, browsers);
            title && BrowserWindowTitle::showsMeetCall(*title)) {
            running.insert(CallSource::googleMeet);
            evidence.insert(CallSource::googleMeet, {*process.bundleID, QStringLiteral("window-title:") + *title});
        }
}

QStringList CallResolution::windowTitlesOf(const TapScopePolicy::AudioProcess& process, const Browsers& browsers)
{
    const auto owner = browsers.windowOwners.constFind(process.objectID);
    return owner != browsers.windowOwners.constEnd() && browsers.windowTitles
        ? browsers.windowTitles(*owner, process.bundleID.value_or(QString()))
        : QStringList {};
}

std::optional<QString> CallResolution::windowTitleOf(
    const TapScopePolicy::AudioProcess& process, const Browsers& browsers)
{
    const QStringList titles = windowTitlesOf(process, browsers);
    return titles.isEmpty() ? std::nullopt : std::optional<QString>(titles.first());
}

void CallResolution::matchTabs(const TapScopePolicy::AudioProcess& process, const QList<BrowserTab>& tabs,
    const Browsers& browsers, const std::function<bool(CallSource)>& enabled)
{
    for (CallSource source : BrowserTabRules::order()) {
        if (!enabled(source))
            continue;
        for (const BrowserTab& tab : tabs)
            if (BrowserTabRules::matches(source, tab.url)) {
                running.insert(source);
                evidence.insert(source, {*process.bundleID, BrowserTabRules::tag(source) + u':' + tab.url});
                break;
            }
    }
    if (browsers.diagnosing != CallSource::teams && browsers.diagnosing != CallSource::googleMeet)
        return;
    diagIsRunningInput = true;
    if (diagMatch)
        return;
    const auto it = std::find_if(tabs.cbegin(), tabs.cend(),
        [&](const BrowserTab& tab) { return BrowserTabRules::matches(*browsers.diagnosing, tab.url); });
    if (it == tabs.cend())
        return;
    diagMatch = BrowserGateDiagnostics::MatchedTab {it->url, it->title};
    // The window's title is the tab's only while the window shows it, and only one window of the browser could.
    const bool oneWindow = it->window != 0
        && std::all_of(tabs.cbegin(), tabs.cend(), [&](const BrowserTab& tab) { return tab.window == it->window; });
    if (!it->title.isEmpty() || !it->shown || !oneWindow)
        return;
    if (const QStringList titles = windowTitlesOf(process, browsers); titles.size() == 1) {
        diagWindowTitle = titles.first();
        diagTabsWrittenMs = browsers.storedTabsWrittenMs.value(process.objectID);
    }
}

void CallResolution::resolveBrowserWindow(
    const TapScopePolicy::AudioProcess& process, const Browsers& browsers, const std::function<bool(CallSource)>& enabled)
{
    const std::optional<QString> title = windowTitleOf(process, browsers);
    const bool diagnosingMeet = browsers.diagnosing == CallSource::googleMeet;
    if (title && enabled(CallSource::googleMeet) && BrowserWindowTitle::showsMeetCall(*title)) {
        running.insert(CallSource::googleMeet);
        evidence.insert(CallSource::googleMeet, {*process.bundleID, QStringLiteral("window-title:") + *title});
    } else if (diagnosingMeet) {
        // The window shows another tab now: that says nothing of the call, which lasts while the browser records.
        running.insert(CallSource::googleMeet);
    }
    // No tab of its own to watch: the call's liveness stays unknown.
    if (diagnosingMeet || browsers.diagnosing == CallSource::teams)
        diagIsRunningInput = true;
}

} // namespace tollvane
