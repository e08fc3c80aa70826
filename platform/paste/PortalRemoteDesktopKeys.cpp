#include "platform/paste/PortalRemoteDesktopKeys.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTimer>

#include <optional>

namespace tollvane {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;
constexpr int keysymControlL = 0xffe3;
constexpr int keysymShiftL = 0xffe1;
constexpr int keysymV = 'v';
constexpr int keysymInsert = 0xff63;

} // namespace

namespace {

// A property of the portal's remote-desktop interface; none when the portal does not answer.
std::optional<QVariant> portalProperty(QDBusConnection& bus, const QString& name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << remoteDesktop << name;
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

} // namespace

std::unique_ptr<PortalRemoteDesktopKeys> PortalRemoteDesktopKeys::connect(
    QDBusConnection bus, QString* reason, RestoreToken restoreToken)
{
    if (!bus.isConnected()) {
        *reason = QStringLiteral("there is no session bus");
        return nullptr;
    }
    const std::optional<QVariant> types = portalProperty(bus, QStringLiteral("AvailableDeviceTypes"));
    if (!types) {
        *reason = QStringLiteral("this desktop offers no remote-desktop portal");
        return nullptr;
    }
    if (!(types->toUInt() & keyboardDevice)) {
        *reason = QStringLiteral("the remote-desktop portal offers no keyboard");
        return nullptr;
    }
    const uint version = portalProperty(bus, QStringLiteral("version")).value_or(QVariant(1u)).toUInt();
    return std::unique_ptr<PortalRemoteDesktopKeys>(
        new PortalRemoteDesktopKeys(std::move(bus), version, std::move(restoreToken)));
}

// The desktop's question comes with the session: asked when a paste first needs the keys.
void PortalRemoteDesktopKeys::begin()
{
    m_asking = true;
    const QString token = listen(SLOT(sessionResponse(uint, QVariantMap)));
    call(QStringLiteral("CreateSession"),
        {QVariantMap {{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}}});
}

void PortalRemoteDesktopKeys::fail(const QString& failure)
{
    m_failure = failure;
    m_asking = false;
    emit settled();
    answerWaiting();
}

void PortalRemoteDesktopKeys::answerWaiting()
{
    m_limit->stop();
    std::vector<std::function<void(bool)>> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const auto& ready : waiting)
        ready(true);
}

void PortalRemoteDesktopKeys::whenReady(std::function<void(bool answeredNow)> ready)
{
    if (!awaitsAnswer()) {
        ready(false);
        return;
    }
    m_waiting.push_back(std::move(ready));
    if (!m_asking)
        begin();
    if (!m_limit->isActive())
        m_limit->start(askLimitMs);
}

PortalRemoteDesktopKeys::PortalRemoteDesktopKeys(QDBusConnection bus, uint version, RestoreToken restoreToken)
    : m_bus(std::move(bus))
    , m_version(version)
    , m_restoreToken(std::move(restoreToken))
    , m_limit(new QTimer(this))
{
    // Unanswered in time: the waiting pastes go on without the keys; the question stays open for the next one.
    m_limit->setSingleShot(true);
    QObject::connect(m_limit, &QTimer::timeout, this, &PortalRemoteDesktopKeys::answerWaiting);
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
        fail(QStringLiteral("the desktop refused a remote-desktop session"));
        return;
    }
    const QString token = listen(SLOT(selectResponse(uint, QVariantMap)));
    QVariantMap options {{QStringLiteral("handle_token"), token}, {QStringLiteral("types"), keyboardDevice}};
    // From version 2 the grant can outlive the session: kept until the user revokes it, restored by the token.
    if (m_version >= 2 && m_restoreToken.save) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        const QString restore = m_restoreToken.load ? m_restoreToken.load() : QString();
        if (!restore.isEmpty())
            options.insert(QStringLiteral("restore_token"), restore);
    }
    call(QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(m_session)), options});
}

void PortalRemoteDesktopKeys::selectResponse(uint response, const QVariantMap&)
{
    if (response != 0) {
        fail(QStringLiteral("the desktop refused the keyboard"));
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
        m_declined = response == 1;
        fail(QStringLiteral("typing into other applications was not allowed"));
        return;
    }
    if (!(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice)) {
        fail(QStringLiteral("the desktop granted no keyboard"));
        return;
    }
    m_started = true;
    m_asking = false;
    // A token is good for one restore: each start hands out the next.
    const QString restore = results.value(QStringLiteral("restore_token")).toString();
    if (!restore.isEmpty() && m_restoreToken.save)
        m_restoreToken.save(restore);
    emit settled();
    answerWaiting();
}

QList<int> PortalRemoteDesktopKeys::keysymsOf(PasteChord chord)
{
    switch (chord) {
    case PasteChord::controlV:
        return {keysymControlL, keysymV};
    case PasteChord::controlShiftV:
        return {keysymControlL, keysymShiftL, keysymV};
    case PasteChord::shiftInsert:
        return {keysymShiftL, keysymInsert};
    }
    return {keysymControlL, keysymV};
}

// Never waits for the answer: a paste asks whenReady() first, and one that did not finds no keys here.
std::optional<QString> PortalRemoteDesktopKeys::postPaste(PasteChord chord)
{
    if (!m_failure.isEmpty())
        return m_failure;
    if (!m_started) {
        if (!m_asking)
            begin();
        return QStringLiteral("the desktop has not allowed typing into other applications yet");
    }
    const QList<int> keysyms = keysymsOf(chord);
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
