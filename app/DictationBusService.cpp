#include "app/DictationBusService.h"

#include <QDBusConnectionInterface>

namespace tollvane {

DictationBusService::DictationBusService(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

DictationBusService::~DictationBusService()
{
    m_bus.unregisterObject(QLatin1String(objectPath));
    m_bus.unregisterService(QLatin1String(serviceName));
}

std::unique_ptr<DictationBusService> DictationBusService::registerOn(QDBusConnection bus, QString* error)
{
    if (!bus.isConnected()) {
        *error = QStringLiteral("there is no session bus");
        return nullptr;
    }
    std::unique_ptr<DictationBusService> service(new DictationBusService(bus));
    if (!bus.registerObject(QLatin1String(objectPath), service.get(), QDBusConnection::ExportScriptableSlots)) {
        *error = QStringLiteral("the object path %1 is taken").arg(QLatin1String(objectPath));
        return nullptr;
    }
    // Not queued behind another owner: a second owner would be another copy, which has its own commands.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply
        = bus.interface()->registerService(QLatin1String(serviceName), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(QLatin1String(objectPath));
        *error = QStringLiteral("the name %1 is held by another process").arg(QLatin1String(serviceName));
        return nullptr;
    }
    return service;
}

} // namespace tollvane
