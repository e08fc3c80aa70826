#pragma once
#include "meetings/calendar/CalendarEventSnapshot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>

namespace tollvane {

// Whether a starts-soon notice is due for one event, and when. Pure.
struct CalendarReminderPlan {
    enum class SkipReason { disabled, allDay, alreadyStarted, leadTimePassed };
    struct Decision {
        std::optional<QDateTime> scheduleAt; // absent: skipped for `skip`
        SkipReason skip = SkipReason::disabled;
        bool operator==(const Decision&) const = default;
        static Decision schedule(const QDateTime& at) { return {at, SkipReason::disabled}; }
        static Decision skipped(SkipReason reason) { return {std::nullopt, reason}; }
    };
    static QString toRaw(SkipReason reason);
    static Decision decision(const CalendarEventSnapshot& event, const QDateTime& now, qint64 leadMinutes, bool enabled);
    // The notice's texts: the title, or "Upcoming call" for an untitled event; the configured lead in the body.
    static QString title(const CalendarEventSnapshot& event);
    static QString body(qint64 leadMinutes);
};

// The reminder watch: every minute it reads today's events and plans a notice for each timed event it has not
// planned yet. Desktop notices cannot be delivered later, so the watch holds each planned notice itself and posts
// it at its instant, and then only while the calendar is on and still holds that occurrence: a deleted event is
// not announced, and a moved one is planned anew at its new time. Occurrences of a recurring event share an id,
// so the planned set is keyed by id and start. Main thread; the day's events may be read elsewhere.
class CalendarReminderWatch : public QObject {
    Q_OBJECT
public:
    using Poster = std::function<void(const QString& title, const QString& body)>;
    struct Environment {
        std::function<QDateTime()> now;
        std::function<bool()> enabled;
        std::function<qint64()> leadMinutes;
        std::function<QList<CalendarEventSnapshot>(const QDateTime& now)> todaysEvents;
        Poster post;
        int intervalMs = 60'000;
        // Where the day's events are read: a calendar of many recurring events takes its time, and the main thread
        // must not wait on it. Empty: on the watch's thread.
        std::function<void(std::function<void()>)> offMain;
    };
    explicit CalendarReminderWatch(Environment environment, QObject* parent = nullptr);

    // The application's watch over the shared sources and the desktop's notices; it restarts when the calendar
    // switch or the lead changes.
    static CalendarReminderWatch& shared();
    static Poster livePoster();

    // Restarts the minute timer after one refresh at once. The planned set survives, so no occurrence is
    // announced twice in one run.
    void start();
    // One pass for the instant `now`: posts the held notices that are due and plans the new ones.
    void refresh(const QDateTime& now);
    qsizetype heldCount() const { return m_held.size(); }

private:
    struct Held {
        CalendarEventSnapshot event;
        QDateTime fireAt;
        QString body;
    };
    static QString keyOf(const CalendarEventSnapshot& event);
    void apply(const QDateTime& now, const QList<CalendarEventSnapshot>& events);
    void arm(const QDateTime& now);
    bool m_reading = false; // a read off the main thread is under way; the pass it ends plans for its instant

    Environment m_env;
    QTimer m_timer;
    QSet<QString> m_planned;
    QHash<QString, Held> m_held;
};

} // namespace tollvane
