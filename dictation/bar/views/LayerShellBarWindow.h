#pragma once
#include "dictation/bar/views/BarMirror.h"

#include <QObject>
#include <QRect>
#include <QTimer>
#include <memory>

class QWidget;

namespace tollvane {

class WaylandLayerSurface;

// The bar's window on a Wayland compositor that offers the layer shell (sway, Hyprland and the other wlroots ones,
// which would tile a window of the application's own and give it the keyboard): a surface of ours on the
// compositor's top layer, above the application windows, anchored where the bar docks and never focused. The
// bar's widget stays off screen; what it paints is copied into the surface, and the pointer's presses, moves,
// enters and leaves over it go back to the widget. Main thread only.
class LayerShellBarWindow final : public QObject {
public:
    // Where it may serve: a Wayland session whose bar is not shown through Xwayland.
    static bool wanted();
    // Nothing when the compositor offers no layer shell; `error` says why.
    static std::unique_ptr<LayerShellBarWindow> open(QWidget* view, QString* error);
    ~LayerShellBarWindow() override;

    void setGeometry(const QRect& frame);
    QRect geometry() const { return m_frame; }
    void show();
    void hide();
    bool isShown() const { return m_shown; }

private:
    LayerShellBarWindow(QWidget* view, std::unique_ptr<WaylandLayerSurface> surface);
    void paint();
    // Where a point of the surface is on the desktop, from where the compositor holds the surface now.
    QPointF global(QPointF local) const;

    BarMirror m_mirror;
    std::unique_ptr<WaylandLayerSurface> m_surface;
    QRect m_frame;
    QPoint m_screenOrigin;
    QTimer m_frames;
    Qt::MouseButtons m_held;
    bool m_shown = false;
};

} // namespace tollvane
