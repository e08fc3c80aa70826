#include "meetings/calendar/CalendarEventMatch.h"

#include <algorithm>

namespace tollvane {

std::optional<CalendarEventSnapshot> CalendarEventMatch::resolve(const QList<CalendarEventSnapshot>& events,
    const QDateTime& callStart, const QDateTime& now, const QTimeZone& timeZone)
{
    const QDate today = now.toTimeZone(timeZone).date();
    const QDateTime openingEnd = callStart.addSecs(openingSeconds);
    const auto covered = [&](const CalendarEventSnapshot& event) {
        return std::max<qint64>(0, std::max(event.start, callStart).secsTo(std::min(event.end, openingEnd)));
    };
    const CalendarEventSnapshot* best = nullptr;
    qint64 bestCovered = 0;
    for (const CalendarEventSnapshot& event : events) {
        if (event.isAllDay || event.availability != CalendarEventAvailability::busy)
            continue;
        // An event that began yesterday and runs on into today is among today's events but never matches.
        if (event.start.toTimeZone(timeZone).date() != today)
            continue;
        if (callStart < event.start.addSecs(-earlyStartSeconds) || callStart > event.end)
            continue;
        const qint64 covers = covered(event);
        if (!best || covers > bestCovered
            || (covers == bestCovered
                && (event.start > best->start
                    || (event.start == best->start && event.attendees.size() < best->attendees.size())))) {
            best = &event;
            bestCovered = covers;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace tollvane
