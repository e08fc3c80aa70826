#include "copilot/agent/AgentNotificationPoster.h"

#include "platform/notify/DesktopNotifications.h"

#include <QGuiApplication>
#include <QUuid>

namespace tollvane {

void AgentNotificationPoster::live(const QString& title, const QString& body)
{
    DesktopNotifications::shared().post({QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), title, body, true});
}

bool AgentNotificationPoster::isAppFrontmost()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

} // namespace tollvane
