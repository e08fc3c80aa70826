#pragma once
#include <QRectF>
#include <optional>

namespace tollvane {

// What the window's top row needs to know of the main window.
struct TitleBarMetrics {
    double mainWindowWidth = 0;
    bool trafficLightsVisible = true;
    double trafficLightLeadingInset = 0;
    double topRowHeight = 42;
    bool operator==(const TitleBarMetrics&) const = default;
};

// The facts of one window that the metrics are measured from.
struct WindowFacts {
    double frameWidth = 0;
    bool fullScreen = false;
    std::optional<QRectF> closeButton; // none or hidden: the previous leads are kept
    bool closeButtonHidden = false;

    // On Linux the desktop draws the window's decorations, buttons included, outside our content: the window
    // reports a close button of no size at the origin, so the leads are zero and the top row keeps its 42 points.
    static WindowFacts desktopDecorated(double frameWidth, bool fullScreen);
};

struct ShellResizeFilter {
    static TitleBarMetrics measure(const WindowFacts& window, const TitleBarMetrics& previous);
};

// The metrics last handed to the main window; not observed, so writing it redraws nothing.
struct ShellResizeMemo {
    std::optional<TitleBarMetrics> lastWritten;

    // For one resize of the main window: the metrics to apply, or none when they equal both those the window holds
    // and those last applied. A measurement equal to the last applied one is applied again while the window's
    // held metrics lag behind.
    std::optional<TitleBarMetrics> next(const TitleBarMetrics& current, const WindowFacts& window);
};

} // namespace tollvane
