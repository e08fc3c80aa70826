#include "platform/paste/AccessibleFocus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QElapsedTimer>

namespace tollvane {

namespace {

const QString registry = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
constexpr int callLimitMs = 250;
// All the calls of one read together: past it the read says what it has.
constexpr int readLimitMs = 600;
constexpr int nodeLimit = 400;
// AT-SPI's state numbers.
constexpr int stateActive = 1;
constexpr int stateFocused = 12;
constexpr int stateShowing = 25;
constexpr int contextChars = 80;
constexpr uint roleTerminal = 60;

struct Node {
    QString service;
    QString path;
};

QDBusMessage message(
    const Node& node, const QString& interface, const QString& method, const QList<QVariant>& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage call(QDBusConnection& bus, const Node& node, const QString& interface, const QString& method,
    const QList<QVariant>& arguments = {})
{
    return bus.call(message(node, interface, method, arguments), QDBus::Block, callLimitMs);
}

// The same call to many objects at once, each answer awaited after all went out: one round trip, not one each.
QList<QDBusMessage> callAll(
    QDBusConnection& bus, const QList<Node>& nodes, const QString& interface, const QString& method)
{
    QList<QDBusPendingCall> pending;
    for (const Node& node : nodes)
        pending.append(bus.asyncCall(message(node, interface, method), callLimitMs));
    QList<QDBusMessage> replies;
    for (QDBusPendingCall& each : pending) {
        each.waitForFinished();
        replies.append(each.reply());
    }
    return replies;
}

QDBusMessage processIdCall(const QString& service)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
               QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
               QStringLiteral("GetConnectionUnixProcessID"))
        << service;
}

// A terminal's text is its screen, and some (Konsole) put the caret after the line's end: what the caret follows is
// the line it stands in, typed up to it.
QString currentLine(QString before)
{
    if (before.endsWith(QLatin1Char('\n')))
        before.chop(1);
    if (before.endsWith(QLatin1Char('\r')))
        before.chop(1);
    return before.mid(before.lastIndexOf(QLatin1Char('\n')) + 1);
}

QList<Node> childrenIn(const QDBusMessage& reply)
{
    QList<Node> children;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return children;
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Node child;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> child.service >> path;
        argument.endStructure();
        child.path = path.path();
        children.append(child);
    }
    argument.endArray();
    return children;
}

bool stateIn(const QDBusMessage& reply, int state)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    QList<uint> words;
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        uint word = 0;
        argument >> word;
        words.append(word);
    }
    argument.endArray();
    const int index = state / 32;
    return index < words.size() && (words.at(index) & (1u << (state % 32)));
}

std::optional<QVariant> property(QDBusConnection& bus, const Node& node, const QString& interface, const QString& name)
{
    const QDBusMessage reply
        = call(bus, node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

// The focused text's characters before its caret: the focused, showing descendant of `window` that offers text and a
// caret, looked for a level at a time. Other nodes say they are focused too (KDE's applications mark the fillers,
// panes and status-bar buttons on the way to their editor): the search goes on below them.
std::optional<QString> textBeforeCaret(
    QDBusConnection& bus, const Node& window, const QElapsedTimer& clock, bool* terminal)
{
    QList<Node> level {window};
    int visited = 0;
    while (!level.isEmpty() && visited < nodeLimit && clock.elapsed() < readLimitMs) {
        QList<Node> children;
        for (const QDBusMessage& reply : callAll(bus, level, accessible, QStringLiteral("GetChildren")))
            children += childrenIn(reply);
        visited += int(children.size());
        const QList<QDBusMessage> states = callAll(bus, children, accessible, QStringLiteral("GetState"));
        QList<Node> next;
        for (qsizetype i = 0; i < children.size(); ++i) {
            const Node& node = children.at(i);
            if (stateIn(states.at(i), stateFocused)) {
                const std::optional<QVariant> caret = property(bus, node, textInterface, QStringLiteral("CaretOffset"));
                if (caret && caret->toInt() >= 0) {
                    const int end = caret->toInt();
                    const QDBusMessage reply
                        = call(bus, node, textInterface, QStringLiteral("GetText"), {qMax(0, end - contextChars), end});
                    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                        const QString before = reply.arguments().first().toString();
                        const QDBusMessage role = call(bus, node, accessible, QStringLiteral("GetRole"));
                        *terminal = role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty()
                            && role.arguments().first().toUInt() == roleTerminal;
                        return *terminal ? currentLine(before) : before;
                    }
                }
                next.append(node);
            } else if (stateIn(states.at(i), stateShowing)) {
                next.append(node);
            }
        }
        level = next;
    }
    return std::nullopt;
}

} // namespace

