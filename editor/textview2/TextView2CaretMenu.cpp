#include "editor/textview2/TextView2CaretMenu.h"

#include "editor/inline/MenuPlacement.h"
#include "editor/overlays/EditorOverlayHost.h"
#include "editor/text/TextView.h"

#include <QWidget>
#include <algorithm>

namespace tollvane {

TextView2CaretMenuPlacer::TextView2CaretMenuPlacer(TextView& view, EditorOverlayHost& overlays)
    : m_view(view)
    , m_overlays(overlays)
{
}

bool TextView2CaretMenuPlacer::routeKey(EditorKey key, qint64& highlighted, qint64 count,
    const std::function<void()>& show, const std::function<bool()>& apply, const std::function<bool()>& close)
{
    if (key == EditorKey::up || key == EditorKey::down) {
        const qint64 delta = key == EditorKey::down ? 1 : -1;
        highlighted = count == 0 ? 0 : std::clamp<qint64>(highlighted + delta, 0, count - 1);
        show();
        return true;
    }
    switch (key) {
    case EditorKey::returnKey:
    case EditorKey::tab:
        return apply();
    case EditorKey::escape:
        return close();
    default:
        return false;
    }
}

void TextView2CaretMenuPlacer::retire(QWidget* overlay)
{
    m_overlays.retire(overlay);
}

void TextView2CaretMenuPlacer::place(
    QWidget* overlay, int triggerLocation, const std::function<void(double maxHeight)>& shrink)
{
    overlay->adjustSize();
    QSize size = overlay->sizeHint();
    if (size.width() <= 1 || size.height() <= 1)
        size = overlay->size();
    // Surface (viewport) coordinates: the trigger's rect and the visible area. The keystroke that opened the menu
    // may still wait for its layout: the line is measured where it is drawn.
    m_view.flushPendingLayout();
    const QRectF caretView = m_view.caretRect(triggerLocation, Affinity::downstream);
    const QRectF caret(m_view.widgetPoint(caretView.topLeft()), caretView.size());
    const QRectF visible(QPointF(0, 0), QSizeF(m_overlays.surface()->size()));
    const MenuPlacement::Result placed = MenuPlacement::place(caret, caret, QSizeF(size), visible, m_side);
    m_side = placed.side;
    QRectF frame = placed.frame;
    if (placed.maxHeight) {
        shrink(*placed.maxHeight);
        // A scrolling list is wider by its scroll bar; it still ends inside the visible area.
        overlay->adjustSize();
        frame.setWidth(std::max(frame.width(), double(overlay->sizeHint().width())));
        frame.moveLeft(std::min(caret.left(), std::max(visible.left(), visible.right() - frame.width())));
    }
    m_overlays.place(overlay, frame.toRect());
}

} // namespace tollvane
