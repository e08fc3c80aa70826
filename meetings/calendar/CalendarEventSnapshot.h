#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace tollvane {

// How an event blocks the user's time.
enum class CalendarEventAvailability { busy, free, tentative, unavailable };

// Whether the application may read the user's calendar. On Linux the calendar is the user's iCalendar sources:
// full access when one of them reads, denied when none does, not determined while none is named.
enum class CalendarAuthorizationStatus { notDetermined, restricted, denied, fullAccess, writeOnly };

// Why the Home page shows no calendar events (carried by its Today model).
enum class CalendarHint { settingOff, accessDenied };

QString toRaw(CalendarEventAvailability availability);
std::optional<CalendarEventAvailability> calendarEventAvailabilityFromRaw(const QString& raw);
QString toRaw(CalendarAuthorizationStatus status);
std::optional<CalendarAuthorizationStatus> calendarAuthorizationStatusFromRaw(const QString& raw);

// One calendar event copied out of its source at the moment of reading: an immutable value that crosses threads
// and is stored with a meeting. Compared field by field, dates exactly.
struct CalendarEventSnapshot {
    QString id;
    QString title;
    QStringList attendees;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    CalendarEventAvailability availability = CalendarEventAvailability::busy;
    bool isRecurringOccurrence = false;

    bool operator==(const CalendarEventSnapshot&) const = default;

    // The snapshot's own rules for the raw fields of an event: the title trimmed of white space and line breaks,
    // attendee names trimmed of spaces and tabs only, the empty ones dropped.
    static QString normalizedTitle(const QString& title);
    static QStringList normalizedAttendees(const QList<std::optional<QString>>& names);
};

struct CalendarAccessPlan {
    enum class Decision { ask, proceed, disabled };

    // Only full access lets the application read events; write-only counts as none.
    static Decision decision(CalendarAuthorizationStatus status);
    static QString name(Decision decision);
};

} // namespace tollvane
