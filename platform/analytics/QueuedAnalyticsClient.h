#pragma once
#include "platform/analytics/AnalyticsClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <memory>
#include <mutex>

namespace tollvane {

class HttpClient;

// The analytics client of this platform: events wait in a bounded local queue (the oldest are dropped past
// `maxQueued`) and go out in batches only to the configured host, as
//   POST <host>  {"api_key": key, "batch": [{"event", "distinct_id", "properties", "timestamp"}, ...]}
// Nothing is sent before setup, without a host, or while opted out (opting out also empties the queue). A
// batch that fails goes back to the front of the queue for the next flush. The queue and the flags are guarded
// by one mutex; one batch is in flight at a time; the HTTP completion runs on the HTTP client's thread.
class QueuedAnalyticsClient final : public AnalyticsClient {
public:
    static constexpr qsizetype maxQueued = 1000;
    static constexpr qsizetype flushAt = 20; // a capture that fills a batch flushes it
    static constexpr qsizetype batchSize = 100;
    static constexpr const char* lifecycleOpenedEvent = "application_opened";

    explicit QueuedAnalyticsClient(HttpClient& http);

    void setup(const Configuration& configuration) override;
    void capture(const QString& event, const QMap<QString, QString>& properties) override;
    void identify(const QString& distinctId) override;
    void reset() override;
    void optOut() override;
    void optIn() override;
    bool isOptedOut() const override;
    void flush() override;

    qsizetype queuedCount() const;

private:
    struct Event {
        QString name;
        QMap<QString, QString> properties;
        QString distinctId;
        QDateTime at;
    };
    // Shared with the request in flight, so a client destroyed meanwhile is never touched by its completion.
    struct State {
        std::mutex mutex;
        Configuration configuration;
        bool isSetUp = false;
        bool optedOut = false;
        bool sending = false;
        QString distinctId;
        QList<Event> queue;
    };
    static void flushLocked(const std::shared_ptr<State>& state, HttpClient& http, std::unique_lock<std::mutex>& lock);
    static QByteArray batchBody(const QString& projectKey, const QList<Event>& events);

    HttpClient& m_http;
    std::shared_ptr<State> m_state;
};

} // namespace tollvane
