// Fuzz entry for the .ics reader: any bytes are parsed as a calendar (a local file or a subscribed feed, which a
// stranger's invitation reaches) and asked for one day's occurrences in two zones, as a meeting start asks. The
// answer stays within the day and the cap; a rule that steps without end shows as a hang.
#include "meetings/calendar/IcsCalendar.h"
#include "testing/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

using namespace tollvane;
using tollvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parsed = IcsCalendar::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!parsed)
        return 0;
    static const QTimeZone zones[] = {QTimeZone::utc(), QTimeZone(QByteArrayLiteral("Pacific/Chatham"))};
    for (const QTimeZone& zone : zones) {
        const QDateTime from = QDate(2026, 12, 28).startOfDay(zone);
        const QDateTime to = from.addDays(1);
        const QList<CalendarEventSnapshot> events = parsed.value()->events(from, to, zone);
        require(events.size() <= IcsCalendar::occurrenceLimit, "at most the cap of occurrences");
        for (const CalendarEventSnapshot& event : events) {
            require(event.start.isValid() && event.end.isValid(), "an occurrence has a start and an end");
            require(event.start <= event.end, "an occurrence ends after it starts");
            const bool inside = event.start == event.end ? (event.start >= from && event.start < to)
                                                         : (event.start < to && event.end > from);
            require(inside, "an occurrence overlaps the day asked for");
        }
    }
    return 0;
}
