#include "meetings/calendar/CalendarSubscriptions.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/calendar/CalendarSourceStore.h"
#include "meetings/calendar/IcsCalendar.h"
#include "platform/files/AtomicFile.h"
#include "platform/http/HttpClient.h"
#include "platform/paths/PrivateFiles.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"


namespace tollvane {

CalendarSubscriptions::CalendarSubscriptions(HttpClient& client, Sources sources, QString cacheDir, QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_sources(std::move(sources))
    , m_cacheDir(std::move(cacheDir))
{
    m_timer.setInterval(refreshIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CalendarSubscriptions::refresh);
}

CalendarSubscriptions::~CalendarSubscriptions()
{
    const auto running = m_running;
    m_running.clear();
    for (const auto& stream : running)
        stream->cancel();
}

void CalendarSubscriptions::start()
{
    connect(&PrefsStore::shared(), &PrefsStore::changed, this, [this](const QString& key) {
        if (key == QLatin1String(PrefsKey::calendarSources)
            || key == QLatin1String(PrefsKey::calendarConnectionEnabled))
            refresh();
    });
    m_timer.start();
    refresh();
}

void CalendarSubscriptions::refresh()
{
    for (const QString& source : m_sources()) {
        if (m_running.contains(source))
            continue;
        const QUrl url(source.trimmed());
        const auto feed = CalendarSourceStore::subscriptionUrl(source);
        if (!feed && url.scheme().compare(u"http", Qt::CaseInsensitive) == 0) {
            // A plain-http feed would put the user's calendar on the wire in the clear.
            emit failed(source, QStringLiteral("not https"));
            MarrowbeckLog::write(
                QStringLiteral("calendar: subscription refused host=%1 reason=not https").arg(url.host()));
            continue;
        }
        if (feed)
            fetch(source, *feed);
    }
}

void CalendarSubscriptions::fetch(const QString& source, const QUrl& feed)
{
    HttpRequest request;
    request.url = feed;
    request.followRedirects = true;
    request.timeout = 30;
    request.resourceTimeout = 120;
    request.setHeader("Accept", "text/calendar, */*;q=0.5");

    struct Transfer {
        QByteArray body;
        int status = 0;
        QString failure;
    };
    auto transfer = std::make_shared<Transfer>();
    HttpClient::StreamHandlers handlers;
    handlers.onResponse = [this, source, transfer](const HttpResponse& response) {
        transfer->status = response.status;
        // A redirect may lead anywhere; only an end the sources would accept is taken.
        if (response.url.isValid() && !CalendarSourceStore::subscriptionUrl(response.url.toString())) {
            transfer->failure = QStringLiteral("redirected away from https");
            if (const auto stream = m_running.value(source))
                stream->cancel();
        }
    };
    handlers.onData = [this, source, transfer](const QByteArray& data) {
        if (!transfer->failure.isEmpty())
            return;
        if (transfer->body.size() + data.size() > CalendarSourceStore::maxSourceBytes) {
            transfer->failure = QStringLiteral("larger than %1 bytes").arg(CalendarSourceStore::maxSourceBytes);
            transfer->body.clear();
            if (const auto stream = m_running.value(source))
                stream->cancel();
            return;
        }
        transfer->body += data;
    };
    handlers.onFinished = [this, source, feed, transfer](const std::optional<HttpError>& error) {
        QString failure = transfer->failure;
        if (failure.isEmpty() && error)
            failure = error->message;
        if (failure.isEmpty() && transfer->status != 200)
            failure = QStringLiteral("status %1").arg(transfer->status);
        if (failure.isEmpty()) {
            if (auto parsed = IcsCalendar::parse(transfer->body); !parsed)
                failure = parsed.error();
        }
        if (failure.isEmpty()) {
            PrivateFiles::ensureFolder(m_cacheDir);
            const auto written
                = AtomicFile::writePrivately(CalendarSourceStore::cachedCopyPath(m_cacheDir, feed), transfer->body);
            if (!written)
                failure = written.error().message;
        }
        finish(source, failure);
    };
    m_running.insert(source, nullptr);
    auto stream = m_client.stream(std::move(request), std::move(handlers));
    if (m_running.contains(source))
        m_running.insert(source, stream);
}

void CalendarSubscriptions::finish(const QString& source, const QString& failure)
{
    m_running.remove(source);
    if (!failure.isEmpty()) {
        // The host only: a private feed's URL carries its secret.
        MarrowbeckLog::write(QStringLiteral("calendar: subscription fetch failed host=%1 reason=%2")
                                 .arg(QUrl(source.trimmed()).host(), failure));
        emit failed(source, failure);
        return;
    }
    emit fetched(source);
}

} // namespace tollvane
