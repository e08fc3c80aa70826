#include "diagnostics/MarrowbeckDateFormat.h"

#include "diagnostics/DateFormatter.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <memory>
#include <mutex>

namespace tollvane {

namespace {

struct Counter {
    std::mutex lock;
    int builds = 0;
    QHash<QString, std::shared_ptr<const DateFormatter>> formatters;
};

Counter& counter()
{
    static auto* c = new Counter; // formatters handed out stay valid for the whole process
    return *c;
}

} // namespace

const DateFormatter& MarrowbeckDateFormat::fmt(const QString& pattern, const QTimeZone& zone)
{
    const QString key = pattern + QLatin1Char('|') + QString::fromUtf8(zone.id());
    Counter& c = counter();
    std::lock_guard lock(c.lock);
    if (auto it = c.formatters.constFind(key); it != c.formatters.constEnd())
        return **it;
    auto formatter = std::make_shared<const DateFormatter>(pattern, zone);
    c.formatters.insert(key, formatter);
    ++c.builds;
    return *formatter;
}

QString MarrowbeckDateFormat::day(const QDateTime& date, const QTimeZone& zone)
{
    return fmt(QStringLiteral("yyyy-MM-dd"), zone).string(date);
}

QString MarrowbeckDateFormat::clock(const QDateTime& date, const QTimeZone& zone)
{
    return fmt(QStringLiteral("HH:mm"), zone).string(date);
}

QString MarrowbeckDateFormat::compact(const QDateTime& date, const QTimeZone& zone)
{
    return fmt(QStringLiteral("HHmmss"), zone).string(date);
}

QString MarrowbeckDateFormat::isoString(const QDateTime& date)
{
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

std::optional<QDateTime> MarrowbeckDateFormat::isoDate(const QString& text)
{
    // Internet date-time without fractional seconds: what a default ISO 8601 formatter reads.
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):?(\d{2}))$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto num = [&](int group) { return m.captured(group).toInt(); };
    const QDate date(num(1), num(2), num(3));
    const QTime time(num(4), num(5), num(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(7).isEmpty()) {
        const int hours = num(9);
        const int minutes = num(10);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

int MarrowbeckDateFormat::builds()
{
    std::lock_guard lock(counter().lock);
    return counter().builds;
}

} // namespace tollvane
