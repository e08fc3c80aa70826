#include "meetings/calendar/CalendarEventMatch.h"

#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QTimeZone kZone(QByteArrayLiteral("Europe/Berlin"));

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), kZone);
}

CalendarEventSnapshot event(const char* id, QDateTime start, QDateTime end, int attendees = 0,
    CalendarEventAvailability availability = CalendarEventAvailability::busy, bool allDay = false)
{
    CalendarEventSnapshot e;
    e.id = QString::fromLatin1(id);
    e.start = start;
    e.end = end;
    for (int i = 0; i < attendees; ++i)
        e.attendees << QStringLiteral("P%1").arg(i);
    e.availability = availability;
    e.isAllDay = allDay;
    return e;
}

} // namespace

TEST(CalendarEventMatch, PicksTheBusyTimedEventOfTodayThatTheCallFallsIn)
{
    using A = CalendarEventAvailability;
    const auto standup = event("standup", at(10, 10, 0), at(10, 11, 0));
    struct Row {
        const char* name;
        QList<CalendarEventSnapshot> events;
        QDateTime call;
        const char* expected; // nullptr: no match
    };
    const Row rows[] = {
        {"exactly five minutes early", {standup}, at(10, 9, 55), "standup"},
        {"one second more than five minutes early", {standup}, at(10, 9, 54, 59), nullptr},
        {"exactly at the end", {standup}, at(10, 11, 0), "standup"},
        {"after the end", {standup}, at(10, 11, 0, 1), nullptr},
        {"busy all-day event", {event("day", at(10, 0, 0), at(11, 0, 0), 0, A::busy, true)}, at(10, 10, 0), nullptr},
        {"free event", {event("free", at(10, 10, 0), at(10, 11, 0), 0, A::free)}, at(10, 10, 5), nullptr},
        {"tentative event", {event("maybe", at(10, 10, 0), at(10, 11, 0), 0, A::tentative)}, at(10, 10, 5), nullptr},
        {"began yesterday, runs past midnight", {event("night", at(9, 23, 0), at(10, 2, 0))}, at(10, 1, 0), nullptr},
        {"the most recent start wins",
            {event("block", at(10, 10, 0), at(10, 11, 0)), event("meeting", at(10, 10, 30), at(10, 10, 45))},
            at(10, 10, 31), "meeting"},
        {"an event about to begin wins over one ending",
            {event("block", at(10, 9, 0), at(10, 10, 0)), event("next", at(10, 10, 0), at(10, 10, 30))}, at(10, 9, 57),
            "next"},
        {"equal starts: fewer attendees",
            {event("big", at(10, 10, 0), at(10, 11, 0), 5), event("small", at(10, 10, 0), at(10, 11, 0), 2)},
            at(10, 10, 1), "small"},
        {"equal starts and attendees: the first listed",
            {event("first", at(10, 10, 0), at(10, 11, 0), 2), event("second", at(10, 10, 0), at(10, 11, 0), 2)},
            at(10, 10, 1), "first"},
        {"no events", {}, at(10, 10, 0), nullptr},
        // An invitation every minute, a minute long, has an occurrence starting later than the meeting the user is
        // in at every call: the event that covers the meeting wins.
        {"a minute-long occurrence against the meeting the call is in",
            {event("sync", at(10, 10, 31), at(10, 10, 32)), event("sync", at(10, 10, 32), at(10, 10, 33)),
                event("sync", at(10, 10, 35), at(10, 10, 36)), event("standup", at(10, 10, 29), at(10, 11, 1))},
            at(10, 10, 31, 20), "standup"},
        {"an instant about to begin against the meeting the call is in",
            {event("standup", at(10, 10, 29), at(10, 11, 1)), event("ping", at(10, 10, 33), at(10, 10, 33))},
            at(10, 10, 31), "standup"},
    };
    for (const Row& row : rows) {
        const auto match = CalendarEventMatch::resolve(row.events, row.call, row.call, kZone);
        if (row.expected)
            EXPECT_EQ(match ? match->id : QStringLiteral("(none)"), QString::fromLatin1(row.expected)) << row.name;
        else
            EXPECT_EQ(match, std::nullopt) << row.name;
    }
}

TEST(CalendarEventMatch, DecidesTheDayInTheGivenZone)
{
    // Begun before midnight in Berlin, the event is of yesterday there; in Tokyo both instants lie on one day.
    const auto night = event("night", at(9, 23, 0), at(10, 2, 0));
    EXPECT_FALSE(CalendarEventMatch::resolve({night}, at(10, 1, 0), at(10, 1, 0), kZone));
    EXPECT_TRUE(
        CalendarEventMatch::resolve({night}, at(10, 1, 0), at(10, 1, 0), QTimeZone(QByteArrayLiteral("Asia/Tokyo"))));
}
