#include "platform/analytics/QueuedAnalyticsClient.h"

#include "platform/http/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace tollvane {

namespace {

QString anonymousId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces); // for this run only
}

template<typename T> void keepNewest(QList<T>& queue, qsizetype max)
{
    if (queue.size() > max)
        queue.remove(0, queue.size() - max);
}

} // namespace

QueuedAnalyticsClient::QueuedAnalyticsClient(HttpClient& http)
    : m_http(http)
    , m_state(std::make_shared<State>())
{
    m_state->distinctId = anonymousId();
}

void QueuedAnalyticsClient::setup(const Configuration& configuration)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->configuration = configuration;
        m_state->optedOut = configuration.optOut;
        m_state->isSetUp = true;
        if (m_state->optedOut)
            m_state->queue.clear();
    }
    if (configuration.captureApplicationLifecycleEvents)
        capture(QString::fromLatin1(lifecycleOpenedEvent), {});
}

void QueuedAnalyticsClient::capture(const QString& event, const QMap<QString, QString>& properties)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->optedOut)
        return;
    m_state->queue.append({event, properties, m_state->distinctId, QDateTime::currentDateTimeUtc()});
    keepNewest(m_state->queue, maxQueued);
    if (m_state->queue.size() >= flushAt)
        flushLocked(m_state, m_http, lock);
}

void QueuedAnalyticsClient::identify(const QString& distinctId)
{
    std::lock_guard lock(m_state->mutex);
    if (!distinctId.isEmpty())
        m_state->distinctId = distinctId;
}

void QueuedAnalyticsClient::reset()
{
    std::lock_guard lock(m_state->mutex);
    m_state->distinctId = anonymousId();
}

void QueuedAnalyticsClient::optOut()
{
    std::lock_guard lock(m_state->mutex);
    m_state->optedOut = true;
    m_state->queue.clear();
}

void QueuedAnalyticsClient::optIn()
{
    std::lock_guard lock(m_state->mutex);
    m_state->optedOut = false;
}

bool QueuedAnalyticsClient::isOptedOut() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->optedOut;
}

qsizetype QueuedAnalyticsClient::queuedCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->queue.size();
}

void QueuedAnalyticsClient::flush()
{
    std::unique_lock lock(m_state->mutex);
    flushLocked(m_state, m_http, lock);
}

QByteArray QueuedAnalyticsClient::batchBody(const QString& projectKey, const QList<Event>& events)
{
    QJsonArray batch;
    for (const Event& e : events) {
        QJsonObject properties;
        for (auto it = e.properties.begin(); it != e.properties.end(); ++it)
            properties.insert(it.key(), it.value());
        batch.append(QJsonObject {{QStringLiteral("event"), e.name}, {QStringLiteral("distinct_id"), e.distinctId},
            {QStringLiteral("properties"), properties},
            {QStringLiteral("timestamp"), e.at.toString(Qt::ISODateWithMs)}});
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("api_key"), projectKey}, {QStringLiteral("batch"), batch}})
        .toJson(QJsonDocument::Compact);
}

void QueuedAnalyticsClient::flushLocked(
    const std::shared_ptr<State>& state, HttpClient& http, std::unique_lock<std::mutex>& lock)
{
    const QUrl host = state->configuration.host;
    const bool sendable
        = host.isValid() && (host.scheme() == QLatin1String("https") || host.scheme() == QLatin1String("http"));
    if (!state->isSetUp || state->optedOut || state->sending || state->queue.isEmpty() || !sendable)
        return;
    const QList<Event> batch = state->queue.mid(0, batchSize);
    state->queue.remove(0, batch.size());
    state->sending = true;

    HttpRequest request;
    request.url = host;
    request.method = "POST";
    request.timeout = 30;
    request.setHeader("Content-Type", "application/json");
    request.body = batchBody(state->configuration.projectKey, batch);
    lock.unlock();

    std::weak_ptr<State> weak = state;
    http.send(std::move(request), [weak, batch, &http](HttpOutcome outcome) {
        const auto state = weak.lock();
        if (!state)
            return;
        std::unique_lock relock(state->mutex);
        state->sending = false;
        const bool delivered
            = outcome.isOk() && outcome.value().response.status >= 200 && outcome.value().response.status <= 299;
        if (!delivered) {
            if (!state->optedOut) {
                state->queue = batch + state->queue;
                keepNewest(state->queue, maxQueued);
            }
            return; // tried again at the next flush
        }
        if (state->queue.size() >= flushAt)
            flushLocked(state, http, relock);
    });
}

} // namespace tollvane
