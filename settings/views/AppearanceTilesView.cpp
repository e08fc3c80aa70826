#include "settings/views/AppearanceTilesView.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "settings/views/SettingsQuietViews.h"

#include <QPainter>
#include <QPainterPath>

namespace tollvane {

namespace {

QColor rgb(quint32 value, double alpha = 1.0)
{
    QColor c = QColor::fromRgb(value);
    c.setAlphaF(float(alpha));
    return c;
}

QColor barColor(bool dark)
{
    return dark ? QColor(0x3A, 0x38, 0x32) : QColor(0xD6, 0xD4, 0xCC);
}

// A rectangle with radius 5 only on the corners `corners` names.
QPainterPath panelShape(const QRectF& r, AppearancePreviewCorners corners)
{
    const double left = corners == AppearancePreviewCorners::trailing ? 0 : 5;
    const double right = corners == AppearancePreviewCorners::leading ? 0 : 5;
    QPainterPath path;
    path.moveTo(r.left() + left, r.top());
    path.lineTo(r.right() - right, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + right));
    path.lineTo(r.right(), r.bottom() - right);
    path.quadTo(r.bottomRight(), QPointF(r.right() - right, r.bottom()));
    path.lineTo(r.left() + left, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - left));
    path.lineTo(r.left(), r.top() + left);
    path.quadTo(r.topLeft(), QPointF(r.left() + left, r.top()));
    path.closeSubpath();
    return path;
}

void bar(QPainter& p, double x, double y, double w, double h, const QColor& color)
{
    p.setBrush(color);
    p.drawRoundedRect(QRectF(x, y, w, h), 2, 2);
}

void paintSidebar(QPainter& p, const QRectF& r, const AppearancePreviewPanel& panel)
{
    const auto& pal = panel.palette;
    const bool dark = panel.isDark();
    if (!dark)
        p.fillRect(r, rgb(pal.chrome));
    const QRectF inner = r.adjusted(6, 8, -6, -8);
    bar(p, inner.left(), inner.top(), inner.width(), 4, rgb(dark ? pal.faint : pal.placeholder));
    bar(p, inner.left(), inner.top() + 9, inner.width(), 4, barColor(dark));
    bar(p, inner.left(), inner.top() + 18, inner.width(), 4, barColor(dark));
}

void paintPanel(QPainter& p, const QRectF& r, const AppearancePreviewPanel& panel)
{
    using C = AppearancePreviewCorners;
    const auto& pal = panel.palette;
    p.fillRect(r, rgb(pal.canvas));
    // Outer margins: none on the side where the System preview's two panes meet.
    const QRectF shape = r.adjusted(panel.corners == C::trailing ? 0 : 6, 6, panel.corners == C::leading ? 0 : -6, -6);
    const QPainterPath path = panelShape(shape, panel.corners);
    p.fillPath(path, rgb(pal.panel));
    // The border reaches 1 pt past the meeting edge, so the two halves share one line.
    QRectF border = shape;
    if (panel.corners == C::leading)
        border.adjust(0, 0, 1, 0);
    else if (panel.corners == C::trailing)
        border.adjust(-1, 0, 0, 0);
    p.save();
    p.setClipRect(r);
    p.strokePath(panelShape(border.adjusted(0.5, 0.5, -0.5, -0.5), panel.corners),
        QPen(rgb(pal.keyline.rgb, pal.keyline.alpha), 1));
    p.restore();
    const double inset = panel.corners == C::all ? 8 : 6;
    const QRectF content = shape.adjusted(inset, 8, -inset, -8);
    const double w = content.width();
    double y = content.top();
    p.setPen(Qt::NoPen);
    bar(p, content.left(), y, w * panel.titleFraction, 6, rgb(pal.ink));
    y += 6 + 6;
    for (double f : panel.barFractions) {
        bar(p, content.left(), y, w * f, 4, barColor(panel.isDark()));
        y += 4 + 6;
    }
    bar(p, content.left(), y, w * 0.3, 4, SettingsQuietStyle::amber());
}

} // namespace

AppearancePreview::AppearancePreview(AppearanceTheme theme, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
{
    setFixedSize(160, 100);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AppearancePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, rect(), m_theme);
}

void AppearancePreview::paint(QPainter& p, const QRect& rect, AppearanceTheme theme)
{
    const auto panels = AppearanceThemes::previewPanels(theme);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 10, 10);
    p.setClipPath(clip);
    p.fillRect(rect, rgb(panels.back().palette.canvas));
    p.setPen(Qt::NoPen);
    const QRectF side(rect.left(), rect.top(), 36, rect.height());
    paintSidebar(p, side, panels.front());
    // The panes share the width right of the sidebar equally.
    const double paneWidth = (rect.width() - 36.0) / panels.size();
    for (int i = 0; i < panels.size(); ++i)
        paintPanel(p, QRectF(rect.left() + 36 + i * paneWidth, rect.top(), paneWidth, rect.height()), panels[i]);
    p.restore();
}

AppearanceTile::AppearanceTile(AppearanceTheme theme, ColorScheme scheme, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme)
    , m_scheme(scheme)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setAccessibleName(AppearanceThemes::title(theme));
    setObjectName(QStringLiteral("appearanceTile.") + AppearanceThemes::prefValue(theme));
}

void AppearanceTile::setSelected(bool selected)
{
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

QColor AppearanceTile::borderColor(bool selected, bool dark)
{
    if (selected)
        return SettingsQuietStyle::amber();
    return dark ? rgb(0xFFFDF7, 0.14) : rgb(0x141414, 0.14);
}

void AppearanceTile::paintEvent(QPaintEvent*)
{
    const bool dark = m_scheme == ColorScheme::dark;
    QPainter p(this);
    AppearancePreview::paint(p, QRect(0, 0, 160, 100), m_theme);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(m_selected, dark), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1, 1, 158, 98), 9, 9); // 2 pt, inside the preview's edge
    const QuietPal pal(m_scheme);
    p.setFont(SettingsQuietStyle::font(12.5, QFont::Medium));
    p.setPen(m_selected || m_hovered ? pal.ink : pal.soft);
    p.drawText(QRect(0, 108, width(), 18), Qt::AlignLeft | Qt::AlignVCenter, AppearanceThemes::title(m_theme));
}

void AppearanceTile::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void AppearanceTile::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

AppearanceTilesView::AppearanceTilesView(ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
{
    // Beside a panel the tiles go on as many lines as they need rather than past the pane's edge.
    auto* row = new QuietFlowLayoutWidget(this, 16);
    for (AppearanceTheme theme : AppearanceThemes::allCases()) {
        auto* tile = new AppearanceTile(theme, scheme, this);
        connect(
            tile, &QAbstractButton::clicked, this, [this, theme] { emit picked(AppearanceThemes::prefValue(theme)); });
        row->addWidget(tile);
        m_tiles.append(tile);
    }
}

void AppearanceTilesView::setSelection(const QString& prefValue)
{
    const AppearanceTheme selected = AppearanceThemes::selected(prefValue);
    for (auto* tile : m_tiles)
        tile->setSelected(tile->theme() == selected);
}

} // namespace tollvane
