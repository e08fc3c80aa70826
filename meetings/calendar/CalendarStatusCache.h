#pragma once
#include "meetings/calendar/CalendarEventSnapshot.h"

#include <functional>
#include <mutex>
#include <optional>

namespace tollvane {

// The calendar access status as last read, for readers that must not wait on the sources (the Home page).
// m_mutex guards m_value alone and is held only for the copy in or out, never while `read` runs. Any thread.
class CalendarStatusCache {
public:
    using Read = std::function<CalendarAuthorizationStatus()>;

    explicit CalendarStatusCache(Read read);
    CalendarStatusCache(const CalendarStatusCache&) = delete;
    CalendarStatusCache& operator=(const CalendarStatusCache&) = delete;

    // Absent until the first refresh.
    std::optional<CalendarAuthorizationStatus> value() const;
    // Reads the status afresh, stores it and returns what was read (not a second look at the stored value).
    CalendarAuthorizationStatus refresh();

private:
    Read m_read;
    mutable std::mutex m_mutex;
    std::optional<CalendarAuthorizationStatus> m_value;
};

} // namespace tollvane
