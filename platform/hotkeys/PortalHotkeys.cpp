#include "platform/hotkeys/PortalHotkeys.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QMetaObject>

namespace tollvane {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

std::unique_ptr<PortalGlobalHotkeys> PortalGlobalHotkeys::connect(
    QDBusConnection bus, UserDefaults& defaults, QString* reason)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    if (!bus.isConnected()) {
        *reason
            = QStringLiteral("Global shortcuts are unavailable: there is no session bus. Bind “tollvane "
                             "--dictation toggle” in your desktop's keyboard settings to start and stop dictation.");
        return nullptr;
    }
    // The portal answers "version" only where its backend offers global shortcuts.
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << shortcutsInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *reason = QStringLiteral("Global shortcuts are unavailable: this desktop offers no global-shortcuts portal. "
                                 "Bind “tollvane --dictation toggle” in your desktop's keyboard settings to start "
                                 "and stop dictation.");
        return nullptr;
    }
    std::unique_ptr<PortalGlobalHotkeys> keys(new PortalGlobalHotkeys(bus, defaults));
    keys->createSession();
    return keys;
}

PortalGlobalHotkeys::PortalGlobalHotkeys(QDBusConnection bus, UserDefaults& defaults)
    : GlobalHotkeys(defaults)
    , m_bus(std::move(bus))
{
    // Taken as whole messages: the arguments are checked here rather than matched by a typed slot.
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Activated"), this,
        SLOT(activated(QDBusMessage)));
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Deactivated"), this,
        SLOT(deactivated(QDBusMessage)));
}

// The portal's request objects live at a path made of our unique name and a token of ours; listening there before
// the call means a fast answer is not missed.
QString PortalGlobalHotkeys::requestPath(const QString& token) const
{
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalGlobalHotkeys::createSession()
{
    const QString token = QStringLiteral("tollvane%1").arg(++m_tokens);
    m_bus.connect(portalService, requestPath(token), requestInterface, QStringLiteral("Response"), this,
        SLOT(sessionResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("CreateSession"));
    call << QVariantMap {{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), token}};
    m_bus.asyncCall(call);
}

void PortalGlobalHotkeys::sessionResponse(uint response, const QVariantMap& results)
{
    if (response != 0) {
        for (const QString& name : liveNames())
            setFailure(name, QStringLiteral("the desktop refused global shortcuts"));
        return;
    }
    m_session = results.value(QStringLiteral("session_handle")).toString();
    bindSoon();
}

QString PortalGlobalHotkeys::preferredTrigger(const KeyChord& chord)
{
    QStringList parts;
    if (chord.modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (chord.modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (chord.modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (chord.modifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    const QString key = KeyChord {chord.key, Qt::NoModifier}.toString();
    parts << (key.size() == 1 ? key.toLower() : key);
    return parts.join(QLatin1Char('+'));
}

std::optional<QString> PortalGlobalHotkeys::grab(const QString& name, const KeyChord& chord)
{
    m_wanted.insert(name, chord);
    bindSoon();
    return std::nullopt;
}

void PortalGlobalHotkeys::ungrab(const QString& name, const KeyChord&)
{
    m_wanted.remove(name);
    bindSoon();
}

// Declarations come in a row at launch: one bind call for all of them.
void PortalGlobalHotkeys::bindSoon()
{
    if (m_bindScheduled || m_session.isEmpty())
        return;
    m_bindScheduled = true;
    QMetaObject::invokeMethod(this, &PortalGlobalHotkeys::bind, Qt::QueuedConnection);
}

void PortalGlobalHotkeys::bind()
{
    m_bindScheduled = false;
    QList<PortalShortcut> shortcuts;
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        shortcuts.append({it.key(),
            {{QStringLiteral("description"), it.key()}, {QStringLiteral("preferred_trigger"), preferredTrigger(*it)}}});
    }
    const QString token = QStringLiteral("tollvane%1").arg(++m_tokens);
    m_bus.connect(portalService, requestPath(token), requestInterface, QStringLiteral("Response"), this,
        SLOT(bindResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap {{QStringLiteral("handle_token"), token}};
    m_bus.asyncCall(call);
}

void PortalGlobalHotkeys::bindResponse(uint response, const QVariantMap& results)
{
    if (response == 0)
        return;
    // 1: the user said no; 2: anything else.
    const QString failure = response == 1 ? QStringLiteral("the shortcut was declined in the desktop's dialog")
                                          : QStringLiteral("the desktop could not bind the shortcut");
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it)
        setFailure(it.key(), failure);
}

// Activated and Deactivated carry (session, shortcut id, timestamp, options); only our session's count.
std::optional<QString> PortalGlobalHotkeys::shortcutOfOurSession(const QDBusMessage& message) const
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || m_session.isEmpty())
        return std::nullopt;
    if (qvariant_cast<QDBusObjectPath>(arguments.at(0)).path() != m_session)
        return std::nullopt;
    return arguments.at(1).toString();
}

void PortalGlobalHotkeys::activated(const QDBusMessage& message)
{
    if (const std::optional<QString> id = shortcutOfOurSession(message))
        namePressed(*id);
}

void PortalGlobalHotkeys::deactivated(const QDBusMessage& message)
{
    if (const std::optional<QString> id = shortcutOfOurSession(message))
        nameReleased(*id);
}

} // namespace tollvane
