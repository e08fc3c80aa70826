#include "window/chrome/TitleBarMetrics.h"

#include <algorithm>

namespace tollvane {

WindowFacts WindowFacts::desktopDecorated(double frameWidth, bool fullScreen)
{
    return {frameWidth, fullScreen, QRectF(0, 0, 0, 0), false};
}

TitleBarMetrics ShellResizeFilter::measure(const WindowFacts& window, const TitleBarMetrics& previous)
{
    TitleBarMetrics m = previous;
    m.mainWindowWidth = window.frameWidth;
    m.trafficLightsVisible = !window.fullScreen;
    if (window.closeButton && !window.closeButtonHidden) {
        m.trafficLightLeadingInset = window.closeButton->right();
        m.topRowHeight = std::max(window.closeButton->bottom() + 6, 42.0);
    }
    return m;
}

std::optional<TitleBarMetrics> ShellResizeMemo::next(const TitleBarMetrics& current, const WindowFacts& window)
{
    const TitleBarMetrics previous = lastWritten.value_or(current);
    const TitleBarMetrics m = ShellResizeFilter::measure(window, previous);
    if (m != current || (lastWritten && m != *lastWritten)) {
        lastWritten = m;
        return m;
    }
    return std::nullopt;
}

} // namespace tollvane
