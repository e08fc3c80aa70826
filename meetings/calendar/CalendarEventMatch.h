#pragma once
#include "meetings/calendar/CalendarEventSnapshot.h"

#include <QList>
#include <QTimeZone>
#include <optional>

namespace tollvane {

// Which of today's events a starting call belongs to: a busy, timed event that starts today and is running at
// the call's start (which may come up to five minutes early). Of several, the one that covers most of the
// meeting's first ten minutes, so a recurring invitation of a minute's length never outweighs the meeting the user
// is in; of those, the one that began most recently; at equal starts the one with fewer attendees; then the first
// listed. Pure.
struct CalendarEventMatch {
    static constexpr qint64 earlyStartSeconds = 300;
    // Twice the early start: an event about to begin outweighs one about to end.
    static constexpr qint64 openingSeconds = 2 * earlyStartSeconds;

    // `timeZone` decides which calendar day `now` and each start fall on.
    static std::optional<CalendarEventSnapshot> resolve(const QList<CalendarEventSnapshot>& events,
        const QDateTime& callStart, const QDateTime& now, const QTimeZone& timeZone);
};

} // namespace tollvane
