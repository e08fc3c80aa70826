#include "window/home/HomeQuietCopy.h"

#include "design/L10n.h"
#include "diagnostics/MetricsLog.h"

#include <cmath>

namespace tollvane {

namespace {

QString homeTopFolder(const QString& folder)
{
    const QStringList pieces = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.front();
}

QString homeText(const char* key, const char* defaultText)
{
    return HomeQuietCopy::text(key, defaultText);
}

QString homeCount(const char* key, const char* defaultText, qint64 n)
{
    return HomeQuietCopy::count(key, defaultText, n);
}

} // namespace

QString HomeQuietCopy::text(const char* key, const char* defaultText)
{
    return L10n::string(QString::fromLatin1(key), QStringLiteral("Library"), QString::fromUtf8(defaultText));
}

QString HomeQuietCopy::count(const char* key, const char* defaultText, qint64 n)
{
    return L10n::format(text(key, defaultText), {n});
}

QString HomeQuietCopy::summary(int late, int due, int meetingsLeft)
{
    QStringList parts;
    if (late >= 1)
        parts << homeCount("library.home.today.summary_late", "%d late", late);
    if (due >= 1)
        parts << homeCount("library.home.today.summary_due", "%d due", due);
    if (meetingsLeft >= 1)
        parts << homeCount("library.home.today.summary_meetings_left", "Meetings left: %d", meetingsLeft);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString HomeQuietCopy::calendarLine(std::optional<CalendarHint> hint)
{
    if (hint == CalendarHint::accessDenied)
        return homeText("library.home.today.calendar_denied",
            "Calendar access is off. Allow Tollvane in System Settings, Privacy, Calendars.");
    if (hint == CalendarHint::settingOff)
        return homeText("library.home.today.calendar_off", "Turn on Calendar in Settings to see meetings still to come.");
    return homeText("library.home.today.calendar_foot", "Meetings after now come from your calendar.");
}

QString HomeQuietCopy::inMinutes(int m)
{
    if (m <= 1)
        return homeText("library.home.today.in_min_one", "in 1 min");
    if (m < 60)
        return homeCount("library.home.today.in_min", "in %d min", m);
    const int h = m / 60;
    const int r = m - 60 * h;
    if (r == 0)
        return homeCount("library.home.today.in_hours", "in %d h", h);
    return L10n::format(homeText("library.home.today.in_hours_min", "in %1$d h %2$d min"), {qint64(h), qint64(r)});
}

QString HomeQuietCopy::captures(int count)
{
    if (count == 1)
        return homeText("library.home.today.captures_one", "1 capture");
    return homeCount("library.home.today.captures", "%d captures", count);
}

QString HomeQuietCopy::kindLabel(NotesListKindIcon::Kind kind)
{
    switch (kind) {
    case NotesListKindIcon::Kind::dictation:
        return text("library.home.kind_dictation", "Dictation");
    case NotesListKindIcon::Kind::meeting:
        return text("library.home.kind_meeting", "Meeting");
    case NotesListKindIcon::Kind::task:
        return text("library.home.kind_task", "Task");
    case NotesListKindIcon::Kind::note:
        break;
    }
    return text("library.home.kind_note", "Note");
}

bool HomeNoteFilter::isDictationFolder(const QString& folder)
{
    return homeTopFolder(folder).compare(QLatin1String("dictations"), Qt::CaseInsensitive) == 0;
}

bool HomeNoteIcon::isCapture(const QString& folder)
{
    const QString top = homeTopFolder(folder).toLower();
    return top == QLatin1String("dictations") || top == QLatin1String("meetings") || top == QLatin1String("phone notes");
}

HomeHeatGrid HomeHeatGrid::from(const ContributionGraph& graph)
{
    HomeHeatGrid grid;
    std::optional<std::pair<qsizetype, qsizetype>> today;
    for (qsizetype w = 0; w < graph.weeks.size(); ++w)
        for (qsizetype d = 0; d < graph.weeks[w].size(); ++d)
            if (graph.weeks[w][d].date)
                today = std::pair {w, d};
    auto level = [&](int count) {
        if (count <= 0 || graph.maxCount <= 0)
            return 0;
        return std::clamp(int(std::ceil(double(count) / graph.maxCount * 4)), 1, 4);
    };
    for (qsizetype w = 0; w < graph.weeks.size(); ++w) {
        QList<std::optional<Cell>> column;
        for (qsizetype d = 0; d < graph.weeks[w].size(); ++d) {
            const ContributionGraph::Day& day = graph.weeks[w][d];
            if (!day.date) {
                column << std::nullopt;
                continue;
            }
            const bool isToday = today && today->first == w && today->second == d;
            column << Cell {level(day.count), isToday};
            grid.captures += day.count;
            if (isToday)
                grid.keptToday = day.count > 0;
        }
        grid.columns << column;
    }
    return grid;
}

HomeStreakCard HomeStreakCard::from(const ContributionGraph& graph, const HomeHeatGrid& grid, qint64 words, const QLocale& locale)
{
    HomeStreakCard card;
    card.streak = graph.currentStreak;
    card.keptToday = grid.keptToday;
    if (words > 0) {
        QLocale grouped = locale;
        grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
        card.stats << Stat {grouped.toString(words), homeText("library.hero.stat_words_dictated", "words dictated")};
        card.stats << Stat {TimeSaved::display(words), homeText("library.hero.stat_time_saved", "saved")};
    }
    return card;
}

QList<HomeHeatMonths::Label> HomeHeatMonths::labels(
    int weeks, const QDateTime& today, const QTimeZone& zone, int firstWeekday, const QLocale& locale)
{
    QList<Label> labels;
    if (weeks < 2)
        return labels;
    const QDate start = today.toTimeZone(zone).date();
    const int weekday = start.dayOfWeek() % 7 + 1; // 1 Sunday
    const QDate weekStart = start.addDays(-((weekday - firstWeekday + 7) % 7));
    std::optional<int> previous;
    for (int i = 0; i < weeks; ++i) {
        const QDate begin = weekStart.addDays(-7 * qint64(weeks - 1 - i));
        if (!begin.isValid())
            continue;
        const int month = begin.month();
        if (previous && *previous != month)
            labels << Label {i, locale.monthName(month, QLocale::ShortFormat)};
        previous = month;
    }
    return labels;
}

QList<HomePriorityGlyph::Bar> HomePriorityGlyph::bars(int filled)
{
    if (filled <= 0)
        return {{QRectF(2, 6.2, 2, 1.6)}, {QRectF(6, 6.2, 2, 1.6)}, {QRectF(10, 6.2, 2, 1.6)}};
    return {{QRectF(1, 7.5, 3, 5), 0.8, true}, {QRectF(5.5, 4.5, 3, 8), 0.8, filled >= 2},
        {QRectF(10, 1.5, 3, 11), 0.8, filled >= 3}};
}

int HomePriorityGlyph::filled(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::high:
        return 3;
    case TaskPriority::medium:
        return 2;
    case TaskPriority::low:
        return 1;
    default:
        return 0;
    }
}

} // namespace tollvane
