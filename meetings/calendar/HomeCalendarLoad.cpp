#include "meetings/calendar/HomeCalendarLoad.h"
#include "foundation/OffMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

namespace tollvane {

HomeCalendarLoad::HomeCalendarLoad(QObject* parent)
    : QObject(parent)
{
}

HomeCalendarOutcome HomeCalendarLoad::immediate(bool settingOn,
    std::optional<CalendarAuthorizationStatus> cachedStatus,
    const std::optional<QList<CalendarEventSnapshot>>& currentEvents)
{
    if (!settingOn)
        return {std::nullopt, CalendarHint::settingOff};
    if (cachedStatus && *cachedStatus != CalendarAuthorizationStatus::fullAccess)
        return {std::nullopt, CalendarHint::accessDenied};
    return {currentEvents.value_or(QList<CalendarEventSnapshot>()), std::nullopt};
}

void HomeCalendarLoad::start(bool settingOn, CalendarStatusCache& cache, ReadEvents readEvents, Deliver deliver)
{
    const quint64 number = ++m_generation;
    QPointer<HomeCalendarLoad> self(this);
    OffMainThread::waitingPool().start([self, number, settingOn, &cache, readEvents = std::move(readEvents),
                                             deliver = std::move(deliver)]() mutable {
        HomeCalendarOutcome outcome;
        if (!settingOn)
            outcome.hint = CalendarHint::settingOff;
        else if (cache.refresh() == CalendarAuthorizationStatus::fullAccess)
            outcome.events = readEvents();
        else
            outcome.hint = CalendarHint::accessDenied;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, number, outcome, deliver = std::move(deliver)] {
                if (self && self->m_generation == number)
                    deliver(outcome);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tollvane
