#include "window/sidebar/ContributionGraph.h"

#include "diagnostics/MarrowbeckDateFormat.h"

#include <QHash>
#include <QLocale>
#include <algorithm>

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
        const auto instant = MarrowbeckDateFormat::isoDate(*stamp);
        if (!instant)
            continue;
        out.append(MarrowbeckDateFormat::day(*instant, zone));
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

ContributionGraphCache::Key ContributionGraphCache::key(const QList<std::optional<QString>>& stamps,
    const QDateTime& now, int weeks, const ContributionGraph::Calendar& calendar)
{
    size_t hash = 0;
    for (const auto& stamp : stamps)
        hash = stamp ? qHashMulti(hash, 1, *stamp) : qHashMulti(hash, 0);
    return {stamps.size(), hash, MarrowbeckDateFormat::day(now, calendar.zone), QString::fromUtf8(calendar.zone.id()),
        weeks, calendar.firstWeekday};
}

const ContributionGraph& ContributionGraphCache::graph(const QList<std::optional<QString>>& stamps,
    const QDateTime& now, const ContributionGraph::Calendar& calendar, int weeks)
{
    const Key k = key(stamps, now, weeks, calendar);
    if (m_key && *m_key == k)
        return m_graph;
    if (m_dayZone != k.zoneID || m_dayOfStamp.size() > 2 * stamps.size() + 64) {
        m_dayOfStamp.clear();
        m_dayZone = k.zoneID;
    }
    QHash<QDate, int> counts;
    for (const auto& stamp : stamps) {
        if (!stamp)
            continue;
        auto it = m_dayOfStamp.constFind(*stamp);
        if (it == m_dayOfStamp.cend()) {
            const QStringList day = ContributionGraph::createdDays({stamp}, calendar.zone);
            const QDate d = day.isEmpty() ? QDate() : QDate::fromString(day.front(), QStringLiteral("yyyy-MM-dd"));
            it = m_dayOfStamp.insert(*stamp, d);
        }
        if (it->isValid())
            ++counts[*it];
    }
    m_graph = ContributionGraph::fromCounts(counts, now, weeks, calendar);
    m_key = k;
    ++m_builds;
    return m_graph;
}

} // namespace tollvane
