#include "window/sidebar/ContributionGraph.h"

#include "diagnostics/MarrowbeckDateFormat.h"

#include <QHash>
#include <QLocale>
#include <algorithm>
#include <limits>

namespace tollvane {

namespace {

// 1 for Sunday up to 7 for Saturday.
int weekday(const QDate& date)
{
    return date.dayOfWeek() % 7 + 1;
}

int streak(const QHash<QDate, int>& counts, const QDate& today)
{
    QDate day = today;
    if (counts.value(today) <= 0) {
        day = today.addDays(-1);
        if (!day.isValid() || counts.value(day) <= 0)
            return 0;
    }
    int n = 0;
    while (day.isValid() && counts.value(day) > 0) {
        ++n;
        day = day.addDays(-1);
    }
    return n;
}

// The stamp's local day as "yyyy-MM-dd"; none for a stamp that is not an internet date-time.
std::optional<QString> dayText(const QString& stamp, const QTimeZone& zone)
{
    const auto instant = MarrowbeckDateFormat::isoDate(stamp);
    return instant ? std::optional(MarrowbeckDateFormat::day(*instant, zone)) : std::nullopt;
}

} // namespace

ContributionGraph::Calendar ContributionGraph::Calendar::current()
{
    return {QTimeZone::systemTimeZone(), int(QLocale().firstDayOfWeek()) % 7 + 1};
}

int ContributionGraph::level(int count)
{
    if (count <= 0)
        return 0;
    if (count == 1)
        return 1;
    if (count <= 3)
        return 2;
    if (count <= 6)
        return 3;
    return 4;
}

QStringList ContributionGraph::createdDays(const QList<std::optional<QString>>& stamps, const QTimeZone& zone)
{
    QStringList out;
    for (const auto& stamp : stamps) {
        if (!stamp)
            continue;
        if (const auto day = dayText(*stamp, zone))
            out.append(*day);
    }
    return out;
}

ContributionGraph ContributionGraph::build(
    const QStringList& createdDays, const QDateTime& today, int weeks, const Calendar& calendar)
{
    QHash<QDate, int> counts;
    for (const QString& text : createdDays) {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid() && text.size() == 10)
            ++counts[d];
    }
    return fromCounts(counts, today, weeks, calendar);
}

ContributionGraph ContributionGraph::fromCounts(
    const QHash<QDate, int>& counts, const QDateTime& today, int weeks, const Calendar& calendar)
{
    ContributionGraph graph;
    const QDate t = today.toTimeZone(calendar.zone).date();
    if (!t.isValid())
        return graph;
    const int first = std::clamp(calendar.firstWeekday, 1, 7);
    const QDate weekStart = t.addDays(-((weekday(t) - first + 7) % 7));
    for (int k = 0; k < std::max(weeks, 0); ++k) {
        const QDate columnStart = weekStart.addDays(-qint64(weeks - 1 - k) * 7);
        QList<Day> column;
        for (int offset = 0; offset < 7; ++offset) {
            const QDate d = columnStart.addDays(offset);
            if (!d.isValid() || d > t) {
                column.append(Day {});
                continue;
            }
            const int c = counts.value(d);
            column.append(Day {d, c, level(c)});
            graph.maxCount = std::max(graph.maxCount, c);
        }
        graph.weeks.append(column);
    }
    graph.currentStreak = streak(counts, t);
    return graph;
}

namespace {

QDate dayOf(const QString& stamp, const QTimeZone& zone)
{
    const auto day = dayText(stamp, zone);
    return day ? QDate::fromString(*day, QStringLiteral("yyyy-MM-dd")) : QDate();
}

} // namespace

bool ContributionGraphCache::follow(const VaultDocs& docs, const QTimeZone& zone)
{
    const QString zoneID = QString::fromUtf8(zone.id());
    if (zoneID != m_zoneID) {
        m_counted.clear();
        m_counts.clear();
        m_zoneID = zoneID;
    }
    // The same stamp: stored in one place, or equal where the text is not held by reference (a literal's).
    const auto same = [](const Counted& counted, const OptionalText& given) {
        if (counted.present != given.has_value())
            return false;
        if (!counted.present)
            return true;
        if (counted.stamp.data_ptr().isMutable())
            return counted.stamp.constData() == given->constData() && counted.stamp.size() == given->size();
        return counted.stamp == *given;
    };
    const qsizetype before = qsizetype(m_counted.size());
    const qsizetype after = docs.size();
    qsizetype head = 0;
    while (head < before && head < after && same(m_counted[size_t(head)], docs[head].created))
        ++head;
    qsizetype tail = 0;
    while (tail < before - head && tail < after - head
        && same(m_counted[size_t(before - 1 - tail)], docs[after - 1 - tail].created))
        ++tail;
    if (head + tail == before && before == after)
        return false;
    // The run that went, with its days, so that a stamp of it met again in the new run (a note moved, or read again
    // with the same stamp) is not worked out twice.
    QHash<QString, qint32> went;
    bool changed = false;
    for (qsizetype i = head; i < before - tail; ++i) {
        const Counted& c = m_counted[size_t(i)];
        if (c.present)
            went.insert(c.stamp, c.day);
        if (c.day == 0)
            continue;
        auto it = m_counts.find(QDate::fromJulianDay(c.day));
        if (it != m_counts.end() && --*it == 0)
            m_counts.erase(it);
        changed = true;
    }
    std::vector<Counted> run;
    run.reserve(size_t(after - tail - head));
    for (qsizetype i = head; i < after - tail; ++i) {
        const OptionalText& stamp = docs[i].created;
        Counted c;
        if (stamp) {
            c.present = true;
            c.stamp = *stamp;
            const auto known = went.constFind(*stamp);
            if (known != went.cend()) {
                c.day = *known;
            } else {
                const QDate day = dayOf(*stamp, zone);
                const qint64 julian = day.isValid() ? day.toJulianDay() : 0;
                c.day = julian > 0 && julian <= std::numeric_limits<qint32>::max() ? qint32(julian) : 0;
                ++m_stampsRead;
            }
        }
        if (c.day != 0) {
            ++m_counts[QDate::fromJulianDay(c.day)];
            changed = true;
        }
        run.push_back(std::move(c));
    }
    const auto at = m_counted.erase(m_counted.begin() + head, m_counted.begin() + (before - tail));
    m_counted.insert(at, std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
    return changed;
}

const ContributionGraph& ContributionGraphCache::graph(
    const VaultDocs& docs, const QDateTime& now, const ContributionGraph::Calendar& calendar, int weeks)
{
    const bool counted = follow(docs, calendar.zone);
    const Key key {MarrowbeckDateFormat::day(now, calendar.zone), m_zoneID, weeks, calendar.firstWeekday};
    if (!counted && m_key && *m_key == key)
        return m_graph;
    m_graph = ContributionGraph::fromCounts(m_counts, now, weeks, calendar);
    m_key = key;
    ++m_builds;
    return m_graph;
}

} // namespace tollvane
