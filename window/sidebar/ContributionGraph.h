#pragma once
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// The weeks-by-weekday heat map of notes created per day, with the current streak and the busiest day. Days are
// calendar dates: a note's creation instant becomes a date in the user's zone once, and from then on all day
// arithmetic is on dates, so no day is ever 23 or 25 hours long.
struct ContributionGraph {
    struct Day {
        std::optional<QDate> date; // none for a day after today
        int count = 0;
        int level = 0; // 0 to 4
        bool operator==(const Day&) const = default;
    };
    // The user's calendar as far as the graph needs it. `firstWeekday` counts 1 for Sunday up to 7 for Saturday.
    struct Calendar {
        QTimeZone zone = QTimeZone::systemTimeZone();
        int firstWeekday = 1;
        static Calendar current();
    };

    QList<QList<Day>> weeks; // oldest first, seven days each
    int currentStreak = 0;
    int maxCount = 0;
    bool operator==(const ContributionGraph&) const = default;

    static int level(int count);
    // One yyyy-MM-dd per readable ISO 8601 stamp, in order (a day repeats once per note).
    static QStringList createdDays(const QList<std::optional<QString>>& stamps, const QTimeZone& zone);
    static ContributionGraph build(
        const QStringList& createdDays, const QDateTime& today, int weeks, const Calendar& calendar);
    // The same from notes counted per local day.
    static ContributionGraph fromCounts(
        const QHash<QDate, int>& perDay, const QDateTime& today, int weeks, const Calendar& calendar);
};

// The one-entry cache a window keeps, so the graph is rebuilt only when the stamps, the day, the zone or the first
// weekday change. Main thread.
class ContributionGraphCache {
public:
    struct Key {
        qsizetype stampCount = 0;
        size_t stampHash = 0;
        QString day;
        QString zoneID;
        int weeks = 0;
        int firstWeekday = 1;
        bool operator==(const Key&) const = default;
    };
    static constexpr int homeWeeks = 20;

    static Key key(const QList<std::optional<QString>>& stamps, const QDateTime& now, int weeks,
        const ContributionGraph::Calendar& calendar);
    const ContributionGraph& graph(const QList<std::optional<QString>>& stamps, const QDateTime& now,
        const ContributionGraph::Calendar& calendar = ContributionGraph::Calendar::current(), int weeks = homeWeeks);
    int buildCount() const { return m_builds; }

private:
    std::optional<Key> m_key;
    ContributionGraph m_graph;
    int m_builds = 0;
    // Each stamp's local day, kept across builds so a vault that gains one note parses one stamp (an invalid QDate:
    // unreadable). Dropped when the zone changes.
    QHash<QString, QDate> m_dayOfStamp;
    QString m_dayZone;
};

} // namespace tollvane
