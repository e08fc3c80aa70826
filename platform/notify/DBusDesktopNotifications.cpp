#include "platform/notify/DBusDesktopNotifications.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <mutex>

namespace tollvane {

namespace {
std::mutex g_sharedMutex;
std::shared_ptr<DesktopNotifications> g_shared;
} // namespace

DBusDesktopNotifications::DBusDesktopNotifications(QDBusConnection bus, QString appName)
    : m_bus(std::move(bus))
    , m_appName(std::move(appName))
{
}

void DBusDesktopNotifications::post(const DesktopNotification& notification)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    QVariantMap hints;
    if (notification.withSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    call << m_appName << uint(0) << QString() << notification.title << notification.body << QStringList() << hints
         << int(-1);
    m_bus.send(call);
}

DesktopNotifications& DesktopNotifications::shared()
{
    std::lock_guard lock(g_sharedMutex);
    if (!g_shared)
        g_shared = std::make_shared<DBusDesktopNotifications>();
    return *g_shared;
}

void DesktopNotifications::setShared(std::shared_ptr<DesktopNotifications> notifications)
{
    std::lock_guard lock(g_sharedMutex);
    g_shared = std::move(notifications);
}

} // namespace tollvane
