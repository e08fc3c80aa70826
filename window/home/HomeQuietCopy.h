#pragma once
#include "meetings/calendar/CalendarEventSnapshot.h"
#include "window/sidebar/ContributionGraph.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

namespace tollvane {

// The sentences the Today page composes from counts. Pure.
struct HomeQuietCopy {
    static QString summary(int late, int due, int meetingsLeft);
    static QString calendarLine(std::optional<CalendarHint> hint);
    static QString inMinutes(int minutes);
    static QString captures(int count);
};

// The one test of a dictation note: its top folder is "dictations", in any case.
struct HomeNoteFilter {
    static bool isDictationFolder(const QString& folder);
};

// Notes that came in as captures: top folder dictations, meetings or phone notes.
struct HomeNoteIcon {
    static bool isCapture(const QString& folder);
};

// The heat map's shaded cells, oldest week first, and what the streak card shows. Pure.
struct HomeHeatGrid {
    struct Cell {
        int level = 0;
        bool isToday = false;
        bool operator==(const Cell&) const = default;
    };
    QList<QList<std::optional<Cell>>> columns;
    int captures = 0;
    bool keptToday = false;
    bool operator==(const HomeHeatGrid&) const = default;

    static HomeHeatGrid from(const ContributionGraph& graph);
};

struct HomeStreakCard {
    struct Stat {
        QString value;
        QString label;
        bool operator==(const Stat&) const = default;
    };
    int streak = 0;
    bool keptToday = false;
    QList<Stat> stats; // words dictated, then time saved
    bool operator==(const HomeStreakCard&) const = default;

    static HomeStreakCard from(const ContributionGraph& graph, const HomeHeatGrid& grid, qint64 words, const QLocale& locale);
};

// The short month names above the heat map: a label where a week's first day starts a new month.
struct HomeHeatMonths {
    struct Label {
        int column = 0;
        QString text;
        bool operator==(const Label&) const = default;
    };
    static QList<Label> labels(int weeks, const QDateTime& today, const QTimeZone& zone, int firstWeekday, const QLocale& locale);
};

} // namespace tollvane
