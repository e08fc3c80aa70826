#pragma once
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace tollvane {

class HttpClient;
class HttpStream;

// Keeps the latest copy of each subscribed calendar feed in the cache folder, where CalendarSourceStore reads
// it: every feed at start, again every refreshInterval, and a feed as soon as it is added to the sources. Only
// https (webcal read as https), at most CalendarSourceStore::maxSourceBytes, and only an answer of status 200
// that reads as a calendar replaces the copy, so a failing server leaves the last good copy in place.
// Lives on the main thread (the HTTP client's callbacks arrive there).
class CalendarSubscriptions : public QObject {
    Q_OBJECT
public:
    static constexpr int refreshIntervalMs = 30 * 60 * 1000;

    using Sources = std::function<QStringList()>;
    CalendarSubscriptions(HttpClient& client, Sources sources, QString cacheDir, QObject* parent = nullptr);
    ~CalendarSubscriptions() override;

    // Fetches every feed now and arms the timer and the watch of the sources and the calendar switch.
    void start();
    // Fetches the feeds not being fetched already.
    void refresh();

signals:
    // A feed's copy was replaced (its source URL, as named) or the fetch failed with a reason.
    void fetched(const QString& source);
    void failed(const QString& source, const QString& reason);

private:
    void fetch(const QString& source, const QUrl& feed);
    void finish(const QString& source, const QString& failure);

    HttpClient& m_client;
    Sources m_sources;
    QString m_cacheDir;
    QTimer m_timer;
    QHash<QString, std::shared_ptr<HttpStream>> m_running; // by source
};

} // namespace tollvane
