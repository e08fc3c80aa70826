#pragma once
#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

namespace tollvane {

// Where a window may stand on a screen: the screen less the desktop's panels. On X11 Qt reads it from the window
// manager (_NET_WORKAREA); on Wayland Qt gives the whole output, so under KWin it is KWin's own placement area, which
// a script in KWin tells (KWinWorkArea). Elsewhere on Wayland the compositor places every window itself and only the
// output is known. Main thread.
class WorkArea {
public:
    // Starts listening to KWin where it runs the session (Wayland), so its answer is in before a window needs it;
    // from then on KWin also keeps each window of ours inside the work area when the window itself grows past it
    // (the client cannot move itself on Wayland). Once, at the launch.
    static void watch();

    // The work area of `screen` (the primary one when none).
    static QRect of(const QScreen* screen);
    // The title bar and borders the desktop puts around `window`: Qt's own where it knows them (X11, or a
    // decoration drawn by Qt), else those KWin draws around our windows on Wayland; none before either is known.
    static QMargins frameMargins(const QWidget* window);
    // Moves a shown window of ours back inside the work area, title bar included, where the client may move itself
    // (X11); on KWin's Wayland the compositor does it (watch()).
    static void keepInside(QWidget* window);
};

} // namespace tollvane
