#pragma once
#include "meetings/calendar/CalendarEventSnapshot.h"
#include "tasks/SourcedTask.h"
#include "vault/VaultDoc.h"
#include "window/library/NotesListRows.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// The user's calendar as the Today page reads it: its zone and locale.
struct HomeCalendar {
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
    int firstWeekday = 1; // 1 Sunday to 7 Saturday
    bool operator==(const HomeCalendar&) const = default;
    static HomeCalendar current();
};

// Everything the Home "Today" page shows, as one plain value made from the vault's tasks and notes and today's
// calendar events. Pure.
struct HomeTodayModel {
    struct TaskRow {
        QString id;
        QString title;
        QString sourceTitle;
        TaskPriority priority = TaskPriority::normal;
        std::optional<QDateTime> due;
        QString dueText;
        QString sourcePath;
        bool isDone = false;
        bool isLate = false;
        std::optional<QString> agent;
        bool operator==(const TaskRow&) const = default;
    };
    struct MeetingRow {
        QString id; // the note's path
        QString title;
        QDateTime time;
        QString timeText;
        QList<TaskRow> items;
        bool operator==(const MeetingRow&) const = default;
    };
    struct EventRow {
        QString id;
        QString title;
        QDateTime start;
        QString timeText;
        QString people;
        int minutesUntilStart = 0;
        bool operator==(const EventRow&) const = default;
    };
    struct NoteRow {
        QString id; // the note's path
        QString title;
        QString folderText;
        NotesListKindIcon::Kind kind = NotesListKindIcon::Kind::note;
        bool isCapture = false;
        QString timeText;
        bool operator==(const NoteRow&) const = default;
    };
    struct Ring {
        int done = 0;
        int lateLeft = 0;
        int dueLeft = 0;
        int total() const { return done + lateLeft + dueLeft; }
        bool operator==(const Ring&) const = default;
    };

    // The rows of the late and due section at most: done rows always show, open ones up to this budget.
    static constexpr int taskBudget = 5;

    QString dateLine;
    QList<TaskRow> late;
    QList<TaskRow> dueToday;
    QList<TaskRow> doneEarlier;
    int moreThisWeek = 0;
    QList<MeetingRow> meetings;
    std::optional<QList<EventRow>> upcomingEvents;
    std::optional<CalendarHint> calendarHint;
    QList<NoteRow> notes;
    Ring ring;
    bool operator==(const HomeTodayModel&) const = default;

    static HomeTodayModel make(const QList<SourcedTask>& tasks, const QList<SourcedTask>& completed,
        const VaultDocs& docs, const std::optional<QList<CalendarEventSnapshot>>& events,
        std::optional<CalendarHint> calendarHint, const QHash<QString, QDateTime>& tickedAt,
        const QList<SourcedTask>& vaultDone, const QDateTime& now, const HomeCalendar& calendar,
        const QHash<QString, QString>& agentBySourcePath = {});

    // The late and due rows on screen: the one budget that the section and select-all both follow.
    static QList<TaskRow> shownTaskRows(const QList<TaskRow>& late, const QList<TaskRow>& dueToday);
    QStringList shownOrder() const;
    bool isClearDay() const;
};

// Whether a late due date is tinted: one to seven days late.
struct HomeLateTint {
    static bool isRed(const std::optional<QDateTime>& due, const QDateTime& now, const QTimeZone& zone);
};

// The memo of the last model and its inputs: the notes stand as their generation, and the minute counts.
class HomeTodayModelCache {
public:
    HomeTodayModel model(const QList<SourcedTask>& tasks, const QList<SourcedTask>& completed, const VaultDocs& docs,
        qint64 docsGeneration, const std::optional<QList<CalendarEventSnapshot>>& events,
        std::optional<CalendarHint> calendarHint, const QHash<QString, QDateTime>& tickedAt,
        const QList<SourcedTask>& vaultDone, const QDateTime& now, const HomeCalendar& calendar,
        const QHash<QString, QString>& agentBySourcePath = {}); // made from the notes: follows their generation
    int makeCount() const { return m_makes; }

    // Whole minutes since 1 January 2001 UTC, rounded down.
    static qint64 minuteNumber(const QDateTime& now);

private:
    struct Key {
        QList<SourcedTask> tasks;
        QList<SourcedTask> completed;
        qint64 docsGeneration = 0;
        std::optional<QList<CalendarEventSnapshot>> events;
        std::optional<CalendarHint> calendarHint;
        QHash<QString, QDateTime> tickedAt;
        QList<SourcedTask> vaultDone;
        qint64 minute = 0;
        HomeCalendar calendar;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> m_key;
    HomeTodayModel m_cached;
    int m_makes = 0;
};

} // namespace tollvane
