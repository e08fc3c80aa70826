#include "testing/WaylandPointer.h"
#include "platform/wayland/WaylandConnection.h"

#include "protocols/wlr-virtual-pointer-unstable-v1-client.h"

#include <QByteArray>
#include <wayland-client.h>

#include <cstring>
#include <linux/input-event-codes.h>

namespace tollvane::test {

WaylandPointer::WaylandPointer(const QString& socket, QSize output)
    : m_output(output)
{
    m_display = wl_display_connect(socket.toLocal8Bit().constData());
    if (!m_display) {
        m_error = QStringLiteral("the compositor does not answer on ") + socket;
        return;
    }
    static const wl_registry_listener listener = {
        [](void* d, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
            auto* self = static_cast<WaylandPointer*>(d);
            if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0)
                self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
                self->m_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                    wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    wl_display_roundtrip(m_display);
    if (!m_manager) {
        m_error = QStringLiteral("the compositor offers no virtual pointer");
        return;
    }
    m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(m_manager, m_seat);
    if (!sent())
        m_error = QStringLiteral("the compositor refused the virtual pointer");
}

WaylandPointer::~WaylandPointer()
{
    if (m_pointer)
        zwlr_virtual_pointer_v1_destroy(m_pointer);
    if (m_manager)
        zwlr_virtual_pointer_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display) {
        wl_display_roundtrip(m_display);
        wl_display_disconnect(m_display);
    }
}

bool WaylandPointer::sent()
{
    return wl_display_roundtrip(m_display) >= 0 && wl_display_get_error(m_display) == 0;
}

bool WaylandPointer::moveTo(QPoint point)
{
    if (!m_pointer)
        return false;
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, WaylandConnection::timestamp(), uint32_t(point.x()),
        uint32_t(point.y()), uint32_t(m_output.width()), uint32_t(m_output.height()));
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return sent();
}

bool WaylandPointer::press(bool down)
{
    if (!m_pointer)
        return false;
    zwlr_virtual_pointer_v1_button(m_pointer, WaylandConnection::timestamp(), BTN_LEFT,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(m_pointer);
    return sent();
}

bool WaylandPointer::click()
{
    return press(true) && press(false);
}

} // namespace tollvane::test
