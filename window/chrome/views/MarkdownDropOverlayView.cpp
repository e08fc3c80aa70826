#include "window/chrome/views/MarkdownDropOverlayView.h"

#include "design/Brand.h"
#include "design/Pal.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tollvane {

namespace {

constexpr double symbolSize = 34;
constexpr double spacing = 10;

} // namespace

MarkdownDropOverlayView::MarkdownDropOverlayView(
    ColorScheme scheme, QString title, QString subtitle, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_title(std::move(title))
    , m_subtitle(std::move(subtitle))
{
    setObjectName(QStringLiteral("markdownDropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
}

QFont MarkdownDropOverlayView::titleFont() const
{
    QFont f = font();
    f.setPointSizeF(19);
    f.setWeight(QFont::Black);
    return f;
}

QFont MarkdownDropOverlayView::subtitleFont() const
{
    QFont f = font();
    f.setPointSizeF(13);
    f.setWeight(QFont::Medium);
    return f;
}

QRectF MarkdownDropOverlayView::cardRect() const
{
    const QFontMetricsF title(titleFont());
    const QFontMetricsF subtitle(subtitleFont());
    const double width = std::max({symbolSize, title.horizontalAdvance(m_title), subtitle.horizontalAdvance(m_subtitle)});
    const double height = symbolSize + spacing + title.height() + spacing + subtitle.height();
    const QSizeF card(width + 2 * 44, height + 2 * 36);
    return QRectF(QPointF((this->width() - card.width()) / 2, (this->height() - card.height()) / 2), card);
}

void MarkdownDropOverlayView::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor wash = pal.canvas;
    wash.setAlphaF(0.9);
    p.fillRect(rect(), wash);

    const QRectF card = cardRect();
    QPainterPath shape;
    shape.addRoundedRect(card.adjusted(1, 1, -1, -1), 18, 18);
    p.fillPath(shape, pal.panel);
    QColor border = Brand::pond();
    border.setAlphaF(0.85);
    QPen pen(border, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({7.0 / 2, 5.0 / 2}); // in units of the pen's width
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawPath(shape);

    // A page with a folded corner and an arrow into it.
    double y = card.top() + 36;
    const QRectF doc(card.center().x() - symbolSize * 0.35, y, symbolSize * 0.7, symbolSize);
    QPainterPath page;
    page.moveTo(doc.topLeft());
    page.lineTo(doc.right() - doc.width() * 0.35, doc.top());
    page.lineTo(doc.right(), doc.top() + doc.width() * 0.35);
    page.lineTo(doc.bottomRight());
    page.lineTo(doc.bottomLeft());
    page.closeSubpath();
    p.setPen(Qt::NoPen);
    p.fillPath(page, Brand::pond());
    p.setPen(QPen(pal.panel, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tip(doc.center().x(), doc.bottom() - doc.height() * 0.22);
    p.drawLine(QPointF(tip.x(), doc.top() + doc.height() * 0.3), tip);
    p.drawPolyline(QPolygonF({QPointF(tip.x() - 6, tip.y() - 6), tip, QPointF(tip.x() + 6, tip.y() - 6)}));
    y += symbolSize + spacing;

    const QFontMetricsF titleMetrics(titleFont());
    p.setFont(titleFont());
    p.setPen(pal.ink);
    p.drawText(QRectF(card.left(), y, card.width(), titleMetrics.height()), Qt::AlignCenter, m_title);
    y += titleMetrics.height() + spacing;
    p.setFont(subtitleFont());
    p.setPen(pal.soft);
    p.drawText(QRectF(card.left(), y, card.width(), QFontMetricsF(subtitleFont()).height()), Qt::AlignCenter, m_subtitle);
}

} // namespace tollvane
