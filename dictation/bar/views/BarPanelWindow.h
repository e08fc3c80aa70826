#pragma once
#include "dictation/bar/BarPanel.h"
#include "dictation/bar/MarrowbeckBar.h"
#include "dictation/bar/views/BarView.h"

#include <QObject>
#include <memory>

namespace tollvane {

// The bar's floating window on Linux: a frameless tool window that stays on top, is shown without activation and
// never takes the keyboard, so the paste target keeps its focus. The user drags it by its face; every move is
// stored under "panelOrigin.hud" and reported to the controller, which re-docks it. On GNOME's Wayland desktop,
// which places client windows itself, the widget paints off screen into an X11 window on Xwayland, which stays
// where the bar puts it; on a wlroots compositor, which would tile and focus it, into a surface on the compositor's
// top layer. Main thread only.
class LayerShellBarWindow;
class XwaylandBarWindow;

class BarPanelWindow final : public QObject, public BarPanel {
    Q_OBJECT
public:
    explicit BarPanelWindow(MarrowbeckBar& bar, BarScheduler& scheduler = BarScheduler::mainLoop());
    ~BarPanelWindow() override;

    // The factory the application installs: `MarrowbeckBar::shared().setPanelFactory(BarPanelWindow::factory())`.
    static MarrowbeckBar::PanelFactory factory(BarScheduler& scheduler = BarScheduler::mainLoop());

    BarView* view() const { return m_view.get(); }
    Level level() const { return m_level; }
    // The X11 window that shows the bar where the compositor would not place it; none elsewhere.
    XwaylandBarWindow* xwaylandWindow() const { return m_xwayland.get(); }
    // The layer surface that shows the bar on a wlroots compositor; none elsewhere.
    LayerShellBarWindow* layerShellWindow() const { return m_layerShell.get(); }

    QRect frame() const override;
    void setFrame(const QRect& frame) override;
    void setLevel(Level level) override;
    QSize pillSize(const QSize& most) const override;
    QRectF visibleArea() const override;
    void orderFront() override;
    void orderOut() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<BarView> m_view;
    std::unique_ptr<XwaylandBarWindow> m_xwayland;
    std::unique_ptr<LayerShellBarWindow> m_layerShell;
    QPointer<MarrowbeckBar> m_bar;
    Level m_level = Level::status;
};

} // namespace tollvane
