#include "meetings/calendar/IcsCalendar.h"

#include <QCryptographicHash>
#include <QSet>
#include <algorithm>
#include <libical/ical.h>
#include <optional>

namespace tollvane {

namespace {

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// libical keeps an explicit zone (the file's VTIMEZONE or a known Olson name) and UTC as such; a date or a
// floating time is a wall-clock reading, which the user's zone turns into an instant.
QDateTime instant(const icaltimetype& t, const QTimeZone& localZone)
{
    if (t.is_date)
        return QDateTime(QDate(t.year, t.month, t.day), QTime(0, 0), localZone);
    if (icaltime_is_utc(t) || t.zone)
        return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(t, t.zone)), QTimeZone::utc());
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), localZone);
}

std::optional<QString> xValue(icalcomponent* event, const char* name)
{
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        if (qstricmp(icalproperty_get_x_name(p), name) == 0)
            return text(icalproperty_get_x(p)).trimmed().toUpper();
    }
    return std::nullopt;
}

// A server's own busy status wins (Exchange writes one); otherwise a transparent event leaves the time free and a
// tentative one holds it tentatively.
CalendarEventAvailability availability(icalcomponent* event)
{
    if (const auto busy = xValue(event, "X-MICROSOFT-CDO-BUSYSTATUS")) {
        if (*busy == u"FREE")
            return CalendarEventAvailability::free;
        if (*busy == u"TENTATIVE")
            return CalendarEventAvailability::tentative;
        if (*busy == u"OOF")
            return CalendarEventAvailability::unavailable;
        return CalendarEventAvailability::busy;
    }
    if (icalproperty* transp = icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY)) {
        const icalproperty_transp t = icalproperty_get_transp(transp);
        if (t == ICAL_TRANSP_TRANSPARENT || t == ICAL_TRANSP_TRANSPARENTNOCONFLICT)
            return CalendarEventAvailability::free;
    }
    if (icalcomponent_get_status(event) == ICAL_STATUS_TENTATIVE)
        return CalendarEventAvailability::tentative;
    return CalendarEventAvailability::busy;
}

QStringList attendees(icalcomponent* event)
{
    QList<std::optional<QString>> names;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER);
        names << (cn ? std::optional<QString>(text(icalparameter_get_cn(cn))) : std::nullopt);
    }
    return CalendarEventSnapshot::normalizedAttendees(names);
}

bool isRecurring(icalcomponent* event)
{
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
        || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY)
        || icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
}

// An event without a UID has no identifier of its own; its text stands in, so the same event keeps its id.
QString identifier(icalcomponent* event)
{
    if (const QString uid = text(icalcomponent_get_uid(event)); !uid.isEmpty())
        return uid;
    const QByteArray ics(icalcomponent_as_ical_string(event));
    return QString::fromLatin1(QCryptographicHash::hash(ics, QCryptographicHash::Sha1).toHex());
}

bool none(const short* by)
{
    return by[0] == ICAL_RECURRENCE_ARRAY_MAX;
}

// BY parts that restate what the start already says (BYSECOND=0 on a minutely rule that starts at second 0, BYDAY
// of the start's own weekday on a weekly one) change no occurrence: dropped, so the rule can be skipped through.
void dropRestatedParts(struct icalrecurrencetype& rule, const icaltimetype& dtstart)
{
    const auto only = [](const short* by, int value) { return by[0] == value && by[1] == ICAL_RECURRENCE_ARRAY_MAX; };
    const auto clear = [](short* by) { by[0] = ICAL_RECURRENCE_ARRAY_MAX; };
    if (rule.freq > ICAL_SECONDLY_RECURRENCE && only(rule.by_second, dtstart.second))
        clear(rule.by_second);
    if (rule.freq > ICAL_MINUTELY_RECURRENCE && only(rule.by_minute, dtstart.minute))
        clear(rule.by_minute);
    if (rule.freq > ICAL_HOURLY_RECURRENCE && only(rule.by_hour, dtstart.hour))
        clear(rule.by_hour);
    if (rule.freq == ICAL_WEEKLY_RECURRENCE && only(rule.by_day, icaltime_day_of_week(dtstart)))
        clear(rule.by_day);
}

// Whether a BY part leaves some of the rule's periods without an occurrence. The others only add occurrences at
// fixed places within each period (BYSECOND on a minutely rule, BYDAY on a weekly one), so every period but the
// first holds the same number.
bool thinsPeriod(const struct icalrecurrencetype& rule)
{
    if (!none(rule.by_month_day) || !none(rule.by_year_day) || !none(rule.by_week_no) || !none(rule.by_month)
        || !none(rule.by_set_pos))
        return true;
    if (!none(rule.by_day)) {
        if (rule.freq != ICAL_WEEKLY_RECURRENCE)
            return true;
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            if (icalrecurrencetype_day_position(rule.by_day[i]) != 0)
                return true;
    }
    return (!none(rule.by_hour) && rule.freq <= ICAL_HOURLY_RECURRENCE)
        || (!none(rule.by_minute) && rule.freq <= ICAL_MINUTELY_RECURRENCE)
        || (!none(rule.by_second) && rule.freq <= ICAL_SECONDLY_RECURRENCE);
}

