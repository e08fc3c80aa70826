#include "dictation/bar/views/XwaylandBarWindow.h"
#include "dictation/bar/views/BarPaint.h"
#include "platform/x11/X11Connection.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>

#include <xcb/xcb.h>

namespace tollvane {

namespace {

Qt::MouseButton qtButton(uint8_t detail)
{
    switch (detail) {
    case 1:
        return Qt::LeftButton;
    case 2:
        return Qt::MiddleButton;
    case 3:
        return Qt::RightButton;
    default:
        return Qt::NoButton;
    }
}

Qt::MouseButtons qtButtons(uint16_t state)
{
    Qt::MouseButtons buttons;
    if (state & XCB_BUTTON_MASK_1)
        buttons |= Qt::LeftButton;
    if (state & XCB_BUTTON_MASK_2)
        buttons |= Qt::MiddleButton;
    if (state & XCB_BUTTON_MASK_3)
        buttons |= Qt::RightButton;
    return buttons;
}

} // namespace

bool XwaylandBarWindow::wanted()
{
    return QGuiApplication::platformName() == QLatin1String("wayland") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QLatin1String("GNOME"));
}

std::unique_ptr<XwaylandBarWindow> XwaylandBarWindow::open(QWidget* view)
{
    QString error;
    auto x = X11Connection::open(nullptr, &error);
    if (!x)
        return nullptr;
    std::unique_ptr<XwaylandBarWindow> window(new XwaylandBarWindow(view, std::move(x)));
    if (!window->create())
        return nullptr;
    return window;
}

XwaylandBarWindow::XwaylandBarWindow(QWidget* view, std::unique_ptr<X11Connection> x)
    : m_mirror(view)
    , m_x(std::move(x))
{
    // The widget paints off screen: its frames are read at the pace of its own animation.
    m_frames.setInterval(BarPaint::animationFrameMs);
    connect(&m_frames, &QTimer::timeout, this, &XwaylandBarWindow::paint);
    m_x->setEventHandler([this](const void* event) { handle(event); });
}

XwaylandBarWindow::~XwaylandBarWindow()
{
    if (m_window) {
        xcb_destroy_window(m_x->connection(), m_window);
        xcb_flush(m_x->connection());
    }
}

bool XwaylandBarWindow::create()
{
    xcb_connection_t* c = m_x->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return false;
    // A 32-bit visual: the bar's rounded face needs the corners see-through.
    xcb_visualid_t visual = 0;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem && !visual; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                visual = visuals.data->visual_id;
                break;
            }
        }
    }
    if (!visual)
        return false;
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    m_window = xcb_generate_id(c);
    // Override-redirect: placed where it is put, above the windows, never given the keyboard.
    const uint32_t values[] = {0, 0, 1,
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION
            | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_EXPOSURE,
        colormap};
    const QSize size = m_mirror.view() ? m_mirror.view()->size() : QSize(1, 1);
    xcb_create_window(c, 32, m_window, screen->root, 0, 0, uint16_t(qMax(1, size.width())),
        uint16_t(qMax(1, size.height())), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
        values);
    const QByteArray title("Tollvane dictation bar");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        uint32_t(title.size()), title.constData());
    m_gc = xcb_generate_id(c);
    xcb_create_gc(c, m_gc, m_window, 0, nullptr);
    xcb_free_colormap(c, colormap);
    xcb_flush(c);
    return !m_x->isBroken();
}

void XwaylandBarWindow::setGeometry(const QRect& frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    const uint32_t values[] = {
        uint32_t(frame.x()), uint32_t(frame.y()), uint32_t(qMax(1, frame.width())), uint32_t(qMax(1, frame.height()))};
    xcb_configure_window(m_x->connection(), m_window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    m_mirror.forget();
    paint();
}

void XwaylandBarWindow::show()
{
    if (!m_shown) {
        m_shown = true;
        xcb_map_window(m_x->connection(), m_window);
    }
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_x->connection(), m_window, XCB_CONFIG_WINDOW_STACK_MODE, above);
    m_mirror.forget();
    paint();
    m_frames.start();
}

void XwaylandBarWindow::hide()
{
    m_frames.stop();
    if (!m_shown)
        return;
    m_shown = false;
    xcb_unmap_window(m_x->connection(), m_window);
    xcb_flush(m_x->connection());
}

std::optional<QRect> XwaylandBarWindow::workArea() const
{
    xcb_connection_t* c = m_x->connection();
    const unsigned atom = m_x->atom("_NET_WORKAREA");
    if (!atom)
        return std::nullopt;
    xcb_get_property_reply_t* reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, m_x->root(), atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    m_x->readQueuedEventsSoon();
    std::optional<QRect> area;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        if (v[2] > 0 && v[3] > 0)
            area = QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    }
    std::free(reply);
    return area;
}

void XwaylandBarWindow::paint()
{
    if (!m_shown)
        return;
    const std::optional<QImage> picture = m_mirror.changedPicture(m_frame.size());
    if (!picture)
        return;
    // Only what changed goes to the server: the compositor then redraws that much of the screen, not the bar.
    const QRect changed = m_mirror.changedRect();
    const QImage image = changed == picture->rect() ? *picture : picture->copy(changed);
    // Premultiplied ARGB in the machine's order is what a 32-bit TrueColor visual takes.
    xcb_put_image(m_x->connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, m_gc, uint16_t(image.width()),
        uint16_t(image.height()), int16_t(changed.x()), int16_t(changed.y()), 0, 32, uint32_t(image.sizeInBytes()),
        image.constBits());
    xcb_flush(m_x->connection());
    ++m_framesSent;
    m_lastSent = changed;
}

void XwaylandBarWindow::handle(const void* raw)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    if (!m_mirror.view())
        return;
    const uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_EXPOSE:
        m_mirror.forget();
        paint();
        return;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto* e = static_cast<const xcb_button_press_event_t*>(raw);
        const Qt::MouseButton button = qtButton(e->detail);
        if (button == Qt::NoButton)
            return;
        m_mirror.button(QPointF(e->event_x, e->event_y), QPointF(e->root_x, e->root_y), button, qtButtons(e->state),
            type == XCB_BUTTON_PRESS, X11Connection::qtModifiers(e->state));
        break;
    }
    case XCB_MOTION_NOTIFY: {
        const auto* e = static_cast<const xcb_motion_notify_event_t*>(raw);
        m_mirror.move(QPointF(e->event_x, e->event_y), QPointF(e->root_x, e->root_y), qtButtons(e->state),
            X11Connection::qtModifiers(e->state));
        break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        const auto* e = static_cast<const xcb_enter_notify_event_t*>(raw);
        if (type == XCB_ENTER_NOTIFY)
            m_mirror.enter(QPointF(e->event_x, e->event_y), QPointF(e->root_x, e->root_y));
        else
            m_mirror.leave();
        break;
    }
    default:
        return;
    }
    // What the pointer did shows at once, not at the next frame.
    paint();
}

} // namespace tollvane
