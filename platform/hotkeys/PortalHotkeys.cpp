#include "platform/hotkeys/PortalHotkeys.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QKeySequence>
#include <QMetaObject>

namespace tollvane {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// One session name for the application's life and every launch: Plasma keeps one shortcut component per name, and a
// new name each time would leave the keys with the component before.
const QString sessionToken = QStringLiteral("tollvane");

const QString kglobalaccelService = QStringLiteral("org.kde.kglobalaccel");

// The chords a portal says a shortcut has ("Ctrl+Alt+Y", several joined by commas); none where it names none.
QList<KeyChord> reportedChords(const QString& description)
{
    QList<KeyChord> chords;
    for (const QString& part : description.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (std::optional<KeyChord> chord = KeyChord::fromString(part))
            chords.append(*chord);
        else if (const QKeySequence native = QKeySequence::fromString(part.trimmed(), QKeySequence::NativeText);
                 native.count() == 1)
            if (std::optional<KeyChord> again = KeyChord::fromString(native.toString(QKeySequence::PortableText)))
                chords.append(*again);
    }
    return chords;
}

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
    // The session waits for the declarations that follow, so that it is made with the whole list.
    return std::unique_ptr<PortalGlobalHotkeys>(new PortalGlobalHotkeys(bus, defaults));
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
    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
        SLOT(shortcutsChanged(QDBusMessage)));
    // Plasma's daemon tells of a key the user set in System Settings; its portal may not.
    m_bus.connect(kglobalaccelService, QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"),
        QStringLiteral("yourShortcutGotChanged"), this, SLOT(plasmaShortcutChanged(QDBusMessage)));
}