bool hasByParts(const struct icalrecurrencetype& rule)
{
    return !none(rule.by_second) || !none(rule.by_minute) || !none(rule.by_hour) || !none(rule.by_day)
        || !none(rule.by_month_day) || !none(rule.by_year_day) || !none(rule.by_week_no) || !none(rule.by_month)
        || !none(rule.by_set_pos);
}

// One event's occurrence starts up to `hi`: DTSTART, every RRULE stepped by libical's iterator, every RDATE, less
// the EXDATEs. A rule with COUNT is stepped from DTSTART (libical cannot jump into it) unless it can be skipped by
// arithmetic; any other from `lo`. Each rule stops at `stepLimit` steps and the event at its own `stepsLeft` and at
// `room` occurrences, so a rule of a stranger's invitation (every second since 1970) costs a bounded time and
// leaves the other events their share.
struct Expansion {
    icaltimetype dtstart;
    const QTimeZone& localZone;
    qint64 lo = 0; // seconds since the epoch
    qint64 hi = 0;
    qsizetype room = 0;
    int stepsLeft = 0; // this event's share of the calendar's steps
    QList<QDateTime> starts;
    QSet<qint64> excluded;
    QSet<QDate> excludedDays;
    QSet<qint64> seen;

    bool isExcluded(const QDateTime& start) const
    {
        return excluded.contains(start.toSecsSinceEpoch()) || excludedDays.contains(start.toTimeZone(localZone).date());
    }

    // False once the event has no room left.
    bool take(const QDateTime& start)
    {
        if (starts.size() >= room)
            return false;
        const qint64 at = start.toSecsSinceEpoch();
        if (at >= lo && at <= hi && !isExcluded(start) && !seen.contains(at)) {
            seen.insert(at);
            starts << start;
        }
        return true;
    }

    // A time of the event's own kind: its zone, its date-ness.
    icaltimetype likeStart(qint64 secs) const
    {
        icaltimetype t;
        if (dtstart.zone)
            t = icaltime_from_timet_with_zone(time_t(secs), dtstart.is_date, dtstart.zone);
        else {
            // A floating time or a date: the wall-clock reading in the user's zone.
            const QDateTime local = QDateTime::fromSecsSinceEpoch(secs, localZone);
            t = icaltime_null_time();
            t.year = local.date().year();
            t.month = local.date().month();
            t.day = local.date().day();
            t.hour = local.time().hour();
            t.minute = local.time().minute();
            t.second = local.time().second();
            t.is_date = dtstart.is_date;
        }
        if (dtstart.is_date)
            t.hour = t.minute = t.second = 0;
        return t;
    }

    // `t` moved on by `periods` of the rule: days and weeks on the wall clock, shorter periods in seconds.
    static void advance(icaltimetype& t, const struct icalrecurrencetype& rule, qint64 periodSeconds, qint64 periods)
    {
        if (rule.freq == ICAL_DAILY_RECURRENCE || rule.freq == ICAL_WEEKLY_RECURRENCE) {
            icaltime_adjust(&t, int(periods * (periodSeconds / 86400)), 0, 0, 0);
        } else {
            const qint64 seconds = periods * periodSeconds;
            icaltime_adjust(&t, int(seconds / 86400), 0, 0, int(seconds % 86400));
        }
    }

