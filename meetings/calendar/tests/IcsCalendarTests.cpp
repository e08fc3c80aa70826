#include "meetings/calendar/IcsCalendar.h"

#include <QElapsedTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace tollvane;

namespace {

const QTimeZone kBerlin(QByteArrayLiteral("Europe/Berlin"));

QByteArray calendar(const QByteArray& body)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tests//EN\r\n" + body + "END:VCALENDAR\r\n";
    return text.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
}

QList<CalendarEventSnapshot> dayOf(const QByteArray& ics, QDate day, const QTimeZone& zone = kBerlin)
{
    auto parsed = IcsCalendar::parse(calendar(ics));
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().toStdString());
    if (!parsed)
        return {};
    const QDateTime from = day.startOfDay(zone);
    return parsed.value()->events(from, from.addDays(1), zone);
}

QDateTime utc(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc());
}

} // namespace

TEST(IcsCalendar, ReadsAnEventsFieldsIntoItsSnapshot)
{
    const auto events = dayOf("BEGIN:VEVENT\n"
                              "UID:weekly-1@example.org\n"
                              "SUMMARY:  Design review \n"
                              "DTSTART:20260310T090000Z\n"
                              "DTEND:20260310T100000Z\n"
                              "ATTENDEE;CN=\" Ana \":mailto:ana@example.org\n"
                              "ATTENDEE:mailto:nameless@example.org\n"
                              "ATTENDEE;CN=Bo:mailto:bo@example.org\n"
                              "END:VEVENT\n",
        QDate(2026, 3, 10));
    ASSERT_EQ(events.size(), 1);
    CalendarEventSnapshot expected;
    expected.id = QStringLiteral("weekly-1@example.org");
    expected.title = QStringLiteral("Design review");
    expected.attendees = QStringList {QStringLiteral("Ana"), QStringLiteral("Bo")};
    expected.start = utc(3, 10, 9);
    expected.end = utc(3, 10, 10);
    EXPECT_EQ(events[0], expected);
}

TEST(IcsCalendar, ExpandsRecurrencesWithExcludedDatesAndEditedOccurrences)
{
    const QByteArray ics = "BEGIN:VEVENT\n"
                           "UID:daily\n"
                           "SUMMARY:Standup\n"
                           "DTSTART;TZID=Europe/Berlin:20260302T093000\n"
                           "DTEND;TZID=Europe/Berlin:20260302T094500\n"
                           "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR\n"
                           "EXDATE;TZID=Europe/Berlin:20260304T093000\n"
                           "END:VEVENT\n"
                           "BEGIN:VEVENT\n"
                           "UID:daily\n"
                           "RECURRENCE-ID;TZID=Europe/Berlin:20260305T093000\n"
                           "SUMMARY:Standup (moved)\n"
                           "DTSTART;TZID=Europe/Berlin:20260305T110000\n"
                           "DTEND;TZID=Europe/Berlin:20260305T111500\n"
                           "END:VEVENT\n";
    const auto tuesday = dayOf(ics, QDate(2026, 3, 3));
    ASSERT_EQ(tuesday.size(), 1);
    EXPECT_EQ(tuesday[0].start, utc(3, 3, 8, 30)); // 09:30 in Berlin, winter time
    EXPECT_EQ(tuesday[0].end, utc(3, 3, 8, 45));
    EXPECT_TRUE(tuesday[0].isRecurringOccurrence);
    EXPECT_TRUE(dayOf(ics, QDate(2026, 3, 4)).isEmpty()) << "excluded date";
    const auto thursday = dayOf(ics, QDate(2026, 3, 5));
    ASSERT_EQ(thursday.size(), 1) << "the edited copy replaces the occurrence";
    EXPECT_EQ(thursday[0].title, QStringLiteral("Standup (moved)"));
    EXPECT_EQ(thursday[0].start, utc(3, 5, 10));
    EXPECT_TRUE(thursday[0].isRecurringOccurrence);
    EXPECT_TRUE(dayOf(ics, QDate(2026, 3, 7)).isEmpty()) << "no Saturday";
    // Summer time from 29 March: the occurrence keeps its wall-clock time.
    const auto summer = dayOf(ics, QDate(2026, 3, 30));
    ASSERT_EQ(summer.size(), 1);
    EXPECT_EQ(summer[0].start, utc(3, 30, 7, 30));
}

