#pragma once
#include "platform/notify/DesktopNotifications.h"

#include <QList>
#include <mutex>

namespace tollvane {

// Keeps every posted notice, for tests. Guarded by a mutex.
class MemoryDesktopNotifications final : public DesktopNotifications {
public:
    void post(const DesktopNotification& notification) override
    {
        std::lock_guard lock(m_mutex);
        m_posted.append(notification);
    }
    QList<DesktopNotification> posted() const
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

private:
    mutable std::mutex m_mutex;
    QList<DesktopNotification> m_posted;
};

} // namespace tollvane
