#include "platform/paste/AccessibleFocus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <deque>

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

struct Node {
    QString service;
    QString path;
};

QDBusMessage call(QDBusConnection& bus, const Node& node, const QString& interface, const QString& method,
    const QList<QVariant>& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, callLimitMs);
}

QList<Node> childrenOf(QDBusConnection& bus, const Node& node)
{
    const QDBusMessage reply = call(bus, node, accessible, QStringLiteral("GetChildren"));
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

bool hasState(QDBusConnection& bus, const Node& node, int state)
{
    const QDBusMessage reply = call(bus, node, accessible, QStringLiteral("GetState"));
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

// The focused text's characters before its caret: the focused, showing descendant of `window` that offers text.
std::optional<QString> textBeforeCaret(QDBusConnection& bus, const Node& window, const QElapsedTimer& clock)
{
    std::deque<Node> pending {window};
    int visited = 0;
    while (!pending.empty() && visited < nodeLimit && clock.elapsed() < readLimitMs) {
        const Node node = pending.front();
        pending.pop_front();
        ++visited;
        if (node.path != window.path && hasState(bus, node, stateFocused)) {
            const std::optional<QVariant> caret = property(bus, node, textInterface, QStringLiteral("CaretOffset"));
            if (!caret || caret->toInt() < 0)
                return std::nullopt;
            const int end = caret->toInt();
            const QDBusMessage reply
                = call(bus, node, textInterface, QStringLiteral("GetText"), {qMax(0, end - contextChars), end});
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return std::nullopt;
            return reply.arguments().first().toString();
        }
        for (const Node& child : childrenOf(bus, node)) {
            if (hasState(bus, child, stateShowing))
                pending.push_back(child);
        }
    }
    return std::nullopt;
}

} // namespace

AccessibleFocus::AccessibleFocus(QDBusConnection accessibilityBus)
    : m_bus(std::move(accessibilityBus))
{
}

std::shared_ptr<AccessibleFocus> AccessibleFocus::open(QDBusConnection sessionBus, QString* reason)
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = sessionBus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *reason = QStringLiteral("the session has no accessibility bus");
        return nullptr;
    }
    QDBusConnection bus
        = QDBusConnection::connectToBus(reply.arguments().first().toString(), QStringLiteral("tollvane-atspi"));
    if (!bus.isConnected()) {
        *reason = QStringLiteral("the accessibility bus did not answer");
        return nullptr;
    }
    return std::make_shared<AccessibleFocus>(bus);
}

std::optional<AccessibleFocus::Focus> AccessibleFocus::current(bool withText) const
{
    QElapsedTimer clock;
    clock.start();
    for (const Node& application : childrenOf(m_bus, {registry, rootPath})) {
        if (clock.elapsed() > readLimitMs)
            break;
        for (const Node& window : childrenOf(m_bus, application)) {
            if (!hasState(m_bus, window, stateActive))
                continue;
            Focus focus;
            focus.application
                = property(m_bus, application, accessible, QStringLiteral("Name")).value_or(QVariant()).toString();
            const QDBusMessage pid
                = m_bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                 QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                                 QStringLiteral("GetConnectionUnixProcessID"))
                        << application.service,
                    QDBus::Block, callLimitMs);
            if (pid.type() == QDBusMessage::ReplyMessage && !pid.arguments().isEmpty())
                focus.pid = pid.arguments().first().toLongLong();
            if (withText)
                focus.textBeforeCaret = textBeforeCaret(m_bus, window, clock);
            return focus;
        }
    }
    return std::nullopt;
}

} // namespace tollvane
