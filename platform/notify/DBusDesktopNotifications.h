#pragma once
#include "platform/notify/DesktopNotifications.h"

#include <QDBusConnection>

namespace tollvane {

// org.freedesktop.Notifications over QtDBus. Each notice is a new one (replaces_id 0); the reply is not
// awaited, so posting never blocks.
class DBusDesktopNotifications final : public DesktopNotifications {
public:
    explicit DBusDesktopNotifications(
        QDBusConnection bus = QDBusConnection::sessionBus(), QString appName = QStringLiteral("Tollvane"));
    void post(const DesktopNotification& notification) override;

private:
    QDBusConnection m_bus;
    QString m_appName;
};

} // namespace tollvane
