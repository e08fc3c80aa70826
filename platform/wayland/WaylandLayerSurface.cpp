#include "platform/wayland/WaylandLayerSurface.h"
#include "platform/wayland/WaylandConnection.h"

#include "protocols/wlr-layer-shell-unstable-v1-client.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace tollvane {

std::unique_ptr<WaylandLayerSurface> WaylandLayerSurface::open(const QString& nameSpace, QString* error)
{
    std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(error);
    if (!connection)
        return nullptr;
    const WaylandConnection::Global shell = connection->offered(zwlr_layer_shell_v1_interface.name);
    if (!shell.name) {
        *error = QStringLiteral("the compositor offers no layer shell (zwlr_layer_shell_v1)");
        return nullptr;
    }
    const WaylandConnection::Global compositor = connection->offered(wl_compositor_interface.name);
    const WaylandConnection::Global shm = connection->offered(wl_shm_interface.name);
    if (!compositor.name || !shm.name) {
        *error = QStringLiteral("the compositor offers no surfaces in shared memory (wl_compositor, wl_shm)");
        return nullptr;
    }
    wl_registry* registry = connection->registry();
    auto* boundCompositor
        = static_cast<wl_compositor*>(wl_registry_bind(registry, compositor.name, &wl_compositor_interface, 1));
    auto* boundShm = static_cast<wl_shm*>(wl_registry_bind(registry, shm.name, &wl_shm_interface, 1));
    auto* boundShell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, shell.name, &zwlr_layer_shell_v1_interface, std::min(shell.version, 4u)));
    std::unique_ptr<WaylandLayerSurface> surface(
        new WaylandLayerSurface(std::move(connection), boundCompositor, boundShm, boundShell, nameSpace));
    if (!surface->m_connection->roundtrip()) {
        *error = QStringLiteral("the Wayland compositor closed the connection");
        return nullptr;
    }
    return surface;
}

WaylandLayerSurface::WaylandLayerSurface(std::unique_ptr<WaylandConnection> connection, wl_compositor* compositor,
    wl_shm* shm, zwlr_layer_shell_v1* shell, QString nameSpace)
    : m_connection(std::move(connection))
    , m_compositor(compositor)
    , m_shm(shm)
    , m_shell(shell)
    , m_nameSpace(std::move(nameSpace))
{
    // A pointer may come later than the connection: a mouse plugged in, a virtual one made.
    connect(m_connection.get(), &WaylandConnection::seatChanged, this, &WaylandLayerSurface::updatePointer);
    updatePointer();
}

WaylandLayerSurface::~WaylandLayerSurface()
{
    destroyLayer();
    for (const auto& [callback, frame] : m_placements)
        wl_callback_destroy(callback);
    for (const std::unique_ptr<Buffer>& buffer : m_buffers)
        destroyBuffer(*buffer);
    if (m_cursorSurface)
        wl_surface_destroy(m_cursorSurface);
    if (m_cursorTheme)
        wl_cursor_theme_destroy(m_cursorTheme);
    if (m_pointer)
        wl_pointer_destroy(m_pointer);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_shell)) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
        zwlr_layer_shell_v1_destroy(m_shell);
    else
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_shell));
    wl_shm_destroy(m_shm);
    wl_compositor_destroy(m_compositor);
    m_connection->flush();
}

void WaylandLayerSurface::setFrame(const QRect& frame)
{
    m_frame = frame;
}

bool WaylandLayerSurface::present(const uchar* pixels, qsizetype bytesPerLine, QSize size)
{
    if (m_connection->broken() || size.isEmpty())
        return false;
    m_pendingSize = size;
    m_pendingBytesPerLine = bytesPerLine;
    m_pending.assign(pixels, pixels + bytesPerLine * size.height());
    if (!m_layer)
        createLayer();
    // Until the compositor's first configure, the picture waits.
    if (m_configured)
        attachPending();
    return m_connection->flush();
}

void WaylandLayerSurface::hide()
{
    destroyLayer();
    m_connection->flush();
}

