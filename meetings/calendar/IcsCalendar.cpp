#include "meetings/calendar/IcsCalendar.h"

#include <QCryptographicHash>
#include <QSet>
#include <libical/ical.h>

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

// The spans libical hands back hold real UTC for zoned times, and the wall-clock reading as if it were UTC for
// dates and floating times.
QDateTime occurrenceStart(time_t spanStart, const icaltimetype& dtstart, const QTimeZone& localZone)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(qint64(spanStart), QTimeZone::utc());
    if (dtstart.is_date)
        return QDateTime(utc.date(), QTime(0, 0), localZone);
    if (icaltime_is_utc(dtstart) || dtstart.zone)
        return utc;
    return QDateTime(utc.date(), utc.time(), localZone);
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

struct Expansion {
    icaltimetype dtstart;
    const QTimeZone* localZone = nullptr;
    QList<QDateTime> starts;
};

void collect(icalcomponent*, icaltime_span* span, void* data)
{
    auto* e = static_cast<Expansion*>(data);
    e->starts << occurrenceStart(span->start, e->dtstart, *e->localZone);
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

    // libical is asked for a day more on each side, since dates and floating times shift with the zone; the
    // overlap test below is exact.
    const icaltimetype lo
        = icaltime_from_timet_with_zone(time_t(from.toSecsSinceEpoch() - 86400), 0, icaltimezone_get_utc_timezone());
    const icaltimetype hi
        = icaltime_from_timet_with_zone(time_t(to.toSecsSinceEpoch() + 86400), 0, icaltimezone_get_utc_timezone());

    QList<CalendarEventSnapshot> out;
    for (icalcomponent* e : m_tree->events) {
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

        CalendarEventSnapshot base;
        base.id = identifier(e);
        base.title = CalendarEventSnapshot::normalizedTitle(text(icalcomponent_get_summary(e)));
        base.attendees = attendees(e);
        base.isAllDay = dtstart.is_date;
        base.availability = availability(e);
        base.isRecurringOccurrence = isRecurring(e);

        Expansion expansion {dtstart, &localZone, {}};
        icalcomponent_foreach_recurrence(e, lo, hi, &collect, &expansion);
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
            out << snapshot;
        }
    }
    return out;
}

} // namespace tollvane