    // The occurrences in the rule's second period from DTSTART, which every later period repeats; none when the
    // rule ends first or the event's steps run out.
    std::optional<qint64> perPeriod(const struct icalrecurrencetype& rule, qint64 period)
    {
        icaltimetype from = dtstart, to = dtstart;
        advance(from, rule, period, 1);
        advance(to, rule, period, 2);
        icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
        if (!it)
            return std::nullopt;
        std::optional<qint64> count;
        for (qint64 n = 0; stepsLeft > 0; --stepsLeft) {
            icaltimetype next = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(next))
                break;
            next.zone = dtstart.zone;
            if (icaltime_compare(next, to) >= 0) {
                count = n;
                break;
            }
            if (icaltime_compare(next, from) >= 0)
                ++n;
        }
        icalrecur_iterator_free(it);
        return count;
    }

    // A rule whose every period holds the same occurrences (no BY part thins it), starting far before the window:
    // after k periods it has spent k times a period's count and repeats from DTSTART plus k periods, so it starts
    // at the last period before the window with what is left of its count. False when its count ends before the
    // window.
    bool skipAhead(struct icalrecurrencetype& rule, icaltimetype& start)
    {
        qint64 period = 0;
        switch (rule.freq) {
        case ICAL_SECONDLY_RECURRENCE: period = 1; break;
        case ICAL_MINUTELY_RECURRENCE: period = 60; break;
        case ICAL_HOURLY_RECURRENCE: period = 3600; break;
        case ICAL_DAILY_RECURRENCE: period = 86400; break;
        case ICAL_WEEKLY_RECURRENCE: period = 7 * 86400; break;
        default: return true;
        }
        if (thinsPeriod(rule))
            return true;
        period *= std::max<qint64>(rule.interval, 1);
        const QDateTime first = instant(dtstart, localZone);
        if (!first.isValid())
            return true;
        // A day's clock change moves a daily occurrence by an hour or two: start a period early.
        const qint64 behind = lo - 7200 - first.toSecsSinceEpoch();
        const qint64 skipped = behind > 0 ? behind / period - 1 : 0;
        if (skipped <= 0)
            return true;
        qint64 each = 1;
        if (hasByParts(rule)) {
            const std::optional<qint64> counted = perPeriod(rule, period);
            if (!counted)
                return true;
            each = *counted;
        }
        if (rule.count > 0) {
            if (skipped * each >= rule.count)
                return false;
            rule.count -= int(skipped * each);
        }
        advance(start, rule, period, skipped);
        return true;
    }

    void stepRule(struct icalrecurrencetype rule)
    {
        dropRestatedParts(rule, dtstart);
        icaltimetype start = dtstart;
        if (!skipAhead(rule, start))
            return;
        icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
        if (!it)
            return;
        if (rule.count == 0) {
            const icaltimetype from = likeStart(lo);
            if (icaltime_compare(from, start) > 0)
                icalrecur_iterator_set_start(it, from);
        }
        for (int step = 0; step < IcsCalendar::stepLimit && stepsLeft > 0; ++step, --stepsLeft) {
            icaltimetype next = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(next))
                break;
            next.zone = dtstart.zone;
            const QDateTime start = instant(next, localZone);
            if (!start.isValid() || start.toSecsSinceEpoch() > hi || !take(start))
                break;
        }
        icalrecur_iterator_free(it);
    }
};

void expand(icalcomponent* event, Expansion& e)
{
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype t = icalproperty_get_exdate(p);
        if (t.is_date)
            e.excludedDays.insert(QDate(t.year, t.month, t.day));
        else
            e.excluded.insert(instant(t, e.localZone).toSecsSinceEpoch());
    }
    e.take(instant(e.dtstart, e.localZone));
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY))
        e.stepRule(icalproperty_get_rrule(p));
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
        icaltimetype t = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
        if (icaltime_is_null_time(t))
            continue;
        if (!t.zone && !icaltime_is_utc(t))
            t.zone = e.dtstart.zone;
        if (!e.take(instant(t, e.localZone)))
            break;
    }
    std::sort(e.starts.begin(), e.starts.end());
}

} // namespace

struct IcsCalendar::Tree {
    std::unique_ptr<icalcomponent, ComponentFree> root;
    QList<icalcomponent*> events; // owned by root
};

IcsCalendar::IcsCalendar(std::unique_ptr<Tree> tree)
    : m_tree(std::move(tree))
{
}

IcsCalendar::~IcsCalendar() = default;

Result<std::shared_ptr<const IcsCalendar>, QString> IcsCalendar::parse(const QByteArray& ics)
{
    using R = Result<std::shared_ptr<const IcsCalendar>, QString>;
    // A malformed property becomes an error property in the tree, never an abort.
    icalerror_set_errors_are_fatal(0);
    auto tree = std::make_unique<Tree>();
    tree->root.reset(icalparser_parse_string(ics.constData()));
    icalcomponent* root = tree->root.get();
    if (!root)
        return R::failure(QStringLiteral("not an iCalendar text"));
    QList<icalcomponent*> calendars;
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        calendars << root;
    } else if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
        for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            calendars << c;
    }
    if (calendars.isEmpty())
        return R::failure(QStringLiteral("no VCALENDAR in the text"));
    for (icalcomponent* calendar : calendars) {
        for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
            tree->events << e;
    }
    return R::ok(std::shared_ptr<const IcsCalendar>(new IcsCalendar(std::move(tree))));
}

