#include "platform/windows/X11Workspace.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace tollvane {

X11Workspace::X11Workspace(std::unique_ptr<X11Connection> connection)
    : m_x(std::move(connection))
{
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_x->connection(), m_x->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_x->connection());
    m_front = frontmostApplication();
    m_x->setEventHandler([this](const void* event) { handle(event); });
}

bool X11Workspace::isAvailable() const
{
    return !m_x->isBroken();
}

QString X11Workspace::unavailableReason() const
{
    return isAvailable()
        ? QString()
        : QStringLiteral("The connection to the X11 display was lost: the front application is unknown.");
}

QList<quint32> X11Workspace::windowsProperty(quint32 window, const char* name, int max) const
{
    QList<quint32> windows;
    const unsigned atom = m_x->atom(name);
    if (!atom)
        return windows;
    xcb_connection_t* c = m_x->connection();
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_WINDOW, 0, uint32_t(max)), nullptr);
    if (reply && reply->format == 32) {
        const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            windows.append(values[i]);
    }
    std::free(reply);
    m_x->readQueuedEventsSoon();
    return windows;
}

QByteArray X11Workspace::bytesProperty(quint32 window, const char* name, const char* type) const
{
    const unsigned atom = m_x->atom(name);
    const unsigned typeAtom = type ? m_x->atom(type) : unsigned(XCB_ATOM_ANY);
    if (!atom || !typeAtom)
        return {};
    xcb_connection_t* c = m_x->connection();
    // Titles and class names are short; 64 KiB bounds what a hostile client can make us copy.
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, typeAtom, 0, 16384), nullptr);
    QByteArray bytes;
    if (reply && reply->format == 8)
        bytes
            = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    m_x->readQueuedEventsSoon();
    return bytes;
}

std::optional<RunningApplication> X11Workspace::applicationOf(quint32 window) const
{
    if (!window)
        return std::nullopt;
    // WM_CLASS holds the instance and the class name, each ended by a NUL.
    const QList<QByteArray> parts = bytesProperty(window, "WM_CLASS", "STRING").split('\0');
    RunningApplication application;
    application.window = window;
    application.bundleId = parts.size() >= 2 ? QString::fromLocal8Bit(parts[1]) : QString();
    application.localizedName = application.bundleId;
    const unsigned pidAtom = m_x->atom("_NET_WM_PID");
    xcb_connection_t* c = m_x->connection();
    xcb_get_property_reply_t* reply = pidAtom
        ? xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr)
        : nullptr;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        application.pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    m_x->readQueuedEventsSoon();
    return application;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const
{
    const QList<quint32> active = windowsProperty(m_x->root(), "_NET_ACTIVE_WINDOW", 1);
    return active.isEmpty() ? std::nullopt : applicationOf(active.first());
}

QList<RunningApplication> X11Workspace::runningApplications(const QString& bundleId) const
{
    QList<RunningApplication> found;
    if (bundleId.isEmpty())
        return found;
    const QList<quint32> stacking = windowsProperty(m_x->root(), "_NET_CLIENT_LIST_STACKING", 4096);
    // Bottom to top: walk from the top so the most recently raised comes first.
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        const std::optional<RunningApplication> application = applicationOf(*it);
        if (application && application->bundleId == bundleId)
            found.append(*application);
    }
    return found;
}

bool X11Workspace::activate(const RunningApplication& application)
{
    const unsigned atom = m_x->atom("_NET_ACTIVE_WINDOW");
    if (!atom || !application.window || m_x->isBroken())
        return false;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = application.window;
    message.type = atom;
    // Source 2 (a pager): the user asked for it, so focus-stealing prevention must let it through.
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_x->connection(), 0, m_x->root(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(m_x->connection());
    return true;
}

std::optional<QString> X11Workspace::titleOf(quint32 window) const
{
    QString title = QString::fromUtf8(bytesProperty(window, "_NET_WM_NAME", "UTF8_STRING"));
    if (title.isEmpty())
        title = QString::fromLatin1(bytesProperty(window, "WM_NAME", "STRING"));
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

std::optional<QString> X11Workspace::focusedWindowTitle(qint64 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    // The active window when it is that process's, else its window highest in the stacking order.
    const std::optional<RunningApplication> front = frontmostApplication();
    if (front && front->pid == pid)
        return titleOf(front->window);
    const QList<quint32> stacking = windowsProperty(m_x->root(), "_NET_CLIENT_LIST_STACKING", 4096);
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        const std::optional<RunningApplication> application = applicationOf(*it);
        if (application && application->pid == pid)
            return titleOf(*it);
    }
    return std::nullopt;
}

QStringList X11Workspace::windowTitles(qint64 pid) const
{
    QStringList titles;
    if (pid <= 0)
        return titles;
    const std::optional<RunningApplication> front = frontmostApplication();
    const quint32 active = front && front->pid == pid ? front->window : 0;
    bool activeSeen = false;
    const QList<quint32> stacking = windowsProperty(m_x->root(), "_NET_CLIENT_LIST_STACKING", 4096);
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        const std::optional<RunningApplication> application = applicationOf(*it);
        if (!application || application->pid != pid)
            continue;
        const std::optional<QString> title = titleOf(*it);
        activeSeen = activeSeen || *it == active;
        if (title && *it == active)
            titles.prepend(*title);
        else if (title)
            titles.append(*title);
    }
    // A window manager that keeps no stacking list still names the active window.
    if (active && !activeSeen)
        if (const std::optional<QString> title = titleOf(active))
            titles.prepend(*title);
    return titles;
}

void X11Workspace::handle(const void* any)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(any);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return;
    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (property->window != m_x->root() || property->atom != m_x->atom("_NET_ACTIVE_WINDOW"))
        return;
    const std::optional<RunningApplication> front = frontmostApplication();
    const bool sameApplication = front && m_front && front->bundleId == m_front->bundleId && front->pid == m_front->pid;
    m_front = front;
    if (front && !sameApplication)
        emit applicationActivated(*front);
}

} // namespace tollvane