// The session goes with us: its name is ours for good, and the next session under it must find it free.
PortalGlobalHotkeys::~PortalGlobalHotkeys()
{
    if (!m_session.isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(
            portalService, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
}

// The portal's request objects live at a path made of our unique name and a token of ours; listening there before
// the call means a fast answer is not missed.
QString PortalGlobalHotkeys::requestPath(const QString& token) const
{
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// A request's answer comes as a Response signal on its own path, listened to before the call.
QString PortalGlobalHotkeys::listen(const char* slot)
{
    const QString token = QStringLiteral("tollvane%1").arg(++m_tokens);
    m_bus.connect(portalService, requestPath(token), requestInterface, QStringLiteral("Response"), this, slot);
    return token;
}

QList<PortalShortcut> PortalGlobalHotkeys::shortcutsOf(const QStringList& names) const
{
    QList<PortalShortcut> shortcuts;
    for (const QString& name : names) {
        shortcuts.append({name,
            {{QStringLiteral("description"), description(name)},
                {QStringLiteral("preferred_trigger"), preferredTrigger(m_wanted.value(name))}}});
    }
    return shortcuts;
}

// A session for the list as it stands; the one before goes, with what it bound.
void PortalGlobalHotkeys::sync()
{
    m_bindScheduled = false;
    if (m_sessionPending || (!m_session.isEmpty() && m_sessionWants == m_wanted))
        return;
    if (!m_session.isEmpty()) {
        m_bus.asyncCall(QDBusMessage::createMethodCall(
            portalService, m_session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
        m_session.clear();
    }
    m_bound.clear();
    m_listedElsewhere.clear();
    m_kept.clear();
    m_told.clear();
    m_bindAsked = false;
    m_sessionWants = m_wanted;
    if (m_wanted.isEmpty())
        return;
    m_sessionPending = true;
    QStringList names = m_wanted.keys();
    names.sort();
    const QString token = listen(SLOT(sessionResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("CreateSession"));
    call << QVariantMap {{QStringLiteral("handle_token"), token},
        {QStringLiteral("session_handle_token"), sessionToken},
        {QStringLiteral("shortcuts"), QVariant::fromValue(shortcutsOf(names))}};
    m_bus.asyncCall(call);
}

void PortalGlobalHotkeys::sessionResponse(uint response, const QVariantMap& results)
{
    m_sessionPending = false;
    if (response != 0) {
        for (const QString& name : liveNames())
            tell(name, QStringLiteral("the desktop refused global shortcuts"));
        return;
    }
    m_session = results.value(QStringLiteral("session_handle")).toString();
    if (m_sessionWants != m_wanted)
        return bindSoon();
    // Ask what the session holds: the answer of CreateSession need not list it.
    const QString token = listen(SLOT(listResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("ListShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap {{QStringLiteral("handle_token"), token}};
    m_bus.asyncCall(call);
}

// Said of any of the shortcuts, so neither names one command to bind instead.
QString PortalGlobalHotkeys::otherKeyFailure(const QString& reported, const KeyChord& wanted)
{
    return QStringLiteral("the desktop keeps %1 for it, not %2: change it in System Settings → Shortcuts")
        .arg(reported, wanted.toString());
}

QString PortalGlobalHotkeys::noKeyFailure(const KeyChord& wanted)
{
    return QStringLiteral("the desktop gave it no key (another program may hold %1): set one in System Settings → "
                          "Shortcuts")
        .arg(wanted.toString());
}

std::optional<KeyChord> PortalGlobalHotkeys::keptChord(const QString& name) const
{
    const auto it = m_kept.constFind(name);
    return it == m_kept.constEnd() ? std::nullopt : std::optional(*it);
}

void PortalGlobalHotkeys::tell(const QString& name, const QString& failure)
{
    m_told.insert(name, failure);
    setFailure(name, failure);
}

// Plasma's portal names the key it asked its shortcut daemon for, also when the daemon gave none (another program
// holds it): the daemon itself says which key the shortcut has. Nothing where no daemon answers for our component.
std::optional<QString> PortalGlobalHotkeys::plasmaKeys(const QString& id) const
{
    QDBusMessage ask = QDBusMessage::createMethodCall(kglobalaccelService, QStringLiteral("/kglobalaccel"),
        QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("shortcut"));
    ask << QStringList {sessionToken, id, QString(), QString()};
    const QDBusMessage reply = m_bus.call(ask, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Empty: the daemon knows no such shortcut of that name (a portal naming the component otherwise).
    const QList<int> held = qdbus_cast<QList<int>>(reply.arguments().first());
    if (held.isEmpty())
        return std::nullopt;
    QStringList keys;
    for (const int key : held)
        if (key != 0)
            keys << QKeySequence(QKeyCombination::fromCombined(key)).toString(QKeySequence::PortableText);
    return keys.join(QStringLiteral(", "));
}

// Bound only with the key the portal names for it: Plasma lists every shortcut of the session, also one whose key
// another program holds (none) or one the user set otherwise there (that one). A portal that names no key at all
// binds what it lists.
void PortalGlobalHotkeys::takeBound(const QVariantMap& results)
{
    const QList<PortalShortcut> listed = qdbus_cast<QList<PortalShortcut>>(results.value(QStringLiteral("shortcuts")));
    for (const PortalShortcut& shortcut : listed) {
        const auto wanted = m_wanted.constFind(shortcut.id);
        if (wanted == m_wanted.constEnd())
            continue;
        const auto trigger = shortcut.properties.constFind(QStringLiteral("trigger_description"));
        if (trigger == shortcut.properties.constEnd()) {
            m_bound.insert(shortcut.id);
            continue;
        }
        const QString reported = plasmaKeys(shortcut.id).value_or(trigger->toString().trimmed());
        const QList<KeyChord> held = reportedChords(reported);
        if (held.contains(*wanted)) {
            m_bound.insert(shortcut.id);
            m_listedElsewhere.remove(shortcut.id);
            m_kept.remove(shortcut.id);
            m_told.remove(shortcut.id);
            // Also a failure of a session before this one: the name is bound now.
            clearFailure(shortcut.id);
            continue;
        }
        // Listed, so asking again would only open the desktop's settings: said, not bound.
        m_bound.remove(shortcut.id);
        m_listedElsewhere.insert(shortcut.id);
        if (held.isEmpty())
            m_kept.remove(shortcut.id);
        else
            m_kept.insert(shortcut.id, held.first());
        tell(shortcut.id, reported.isEmpty() ? noKeyFailure(*wanted) : otherKeyFailure(reported, *wanted));
    }
}

void PortalGlobalHotkeys::listResponse(uint response, const QVariantMap& results)
{
    if (m_sessionPending) // the answer of a session since replaced
        return;
    if (response == 0)
        takeBound(results);
    bindMissing();
}

void PortalGlobalHotkeys::failUnbound(const QString& failure)
{
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        if (!m_bound.contains(it.key()) && !m_listedElsewhere.contains(it.key()))
            tell(it.key(), failure);
    }
}

// Only what the session does not hold yet is asked for: a portal that binds here may ask the user about it.
void PortalGlobalHotkeys::bindMissing()
{
    QStringList missing;
    for (auto it = m_wanted.cbegin(); it != m_wanted.cend(); ++it) {
        if (!m_bound.contains(it.key()) && !m_listedElsewhere.contains(it.key()))
            missing << it.key();
    }
    if (missing.isEmpty() || m_session.isEmpty())
        return;
    if (m_bindAsked)
        return failUnbound(QStringLiteral("the desktop bound no shortcut"));
    m_bindAsked = true;
    missing.sort();
    const QString token = listen(SLOT(bindResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcutsOf(missing)) << QString()
         << QVariantMap {{QStringLiteral("handle_token"), token}};
    m_bus.asyncCall(call);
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
    // The same chord set again (Settings sets it at every edit's end) leaves the session as it is, and what the
    // desktop said of the name in it still holds: nothing new will be asked, so nothing would say it again.
    if (!m_sessionPending && !m_session.isEmpty() && m_wanted == m_sessionWants) {
        if (const auto told = m_told.constFind(name); told != m_told.constEnd())
            return *told;
        return std::nullopt;
    }
    bindSoon();
    return std::nullopt;
}

void PortalGlobalHotkeys::ungrab(const QString& name, const KeyChord&)
{
    m_wanted.remove(name);
    bindSoon();
}

// Declarations come in a row at launch: one session for all of them.
void PortalGlobalHotkeys::bindSoon()
{
    if (m_bindScheduled)
        return;
    m_bindScheduled = true;
    QMetaObject::invokeMethod(this, &PortalGlobalHotkeys::sync, Qt::QueuedConnection);
}

void PortalGlobalHotkeys::bindResponse(uint response, const QVariantMap& results)
{
    if (m_sessionPending)
        return;
    if (response == 0) {
        takeBound(results);
        // An answer of success that lists nothing bound nothing.
        return failUnbound(QStringLiteral("the desktop bound no shortcut"));
    }
    // 1: the user said no; 2: anything else.
    failUnbound(response == 1 ? QStringLiteral("the shortcut was declined in the desktop's dialog")
                              : QStringLiteral("the desktop could not bind the shortcut"));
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
    // Plasma's key for a shortcut whose key it kept (said on the ways line) is the user's press of it all the same.
    if (const std::optional<QString> id = shortcutOfOurSession(message))
        namePressed(*id, m_listedElsewhere.contains(*id));
}

// The user changed a key in the desktop's settings: what it has now decides again.
void PortalGlobalHotkeys::shortcutsChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || m_session.isEmpty() || m_sessionPending
        || qvariant_cast<QDBusObjectPath>(arguments.at(0)).path() != m_session)
        return;
    QVariantMap results {{QStringLiteral("shortcuts"), arguments.at(1)}};
    takeBound(results);
}

void PortalGlobalHotkeys::plasmaShortcutChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.isEmpty() || m_session.isEmpty() || m_sessionPending)
        return;
    const QStringList action = qdbus_cast<QStringList>(arguments.first());
    if (action.size() < 2 || action.first() != sessionToken || !m_wanted.contains(action.at(1)))
        return;
    // Looked up again as the session lists it.
    const QString token = listen(SLOT(listResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, shortcutsInterface, QStringLiteral("ListShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap {{QStringLiteral("handle_token"), token}};
    m_bus.asyncCall(call);
}

void PortalGlobalHotkeys::deactivated(const QDBusMessage& message)
{
    if (const std::optional<QString> id = shortcutOfOurSession(message))
        nameReleased(*id, m_listedElsewhere.contains(*id));
}

} // namespace tollvane