TEST(IcsCalendar, ReadsDatesAndFloatingTimesInTheUsersZone)
{
    const QByteArray ics = "BEGIN:VEVENT\nUID:holiday\nSUMMARY:Holiday\nDTSTART;VALUE=DATE:20260310\nEND:VEVENT\n"
                           "BEGIN:VEVENT\nUID:float\nDTSTART:20260310T140000\nDURATION:PT30M\nEND:VEVENT\n"
                           "BEGIN:VEVENT\nUID:trip\nDTSTART;VALUE=DATE:20260309\nDTEND;VALUE=DATE:20260312\n"
                           "END:VEVENT\n";
    const auto events = dayOf(ics, QDate(2026, 3, 10));
    ASSERT_EQ(events.size(), 3);
    EXPECT_TRUE(events[0].isAllDay);
    EXPECT_EQ(events[0].start, QDate(2026, 3, 10).startOfDay(kBerlin));
    EXPECT_EQ(events[0].end, QDate(2026, 3, 11).startOfDay(kBerlin));
    EXPECT_FALSE(events[1].isAllDay);
    EXPECT_EQ(events[1].title, QString()) << "no SUMMARY";
    EXPECT_EQ(events[1].start, utc(3, 10, 13));
    EXPECT_EQ(events[1].end, utc(3, 10, 13, 30));
    EXPECT_EQ(events[2].id, QStringLiteral("trip")) << "a several-day event overlaps each of its days";
    EXPECT_EQ(events[2].end, QDate(2026, 3, 12).startOfDay(kBerlin));
    EXPECT_TRUE(dayOf(ics, QDate(2026, 3, 11), QTimeZone(QByteArrayLiteral("Asia/Tokyo"))).size() == 1);
}

TEST(IcsCalendar, MapsHowAnEventBlocksTimeAndLeavesOutCancelledAndStartlessEvents)
{
    using A = CalendarEventAvailability;
    const QByteArray ics = "BEGIN:VEVENT\nUID:opaque\nDTSTART:20260310T090000Z\nEND:VEVENT\n"
                           "BEGIN:VEVENT\nUID:transparent\nTRANSP:TRANSPARENT\nDTSTART:20260310T090000Z\nEND:VEVENT\n"
                           "BEGIN:VEVENT\nUID:tentative\nSTATUS:TENTATIVE\nDTSTART:20260310T090000Z\nEND:VEVENT\n"
                           "BEGIN:VEVENT\nUID:oof\nX-MICROSOFT-CDO-BUSYSTATUS:OOF\nDTSTART:20260310T090000Z\n"
                           "END:VEVENT\n"
                           "BEGIN:VEVENT\nUID:cdo-busy\nTRANSP:TRANSPARENT\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\n"
                           "DTSTART:20260310T090000Z\nEND:VEVENT\n"
                           "BEGIN:VEVENT\nUID:cancelled\nSTATUS:CANCELLED\nDTSTART:20260310T090000Z\nEND:VEVENT\n"
                           "BEGIN:VEVENT\nUID:startless\nSUMMARY:No start\nEND:VEVENT\n";
    const auto events = dayOf(ics, QDate(2026, 3, 10));
    QList<std::pair<QString, A>> seen;
    for (const auto& e : events)
        seen.append({e.id, e.availability});
    const QList<std::pair<QString, A>> expected {
        {QStringLiteral("opaque"), A::busy},
        {QStringLiteral("transparent"), A::free},
        {QStringLiteral("tentative"), A::tentative},
        {QStringLiteral("oof"), A::unavailable},
        {QStringLiteral("cdo-busy"), A::busy},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(events[0].start, events[0].end) << "a timed event without an end is an instant";
}

TEST(IcsCalendar, GivesAnEventWithoutUidTheSameIdAtEveryReading)
{
    const QByteArray ics = "BEGIN:VEVENT\nSUMMARY:Anonymous\nDTSTART:20260310T090000Z\nEND:VEVENT\n";
    const auto first = dayOf(ics, QDate(2026, 3, 10));
    const auto second = dayOf(ics, QDate(2026, 3, 10));
    ASSERT_EQ(first.size(), 1);
    EXPECT_FALSE(first[0].id.isEmpty());
    EXPECT_EQ(first, second);
}

TEST(IcsCalendar, RefusesTextsThatAreNotCalendars)
{
    for (const QByteArray& text : {QByteArray(), QByteArray("hello"), QByteArray("BEGIN:VEVENT\r\nEND:VEVENT\r\n"),
             QByteArray("<html><body>Sign in</body></html>")})
        EXPECT_FALSE(IcsCalendar::parse(text)) << text.constData();
}

TEST(IcsCalendar, KeepsAnOccurrenceThatBeganBeforeTheDayAndTheExtraDatesOfARule)
{
    const QByteArray ics = "BEGIN:VEVENT\nUID:offsite\nDTSTART:20260308T090000Z\nDTEND:20260311T170000Z\nEND:VEVENT\n"
                           "BEGIN:VEVENT\nUID:monthly\nDTSTART:20260201T120000Z\nDTEND:20260201T130000Z\n"
                           "RRULE:FREQ=MONTHLY;BYMONTHDAY=1\nRDATE:20260310T150000Z\nEND:VEVENT\n";
    const auto events = dayOf(ics, QDate(2026, 3, 10));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].id, QStringLiteral("offsite"));
    EXPECT_EQ(events[0].start, utc(3, 8, 9));
    EXPECT_EQ(events[1].id, QStringLiteral("monthly"));
    EXPECT_EQ(events[1].start, utc(3, 10, 15)) << "the extra date";
    EXPECT_EQ(dayOf(ics, QDate(2026, 4, 1)).size(), 1) << "the rule's own occurrence";
}

