#pragma once
#include <QPainterPath>

class QWidget;

namespace tollvane {

// A floating panel's translucent corners. Without a compositing manager X draws a translucent window's clear
// pixels as black, so the panel would sit in a black box: there the window is cut to the outline it paints (an X
// shape mask). With a compositor, or on another platform, the window keeps no mask and its edges stay smooth.
// Main thread only.
struct PanelShapeMask {
    // X only: whether a compositing manager owns the screen's _NET_WM_CM_S<n> selection. True elsewhere, where
    // nothing needs mending.
    static bool compositing();
    // Sets `window`'s mask to `outline` (in the window's coordinates) when nothing composites, else clears it.
    static void apply(QWidget* window, const QPainterPath& outline);
};

} // namespace tollvane
