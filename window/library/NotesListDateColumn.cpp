#include "window/library/NotesListDateColumn.h"

#include "foundation/DateTemplates.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <limits>
#include <map>
#include <vector>
#include <memory>
#include <mutex>

namespace tollvane::NotesListDateColumn {

namespace {

// The creation counter; taken inside the formatter lock, never the other way round.
struct Work {
    std::mutex lock;
    int creations = 0;
    void count()
    {
        std::lock_guard guard(lock);
        ++creations;
    }
};
Work& work()
{
    static Work w;
    return w;
}

// A configured date-text formatter: immutable once made, so any number of threads may use it at once.
struct ColumnFormatter {
    QLocale locale;
    QTimeZone zone;
    QString pattern;
};
struct DayOnlyFormatter {
    QTimeZone zone;
};

struct ColumnKey {
    QString timeZoneID;
    QString locale;
    QString templ;
    bool operator<(const ColumnKey& o) const
    {
        return std::tie(timeZoneID, locale, templ) < std::tie(o.timeZoneID, o.locale, o.templ);
    }
};

struct SharedFormatters {
    std::mutex lock;
    std::map<QByteArray, std::shared_ptr<const DayOnlyFormatter>> dayOnlyByZone;
    std::map<ColumnKey, std::shared_ptr<const ColumnFormatter>> columnByKey;
};
SharedFormatters& shared()
{
    static SharedFormatters s;
    return s;
}

std::shared_ptr<const DayOnlyFormatter> dayOnly(const QTimeZone& zone)
{
    SharedFormatters& s = shared();
    std::lock_guard guard(s.lock);
    auto& slot = s.dayOnlyByZone[zone.id()];
    if (!slot) {
        slot = std::make_shared<const DayOnlyFormatter>(DayOnlyFormatter {zone});
        work().count();
    }
    return slot;
}

std::shared_ptr<const ColumnFormatter> column(const QString& templ, const QTimeZone& zone, const QLocale& locale)
{
    SharedFormatters& s = shared();
    const ColumnKey key {QString::fromLatin1(zone.id()), locale.name(), templ};
    std::lock_guard guard(s.lock);
    auto& slot = s.columnByKey[key];
    if (!slot) {
        slot = std::make_shared<const ColumnFormatter>(
            ColumnFormatter {locale, zone, DateTemplates::patternFor(templ, locale)});
        work().count();
    }
    return slot;
}

// The ISO 8601 internet date-time reader, with or without fractional seconds; made once each, counted.
struct IsoReader {
    bool fractional = false;
    std::optional<NotesListInstant> read(const QString& text) const
    {
        static const QRegularExpression full(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d+(Z|[+-]\\d{2}:?\\d{2})$"));
        static const QRegularExpression plain(
            QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
        if (!(fractional ? full : plain).match(text).hasMatch())
            return std::nullopt;
        const QDateTime dt = QDateTime::fromString(text, fractional ? Qt::ISODateWithMs : Qt::ISODate);
        if (!dt.isValid())
            return std::nullopt;
        return dt.toMSecsSinceEpoch();
    }
};
const IsoReader& isoFull()
{
    static const IsoReader r = [] {
        work().count();
        return IsoReader {true};
    }();
    return r;
}
const IsoReader& isoPlain()
{
    static const IsoReader r = [] {
        work().count();
        return IsoReader {false};
    }();
    return r;
}

qint64 daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::optional<NotesListInstant> parseTimestamp(const QString& text)
{
    if (!text.contains(u':'))
        return std::nullopt;
    if (auto fast = fastTimestamp(text))
        return fast;
    if (auto full = isoFull().read(text))
        return full;
    return isoPlain().read(text);
}

// The last formatters this thread asked for, so a list build neither builds a key nor takes the lock per row.
std::shared_ptr<const ColumnFormatter> columnCached(const QString& templ, const QTimeZone& zone, const QLocale& locale)
{
    struct Entry {
        QString templ;
        QTimeZone zone;
        QLocale locale;
        std::shared_ptr<const ColumnFormatter> formatter;
    };
    thread_local std::vector<Entry> recent;
    for (const Entry& e : recent)
        if (e.templ == templ && e.zone == zone && e.locale == locale)
            return e.formatter;
    auto formatter = column(templ, zone, locale);
    if (recent.size() >= 8)
        recent.erase(recent.begin());
    recent.push_back({templ, zone, locale, formatter});
    return formatter;
}

// The zone's offset at an instant. Converting through QDateTime costs a rule lookup each time (the zone database
// may hold only a rule for recent years), so each thread keeps the span around its last answer in which the
// offset stays the same.
qint64 offsetMsAt(NotesListInstant instant, const QTimeZone& zone)
{
    struct Span {
        QTimeZone zone;
        NotesListInstant from = 0;
        NotesListInstant to = 0; // exclusive
        qint64 offsetMs = 0;
        bool valid = false;
    };
    thread_local Span span;
    if (span.valid && instant >= span.from && instant < span.to && span.zone == zone)
        return span.offsetMs;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(instant, QTimeZone::utc());
    const qint64 offsetMs = qint64(zone.offsetFromUtc(at)) * 1000;
    constexpr NotesListInstant lowest = std::numeric_limits<NotesListInstant>::min();
    constexpr NotesListInstant highest = std::numeric_limits<NotesListInstant>::max();
    NotesListInstant from = instant, to = instant + 1;
    if (zone.hasTransitions()) {
        const auto before = zone.previousTransition(at.addMSecs(1));
        const auto after = zone.nextTransition(at);
        from = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() : lowest;
        to = after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch() : highest;
        if (!(from <= instant && instant < to))
            from = instant, to = instant + 1; // a backend that answers oddly: no span
    } else if (!zone.hasDaylightTime()) {
        from = lowest;
        to = highest;
    }
    span = {zone, from, to, offsetMs, true};
    return offsetMs;
}

constexpr qint64 msPerDay = 86400000;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

QDate localDate(NotesListInstant instant, const QTimeZone& zone)
{
    return QDate::fromJulianDay(floorDiv(instant + offsetMsAt(instant, zone), msPerDay) + 2440588);
}

QTime localTime(NotesListInstant instant, const QTimeZone& zone)
{
    const qint64 local = instant + offsetMsAt(instant, zone);
    return QTime::fromMSecsSinceStartOfDay(int(local - floorDiv(local, msPerDay) * msPerDay));
}

// Today in the zone, for the `now` this thread last asked about.
QDate todayIn(NotesListInstant now, const QTimeZone& zone)
{
    thread_local NotesListInstant lastNow = std::numeric_limits<NotesListInstant>::min();
    thread_local QTimeZone lastZone;
    thread_local QDate lastDay;
    if (now != lastNow || !(zone == lastZone)) {
        lastDay = localDate(now, zone);
        lastNow = now;
        lastZone = zone;
    }
    return lastDay;
}

QString spaced(QString text)
{
    text.replace(QChar(0x202F), u' ');
    text.replace(QChar(0x00A0), u' ');
    return text;
}

} // namespace

std::optional<NotesListInstant> fastTimestamp(const QString& text)
{
    const qsizetype n = text.size();
    if (n != 20 && n != 24 && n != 25 && n != 29)
        return std::nullopt;
    // UTF-16 units equal bytes here: every accepted byte is ASCII, and any other unit is refused below.
    const char16_t* b = reinterpret_cast<const char16_t*>(text.constData());
    const auto digit = [&](qsizetype i) { return b[i] >= u'0' && b[i] <= u'9'; };
    const auto num = [&](qsizetype i, int len) {
        int v = 0;
        for (int k = 0; k < len; ++k)
            v = v * 10 + int(b[i + k] - u'0');
        return v;
    };
    if (b[4] != u'-' || b[7] != u'-' || b[10] != u'T' || b[13] != u':' || b[16] != u':')
        return std::nullopt;
    for (qsizetype i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!digit(i))
            return std::nullopt;
    const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
    const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int monthLength = month == 2 && isLeap(year) ? 29 : lengths[month - 1];
    if (day > monthLength)
        return std::nullopt;
    int millis = 0;
    qsizetype zone = 19;
    if (b[19] == u'.') {
        if (n != 24 && n != 29)
            return std::nullopt;
        if (!digit(20) || !digit(21) || !digit(22))
            return std::nullopt;
        millis = num(20, 3);
        zone = 23;
    } else if (n != 20 && n != 25) {
        return std::nullopt;
    }
    qint64 offset = 0;
    if (b[zone] == u'Z') {
        if (zone != n - 1)
            return std::nullopt;
    } else if (b[zone] == u'+' || b[zone] == u'-') {
        if (n - zone != 6 || !digit(zone + 1) || !digit(zone + 2) || b[zone + 3] != u':' || !digit(zone + 4)
            || !digit(zone + 5))
            return std::nullopt;
        const int oh = num(zone + 1, 2), om = num(zone + 4, 2);
        if (oh > 23 || om > 59)
            return std::nullopt;
        offset = (qint64(oh) * 3600 + om * 60) * (b[zone] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + qint64(hour) * 3600 + minute * 60 + second - offset;
    return seconds * 1000 + millis;
}

std::optional<NotesListInstant> parse(const std::optional<QString>& iso)
{
    if (!iso || iso->isEmpty())
        return std::nullopt;
    if (auto stamp = parseTimestamp(*iso))
        return stamp;
    const auto formatter = dayOnly(QTimeZone::systemTimeZone());
    const QDate date = QDate::fromString(iso->left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(0, 0), formatter->zone).toMSecsSinceEpoch();
}

QString text(const std::optional<NotesListInstant>& instant, NotesListInstant now, const QTimeZone& zone,
    const QLocale& locale, const QString& yesterdayLabel)
{
    if (!instant)
        return QString();
    const QDate today = todayIn(now, zone);
    const QDate day = localDate(*instant, zone);
    static const QString clock = QStringLiteral("j:mm");
    static const QString monthDay = QStringLiteral("MMMd");
    static const QString monthDayYear = QStringLiteral("MMMdyyyy");
    if (day == today)
        return spaced(locale.toString(localTime(*instant, zone), columnCached(clock, zone, locale)->pattern));
    if (day == today.addDays(-1))
        return yesterdayLabel;
    const auto formatter = columnCached(day.year() == today.year() ? monthDay : monthDayYear, zone, locale);
    // Many notes share a day: each day's text is rendered once per thread and formatter.
    thread_local QHash<QPair<const ColumnFormatter*, qint64>, QString> texts;
    const QPair<const ColumnFormatter*, qint64> key {formatter.get(), day.toJulianDay()};
    if (const auto it = texts.constFind(key); it != texts.constEnd())
        return *it;
    if (texts.size() > 8192)
        texts.clear();
    return texts.insert(key, spaced(formatter->locale.toString(day, formatter->pattern))).value();
}

int formatterCreations()
{
    std::lock_guard guard(work().lock);
    return work().creations;
}

} // namespace tollvane::NotesListDateColumn