// A stranger's invitation controls these rules: each question answers in a bounded time, with at most the cap.
TEST(IcsCalendar, ExpandsARuleOfMillionsOfStepsSinceLongAgoInABoundedTime)
{
    struct Case {
        const char* rule;
        qsizetype expected; // -1: whatever the step limit reached, within the cap
    };
    const Case cases[] = {
        {"FREQ=MINUTELY;COUNT=100000000", -1}, // took 96 s
        {"FREQ=SECONDLY;COUNT=2000000000", -1}, // ran past 600 s
        {"FREQ=MINUTELY", 24 * 60}, // no count: the iterator starts at the day
        {"FREQ=HOURLY;INTERVAL=2", 12},
        {"FREQ=SECONDLY", -1}, // libical cannot start a secondly rule at the day: what the steps reached
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        const auto events = dayOf(QByteArray("BEGIN:VEVENT\nUID:flood\nSUMMARY:Flood\nDTSTART:19700101T000000Z\n"
                                             "RRULE:")
                + c.rule + "\nEND:VEVENT\n",
            QDate(2026, 12, 28), QTimeZone::utc());
        EXPECT_LT(timer.elapsed(), 20000) << c.rule;
        if (c.expected >= 0) {
            EXPECT_EQ(events.size(), c.expected) << c.rule;
        }
        EXPECT_LE(events.size(), IcsCalendar::occurrenceLimit) << c.rule;
    }
}

