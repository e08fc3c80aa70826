#pragma once
#include <QRectF>

namespace tollvane {

// Where the plus and the drag handle sit inside the block handle overlay: the overlay view draws them there and
// the editor's pointer shapes use the same rectangles.
struct BlockChromeIconZone {
    enum class Icon { plus, handle };
    static QRectF rect(Icon icon, const QRectF& overlayFrame)
    {
        if (icon == Icon::plus)
            return {overlayFrame.left() + overlayFrame.width() / 4 - 8.25, overlayFrame.center().y() - 8.25, 16.5, 16.5};
        return {overlayFrame.left() + 3 * overlayFrame.width() / 4 - 5.25, overlayFrame.center().y() - 8.625, 10.5,
            17.25};
    }
};

} // namespace tollvane
