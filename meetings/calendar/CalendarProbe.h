#pragma once
#include "meetings/calendar/CalendarEventSnapshot.h"
#include "meetings/calendar/CalendarStatusCache.h"

#include <QList>
#include <QTimeZone>
#include <optional>

namespace tollvane {

class CalendarSourceStore;

// The application's one door to the user's calendar (the iCalendar sources of CalendarSourceStore): the access
// status, today's events as snapshots, and the event a starting call belongs to. Any thread; a question reads
// only the metadata of sources that have not changed since they were last read.
struct CalendarProbe {
    static CalendarAuthorizationStatus authorizationStatus(CalendarSourceStore& store);
    // How the calendar switch's access reads: "proceed" with full access, "ask" while no source is named,
    // "disabled" otherwise.
    static QString accessDecision(CalendarAuthorizationStatus status);
    // Logs "calendar: access decision=<decision>" for the sources as they read now (never a source's name: a
    // subscribed address can carry a private token).
    static void logAccessDecision(CalendarSourceStore& store);
    // Process-wide; its read asks the shared store.
    static CalendarStatusCache& statusCache();

    // Events overlapping the day of `now` in `timeZone` (start of that day to one day later), in source order;
    // empty without full access.
    static QList<CalendarEventSnapshot> todaysEvents(
        const QDateTime& now, const QTimeZone& timeZone, CalendarSourceStore& store);
    static QList<CalendarEventSnapshot> todaysEvents(const QDateTime& now, const QTimeZone& timeZone);

    // The meeting controller's question at each capture start: nothing while the calendar connection is off
    // (and no log line); otherwise today's events resolved against the call, with one log line saying which.
    static std::optional<CalendarEventSnapshot> match(
        const QDateTime& callStart, const QDateTime& now, CalendarSourceStore& store);
    static std::optional<CalendarEventSnapshot> match(const QDateTime& callStart, const QDateTime& now);
};

} // namespace tollvane