void WaylandLayerSurface::createLayer()
{
    static const zwlr_layer_surface_v1_listener listener
        = {&WaylandLayerSurface::configure, &WaylandLayerSurface::layerClosed};
    m_surface = wl_compositor_create_surface(m_compositor);
    // No output named: the compositor puts it on the one in use.
    m_layer = zwlr_layer_shell_v1_get_layer_surface(
        m_shell, m_surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP, m_nameSpace.toUtf8().constData());
    zwlr_layer_surface_v1_add_listener(m_layer, &listener, this);
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    zwlr_layer_surface_v1_set_anchor(m_layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    m_appliedFrame = QRect();
    applyFrame();
    // The first commit carries no picture: it asks for the configure.
    wl_surface_commit(m_surface);
}

void WaylandLayerSurface::destroyLayer()
{
    if (m_pointerInside) {
        m_pointerInside = false;
        emit pointerLeft();
    }
    if (m_layer)
        zwlr_layer_surface_v1_destroy(m_layer);
    if (m_surface)
        wl_surface_destroy(m_surface);
    m_layer = nullptr;
    m_surface = nullptr;
    m_configured = false;
    m_mapped = false;
    m_placedFrame = QRect();
    m_pressOrigin.reset();
    m_buttonsHeld = 0;
}

void WaylandLayerSurface::applyFrame()
{
    const QRect frame(m_frame.topLeft(), m_pendingSize.isEmpty() ? m_frame.size() : m_pendingSize);
    if (frame == m_appliedFrame || frame.isEmpty())
        return;
    m_appliedFrame = frame;
    zwlr_layer_surface_v1_set_size(m_layer, uint32_t(frame.width()), uint32_t(frame.height()));
    zwlr_layer_surface_v1_set_margin(m_layer, frame.y(), 0, 0, frame.x());
}

void WaylandLayerSurface::configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t)
{
    // The size asked is ours (set_size): what the compositor offers back is not followed.
    auto* self = static_cast<WaylandLayerSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    self->m_configured = true;
    self->attachPending();
    self->m_connection->flush();
}

void WaylandLayerSurface::layerClosed(void* data, zwlr_layer_surface_v1*)
{
    auto* self = static_cast<WaylandLayerSurface*>(data);
    self->destroyLayer();
    emit self->closed();
}

bool WaylandLayerSurface::attachPending()
{
    if (!m_layer || m_pending.empty())
        return false;
    Buffer* buffer = freeBuffer(m_pendingSize);
    if (!buffer)
        return false;
    const qsizetype line = qsizetype(m_pendingSize.width()) * 4;
    for (int y = 0; y < m_pendingSize.height(); ++y)
        std::memcpy(buffer->data + y * line, m_pending.data() + y * m_pendingBytesPerLine, size_t(line));
    m_pending.clear();
    applyFrame();
    buffer->busy = true;
    wl_surface_attach(m_surface, buffer->buffer, 0, 0);
    wl_surface_damage(m_surface, 0, 0, m_pendingSize.width(), m_pendingSize.height());
    wl_surface_commit(m_surface);
    m_mapped = true;
    // Once the compositor answers this sync it has placed the surface anew; events before the answer were
    // measured from where it stood.
    static const wl_callback_listener placed = {[](void* d, wl_callback* callback, uint32_t) {
        auto* self = static_cast<WaylandLayerSurface*>(d);
        for (const auto& [pending, frame] : self->m_placements)
            if (pending == callback) {
                self->confirmPlacement(callback, frame);
                return;
            }
    }};
    wl_callback* callback = wl_display_sync(m_connection->display());
    wl_callback_add_listener(callback, &placed, this);
    m_placements.emplace_back(callback, m_appliedFrame);
    return true;
}

std::optional<QPoint> WaylandLayerSurface::pointerOrigin() const
{
    if (m_pressOrigin)
        return m_pressOrigin;
    if (!m_placedFrame.isValid())
        return std::nullopt;
    return m_placedFrame.topLeft();
}

void WaylandLayerSurface::confirmPlacement(wl_callback* callback, QRect frame)
{
    m_placedFrame = frame;
    std::erase_if(m_placements, [&](const std::pair<wl_callback*, QRect>& each) {
        if (each.first != callback)
            return false;
        wl_callback_destroy(callback);
        return true;
    });
}

