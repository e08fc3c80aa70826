#pragma once
#include "meetings/calendar/CalendarEventSnapshot.h"
#include "tasks/ActionItem.h"
#include "window/library/NotesListRows.h"
#include "window/sidebar/ContributionGraph.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QRectF>
#include <QString>
#include <optional>

namespace tollvane {

// The sentences the Today page composes from counts. Pure.
struct HomeQuietCopy {
    // A text of the "Library" table, and one filled with a count.
    static QString text(const char* key, const char* defaultText);
    static QString count(const char* key, const char* defaultText, qint64 n);

    static QString summary(int late, int due, int meetingsLeft);
    static QString calendarLine(std::optional<CalendarHint> hint);
    static QString inMinutes(int minutes);
    static QString captures(int count);
    // A note row's kind as its icon says it aloud.
    static QString kindLabel(NotesListKindIcon::Kind kind);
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

// The three-bar priority mark of a task row, in a 14 by 14 box: rising bars with 1 to 3 lit, or three flat dashes.
struct HomePriorityGlyph {
    struct Bar {
        QRectF rect;
        double radius = 0.8;
        bool isOn = false;
        bool operator==(const Bar&) const = default;
    };
    static QList<Bar> bars(int filled);
    // high 3, medium 2, low 1, normal 0
    static int filled(TaskPriority priority);
};

} // namespace tollvane