QList<CalendarEventSnapshot> IcsCalendar::events(
    const QDateTime& from, const QDateTime& to, const QTimeZone& localZone) const
{
    std::lock_guard lock(m_mutex);
    // The occurrences an edited copy replaces: UID and the instant of the occurrence it stands for.
    QSet<QPair<QString, qint64>> replaced;
    for (icalcomponent* e : m_tree->events) {
        icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
        if (rid)
            replaced.insert({identifier(e), instant(icalcomponent_get_recurrenceid(e), localZone).toSecsSinceEpoch()});
    }

    // Starts are taken from the window's start less the event's length (and an hour or two for a day that
    // changes its clocks) to its end; the overlap test below is exact.
    const qint64 lo = from.toSecsSinceEpoch() - 7200;
    const qint64 hi = to.toSecsSinceEpoch();

    // Each event with a rule gets an even share of the steps left, so a flood of costly rules cannot starve the
    // events after it; what an event leaves unused goes to those after it.
    int rulesLeft = 0;
    for (icalcomponent* e : m_tree->events)
        rulesLeft += icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY) ? 1 : 0;
    int stepsLeft = calendarStepLimit;

    QList<QList<CalendarEventSnapshot>> byEvent;
    for (icalcomponent* e : m_tree->events) {
        const bool hasRule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);
        const int share = hasRule ? stepsLeft / std::max(1, rulesLeft--) : 0;
        if (icalcomponent_get_status(e) == ICAL_STATUS_CANCELLED)
            continue;
        const icaltimetype dtstart = icalcomponent_get_dtstart(e);
        if (icaltime_is_null_time(dtstart))
            continue;
        const icaltimetype dtend = icalcomponent_get_dtend(e);
        const bool isOverride = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
        const QDateTime firstStart = instant(dtstart, localZone);
        // Without an end an all-day event lasts its day and a timed one is an instant.
        qint64 lengthDays = 0, lengthSeconds = 0;
        if (icaltime_is_null_time(dtend))
            lengthDays = dtstart.is_date ? 1 : 0;
        else if (dtstart.is_date)
            lengthDays = firstStart.date().daysTo(instant(dtend, localZone).date());
        else
            lengthSeconds = firstStart.secsTo(instant(dtend, localZone));
        // An end before the start (or one libical could not read) leaves an instant.
        lengthDays = std::max<qint64>(0, lengthDays);
        lengthSeconds = std::max<qint64>(0, lengthSeconds);

        CalendarEventSnapshot base;
        base.id = identifier(e);
        base.title = CalendarEventSnapshot::normalizedTitle(text(icalcomponent_get_summary(e)));
        base.attendees = attendees(e);
        base.isAllDay = dtstart.is_date;
        base.availability = availability(e);
        base.isRecurringOccurrence = isRecurring(e);

        // An occurrence that began before the window may still run into it.
        const qint64 length = lengthDays * 86400 + lengthSeconds;
        Expansion expansion {dtstart, localZone, lo - length, hi, occurrenceLimit, share, {}, {}, {}, {}};
        expand(e, expansion);
        stepsLeft -= share - std::max(0, expansion.stepsLeft);
        QList<CalendarEventSnapshot> occurrences;
        for (const QDateTime& start : std::as_const(expansion.starts)) {
            if (!isOverride && replaced.contains({base.id, start.toSecsSinceEpoch()}))
                continue;
            const QDateTime end = dtstart.is_date ? start.addDays(lengthDays) : start.addSecs(lengthSeconds);
            const bool overlaps = start == end ? (start >= from && start < to) : (start < to && end > from);
            if (!overlaps)
                continue;
            CalendarEventSnapshot snapshot = base;
            snapshot.start = start;
            snapshot.end = end;
            occurrences << snapshot;
        }
        if (!occurrences.isEmpty())
            byEvent << occurrences;
    }

    // Over the cap, every event keeps as many of its first occurrences as the others, up to what it has: one
    // event of a thousand occurrences cannot push out the rest.
    qsizetype total = 0, most = 0;
    for (const auto& occurrences : std::as_const(byEvent)) {
        total += occurrences.size();
        most = std::max(most, occurrences.size());
    }
    qsizetype each = most, spare = 0;
    if (total > occurrenceLimit) {
        const auto kept = [&](qsizetype cap) {
            qsizetype sum = 0;
            for (const auto& occurrences : std::as_const(byEvent))
                sum += std::min(cap, occurrences.size());
            return sum;
        };
        qsizetype low = 0, high = most; // the largest cap that fits
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            if (kept(mid) <= occurrenceLimit)
                low = mid;
            else
                high = mid - 1;
        }
        each = low;
        spare = occurrenceLimit - kept(low);
    }
    QList<CalendarEventSnapshot> out;
    for (const auto& occurrences : std::as_const(byEvent)) {
        qsizetype keep = std::min(each, occurrences.size());
        if (keep < occurrences.size() && spare > 0) {
            ++keep; // the rounding's few left over, to the first events that have more
            --spare;
        }
        out << occurrences.first(keep);
    }
    return out;
}

} // namespace tollvane
