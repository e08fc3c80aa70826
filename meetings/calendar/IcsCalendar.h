#pragma once
#include "foundation/Result.h"
#include "meetings/calendar/CalendarEventSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QTimeZone>
#include <memory>
#include <mutex>

namespace tollvane {

// One parsed iCalendar text (an .ics file or a subscribed feed), kept parsed so that each question only expands
// it. Recurrences (rules, extra dates, excluded dates) are stepped with libical's iterator; an occurrence that the
// calendar replaces by an edited copy (same UID, RECURRENCE-ID) gives the copy instead. Cancelled events are left out.
// m_mutex guards the parsed tree, which libical does not share between threads; any thread may ask.
class IcsCalendar {
public:
    // The bounds of one question: steps of one recurrence rule, steps of all the calendar's rules together (each
    // event with a rule has an even share of what is left, so many copies of a hostile rule cannot starve the
    // events after them), and occurrences of the whole calendar (shared out evenly over the events that have any).
    static constexpr int stepLimit = 50000;
    static constexpr int calendarStepLimit = 200000;
    static constexpr qsizetype occurrenceLimit = 5000;

    // Fails with a reason when the text is not a calendar.
    static Result<std::shared_ptr<const IcsCalendar>, QString> parse(const QByteArray& text);
    ~IcsCalendar();
    IcsCalendar(const IcsCalendar&) = delete;
    IcsCalendar& operator=(const IcsCalendar&) = delete;

    // The occurrences overlapping [from, to), in the calendar's order (an event's occurrences by time), at most
    // `occurrenceLimit`, of which an event with more than its share keeps its first; a rule that needs more than
    // `stepLimit` steps or its event's share of `calendarStepLimit` to reach the window's end gives what it
    // reached. A rule whose BY parts thin none of its periods is not stepped through the years before the window.
    // Dates and floating times are read in `localZone`.
    QList<CalendarEventSnapshot> events(const QDateTime& from, const QDateTime& to, const QTimeZone& localZone) const;

private:
    struct Tree;
    explicit IcsCalendar(std::unique_ptr<Tree> tree);
    std::unique_ptr<Tree> m_tree;
    mutable std::mutex m_mutex;
};

} // namespace tollvane
