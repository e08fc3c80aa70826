#include "meetings/calendar/CalendarSourceStore.h"

#include "diagnostics/MarrowbeckLog.h"
#include "platform/paths/AppPaths.h"
#include "services/Prefs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tollvane {

namespace {

bool isLoopback(const QUrl& url)
{
    const QString host = url.host().toLower();
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}

} // namespace

CalendarSourceStore::CalendarSourceStore(Sources sources, QString cacheDir)
    : m_sources(std::move(sources))
    , m_cacheDir(std::move(cacheDir))
{
}

CalendarSourceStore& CalendarSourceStore::shared()
{
    static CalendarSourceStore store([] { return Prefs::calendarSources(); }, defaultCacheDir());
    return store;
}

QString CalendarSourceStore::defaultCacheDir()
{
    return AppPaths::cacheDir() + QStringLiteral("/calendars");
}

std::optional<QUrl> CalendarSourceStore::subscriptionUrl(const QString& source)
{
    const QString trimmed = source.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"webcal" || scheme == u"webcals")
        url.setScheme(QStringLiteral("https"));
    else if (scheme == u"http" && isLoopback(url))
        return url; // never leaves the machine: a calendar server of the user's own
    else if (scheme != u"https")
        return std::nullopt;
    return url;
}

QString CalendarSourceStore::cachedCopyPath(const QString& cacheDir, const QUrl& feed)
{
    const QByteArray key = QCryptographicHash::hash(feed.toEncoded(), QCryptographicHash::Sha256).toHex();
    return cacheDir + QLatin1Char('/') + QString::fromLatin1(key.left(32)) + QStringLiteral(".ics");
}

QString CalendarSourceStore::filePath(const QString& source, const QString& cacheDir)
{
    const QString trimmed = source.trimmed();
    if (trimmed.startsWith(u'/'))
        return QDir::cleanPath(trimmed);
    if (trimmed.startsWith(QStringLiteral("~/")))
        return QDir::cleanPath(AppPaths::homeDir() + trimmed.mid(1));
    if (trimmed.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(trimmed);
        return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
    }
    if (const auto feed = subscriptionUrl(trimmed))
        return cachedCopyPath(cacheDir, *feed);
    return {};
}

CalendarSourceStore::Loaded CalendarSourceStore::load(const QString& path, const Loaded* previous) const
{
    Loaded loaded;
    const QFileInfo info(path);
    if (!info.isFile()) {
        loaded.failure = QStringLiteral("no such file");
        return loaded;
    }
    loaded.size = info.size();
    loaded.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    if (previous && previous->size == loaded.size && previous->modifiedMs == loaded.modifiedMs)
        return *previous;
    if (loaded.size > maxSourceBytes) {
        loaded.failure = QStringLiteral("larger than %1 bytes").arg(maxSourceBytes);
        return loaded;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.failure = file.errorString();
        return loaded;
    }
    auto parsed = IcsCalendar::parse(file.read(maxSourceBytes));
    if (parsed)
        loaded.calendar = parsed.value();
    else
        loaded.failure = parsed.error();
    return loaded;
}

QList<std::shared_ptr<const IcsCalendar>> CalendarSourceStore::readable(bool* anyNamed)
{
    QStringList paths;
    for (const QString& source : m_sources()) {
        const QString path = filePath(source, m_cacheDir);
        if (!path.isEmpty() && !paths.contains(path))
            paths << path;
        *anyNamed = *anyNamed || !source.trimmed().isEmpty();
    }
    QList<std::shared_ptr<const IcsCalendar>> calendars;
    std::lock_guard lock(m_mutex);
    for (const QString& path : std::as_const(paths)) {
        const auto it = m_loaded.constFind(path);
        const Loaded loaded = load(path, it == m_loaded.cend() ? nullptr : &*it);
        // Said once per change, not at every question.
        if (!loaded.calendar && (it == m_loaded.cend() || it->failure != loaded.failure))
            MarrowbeckLog::write(QStringLiteral("calendar: source unreadable file=%1 reason=%2")
                                     .arg(QFileInfo(path).fileName(), loaded.failure));
        m_loaded.insert(path, loaded);
        if (loaded.calendar)
            calendars << loaded.calendar;
    }
    return calendars;
}

CalendarAuthorizationStatus CalendarSourceStore::status()
{
    bool anyNamed = false;
    const bool reads = !readable(&anyNamed).isEmpty();
    if (!anyNamed)
        return CalendarAuthorizationStatus::notDetermined;
    return reads ? CalendarAuthorizationStatus::fullAccess : CalendarAuthorizationStatus::denied;
}

QList<CalendarEventSnapshot> CalendarSourceStore::events(
    const QDateTime& from, const QDateTime& to, const QTimeZone& localZone)
{
    bool anyNamed = false;
    QList<CalendarEventSnapshot> out;
    for (const auto& calendar : readable(&anyNamed))
        out << calendar->events(from, to, localZone);
    return out;
}

void CalendarSourceStore::warm()
{
    bool anyNamed = false;
    readable(&anyNamed);
}

} // namespace tollvane
