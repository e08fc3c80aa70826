#pragma once
#include "meetings/calendar/CalendarEventSnapshot.h"
#include "meetings/calendar/CalendarStatusCache.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace tollvane {

// What the Home page shows of the calendar: today's events, or the reason there are none. Exactly one is set.
struct HomeCalendarOutcome {
    std::optional<QList<CalendarEventSnapshot>> events;
    std::optional<CalendarHint> hint;
    bool operator==(const HomeCalendarOutcome&) const = default;
};

// The Home page's calendar: an answer at once from the cached status, then a read off the main thread. Loads are
// numbered and only the newest one is delivered, so a slow older read never lands after the calendar was turned
// off. The page never prompts for access. Main thread, but for `readEvents` and the cache's read.
class HomeCalendarLoad : public QObject {
    Q_OBJECT
public:
    using ReadEvents = std::function<QList<CalendarEventSnapshot>()>;
    using Deliver = std::function<void(const HomeCalendarOutcome&)>;

    explicit HomeCalendarLoad(QObject* parent = nullptr);

    static HomeCalendarOutcome immediate(bool settingOn, std::optional<CalendarAuthorizationStatus> cachedStatus,
        const std::optional<QList<CalendarEventSnapshot>>& currentEvents);
    // Starts a load on the pool kept for waiting work (a calendar read waits on another process; on the shared pool a
    // one-core machine's only thread would keep a newer load behind an older one); `deliver` runs on the main thread
    // while this load is the newest one.
    void start(bool settingOn, CalendarStatusCache& cache, ReadEvents readEvents, Deliver deliver);
    quint64 generation() const { return m_generation; }

private:
    quint64 m_generation = 0;
};

} // namespace tollvane
