#include "platform/wayland/WaylandConnection.h"

#include "protocols/virtual-keyboard-unstable-v1-client.h"
#include "protocols/wlr-data-control-unstable-v1-client.h"

#include <QSocketNotifier>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <time.h>

namespace tollvane {

std::unique_ptr<WaylandConnection> WaylandConnection::open(QString* error)
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        *error = QStringLiteral("no Wayland display is set (WAYLAND_DISPLAY)");
        return nullptr;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        *error = QStringLiteral("the Wayland compositor does not answer on %1")
                     .arg(qEnvironmentVariable("WAYLAND_DISPLAY"));
        return nullptr;
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    // The first roundtrip brings the globals; the second, what binding them sent back.
    if (!connection->roundtrip() || !connection->roundtrip()) {
        *error = QStringLiteral("the Wayland compositor closed the connection");
        return nullptr;
    }
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display)
    : m_display(display)
{
    static const wl_registry_listener listener = {&WaylandConnection::global, &WaylandConnection::globalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    // A connection that failed (the compositor went away) stays readable: it is not listened to again.
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (!dispatchFor(0) && m_notifier)
            m_notifier->setEnabled(false);
    });
}

WaylandConnection::~WaylandConnection()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_virtualKeyboard)
        zwp_virtual_keyboard_manager_v1_destroy(m_virtualKeyboard);
    if (m_dataControl)
        zwlr_data_control_manager_v1_destroy(m_dataControl);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WaylandConnection::global(
    void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* self = static_cast<WaylandConnection*>(data);
    self->m_offered.emplace_back(QByteArray(interface), Global {name, version});
    if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        static const wl_seat_listener seatListener = {&WaylandConnection::seatCapabilitiesChanged, nullptr};
        wl_seat_add_listener(self->m_seat, &seatListener, self);
    } else if (!self->m_dataControl && std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        self->m_dataControl = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
    } else if (!self->m_virtualKeyboard
        && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        self->m_virtualKeyboard = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

WaylandConnection::Global WaylandConnection::offered(const char* interface) const
{
    for (const auto& [offeredInterface, global] : m_offered)
        if (offeredInterface == interface)
            return global;
    return {};
}

void WaylandConnection::seatCapabilitiesChanged(void* data, wl_seat*, uint32_t capabilities)
{
    auto* self = static_cast<WaylandConnection*>(data);
    if (self->m_seatCapabilities == capabilities)
        return;
    self->m_seatCapabilities = capabilities;
    emit self->seatChanged();
}

void WaylandConnection::globalRemove(void*, wl_registry*, uint32_t)
{
    // A seat or manager going away mid-session: requests on it are ignored by the compositor.
}

bool WaylandConnection::broken() const
{
    return wl_display_get_error(m_display) != 0;
}

bool WaylandConnection::flush()
{
    if (broken())
        return false;
    // EAGAIN: the socket is full; the rest goes with the next flush.
    return wl_display_flush(m_display) >= 0 || errno == EAGAIN;
}

bool WaylandConnection::roundtrip()
{
    return !broken() && wl_display_roundtrip(m_display) >= 0;
}

bool WaylandConnection::dispatchFor(int timeoutMs)
{
    if (broken())
        return false;
    // The reading protocol of libwayland: announce the read, flush, wait, then read or cancel.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return false;
    }
    wl_display_flush(m_display);
    pollfd fd {wl_display_get_fd(m_display), POLLIN, 0};
    const bool readable = ::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR));
    // On a hang-up the read fails and marks the display broken, which is how its end is learnt.
    const bool read = readable ? wl_display_read_events(m_display) >= 0 : (wl_display_cancel_read(m_display), true);
    const bool ok = read && wl_display_dispatch_pending(m_display) >= 0 && !broken();
    emit dispatched();
    return ok;
}

quint32 WaylandConnection::timestamp()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint32(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

} // namespace tollvane
