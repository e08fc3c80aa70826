#include "meetings/calendar/CalendarEventMatch.h"

namespace tollvane {

std::optional<CalendarEventSnapshot> CalendarEventMatch::resolve(const QList<CalendarEventSnapshot>& events,
    const QDateTime& callStart, const QDateTime& now, const QTimeZone& timeZone)
{
    const QDate today = now.toTimeZone(timeZone).date();
    const CalendarEventSnapshot* best = nullptr;
    for (const CalendarEventSnapshot& event : events) {
        if (event.isAllDay || event.availability != CalendarEventAvailability::busy)
            continue;
        // An event that began yesterday and runs on into today is among today's events but never matches.
        if (event.start.toTimeZone(timeZone).date() != today)
            continue;
        if (callStart < event.start.addSecs(-earlyStartSeconds) || callStart > event.end)
            continue;
        if (!best || event.start > best->start
            || (event.start == best->start && event.attendees.size() < best->attendees.size()))
            best = &event;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace tollvane
