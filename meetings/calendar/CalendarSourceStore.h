#pragma once
#include "meetings/calendar/CalendarEventSnapshot.h"
#include "meetings/calendar/IcsCalendar.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>

namespace tollvane {

// The user's calendars on Linux: the iCalendar sources named under the preference "calendarSources", each a
// local .ics file (a path or a file URL) or a subscribed feed (an https or webcal URL), whose latest copy the
// subscriptions keep in the cache folder. A source is read again only when its file changed (size or time), so
// the usual question costs one look at each file's metadata; warm() reads changed files ahead, off the main thread.
// m_mutex guards m_loaded; any thread.
class CalendarSourceStore {
public:
    static constexpr qint64 maxSourceBytes = 16 * 1024 * 1024;

    using Sources = std::function<QStringList()>;
    CalendarSourceStore(Sources sources, QString cacheDir);
    CalendarSourceStore(const CalendarSourceStore&) = delete;
    CalendarSourceStore& operator=(const CalendarSourceStore&) = delete;

    // Over Prefs::calendarSources() and defaultCacheDir().
    static CalendarSourceStore& shared();
    // "calendars" in the application's cache folder.
    static QString defaultCacheDir();

    // Full access when at least one source reads as a calendar, denied when none does, not determined while no
    // source is named.
    CalendarAuthorizationStatus status();
    // The occurrences of every readable source overlapping [from, to), source by source in the order named.
    QList<CalendarEventSnapshot> events(const QDateTime& from, const QDateTime& to, const QTimeZone& localZone);
    // Reads every changed source now (the application runs it on the thread pool).
    void warm();

    // The feed a source subscribes to: https as given, webcal read as https, plain http only on the loopback
    // interface; nothing for anything else.
    static std::optional<QUrl> subscriptionUrl(const QString& source);
    // Where a feed's latest copy lives under `cacheDir`.
    static QString cachedCopyPath(const QString& cacheDir, const QUrl& feed);
    // The file a source reads: a local path (a file URL or "~/" taken apart), or the cached copy of its feed;
    // empty for a source that is neither (an http URL).
    static QString filePath(const QString& source, const QString& cacheDir);

private:
    struct Loaded {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        std::shared_ptr<const IcsCalendar> calendar; // null when it did not read
        QString failure;
    };
    QList<std::shared_ptr<const IcsCalendar>> readable(bool* anyNamed);
    Loaded load(const QString& path, const Loaded* previous) const;

    Sources m_sources;
    QString m_cacheDir;
    std::mutex m_mutex;
    QHash<QString, Loaded> m_loaded; // by file path
};

} // namespace tollvane
