#include "platform/hotkeys/SessionMenu.h"

#include "platform/x11/X11Connection.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QVariant>
#include <xcb/xcb.h>

namespace tollvane {

namespace {

bool statusNotifierHost()
{
    // A connection of its own, closed after: asking must not fix which bus the process's shared one is.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return false;
    const QString name = QStringLiteral("tollvane-session-menu");
    bool host = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected()) {
            QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"), bus);
            const QDBusReply<QVariant> reply = watcher.call(QStringLiteral("Get"),
                QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("IsStatusNotifierHostRegistered"));
            host = reply.isValid() && reply.value().toBool();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return host;
}

bool x11SystemTray()
{
    if (X11Connection::waylandSession())
        return false; // a Wayland window has no X11 tray to dock in
    QString error;
    const std::unique_ptr<X11Connection> x = X11Connection::open(nullptr, &error);
    if (!x)
        return false;
    const unsigned selection = x->atom("_NET_SYSTEM_TRAY_S0");
    if (!selection)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        x->connection(), xcb_get_selection_owner(x->connection(), selection), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    return owned;
}

} // namespace

bool SessionMenu::trayAvailable()
{
    return statusNotifierHost() || x11SystemTray();
}

QString SessionMenu::place()
{
    return trayAvailable() ? QStringLiteral("the tray menu") : QStringLiteral("the window's Tollvane menu");
}

} // namespace tollvane
