#include "platform/appearance/PortalDesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tollvane {

PortalDesktopColorScheme::PortalDesktopColorScheme(QDBusConnection bus, QObject* parent)
    : DesktopColorScheme(parent)
    , m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        m_settled = true;
        return;
    }
    m_bus.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
        QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
    read("ReadOne");
}

std::optional<DesktopColorScheme::Preference> PortalDesktopColorScheme::fromValue(const QVariant& value)
{
    QVariant v = value;
    // ReadOne answers v(u); the older Read answers v(v(u)).
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    bool ok = false;
    const uint raw = v.toUInt(&ok);
    if (!ok || raw > 2)
        return std::nullopt;
    return Preference(raw);
}

void PortalDesktopColorScheme::read(const char* method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
        QString::fromLatin1(interface), QString::fromLatin1(method));
    call << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(colorSchemeKey);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    const bool readOne = qstrcmp(method, "ReadOne") == 0;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, readOne](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            // Portals before version 2 have Read only.
            if (readOne && reply.error().type() == QDBusError::UnknownMethod) {
                read("Read");
                return;
            }
            m_settled = true;
            emit changed();
            return;
        }
        m_settled = true;
        m_preference = fromValue(reply.value().variant());
        emit changed();
    });
}

void PortalDesktopColorScheme::settingChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() != 3 || args[0].toString() != QLatin1String(appearanceNamespace)
        || args[1].toString() != QLatin1String(colorSchemeKey))
        return;
    m_preference = fromValue(args[2]);
    emit changed();
}

} // namespace tollvane
