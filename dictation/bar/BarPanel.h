#pragma once
#include "dictation/bar/HUDDocking.h"

#include <QRect>
#include <QRectF>
#include <QSize>

namespace tollvane {

// The floating window the bar controller places, as the controller sees it; the window itself is in the bar's
// views. Frames are Qt's (top-left origin, global coordinates). Main thread only.
class BarPanel {
public:
    // The sliver sits just below the desktop's own panels, the pill above everything.
    enum class Level { belowDock, status };

    virtual ~BarPanel() = default;
    virtual QRect frame() const = 0;
    // Moves and sizes the panel and redraws it at once.
    virtual void setFrame(const QRect& frame) = 0;
    virtual void setLevel(Level level) = 0;
    // The size the expanded pill needs to show what it says whole, within `most`.
    virtual QSize pillSize(const QSize& most) const
    {
        (void)most;
        return HUDSliverGeometry::pillSize.toSize();
    }
    // The usable area of the panel's screen, else the primary screen's, else the first.
    virtual QRectF visibleArea() const = 0;
    // Shown without activating the application or taking the keyboard.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

} // namespace tollvane
