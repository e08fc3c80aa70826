#include "platform/paste/PortalRemoteDesktopKeys.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace tollvane {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr uint keyboardDevice = 1;
constexpr int keysymControlL = 0xffe3;
constexpr int keysymShiftL = 0xffe1;
constexpr int keysymV = 'v';

} // namespace

std::unique_ptr<PortalRemoteDesktopKeys> PortalRemoteDesktopKeys::connect(QDBusConnection bus, QString* reason)
{
    if (!bus.isConnected()) {
        *reason = QStringLiteral("there is no session bus");
        return nullptr;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << remoteDesktop << QStringLiteral("AvailableDeviceTypes");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *reason = QStringLiteral("this desktop offers no remote-desktop portal");
        return nullptr;
    }
    const uint types = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toUInt();
    if (!(types & keyboardDevice)) {
        *reason = QStringLiteral("the remote-desktop portal offers no keyboard");
        return nullptr;
    }
    std::unique_ptr<PortalRemoteDesktopKeys> keys(new PortalRemoteDesktopKeys(std::move(bus)));
    const QString token = keys->listen(SLOT(sessionResponse(uint, QVariantMap)));
    keys->call(QStringLiteral("CreateSession"),
        {QVariantMap {{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}}});
    return keys;
}

PortalRemoteDesktopKeys::PortalRemoteDesktopKeys(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

// Listens on the request path of a fresh token before the call, so a fast answer is not missed.
QString PortalRemoteDesktopKeys::listen(const char* slot)
{
    const QString token = QStringLiteral("tollvanepaste%1").arg(++m_tokens);
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    m_bus.connect(portalService, path, requestInterface, QStringLiteral("Response"), this, slot);
    return token;
}

void PortalRemoteDesktopKeys::call(const QString& method, const QList<QVariant>& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, remoteDesktop, method);
    message.setArguments(arguments);
    m_bus.asyncCall(message);
}

void PortalRemoteDesktopKeys::sessionResponse(uint response, const QVariantMap& results)
{
    m_session = results.value(QStringLiteral("session_handle")).toString();
    if (response != 0 || m_session.isEmpty()) {
        m_failure = QStringLiteral("the desktop refused a remote-desktop session");
        return;
    }
    const QString token = listen(SLOT(selectResponse(uint, QVariantMap)));
    call(QStringLiteral("SelectDevices"),
        {QVariant::fromValue(QDBusObjectPath(m_session)),
            QVariantMap {{QStringLiteral("handle_token"), token}, {QStringLiteral("types"), keyboardDevice}}});
}

void PortalRemoteDesktopKeys::selectResponse(uint response, const QVariantMap&)
{
    if (response != 0) {
        m_failure = QStringLiteral("the desktop refused the keyboard");
        return;
    }
    const QString token = listen(SLOT(startResponse(uint, QVariantMap)));
    call(QStringLiteral("Start"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QString(),
            QVariantMap {{QStringLiteral("handle_token"), token}}});
}

void PortalRemoteDesktopKeys::startResponse(uint response, const QVariantMap& results)
{
    if (response != 0) {
        m_failure = QStringLiteral("typing into other applications was not allowed");
        return;
    }
    if (!(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice)) {
        m_failure = QStringLiteral("the desktop granted no keyboard");
        return;
    }
    m_started = true;
}

std::optional<QString> PortalRemoteDesktopKeys::postPaste(PasteChord chord)
{
    if (!m_failure.isEmpty())
        return m_failure;
    if (!m_started)
        return QStringLiteral("the desktop has not allowed typing into other applications yet");
    QList<int> keysyms {keysymControlL};
    if (chord == PasteChord::controlShiftV)
        keysyms << keysymShiftL;
    keysyms << keysymV;
    auto send = [&](int keysym, uint state) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            portalService, portalPath, remoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
        message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << keysym << state;
        return m_bus.call(message, QDBus::Block, 2000);
    };
    for (const int keysym : keysyms) {
        const QDBusMessage reply = send(keysym, 1);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return QStringLiteral("the remote-desktop portal refused the keys: ") + reply.errorMessage();
    }
    for (auto it = keysyms.crbegin(); it != keysyms.crend(); ++it)
        send(*it, 0);
    return std::nullopt;
}

} // namespace tollvane
