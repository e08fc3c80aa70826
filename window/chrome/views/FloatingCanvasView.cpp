#include "window/chrome/views/FloatingCanvasView.h"

#include "design/Pal.h"
#include "window/chrome/TabStripLayout.h"

#include <QPainter>
#include <QRegion>

namespace tollvane {

FloatingCanvasView::FloatingCanvasView(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
{
    m_content->setParent(this);
}

void FloatingCanvasView::setState(ColorScheme scheme, bool tabStripShows, int activeTabIndex)
{
    m_scheme = scheme;
    m_tabStripShows = tabStripShows;
    m_activeTabIndex = activeTabIndex;
    resizeEvent(nullptr);
    update();
}

QRectF FloatingCanvasView::cardRect() const
{
    const double inset = FloatingCanvas::kInset;
    return QRectF(inset, 0, width() - 2 * inset, height() - inset);
}

void FloatingCanvasView::resizeEvent(QResizeEvent*)
{
    const QRectF card = cardRect();
    m_content->setGeometry(card.toRect());
    // Nothing of the content shows beyond the rounded corners.
    const QPainterPath shape
        = FloatingCanvas::shape(QRectF(0, 0, card.width(), card.height()), m_tabStripShows, m_activeTabIndex);
    m_content->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void FloatingCanvasView::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const QPainterPath shape = FloatingCanvas::shape(card, m_tabStripShows, m_activeTabIndex);
    p.fillPath(shape, pal.panel);
    const double highlight = FloatingCanvas::topHighlightOpacity(m_scheme == ColorScheme::dark);
    if (highlight > 0) {
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(card.left(), card.top(), card.width(), 1), QColor::fromRgbF(1, 1, 1, float(highlight)));
        p.restore();
    }
    // The border inside the shape's edge.
    p.setPen(QPen(pal.keyline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(FloatingCanvas::shape(card.adjusted(0.5, 0.5, -0.5, -0.5), m_tabStripShows, m_activeTabIndex));
}

} // namespace tollvane