AccessibleFocus::AccessibleFocus(QDBusConnection accessibilityBus)
    : m_bus(std::move(accessibilityBus))
{
}

AccessibleFocus::Soon AccessibleFocus::openSoon(QDBusConnection sessionBus)
{
    auto focus = std::make_shared<std::atomic<std::shared_ptr<AccessibleFocus>>>();
    const QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    auto* watcher = new QDBusPendingCallWatcher(sessionBus.asyncCall(get, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [focus, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        QDBusConnection bus
            = QDBusConnection::connectToBus(reply.arguments().first().toString(), QStringLiteral("tollvane-atspi"));
        if (!bus.isConnected())
            return;
        focus->store(std::make_shared<AccessibleFocus>(bus));
        // The registry starts at the first call to it: asked now, not at the first paste.
        bus.asyncCall(QDBusMessage::createMethodCall(registry, rootPath, accessible, QStringLiteral("GetChildren")));
    });
    return focus;
}

std::optional<AccessibleFocus::Focus> AccessibleFocus::current(bool withText) const
{
    return read(withText).focus;
}

AccessibleFocus::Reading AccessibleFocus::read(bool withText) const
{
    QElapsedTimer clock;
    clock.start();
    // Our own application is never a paste target, and its accessible objects answer on this very thread, which
    // waits here: it is left out before anything is asked of it.
    const QDBusMessage listing = call(m_bus, {registry, rootPath}, accessible, QStringLiteral("GetChildren"));
    Reading reading;
    reading.answered = listing.type() == QDBusMessage::ReplyMessage;
    const QList<Node> listed = childrenIn(listing);
    QList<QDBusPendingCall> pending;
    for (const Node& application : listed)
        pending.append(m_bus.asyncCall(processIdCall(application.service), callLimitMs));
    QList<Node> applications;
    QList<qint64> pids;
    const qint64 self = QCoreApplication::applicationPid();
    for (qsizetype i = 0; i < listed.size(); ++i) {
        pending[i].waitForFinished();
        const QDBusMessage reply = pending[i].reply();
        const qint64 pid = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? reply.arguments().first().toLongLong()
            : 0;
        if (pid == self)
            continue;
        applications.append(listed.at(i));
        pids.append(pid);
    }
    QList<Node> windows;
    QList<qsizetype> owner; // the application of each window
    const QList<QDBusMessage> lists = callAll(m_bus, applications, accessible, QStringLiteral("GetChildren"));
    for (qsizetype i = 0; i < lists.size(); ++i)
        for (const Node& window : childrenIn(lists.at(i))) {
            windows.append(window);
            owner.append(i);
        }
    const QList<QDBusMessage> states = callAll(m_bus, windows, accessible, QStringLiteral("GetState"));
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (!stateIn(states.at(i), stateActive))
            continue;
        const Node& application = applications.at(owner.at(i));
        Focus focus;
        focus.application
            = property(m_bus, application, accessible, QStringLiteral("Name")).value_or(QVariant()).toString();
        focus.pid = pids.at(owner.at(i));
        focus.window = windows.at(i).service + windows.at(i).path;
        if (withText)
            focus.textBeforeCaret = textBeforeCaret(m_bus, windows.at(i), clock, &focus.terminal);
        reading.focus = focus;
        return reading;
    }
    return reading;
}

} // namespace tollvane
