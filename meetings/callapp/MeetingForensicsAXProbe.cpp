#include "meetings/callapp/MeetingForensicsAXProbe.h"

#include "meetings/callapp/BrowserFamily.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace tollvane {

namespace {

constexpr int kCallTimeoutMs = 1000;
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// AT-SPI state bits.
constexpr int kStateActive = 1;
constexpr int kStateChecked = 4;
constexpr int kStatePressed = 20;
constexpr int kStateCheckable = 41;

struct Ref {
    QString service;
    QString path;
};

struct Node {
    std::optional<QString> name, description, help, value;
    QString role;
    quint64 states = 0;
};

std::optional<QDBusMessage> callOn(const QDBusConnection& bus, const Ref& ref, const QString& iface,
    const QString& method, const QVariantList& args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path, iface, method);
    call.setArguments(args);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply;
}

QList<Ref> children(const QDBusConnection& bus, const Ref& ref)
{
    QList<Ref> out;
    const auto reply = callOn(bus, ref, kAccessible, QStringLiteral("GetChildren"));
    if (!reply || !reply->arguments().first().canConvert<QDBusArgument>())
        return out;
    const QDBusArgument arg = reply->arguments().first().value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(so)"))
        return out;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString service;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> service >> path;
        arg.endStructure();
        out.append({service, path.path()});
    }
    arg.endArray();
    return out;
}

std::optional<QString> text(const QVariant& value)
{
    QVariant v = value;
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
    }
    // A number's string form counts as its text.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Double
        || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong)
        return v.toString();
    return std::nullopt;
}

std::optional<QString> nameOf(const QDBusConnection& bus, const Ref& ref)
{
    const auto reply = callOn(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        {kAccessible, QStringLiteral("Name")});
    return reply ? text(reply->arguments().first()) : std::nullopt;
}

quint64 statesOf(const QDBusConnection& bus, const Ref& ref)
{
    const auto reply = callOn(bus, ref, kAccessible, QStringLiteral("GetState"));
    if (!reply || !reply->arguments().first().canConvert<QDBusArgument>())
        return 0;
    const QDBusArgument arg = reply->arguments().first().value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("au"))
        return 0;
    QList<uint> words;
    arg >> words;
    quint64 bits = 0;
    for (int i = 0; i < std::min<int>(2, int(words.size())); ++i)
        bits |= quint64(words.at(i)) << (32 * i);
    return bits;
}

bool has(quint64 states, int bit)
{
    return (states >> bit) & 1U;
}

QString roleOf(const QDBusConnection& bus, const Ref& ref)
{
    const auto reply = callOn(bus, ref, kAccessible, QStringLiteral("GetRoleName"));
    return reply ? reply->arguments().first().toString() : QString();
}

Node nodeOf(const QDBusConnection& bus, const Ref& ref)
{
    Node node;
    if (const auto reply = callOn(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("GetAll"), {kAccessible});
        reply && reply->arguments().first().canConvert<QDBusArgument>()) {
        QVariantMap props;
        reply->arguments().first().value<QDBusArgument>() >> props;
        node.name = text(props.value(QStringLiteral("Name")));
        node.description = text(props.value(QStringLiteral("Description")));
        node.help = text(props.value(QStringLiteral("HelpText")));
    }
    node.states = statesOf(bus, ref);
    // A toggle's state is the value a mute control shows.
    if (has(node.states, kStateCheckable) || has(node.states, kStatePressed) || has(node.states, kStateChecked))
        node.value = has(node.states, kStateChecked) || has(node.states, kStatePressed) ? QStringLiteral("1")
                                                                                        : QStringLiteral("0");
    return node;
}

QString quotedOrNil(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return QStringLiteral("nil");
    QString flat = *value;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return u'"' + flat.left(80) + u'"';
}

QString quoted(const QString& value)
{
    return u'"' + value + u'"';
}

void walkMenu(const QDBusConnection& bus, const Ref& ref, int depth, int& visited, QStringList& into)
{
    if (depth > MeetingForensicsAXProbe::maxDepth || visited > MeetingForensicsAXProbe::maxVisits - 1)
        return;
    for (const Ref& child : children(bus, ref)) {
        if (visited++ >= MeetingForensicsAXProbe::maxVisits)
            break;
        const std::optional<QString> title = nameOf(bus, child);
        if (title && MeetingForensicsAXProbe::containsMuteKeyword(title))
            into << QStringLiteral("meeting-forensics: ax-mute-menu ") + quoted(*title);
        walkMenu(bus, child, depth + 1, visited, into);
    }
}

