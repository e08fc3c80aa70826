#pragma once
#include "vault/VaultDoc.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>
#include <vector>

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

// The graph a page keeps for the vault's notes, brought up to date by what changed: the notes are compared with
// the ones it last counted by where their stamps' texts are stored, so only the run between the part that stayed at
// the head and the part that stayed at the tail (a note come, gone or read again) has its stamps read. It is rebuilt
// from its counts when they, the day, the zone or the first weekday change. One thread at a time.
class ContributionGraphCache {
public:
    static constexpr int homeWeeks = 20;

    const ContributionGraph& graph(const VaultDocs& docs, const QDateTime& now,
        const ContributionGraph::Calendar& calendar = ContributionGraph::Calendar::current(), int weeks = homeWeeks);
    int buildCount() const { return m_builds; }
    qint64 stampsRead() const { return m_stampsRead; } // stamps whose day was worked out, over the cache's life

private:
    struct Key {
        QString day;
        QString zoneID;
        int weeks = 0;
        int firstWeekday = 1;
        bool operator==(const Key&) const = default;
    };
    bool follow(const VaultDocs& docs, const QTimeZone& zone); // true when a count changed

    std::optional<Key> m_key;
    ContributionGraph m_graph;
    int m_builds = 0;
    qint64 m_stampsRead = 0;
    // The stamps counted, each held so that a text stored where it is stored is that one (its storage cannot be
    // freed and used again meanwhile), with its local day (none: unreadable), and the notes per day. All dropped when
    // the zone changes.
    struct Counted {
        QString stamp;
        qint32 day = 0; // a Julian day, 0 for none
        bool present = false;
    };
    std::vector<Counted> m_counted;
    QHash<QDate, int> m_counts;
    QString m_zoneID;
};

} // namespace tollvane
