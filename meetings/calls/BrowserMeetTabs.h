#pragma once
#include "meetings/calls/CallSources.h"
#include "meetings/calls/DevToolsClient.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <mutex>
#include <optional>

namespace tollvane {

// Google Meet's in-call address: its origin, then a meeting code of three, four and three letters.
struct MeetURL {
    static constexpr const char* origin = "https://meet.google.com";
    static bool isActiveCall(const QString& url);
};

// Which meeting a tab address shows, by the rules of each web service, tried in the order of `order`.
struct BrowserTabRules {
    static const QList<CallSource>& order(); // googleMeet, teams, zoomWeb, slackWeb, discordWeb
    static bool matches(CallSource source, const QString& url);
    // The evidence tag of a tab found for `source` ("meet-url", "teams-url", …).
    static QString tag(CallSource source);
};

// A browser's window shows the title of its active tab at once, before its session file holds the tab: a Google
// Meet call is known by the meeting code Meet puts in its title.
struct BrowserWindowTitle {
    static bool showsMeetCall(const QString& title);
    // The browser's own process above a helper that records for it (the same program), whose window it is.
    static qint64 browserRootProcess(qint64 pid);
};

// The last known tabs of each debugging port, read without waiting: a read answers what the previous listing
// found and starts the next one in the background (one at a time per port). Thread-safe.
class BrowserTabCache {
public:
    using Lister = std::function<std::optional<QList<BrowserTab>>(quint16 port)>;
    using Start = std::function<void(std::function<void()>)>;
    BrowserTabCache(Lister lister, Start start);
    ~BrowserTabCache();
    static BrowserTabCache& shared();

    QList<BrowserTab> tabs(quint16 port);

private:
    struct State;
    std::shared_ptr<State> m_state;
    Lister m_lister;
    Start m_start;
};

// The mute state of the user in a Google Meet tab: the page's microphone button, asked through the browser's
// debugging port with a limit of 6 s. Blocks: off the main thread.
struct BrowserMuteProbe {
    struct Outcome {
        std::optional<QString> text; // "no-tab", "no-button", "mic-muted=… aria=…"
        std::optional<QString> unavailableReason; // "probe timed out after N ms" for a time-out
        int tookMs = 0;
        bool timedOut = false;
    };
    static constexpr int timeoutMs = 6000;
    static const QString& script();
    static Outcome run(quint16 port, int limitMs = timeoutMs);
};

} // namespace tollvane