// Many copies of a hostile rule each had the whole step limit: 100 of them held a launch 73 s, 2,000 never ended.
// A rule of one fixed period is not stepped through the years before the day; the others share one budget.
TEST(IcsCalendar, ManyCopiesOfAHostileRuleAnswerInABoundedTime)
{
    // A meeting of one's own first, then the floods.
    QByteArray body = "BEGIN:VEVENT\nUID:standup\nSUMMARY:Standup\nDTSTART:19700112T100000Z\nDTEND:19700112T101500Z\n"
                      "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=100000\nEND:VEVENT\n";
    for (int i = 0; i < 2000; ++i)
        body += "BEGIN:VEVENT\nUID:flood-" + QByteArray::number(i)
            + "\nSUMMARY:Sync\nDTSTART:19700101T000000Z\nDTEND:19700101T000100Z\n"
              "RRULE:FREQ=MINUTELY;COUNT=100000000\nEND:VEVENT\n";
    for (int i = 0; i < 200; ++i)
        body += "BEGIN:VEVENT\nUID:stepped-" + QByteArray::number(i)
            + "\nSUMMARY:Sync\nDTSTART:19700101T000000Z\nRRULE:FREQ=MINUTELY;BYSECOND=0;COUNT=100000000\nEND:VEVENT\n";
    QElapsedTimer timer;
    timer.start();
    const auto events = dayOf(body, QDate(2026, 12, 28), QTimeZone::utc());
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_LE(events.size(), IcsCalendar::occurrenceLimit);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const CalendarEventSnapshot& e) {
        return e.id == QLatin1String("standup") && e.start == utc(12, 28, 10);
    }));
}

// The skip lands on the occurrences the rule has, and a count spent before the day gives none.
TEST(IcsCalendar, ARuleOfOneFixedPeriodFromLongAgoGivesTheDaysOccurrences)
{
    struct Case {
        const char* start;
        const char* rule;
        QList<QDateTime> starts;
    };
    const Case cases[] = {
        {"19700101T090000Z", "FREQ=DAILY;COUNT=30000", {utc(12, 28, 9)}},
        {"19700101T090000Z", "FREQ=DAILY;COUNT=20000", {}}, // its last day was in 2024
        {"19700112T100000Z", "FREQ=WEEKLY;INTERVAL=2;COUNT=100000", {utc(12, 28, 10)}},
        {"19700112T100000Z", "FREQ=WEEKLY;INTERVAL=2;UNTIL=20261231T000000Z", {utc(12, 28, 10)}},
        {"19700101T000000Z", "FREQ=HOURLY;INTERVAL=5;COUNT=1000000",
            {utc(12, 28, 0), utc(12, 28, 5), utc(12, 28, 10), utc(12, 28, 15), utc(12, 28, 20)}},
        {"19700101T000000Z", "FREQ=SECONDLY;INTERVAL=21600", // every six hours
            {utc(12, 28, 0), utc(12, 28, 6), utc(12, 28, 12), utc(12, 28, 18)}},
    };
    for (const Case& c : cases) {
        const auto events = dayOf(QByteArray("BEGIN:VEVENT\nUID:r\nSUMMARY:R\nDTSTART:") + c.start + "\nRRULE:" + c.rule
                + "\nEND:VEVENT\n",
            QDate(2026, 12, 28), QTimeZone::utc());
        QList<QDateTime> starts;
        for (const CalendarEventSnapshot& e : events)
            starts << e.start;
        EXPECT_EQ(starts, c.starts) << c.rule;
    }
}

