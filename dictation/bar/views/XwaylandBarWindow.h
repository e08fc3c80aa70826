#pragma once
#include "dictation/bar/views/BarMirror.h"

#include <QObject>
#include <QRect>
#include <QTimer>
#include <memory>
#include <optional>

class QWidget;

namespace tollvane {

class X11Connection;

// The bar's window on a Wayland desktop whose compositor places every client window itself (GNOME's mutter): an
// X11 window of ours on the session's Xwayland, which the compositor keeps where it is put and above the
// application windows, without focus. The bar's widget stays off screen; what it paints is copied into the X11
// window, and the pointer's presses, moves, enters and leaves on that window go back to the widget. Main thread
// only.
class XwaylandBarWindow final : public QObject {
public:
    // Where the bar needs it: a Wayland session on GNOME with an Xwayland to reach.
    static bool wanted();
    // Nothing when Xwayland does not answer or offers no translucent visual.
    static std::unique_ptr<XwaylandBarWindow> open(QWidget* view);
    ~XwaylandBarWindow() override;

    void setGeometry(const QRect& frame);
    QRect geometry() const { return m_frame; }
    void show();
    void hide();
    bool isShown() const { return m_shown; }
    // The desktop's work area, without its top bar and docks; none when the desktop does not say.
    std::optional<QRect> workArea() const;
    // The pictures sent to the X server so far, and the part of the window the last one covered.
    int framesSent() const { return m_framesSent; }
    QRect lastSent() const { return m_lastSent; }

private:
    XwaylandBarWindow(QWidget* view, std::unique_ptr<X11Connection> x);
    bool create();
    void paint();
    void handle(const void* event);

    BarMirror m_mirror;
    std::unique_ptr<X11Connection> m_x;
    unsigned m_window = 0;
    unsigned m_gc = 0;
    QRect m_frame;
    QTimer m_frames;
    bool m_shown = false;
    int m_framesSent = 0;
    QRect m_lastSent;
};

} // namespace tollvane
