#include "meetings/calendar/CalendarStatusCache.h"

#include <utility>

namespace tollvane {

CalendarStatusCache::CalendarStatusCache(Read read)
    : m_read(std::move(read))
{
}

std::optional<CalendarAuthorizationStatus> CalendarStatusCache::value() const
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

CalendarAuthorizationStatus CalendarStatusCache::refresh()
{
    const CalendarAuthorizationStatus status = m_read();
    std::lock_guard lock(m_mutex);
    m_value = status;
    return status;
}

} // namespace tollvane
