#include "services/Notifier.h"
#include "platform/notify/DesktopNotifications.h"

#include <QUuid>

namespace tollvane {

void Notifier::warn(const QString& title, const QString& body)
{
    DesktopNotifications::shared().post({QUuid::createUuid().toString(QUuid::WithoutBraces), title, body, true});
}

} // namespace tollvane
