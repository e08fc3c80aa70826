#include "meetings/calls/BrowserMeetTabs.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

namespace tollvane {

namespace {

constexpr const char* kTeamsWorkHost = "teams.microsoft.com";
constexpr const char* kTeamsConsumerHost = "teams.live.com";
constexpr const char* kZoomDomain = "zoom.us";
constexpr const char* kSlackHost = "app.slack.com";

bool httpsWithPath(const QString& address, const std::function<bool(const QString& host)>& host, const QRegularExpression& path)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return false;
    return host(url.host().toLower()) && path.match(url.path().toLower()).hasMatch();
}

} // namespace

bool MeetURL::isActiveCall(const QString& url)
{
    static const QRegularExpression code(QStringLiteral("^[a-zA-Z]{3}-[a-zA-Z]{4}-[a-zA-Z]{3}$"));
    const QString prefix = QLatin1String(origin) + u'/';
    if (!url.startsWith(prefix))
        return false;
    QString rest = url.mid(prefix.size());
    for (QChar stop : {u'?', u'#', u'/'})
        if (const qsizetype at = rest.indexOf(stop); at >= 0)
            rest.truncate(at);
    return code.match(rest).hasMatch();
}

bool BrowserWindowTitle::showsMeetCall(const QString& title)
{
    static const QRegularExpression code(QStringLiteral("(^|\\s)Meet - [a-zA-Z]{3}-[a-zA-Z]{4}-[a-zA-Z]{3}(\\s|$)"));
    return code.match(title).hasMatch();
}

qint64 BrowserWindowTitle::browserRootProcess(qint64 pid)
{
    const auto exe = [](qint64 p) { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(p)).symLinkTarget(); };
    const auto parent = [](qint64 p) -> qint64 {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() : 0;
    };
    const QString program = exe(pid);
    for (int depth = 0; depth < 5 && !program.isEmpty(); ++depth) {
        const qint64 up = parent(pid);
        if (up <= 1 || exe(up) != program)
            break;
        pid = up;
    }
    return pid;
}

const QList<CallSource>& BrowserTabRules::order()
{
    static const QList<CallSource> sources
        = {CallSource::googleMeet, CallSource::teams, CallSource::zoomWeb, CallSource::slackWeb, CallSource::discordWeb};
    return sources;
}

bool BrowserTabRules::matches(CallSource source, const QString& url)
{
    switch (source) {
    case CallSource::googleMeet:
        return MeetURL::isActiveCall(url);
    case CallSource::teams: {
        const QString lower = url.toLower();
        return lower.startsWith(QStringLiteral("https://%1/l/meetup-join/").arg(QLatin1String(kTeamsWorkHost)))
            || lower.startsWith(QStringLiteral("https://%1/meet/").arg(QLatin1String(kTeamsConsumerHost)));
    }
    case CallSource::zoomWeb: {
        static const QRegularExpression path(QStringLiteral("^/wc/[0-9]+/join$"));
        return httpsWithPath(url, [](const QString& host) {
            return host == QLatin1String(kZoomDomain) || host.endsWith(u'.' + QLatin1String(kZoomDomain));
        }, path);
    }
    case CallSource::slackWeb: {
        static const QRegularExpression path(QStringLiteral("^/huddle/[^/]+/[^/]+$"));
        return httpsWithPath(url, [](const QString& host) { return host == QLatin1String(kSlackHost); }, path);
    }
    case CallSource::discordWeb: {
        static const QRegularExpression path(QStringLiteral("^/channels/[^/]+/[^/]+$"));
        return httpsWithPath(url, [](const QString& host) {
            return host == QLatin1String("discord.com") || host == QLatin1String("ptb.discord.com")
                || host == QLatin1String("canary.discord.com");
        }, path);
    }
    default:
        return false;
    }
}

QString BrowserTabRules::tag(CallSource source)
{
    switch (source) {
    case CallSource::googleMeet:
        return QStringLiteral("meet-url");
    case CallSource::teams:
        return QStringLiteral("teams-url");
    case CallSource::zoomWeb:
        return QStringLiteral("zoom-web-url");
    case CallSource::slackWeb:
        return QStringLiteral("slack-web-url");
    case CallSource::discordWeb:
        return QStringLiteral("discord-web-url");
    default:
        return QStringLiteral("bundle-id");
    }
}

struct BrowserTabCache::State {
    std::mutex mutex;
    QHash<quint16, QList<BrowserTab>> lastKnown;
    QSet<quint16> pending;
};

BrowserTabCache::BrowserTabCache(Lister lister, Start start)
    : m_state(std::make_shared<State>())
    , m_lister(std::move(lister))
    , m_start(std::move(start))
{
}

BrowserTabCache::~BrowserTabCache() = default;

BrowserTabCache& BrowserTabCache::shared()
{
    static BrowserTabCache cache([](quint16 port) { return DevToolsClient::listTabs(port); },
        [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); });
    return cache;
}

QList<BrowserTab> BrowserTabCache::tabs(quint16 port)
{
    QList<BrowserTab> known;
    {
        std::lock_guard lock(m_state->mutex);
        known = m_state->lastKnown.value(port);
        if (m_state->pending.contains(port))
            return known;
        m_state->pending.insert(port);
    }
    std::weak_ptr<State> weak = m_state;
    m_start([weak, port, lister = m_lister] {
        // A port that stopped answering lists no tabs: its browser quit or closed the port.
        const QList<BrowserTab> tabs = lister(port).value_or(QList<BrowserTab> {});
        if (const std::shared_ptr<State> state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->lastKnown.insert(port, tabs);
            state->pending.remove(port);
        }
    });
    return known;
}

const QString& BrowserMuteProbe::script()
{
    static const QString js = QStringLiteral(
        "(function(){var els=document.querySelectorAll('[data-is-muted]');for(var i=0;i<els.length;i++){var e=els[i];"
        "var l=(e.getAttribute('aria-label')||e.getAttribute('data-tooltip')||'');if(!l){var d=e.querySelector("
        "'[aria-label],[data-tooltip]');if(d)l=(d.getAttribute('aria-label')||d.getAttribute('data-tooltip')||'');}"
        "if(l.toLowerCase().indexOf('microphone')>=0){return 'mic-muted='+e.getAttribute('data-is-muted')+' aria='+l;}"
        "}return 'no-button'})()");
    return js;
}

BrowserMuteProbe::Outcome BrowserMuteProbe::run(quint16 port, int limitMs)
{
    Outcome out;
    const std::optional<QList<BrowserTab>> tabs = DevToolsClient::listTabs(port, std::min(limitMs, 1500));
    if (!tabs) {
        out.unavailableReason = QStringLiteral("debugging port %1 does not answer").arg(port);
        return out;
    }
    const QString prefix = QLatin1String(MeetURL::origin) + u'/';
    for (const BrowserTab& tab : *tabs) {
        if (!tab.url.startsWith(prefix))
            continue;
        const DevToolsClient::Evaluation e = DevToolsClient::evaluate(port, tab.webSocketDebuggerUrl, script(), limitMs);
        out.tookMs = e.elapsedMs;
        if (e.timedOut) {
            out.timedOut = true;
            out.unavailableReason = QStringLiteral("probe timed out after %1 ms").arg(e.elapsedMs);
        } else if (!e.value) {
            out.unavailableReason = e.error;
        } else {
            out.text = e.value->trimmed();
        }
        return out;
    }
    out.text = QStringLiteral("no-tab");
    return out;
}

} // namespace tollvane
