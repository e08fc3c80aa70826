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
    // The bounds of one question: steps of one recurrence rule, steps of all the calendar's rules together (many
    // copies of a hostile rule share it), and occurrences of the whole calendar.
    static constexpr int stepLimit = 50000;
    static constexpr int calendarStepLimit = 200000;
    static constexpr qsizetype occurrenceLimit = 5000;

    // Fails with a reason when the text is not a calendar.
    static Result<std::shared_ptr<const IcsCalendar>, QString> parse(const QByteArray& text);
    ~IcsCalendar();
    IcsCalendar(const IcsCalendar&) = delete;
    IcsCalendar& operator=(const IcsCalendar&) = delete;

    // The occurrences overlapping [from, to), in the calendar's order (an event's occurrences by time), at most
    // `occurrenceLimit`; a rule that needs more than `stepLimit` steps to reach the window's end, or a calendar whose
    // rules need more than `calendarStepLimit`, gives what it reached. A rule of one fixed period is not stepped
    // through the years before the window. Dates and floating times are read in `localZone`.
    QList<CalendarEventSnapshot> events(const QDateTime& from, const QDateTime& to, const QTimeZone& localZone) const;

private:
    struct Tree;
    explicit IcsCalendar(std::unique_ptr<Tree> tree);
    std::unique_ptr<Tree> m_tree;
    mutable std::mutex m_mutex;
};

} // namespace tollvane
