#include "meetings/calendar/CalendarProbe.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/calendar/CalendarEventMatch.h"
#include "meetings/calendar/CalendarSourceStore.h"
#include "services/Prefs.h"

namespace tollvane {

CalendarAuthorizationStatus CalendarProbe::authorizationStatus(CalendarSourceStore& store)
{
    return store.status();
}

QString CalendarProbe::accessDecision(CalendarAuthorizationStatus status)
{
    switch (status) {
    case CalendarAuthorizationStatus::fullAccess:
        return QStringLiteral("proceed");
    case CalendarAuthorizationStatus::notDetermined:
        return QStringLiteral("ask");
    default:
        return QStringLiteral("disabled");
    }
}

void CalendarProbe::logAccessDecision(CalendarSourceStore& store)
{
    MarrowbeckLog::write(QStringLiteral("calendar: access decision=") + accessDecision(authorizationStatus(store)));
}

CalendarStatusCache& CalendarProbe::statusCache()
{
    static CalendarStatusCache cache([] { return authorizationStatus(CalendarSourceStore::shared()); });
    return cache;
}

QList<CalendarEventSnapshot> CalendarProbe::todaysEvents(
    const QDateTime& now, const QTimeZone& timeZone, CalendarSourceStore& store)
{
    if (store.status() != CalendarAuthorizationStatus::fullAccess)
        return {};
    const QDateTime dayStart = now.toTimeZone(timeZone).date().startOfDay(timeZone);
    const QDateTime dayEnd = dayStart.addDays(1);
    if (!dayStart.isValid() || !dayEnd.isValid())
        return {};
    return store.events(dayStart, dayEnd, timeZone);
}

QList<CalendarEventSnapshot> CalendarProbe::todaysEvents(const QDateTime& now, const QTimeZone& timeZone)
{
    return todaysEvents(now, timeZone, CalendarSourceStore::shared());
}

std::optional<CalendarEventSnapshot> CalendarProbe::match(
    const QDateTime& callStart, const QDateTime& now, CalendarSourceStore& store)
{
    if (!Prefs::calendarConnectionEnabled())
        return std::nullopt;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const auto event = CalendarEventMatch::resolve(todaysEvents(now, zone, store), callStart, now, zone);
    MarrowbeckLog::write(
        QStringLiteral("calendar: match ") + (event ? QStringLiteral("id=") + event->id : QStringLiteral("none")));
    return event;
}

std::optional<CalendarEventSnapshot> CalendarProbe::match(const QDateTime& callStart, const QDateTime& now)
{
    return match(callStart, now, CalendarSourceStore::shared());
}

} // namespace tollvane
