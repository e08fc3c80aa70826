#pragma once
#include <QString>
#include <memory>

namespace tollvane {

struct DesktopNotification {
    QString identifier; // unique per notice, so that no notice replaces another
    QString title;
    QString body;
    bool withSound = true; // the desktop's default notification sound
};

// Immediate user notifications on the desktop. Posting is fire-and-forget and may be done from any thread;
// a notice the desktop refuses (no notification service, notices turned off) is dropped silently.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    virtual void post(const DesktopNotification& notification) = 0;

    // The session bus's notification service.
    static DesktopNotifications& shared();
    // Replaces the shared poster (tests); nullptr restores the default.
    static void setShared(std::shared_ptr<DesktopNotifications> notifications);
};

} // namespace tollvane