// The menu bar inside a frame was walked as the menu: the window walk passes over it.
void walkWindow(const QDBusConnection& bus, const Ref& ref, int depth, int& visited, QStringList& into,
    const std::optional<Ref>& menuBar)
{
    if (depth > MeetingForensicsAXProbe::maxDepth || visited > MeetingForensicsAXProbe::maxVisits - 1)
        return;
    ++visited;
    const Node node = nodeOf(bus, ref);
    if (MeetingForensicsAXProbe::containsMuteKeyword(node.name)
        || MeetingForensicsAXProbe::containsMuteKeyword(node.description)
        || MeetingForensicsAXProbe::containsMuteKeyword(node.help)
        || MeetingForensicsAXProbe::containsMuteKeyword(node.value)) {
        const QString role = roleOf(bus, ref);
        into << QStringLiteral("meeting-forensics: ax-mute-win role=%1 title=%2 desc=%3 help=%4 value=%5")
                    .arg(role.isEmpty() ? QStringLiteral("?") : role, quotedOrNil(node.name),
                        quotedOrNil(node.description), quotedOrNil(node.help), quotedOrNil(node.value));
    }
    for (const Ref& child : children(bus, ref)) {
        if (visited > MeetingForensicsAXProbe::maxVisits - 1)
            break;
        if (menuBar && child.service == menuBar->service && child.path == menuBar->path)
            continue;
        walkWindow(bus, child, depth + 1, visited, into, menuBar);
    }
}

// The application's connection that belongs to `pid`, among the registry's applications.
std::optional<Ref> applicationOf(const QDBusConnection& bus, qint64 pid)
{
    for (const Ref& app : children(bus, {QStringLiteral("org.a11y.atspi.Registry"), kRootPath})) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("GetConnectionUnixProcessID"));
        call.setArguments({app.service});
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            && qint64(reply.arguments().first().toUInt()) == pid)
            return app;
    }
    return std::nullopt;
}

// A frame's menu bar, among its first two levels.
std::optional<Ref> menuBarOf(const QDBusConnection& bus, const Ref& window)
{
    QList<Ref> level = children(bus, window);
    for (int depth = 0; depth < 2 && !level.isEmpty(); ++depth) {
        QList<Ref> next;
        for (const Ref& r : level) {
            if (roleOf(bus, r) == QLatin1String("menu bar"))
                return r;
            if (depth == 0)
                next << children(bus, r);
        }
        level = next;
    }
    return std::nullopt;
}

} // namespace

const QStringList& MeetingForensicsAXProbe::needles()
{
    static const QStringList words {QStringLiteral("mute"), QStringLiteral("unmute"), QStringLiteral("microphone"),
        QStringLiteral("mic ")};
    return words;
}

bool MeetingForensicsAXProbe::containsMuteKeyword(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return false;
    const QString lower = text->toLower();
    for (const QString& needle : needles())
        if (lower.contains(needle))
            return true;
    return false;
}

QStringList MeetingForensicsAXProbe::snapshot(const QDBusConnection& bus, qint64 pid, std::optional<int> windowLimit)
{
    QStringList lines;
    if (!bus.isConnected())
        return lines;
    const std::optional<Ref> app = applicationOf(bus, pid);
    if (!app)
        return lines;
    const QList<Ref> windows = children(bus, *app);
    QList<Ref> walked;
    if (!windowLimit) {
        for (const Ref& w : windows)
            if (has(statesOf(bus, w), kStateActive)) {
                walked << w;
                break;
            }
        if (walked.isEmpty() && !windows.isEmpty())
            walked << windows.first();
    } else {
        walked = windows.mid(0, std::max(0, std::min(*windowLimit, int(windows.size()))));
    }
    // The menu bar of the first window walked stands for the application's.
    const std::optional<Ref> bar = walked.isEmpty() ? std::nullopt : menuBarOf(bus, walked.first());
    if (bar) {
        for (const Ref& menu : children(bus, *bar))
            if (const std::optional<QString> title = nameOf(bus, menu))
                lines << QStringLiteral("meeting-forensics: ax-menubar ") + quoted(*title);
        int visited = 0;
        walkMenu(bus, *bar, 0, visited, lines);
    }
    for (const Ref& window : walked) {
        int visited = 0;
        walkWindow(bus, window, 0, visited, lines, bar);
    }
    return lines;
}

std::optional<QDBusConnection> MeetingForensicsAXProbe::accessibilityBus()
{
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        address = reply.arguments().first().toString();
    }
    if (address.isEmpty())
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("tollvane-forensics-a11y"));
    if (!bus.isConnected())
        return std::nullopt;
    return bus;
}

std::optional<MeetingForensicsAXProbe::Target> MeetingForensicsAXProbe::target(
    const std::vector<TapScopePolicy::AudioProcess>& processes, const std::optional<QString>& ownBundleID)
{
    for (const TapScopePolicy::AudioProcess& p : processes) {
        if (!p.isRunningInput || !p.bundleID || (ownBundleID && *p.bundleID == *ownBundleID))
            continue;
        return Target {qint64(p.objectID),
            BrowserFamilyInfo::from(*p.bundleID) ? std::optional<int>(3) : std::optional<int>()};
    }
    return std::nullopt;
}

QString MeetingForensicsAXProbe::unavailableLine()
{
    return QStringLiteral("meeting-forensics: ax-untrusted accessibility bus unavailable, mute-state probe disabled");
}

} // namespace tollvane
