#include "dictation/bar/views/LayerShellBarWindow.h"
#include "dictation/bar/views/BarPaint.h"
#include "dictation/bar/views/XwaylandBarWindow.h"
#include "platform/wayland/WaylandLayerSurface.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <linux/input-event-codes.h>

namespace tollvane {

namespace {

Qt::MouseButton layerButton(int button)
{
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    default:
        return Qt::NoButton;
    }
}

} // namespace

bool LayerShellBarWindow::wanted()
{
    return QGuiApplication::platformName() == QLatin1String("wayland") && !XwaylandBarWindow::wanted();
}

std::unique_ptr<LayerShellBarWindow> LayerShellBarWindow::open(QWidget* view, QString* error)
{
    std::unique_ptr<WaylandLayerSurface> surface
        = WaylandLayerSurface::open(QStringLiteral("tollvane-dictation-bar"), error);
    if (!surface)
        return nullptr;
    return std::unique_ptr<LayerShellBarWindow>(new LayerShellBarWindow(view, std::move(surface)));
}

LayerShellBarWindow::LayerShellBarWindow(QWidget* view, std::unique_ptr<WaylandLayerSurface> surface)
    : m_mirror(view)
    , m_surface(std::move(surface))
{
    // The widget paints off screen: its frames are read at the pace of its own animation.
    m_frames.setInterval(BarPaint::animationFrameMs);
    connect(&m_frames, &QTimer::timeout, this, &LayerShellBarWindow::paint);
    connect(m_surface.get(), &WaylandLayerSurface::pointerEntered, this, [this](QPointF at) {
        m_mirror.enter(at, global(at));
        paint();
    });
    connect(m_surface.get(), &WaylandLayerSurface::pointerLeft, this, [this] {
        m_mirror.leave();
        paint();
    });
    connect(m_surface.get(), &WaylandLayerSurface::pointerMoved, this, [this](QPointF at) {
        m_mirror.move(at, global(at), m_held, QGuiApplication::keyboardModifiers());
        paint();
    });
    connect(m_surface.get(), &WaylandLayerSurface::pointerButton, this, [this](QPointF at, int code, bool pressed) {
        const Qt::MouseButton button = layerButton(code);
        if (button == Qt::NoButton || m_held.testFlag(button) == pressed)
            return;
        m_mirror.button(at, global(at), button, m_held, pressed, QGuiApplication::keyboardModifiers());
        m_held.setFlag(button, pressed);
        // What the pointer did shows at once, not at the next frame.
        paint();
    });
    // Its output gone, the surface is mapped anew with the next picture.
    connect(m_surface.get(), &WaylandLayerSurface::closed, this, [this] { m_mirror.forget(); });
}

LayerShellBarWindow::~LayerShellBarWindow() = default;

void LayerShellBarWindow::setGeometry(const QRect& frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    // Margins from the output's edges: the frame as the screen it is on holds it.
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    m_screenOrigin = screen ? screen->geometry().topLeft() : QPoint();
    m_surface->setFrame(frame.translated(-m_screenOrigin));
    m_mirror.forget();
    paint();
}

QPointF LayerShellBarWindow::global(QPointF local) const
{
    const std::optional<QPoint> origin = m_surface->pointerOrigin();
    return local + QPointF(origin ? *origin + m_screenOrigin : m_frame.topLeft());
}

void LayerShellBarWindow::show()
{
    m_shown = true;
    m_mirror.forget();
    paint();
    m_frames.start();
}

void LayerShellBarWindow::hide()
{
    m_frames.stop();
    if (!m_shown)
        return;
    m_shown = false;
    m_held = {};
    m_surface->hide();
}

void LayerShellBarWindow::paint()
{
    if (!m_shown)
        return;
    const std::optional<QImage> picture = m_mirror.changedPicture(m_frame.size());
    if (picture)
        m_surface->present(picture->constBits(), picture->bytesPerLine(), picture->size());
}

} // namespace tollvane
