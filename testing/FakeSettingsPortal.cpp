#include "testing/FakeSettingsPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace tollvane::test {

namespace {

const char* const connectionName = "fakeSettingsPortal";
const char* const path = "/org/freedesktop/portal/desktop";

} // namespace

FakeSettingsPortal::~FakeSettingsPortal()
{
    if (m_served) {
        QDBusConnection bus(QString::fromLatin1(connectionName));
        bus.unregisterObject(QString::fromLatin1(path));
        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    QDBusConnection::disconnectFromBus(QString::fromLatin1(connectionName));
}

bool FakeSettingsPortal::serve(const QString& address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QString::fromLatin1(connectionName));
    m_served = bus.isConnected() && bus.registerObject(QString::fromLatin1(path), this, QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    return m_served;
}

void FakeSettingsPortal::change(const QString& group, const QString& key, uint value)
{
    if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
        colorScheme = value;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(path), QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection(QString::fromLatin1(connectionName)).send(signal);
}

QDBusVariant FakeSettingsPortal::ReadOne(const QString& group, const QString& key)
{
    if (!hasReadOne) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
        return {};
    }
    return answer(group, key);
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key)
{
    return QDBusVariant(QVariant::fromValue(answer(group, key)));
}

QDBusVariant FakeSettingsPortal::answer(const QString& group, const QString& key)
{
    if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
        return {};
    }
    return QDBusVariant(colorScheme);
}

} // namespace tollvane::test
