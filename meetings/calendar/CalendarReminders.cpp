#include "meetings/calendar/CalendarReminders.h"

#include "diagnostics/MarrowbeckLog.h"
#include "meetings/calendar/CalendarProbe.h"
#include "platform/notify/DesktopNotifications.h"
#include "services/Prefs.h"
#include "services/PrefsStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimeZone>
#include <QUuid>
#include <algorithm>

namespace tollvane {

QString CalendarReminderPlan::toRaw(SkipReason reason)
{
    switch (reason) {
    case SkipReason::disabled:
        return QStringLiteral("disabled");
    case SkipReason::allDay:
        return QStringLiteral("allDay");
    case SkipReason::alreadyStarted:
        return QStringLiteral("alreadyStarted");
    case SkipReason::leadTimePassed:
        return QStringLiteral("leadTimePassed");
    }
    return {};
}

CalendarReminderPlan::Decision CalendarReminderPlan::decision(
    const CalendarEventSnapshot& event, const QDateTime& now, qint64 leadMinutes, bool enabled)
{
    if (!enabled)
        return Decision::skipped(SkipReason::disabled);
    if (event.isAllDay)
        return Decision::skipped(SkipReason::allDay);
    if (!(event.start > now))
        return Decision::skipped(SkipReason::alreadyStarted);
    const QDateTime fireAt = event.start.addSecs(-leadMinutes * 60);
    if (!(fireAt > now))
        return Decision::skipped(SkipReason::leadTimePassed);
    return Decision::schedule(fireAt);
}

QString CalendarReminderPlan::title(const CalendarEventSnapshot& event)
{
    return event.title.isEmpty() ? QStringLiteral("Upcoming call") : event.title;
}

QString CalendarReminderPlan::body(qint64 leadMinutes)
{
    if (leadMinutes == 1)
        return QStringLiteral("Starts in 1 minute.");
    return QStringLiteral("Starts in ") + QString::number(leadMinutes) + QStringLiteral(" minutes.");
}

CalendarReminderWatch::CalendarReminderWatch(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { refresh(m_env.now()); });
}

CalendarReminderWatch& CalendarReminderWatch::shared()
{
    static CalendarReminderWatch* watch = [] {
        Environment env;
        env.now = [] { return QDateTime::currentDateTimeUtc(); };
        env.enabled = [] { return Prefs::calendarConnectionEnabled(); };
        env.leadMinutes = [] { return Prefs::calendarReminderLeadMinutes(); };
        env.todaysEvents
            = [](const QDateTime& now) { return CalendarProbe::todaysEvents(now, QTimeZone::systemTimeZone()); };
        env.post = livePoster();
        env.offMain = [](std::function<void()> job) {
            static QThreadPool* pool = [] {
                auto* made = new QThreadPool;
                made->setMaxThreadCount(1);
                return made;
            }();
            pool->start(std::move(job));
        };
        auto* made = new CalendarReminderWatch(std::move(env));
        QObject::connect(&PrefsStore::shared(), &PrefsStore::changed, made, [made](const QString& key) {
            if (key == QLatin1String(PrefsKey::calendarConnectionEnabled)
                || key == QLatin1String(PrefsKey::calendarReminderLeadMinutes))
                made->start();
        });
        return made;
    }();
    return *watch;
}

CalendarReminderWatch::Poster CalendarReminderWatch::livePoster()
{
    return [](const QString& title, const QString& body) {
        DesktopNotifications::shared().post(
            {QUuid::createUuid().toString(QUuid::WithoutBraces), title, body, true});
    };
}

QString CalendarReminderWatch::keyOf(const CalendarEventSnapshot& event)
{
    return event.id + QLatin1Char('@') + event.start.toUTC().toString(Qt::ISODateWithMs);
}

void CalendarReminderWatch::start()
{
    refresh(m_env.now());
}

void CalendarReminderWatch::refresh(const QDateTime& now)
{
    if (!m_env.enabled()) {
        // Held notices wait; one whose instant passes while the calendar is off is never posted.
        for (auto it = m_held.begin(); it != m_held.end();)
            it = it->fireAt <= now ? m_held.erase(it) : std::next(it);
        arm(now);
        return;
    }
    if (!m_env.offMain) {
        apply(now, m_env.todaysEvents(now));
        return;
    }
    if (m_reading)
        return; // the read under way ends in a pass of its own
    m_reading = true;
    QPointer<CalendarReminderWatch> self(this);
    m_env.offMain([self, now, read = m_env.todaysEvents] {
        const QList<CalendarEventSnapshot> events = read(now);
        // Onto the main thread by the application object, which outlives the watch; the guard is read there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, now, events] {
                if (!self)
                    return;
                self->m_reading = false;
                // The day read is the one of `now`; what is due is decided at the instant the read ends.
                const QDateTime at = self->m_env.now();
                self->apply(at.date() == now.date() ? at : now, events);
            },
            Qt::QueuedConnection);
    });
}

void CalendarReminderWatch::apply(const QDateTime& now, const QList<CalendarEventSnapshot>& events)
{
    if (!m_env.enabled()) {
        arm(now);
        return;
    }
    const qint64 lead = std::max<qint64>(m_env.leadMinutes(), 1);
    QHash<QString, const CalendarEventSnapshot*> present;
    for (const CalendarEventSnapshot& event : events)
        present.insert(keyOf(event), &event);

    // A held notice whose occurrence is gone (deleted, or moved to another start) is dropped and its key
    // forgotten, so the moved occurrence is planned below under its new start.
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (!present.contains(it.key())) {
            m_planned.remove(it.key());
            it = m_held.erase(it);
            continue;
        }
        if (it->fireAt <= now) {
            MarrowbeckLog::write(QStringLiteral("calendar: reminder posted id=") + it->event.id);
            m_env.post(CalendarReminderPlan::title(*present.value(it.key())), it->body);
            it = m_held.erase(it);
            continue;
        }
        ++it;
    }
    for (const CalendarEventSnapshot& event : events) {
        const QString key = keyOf(event);
        if (m_planned.contains(key))
            continue;
        const auto decision = CalendarReminderPlan::decision(event, now, lead, true);
        if (!decision.scheduleAt)
            continue;
        m_planned.insert(key);
        m_held.insert(key, {event, *decision.scheduleAt, CalendarReminderPlan::body(lead)});
    }
    arm(now);
}

// The next pass: the sooner of the minute's tick and the first held instant.
void CalendarReminderWatch::arm(const QDateTime& now)
{
    qint64 wait = m_env.intervalMs;
    for (const Held& held : std::as_const(m_held))
        wait = std::min(wait, std::max<qint64>(now.msecsTo(held.fireAt), 0));
    m_timer.start(int(wait));
}

} // namespace tollvane