// BY parts that restate the start or only add occurrences within each period: skipped to the day by arithmetic,
// landing on the occurrences the rule has there and on the end of its count.
TEST(IcsCalendar, ARuleWhoseByPartsThinNoPeriodIsSkippedToTheDay)
{
    const auto at = [](int hour, int minute, int second = 0) {
        return QDateTime(QDate(2026, 12, 28), QTime(hour, minute, second), QTimeZone::utc());
    };
    // 2026-12-28, a Monday, is day 20815 after 1 January 1970 and week 2973 after Monday 5 January 1970.
    struct Case {
        const char* start;
        const char* rule;
        QList<QDateTime> starts;
    };
    const Case cases[] = {
        {"19700101T090000Z", "FREQ=DAILY;BYHOUR=9,17;COUNT=41631", {at(9, 0)}}, // its last one that morning
        {"19700101T090000Z", "FREQ=DAILY;BYHOUR=9,17;COUNT=41632", {at(9, 0), at(17, 0)}},
        {"19700101T090000Z", "FREQ=DAILY;BYHOUR=9,17;COUNT=41630", {}},
        {"19700101T090000Z", "FREQ=DAILY;BYHOUR=9;BYMINUTE=0;BYSECOND=0;COUNT=20816", {at(9, 0)}},
        // From a Wednesday: its first week holds two, each later one three.
        {"19700107T100000Z", "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=8919", {at(10, 0)}},
        {"19700107T100000Z", "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=8918", {}},
        {"19700105T100000Z", "FREQ=WEEKLY;INTERVAL=3;BYDAY=MO;COUNT=992", {at(10, 0)}},
        {"19700105T100000Z", "FREQ=WEEKLY;INTERVAL=3;BYDAY=MO;COUNT=991", {}},
        {"19700101T000000Z", "FREQ=MINUTELY;BYSECOND=0,30;COUNT=59947203", {at(0, 0), at(0, 0, 30), at(0, 1)}},
        {"19700101T000030Z", "FREQ=HOURLY;INTERVAL=8;BYMINUTE=15;BYSECOND=30",
            {at(0, 15, 30), at(8, 15, 30), at(16, 15, 30)}},
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        const auto events = dayOf(
            QByteArray("BEGIN:VEVENT\nUID:r\nSUMMARY:R\nDTSTART:") + c.start + "\nRRULE:" + c.rule + "\nEND:VEVENT\n",
            QDate(2026, 12, 28), QTimeZone::utc());
        QList<QDateTime> starts;
        for (const CalendarEventSnapshot& e : events)
            starts << e.start;
        EXPECT_EQ(starts, c.starts) << c.rule;
        EXPECT_LT(timer.elapsed(), 5000) << c.rule;
    }
    // On the wall clock of the start's zone: 09:30 in Berlin in winter and in summer.
    const QByteArray berlin = "BEGIN:VEVENT\nUID:b\nDTSTART;TZID=Europe/Berlin:20000103T093000\n"
                              "RRULE:FREQ=WEEKLY;BYDAY=MO,TH;COUNT=100000\nEND:VEVENT\n";
    EXPECT_EQ(dayOf(berlin, QDate(2026, 3, 2)).value(0).start, utc(3, 2, 8, 30));
    EXPECT_EQ(dayOf(berlin, QDate(2026, 7, 2)).value(0).start, utc(7, 2, 7, 30));
    EXPECT_TRUE(dayOf(berlin, QDate(2026, 7, 3)).isEmpty());
}

// 2,000 copies of a minutely rule written with BYSECOND=0 (stepped from 1970, four of them spent the calendar's
// steps) before the user's daily standup: the standup was never reached. A few such copies, each with a day of
// occurrences, filled the calendar's cap before it.
TEST(IcsCalendar, AFloodOfRecurringEventsBeforeTheUsersOwnLeavesItsOccurrence)
{
    for (const int copies : {2000, 5}) {
        QByteArray body;
        for (int i = 0; i < copies; ++i)
            body += "BEGIN:VEVENT\nUID:sync-" + QByteArray::number(i)
                + "\nSUMMARY:Sync\nDTSTART:19700101T000000Z\nDTEND:19700101T000100Z\n"
                  "RRULE:FREQ=MINUTELY;BYSECOND=0;COUNT=100000000\nEND:VEVENT\n";
        body += "BEGIN:VEVENT\nUID:standup\nSUMMARY:Daily standup\nDTSTART:20200106T093000Z\nDTEND:20200106T094500Z\n"
                "RRULE:FREQ=DAILY\nEND:VEVENT\n";
        QElapsedTimer timer;
        timer.start();
        const auto events = dayOf(body, QDate(2026, 12, 28), QTimeZone::utc());
        EXPECT_LT(timer.elapsed(), 20000) << copies;
        EXPECT_LE(events.size(), IcsCalendar::occurrenceLimit) << copies;
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const CalendarEventSnapshot& e) {
            return e.id == QLatin1String("standup") && e.start == utc(12, 28, 9, 30);
        })) << copies;
        if (copies == 5) {
            const auto sync = std::count_if(events.begin(), events.end(),
                [](const CalendarEventSnapshot& e) { return e.id == QLatin1String("sync-4"); });
            EXPECT_GT(sync, 900) << "each copy keeps its share of the cap";
        }
    }
}