WaylandLayerSurface::Buffer* WaylandLayerSurface::freeBuffer(QSize size)
{
    for (const std::unique_ptr<Buffer>& buffer : m_buffers)
        if (!buffer->busy && buffer->size == size)
            return buffer.get();
    // Buffers of a size no longer shown go once the compositor is done with them.
    std::erase_if(m_buffers, [&](const std::unique_ptr<Buffer>& buffer) {
        if (buffer->busy || buffer->size == size)
            return false;
        destroyBuffer(*buffer);
        return true;
    });
    auto buffer = std::make_unique<Buffer>();
    buffer->size = size;
    const int stride = size.width() * 4;
    buffer->bytes = qsizetype(stride) * size.height();
    const int fd = memfd_create("tollvane-layer-surface", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (ftruncate(fd, buffer->bytes) != 0) {
        ::close(fd);
        return nullptr;
    }
    void* data = mmap(nullptr, size_t(buffer->bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    buffer->data = static_cast<uchar*>(data);
    wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, int32_t(buffer->bytes));
    // Premultiplied ARGB32 in the machine's order is what wl_shm calls ARGB8888.
    buffer->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    ::close(fd);
    static const wl_buffer_listener listener = {[](void* d, wl_buffer*) { static_cast<Buffer*>(d)->busy = false; }};
    wl_buffer_add_listener(buffer->buffer, &listener, buffer.get());
    m_buffers.push_back(std::move(buffer));
    return m_buffers.back().get();
}

void WaylandLayerSurface::destroyBuffer(Buffer& buffer)
{
    if (buffer.buffer)
        wl_buffer_destroy(buffer.buffer);
    if (buffer.data)
        munmap(buffer.data, size_t(buffer.bytes));
    buffer.buffer = nullptr;
    buffer.data = nullptr;
}

void WaylandLayerSurface::updatePointer()
{
    const bool has = m_connection->seat() && (m_connection->seatCapabilities() & WL_SEAT_CAPABILITY_POINTER);
    if (has == (m_pointer != nullptr))
        return;
    if (!has) {
        wl_pointer_destroy(m_pointer);
        m_pointer = nullptr;
        if (m_pointerInside) {
            m_pointerInside = false;
            emit pointerLeft();
        }
        return;
    }
    static const wl_pointer_listener listener = {
        [](void* d, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
            auto* self = static_cast<WaylandLayerSurface*>(d);
            if (!surface || surface != self->m_surface)
                return;
            // Without a cursor of its own the surface would show none, or the last client's.
            if (!self->m_cursorTheme) {
                const int size = qEnvironmentVariableIntValue("XCURSOR_SIZE");
                const QByteArray theme = qgetenv("XCURSOR_THEME");
                self->m_cursorTheme = wl_cursor_theme_load(
                    theme.isEmpty() ? nullptr : theme.constData(), size > 0 ? size : 24, self->m_shm);
            }
            wl_cursor* cursor
                = self->m_cursorTheme ? wl_cursor_theme_get_cursor(self->m_cursorTheme, "left_ptr") : nullptr;
            if (cursor && cursor->image_count > 0) {
                wl_cursor_image* image = cursor->images[0];
                if (!self->m_cursorSurface)
                    self->m_cursorSurface = wl_compositor_create_surface(self->m_compositor);
                wl_surface_attach(self->m_cursorSurface, wl_cursor_image_get_buffer(image), 0, 0);
                wl_surface_damage(self->m_cursorSurface, 0, 0, int32_t(image->width), int32_t(image->height));
                wl_surface_commit(self->m_cursorSurface);
                wl_pointer_set_cursor(
                    pointer, serial, self->m_cursorSurface, int32_t(image->hotspot_x), int32_t(image->hotspot_y));
            }
            self->m_pointerInside = true;
            self->m_pointerAt = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
            emit self->pointerEntered(self->m_pointerAt);
        },
        [](void* d, wl_pointer*, uint32_t, wl_surface*) {
            auto* self = static_cast<WaylandLayerSurface*>(d);
            if (!self->m_pointerInside)
                return;
            self->m_pointerInside = false;
            emit self->pointerLeft();
        },
        [](void* d, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
            auto* self = static_cast<WaylandLayerSurface*>(d);
            if (!self->m_pointerInside)
                return;
            self->m_pointerAt = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
            emit self->pointerMoved(self->m_pointerAt);
        },
        [](void* d, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
            auto* self = static_cast<WaylandLayerSurface*>(d);
            const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
            // A release after the surface went still belongs to the press it ends.
            if (!self->m_pointerInside && pressed)
                return;
            if (pressed && self->m_buttonsHeld++ == 0 && self->m_placedFrame.isValid())
                self->m_pressOrigin = self->m_placedFrame.topLeft();
            emit self->pointerButton(self->m_pointerAt, int(button), pressed);
            if (!pressed && self->m_buttonsHeld > 0 && --self->m_buttonsHeld == 0)
                self->m_pressOrigin.reset();
        },
        [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    };
    m_pointer = wl_seat_get_pointer(m_connection->seat());
    wl_pointer_add_listener(m_pointer, &listener, this);
    m_connection->flush();
}

} // namespace tollvane
