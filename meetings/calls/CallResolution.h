#pragma once
#include "meetings/calls/BrowserCallLiveness.h"
#include "meetings/calls/CallSources.h"
#include "meetings/calls/DevToolsClient.h"
#include "platform/audio/TapScopePolicy.h"

#include <QHash>
#include <QStringList>
#include <vector>

namespace tollvane {

// One read of who records: the processes using audio, and the debugging port of each browser that has one.
struct CallSnapshot {
    std::vector<TapScopePolicy::AudioProcess> processes;
    QHash<uint32_t, quint16> debugPorts; // by process id
    QHash<uint32_t, qint64> windowOwners; // by process id: the browser process whose window shows, without a port
    // by process id: a browser's open tabs from its own session files (Firefox's, or a Chromium-family one's
    // without a debugging port)
    QHash<uint32_t, QList<BrowserTab>> storedTabs;
    // by process id: when the Chromium session file of those tabs was last written, in ms since the epoch
    QHash<uint32_t, qint64> storedTabsWrittenMs;
};

// The live call sources of one snapshot of the processes that record: a call application recognised by its id
// or by its executable's folder, or a browser whose tabs show a meeting, each only while its detection switch is
// on.
struct CallResolution {
    struct Evidence {
        QString bundleID; // "?" without one
        QString match; // "bundle-id", or a tab rule's tag, ":" and the tab's address
        bool operator==(const Evidence&) const = default;
    };
    CallSourceSet running;
    QHash<CallSource, Evidence> evidence;
    QStringList appBundleLines; // one per source found by its folder rather than its id
    // While a browser call is captured: whether a browser recorded, and the first tab that carries the call.
    bool diagIsRunningInput = false;
    std::optional<BrowserGateDiagnostics::MatchedTab> diagMatch;
    // A session file keeps no tab titles: where the matched tab is the one the browser's only window shows, that
    // window's title, and when the file that says so was written (ms since the epoch).
    std::optional<QString> diagWindowTitle;
    qint64 diagTabsWrittenMs = 0;

    struct Browsers {
        QHash<uint32_t, quint16> ports;
        std::function<QList<BrowserTab>(quint16 port)> tabs; // the last known tabs, never waiting
        std::optional<CallSource> diagnosing; // teams or googleMeet while the detector captures it
        QHash<uint32_t, qint64> windowOwners;
        // The titles of that process's windows, its focused one first; the bundle id of the process that records
        // names the browser where the desktop gives no process of a window.
        std::function<QStringList(qint64 pid, const QString& bundleID)> windowTitles;
        QHash<uint32_t, QList<BrowserTab>> storedTabs;
        QHash<uint32_t, qint64> storedTabsWrittenMs;
    };
    // `enabled` reads a source's switch; the processes that do not record are passed over.
    static CallResolution resolve(const std::vector<TapScopePolicy::AudioProcess>& processes,
        const std::function<bool(CallSource)>& enabled = &CallSources::enabled, const Browsers& browsers = {});

private:
    void resolveBrowser(const TapScopePolicy::AudioProcess& process, bool anyBrowserSource, const Browsers& browsers,
        const std::function<const QList<BrowserTab>&(quint16)>& tabsOf, const std::function<bool(CallSource)>& enabled);
    void matchTabs(const TapScopePolicy::AudioProcess& process, const QList<BrowserTab>& tabs, const Browsers& browsers,
        const std::function<bool(CallSource)>& enabled);
    void resolveBrowserWindow(const TapScopePolicy::AudioProcess& process, const Browsers& browsers,
        const std::function<bool(CallSource)>& enabled);
    static QStringList windowTitlesOf(const TapScopePolicy::AudioProcess& process, const Browsers& browsers);
    static std::optional<QString> windowTitleOf(const TapScopePolicy::AudioProcess& process, const Browsers& browsers);
};

} // namespace tollvane
