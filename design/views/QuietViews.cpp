#include "design/views/QuietViews.h"
#include "design/Pal.h"
#include "design/QuietPal.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleOption>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {

QFont systemFont(double pixelSize, QFont::Weight weight, bool mono = false)
{
    QFont font = mono ? QFont(QStringLiteral("monospace")) : QFont();
    if (mono)
        font.setStyleHint(QFont::Monospace);
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QPainterPath rounded(const QRectF& r, double radius)
{
    QPainterPath path;
    const double rr = std::min(radius, std::min(r.width(), r.height()) / 2);
    path.addRoundedRect(r, rr, rr);
    return path;
}

// A line stroked inside the shape's edge.
void strokeInside(QPainter& p, const QRectF& r, double radius, const QColor& color, double width)
{
    const double h = width / 2;
    p.strokePath(rounded(r.adjusted(h, h, -h, -h), std::max(0.0, radius - h)), QPen(color, width));
}

} // namespace

// --- Hover

QuietHoverWidget::QuietHoverWidget(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

void QuietHoverWidget::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

void QuietHoverWidget::setHover(const Hover& hover)
{
    m_hover = hover;
    update();
}

QuietHover::Colors QuietHoverWidget::colors() const
{
    return QuietHover::colors(
        m_hover.role, m_scheme, m_hovered, m_hover.enabled, m_hover.rest, m_hover.restText, m_hover.inkOnHover);
}

void QuietHoverWidget::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void QuietHoverWidget::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void QuietHoverWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto c = colors();
    p.fillPath(rounded(rect(), m_hover.radius), c.fill);
    paintContent(p, c.text.value_or(palette().color(QPalette::WindowText)));
}

void QuietHoverWidget::paintContent(QPainter&, const QColor&) { }

// --- Pills

QuietPillView::QuietPillView(QString text, bool selected, int height, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_selected(selected)
    , m_height(height)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QuietPillView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

QSize QuietPillView::sizeHint() const
{
    return {QFontMetrics(systemFont(11, QFont::Medium)).horizontalAdvance(m_text) + 14, m_height};
}

void QuietPillView::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(rect(), height() / 2.0), m_selected ? pal.activeNavWash : withAlpha(pal.ink, 0.06));
    p.setFont(systemFont(11, QFont::Medium));
    p.setPen(m_selected ? pal.activeNavText : pal.soft);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

QuietTagPillView::QuietTagPillView(QString text, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QuietTagPillView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

QSize QuietTagPillView::sizeHint() const
{
    return {QFontMetrics(systemFont(12, QFont::Normal)).horizontalAdvance(m_text) + 16, 20};
}

void QuietTagPillView::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(rect(), height() / 2.0), withAlpha(pal.ink, 0.06));
    p.setFont(systemFont(12, QFont::Normal));
    p.setPen(pal.soft);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

// --- Key cap

QuietKeycapView::QuietKeycapView(QString keys, QuietKeycap::Variant variant, QWidget* parent)
    : QWidget(parent)
    , m_keys(std::move(keys))
    , m_variant(variant)
{
    setAccessibleName(m_keys);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QuietKeycapView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

QFont QuietKeycapView::font() const
{
    return systemFont(m_variant == QuietKeycap::Variant::palette ? 11 : 11.5, QFont::Medium, true);
}

QSize QuietKeycapView::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {std::max(18, metrics.horizontalAdvance(m_keys) + 10), std::max(18, metrics.height())};
}

void QuietKeycapView::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_variant == QuietKeycap::Variant::palette)
        p.fillPath(rounded(rect(), 4), withAlpha(pal.ink, 0.08));
    else
        strokeInside(p, rect(), 4, pal.keyline, 1);
    p.setFont(font());
    p.setPen(pal.soft);
    p.drawText(rect(), Qt::AlignCenter, m_keys);
}

// --- Checkbox glyph

QuietCircleCheckboxGlyph::QuietCircleCheckboxGlyph(bool isOn, QWidget* parent)
    : QWidget(parent)
    , m_on(isOn)
{
    setFixedSize(16, 16);
}

void QuietCircleCheckboxGlyph::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

void QuietCircleCheckboxGlyph::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, 16, 16);
    if (m_on) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.mint);
        p.drawEllipse(r);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_on ? pal.mint : withAlpha(pal.ink, 0.4), 1.5));
    p.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
    if (m_on) {
        // Near-black in both schemes: it sits on the mint fill.
        p.setPen(QPen(QColor(0x14, 0x14, 0x14), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(4.6, 8.3), QPointF(7, 10.6), QPointF(11.4, 5.6)}));
    }
}

// --- Icon button

QuietIconButton::QuietIconButton(
    QString systemImage, const QString& help, QuietIconButtonStyle::Variant variant, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(systemImage))
    , m_style(QuietIconButtonStyle::of(variant))
{
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(int(m_style.side), int(m_style.side));
    setAttribute(Qt::WA_Hover);
}

void QuietIconButton::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

QSize QuietIconButton::sizeHint() const
{
    return {int(m_style.side), int(m_style.side)};
}

void QuietIconButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QuietIconButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void QuietIconButton::setOpacity(double opacity)
{
    if (m_opacity == opacity)
        return;
    m_opacity = opacity;
    update();
}

void QuietIconButton::paintEvent(QPaintEvent*)
{
    if (m_opacity >= 1.0) {
        QPainter p(this);
        paintFace(p);
        return;
    }
    // Drawn whole and laid down faded, as an opacity effect would, without one: an effect renders through the
    // window, which first lays out every hidden page in it.
    const qreal ratio = devicePixelRatioF();
    QPixmap face(size() * ratio);
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    {
        QPainter p(&face);
        paintFace(p);
    }
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.drawPixmap(0, 0, face);
}

void QuietIconButton::paintFace(QPainter& p)
{
    const QuietPal pal(m_scheme);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered)
        p.fillPath(rounded(rect(), m_style.radius), pal.chromeHigh);
    const double g = m_style.glyphSize;
    const QRectF box(rect().center().x() - g / 2 + 0.5, rect().center().y() - g / 2 + 0.5, g, g);
    p.setPen(QPen(m_hovered ? pal.ink : pal.soft, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    if (m_symbol == QLatin1String("plus")) {
        p.drawLine(QPointF(c.x(), box.top() + 1), QPointF(c.x(), box.bottom() - 1));
        p.drawLine(QPointF(box.left() + 1, c.y()), QPointF(box.right() - 1, c.y()));
    } else if (m_symbol == QLatin1String("xmark")) {
        p.drawLine(box.topLeft() + QPointF(2, 2), box.bottomRight() - QPointF(2, 2));
        p.drawLine(box.topRight() + QPointF(-2, 2), box.bottomLeft() + QPointF(2, -2));
    } else if (m_symbol == QLatin1String("ellipsis")) {
        p.setBrush(p.pen().color());
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(c.x() + i * g / 3, c.y()), 1, 1);
    } else if (m_symbol == QLatin1String("magnifyingglass")) {
        p.drawEllipse(QRectF(box.left() + 1, box.top() + 1, g * 0.6, g * 0.6));
        p.drawLine(QPointF(box.left() + g * 0.62, box.top() + g * 0.62), box.bottomRight() - QPointF(1, 1));
    } else if (m_symbol == QLatin1String("gearshape")) {
        p.drawEllipse(c, g * 0.38, g * 0.38);
        p.drawEllipse(c, g * 0.14, g * 0.14);
    } else if (m_symbol == QLatin1String("arrow.clockwise")) {
        // An open circle turning clockwise, its head at the top.
        const double r = g * 0.38;
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 100 * 16, -300 * 16);
        const QPointF tip(c.x() + r * 0.17, c.y() - r);
        p.drawLine(tip, tip + QPointF(-g * 0.22, -g * 0.14));
        p.drawLine(tip, tip + QPointF(-g * 0.18, g * 0.2));
    } else {
        p.setBrush(p.pen().color());
        p.drawEllipse(c, 2, 2);
    }
}

// --- Section header

QuietSectionHeader::QuietSectionHeader(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    setFixedHeight(28);
}

void QuietSectionHeader::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    if (auto* add = qobject_cast<QuietIconButton*>(m_add))
        add->setScheme(scheme);
    update();
}

void QuietSectionHeader::setOnAdd(std::function<void()> onAdd, const std::optional<QString>& help)
{
    m_onAdd = std::move(onAdd);
    delete m_add;
    m_add = nullptr;
    if (!m_onAdd)
        return;
    auto* add = new QuietIconButton(
        QStringLiteral("plus"), help.value_or(QString()), QuietIconButtonStyle::Variant::compact, this);
    add->setFixedSize(20, 20);
    add->setScheme(m_scheme);
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (m_onAdd)
            m_onAdd();
    });
    m_add = add;
    m_add->show();
    resizeEvent(nullptr);
}

void QuietSectionHeader::resizeEvent(QResizeEvent*)
{
    if (m_add)
        m_add->move(width() - 4 - 20, (height() - 20) / 2);
}

void QuietSectionHeader::paintTitle(QPainter& p, const QRect& rect, const QString& title, ColorScheme scheme)
{
    QFont font = systemFont(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7875);
    p.setFont(font);
    p.setPen(QuietPal(scheme).faint);
    p.drawText(rect.adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title.toUpper());
}

void QuietSectionHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintTitle(p, rect().adjusted(0, 0, -4 - (m_add ? 26 : 0), 0), m_title, m_scheme);
}

// --- Card

QuietCard::QuietCard(QWidget* content, int padding, bool hoverable, QWidget* parent)
    : QuietHoverWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content, 0, Qt::AlignLeft);
    Hover hover;
    hover.role = QuietHoverRole::card;
    hover.radius = 10;
    hover.enabled = hoverable;
    setHover(hover);
}

void QuietCard::paintEvent(QPaintEvent*)
{
    const QuietPal pal(scheme());
    Hover h = hover();
    if (h.rest != pal.panelSub) {
        h.rest = pal.panelSub; // the resting fill follows the scheme
        setHover(h);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(rounded(rect(), 10), colors().fill);
    strokeInside(p, rect(), 10, pal.keyline, 1); // above the hover fill
}

// --- Flow layout

QuietFlowLayoutWidget::QuietFlowLayoutWidget(QWidget* parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

QuietStackingRow::QuietStackingRow(QWidget* parent)
    : QBoxLayout(QBoxLayout::LeftToRight, parent)
{
}

int QuietStackingRow::sideBySideWidth() const
{
    int width = 0;
    int shown = 0;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem* item = itemAt(i);
        if (item->isEmpty())
            continue;
        width += item->minimumSize().width();
        ++shown;
    }
    const QMargins m = contentsMargins();
    return width + std::max(0, shown - 1) * std::max(0, spacing()) + m.left() + m.right();
}

QSize QuietStackingRow::minimumSize() const
{
    // Stacked, the row is as narrow as its widest item; the height is what the present direction needs.
    int width = 0;
    for (int i = 0; i < count(); ++i)
        if (!itemAt(i)->isEmpty())
            width = std::max(width, itemAt(i)->minimumSize().width());
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), QBoxLayout::minimumSize().height());
}

void QuietStackingRow::setGeometry(const QRect& rect)
{
    // Changed here, the direction lays the row out again with the same width, which keeps it.
    setDirection(rect.width() >= sideBySideWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    QBoxLayout::setGeometry(rect);
}

QuietFlowLayoutWidget::~QuietFlowLayoutWidget()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void QuietFlowLayoutWidget::addItem(QLayoutItem* item)
{
    m_items << item;
}

QLayoutItem* QuietFlowLayoutWidget::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize QuietFlowLayoutWidget::sizeFor(std::optional<int> proposedWidth) const
{
    QList<double> widths;
    for (const QLayoutItem* item : m_items)
        widths << item->sizeHint().width();
    const auto rows = QuietFlowLayout::lines(widths, proposedWidth ? double(*proposedWidth) : qInf(), m_spacing);
    int contentWidth = 0, height = 0;
    for (const auto& row : rows) {
        int w = 0, h = 0;
        for (int i : row) {
            w += m_items[i]->sizeHint().width();
            h = std::max(h, m_items[i]->sizeHint().height());
        }
        w += m_spacing * int(row.size() - 1);
        contentWidth = std::max(contentWidth, w);
        height += h;
    }
    if (!rows.isEmpty())
        height += m_spacing * int(rows.size() - 1);
    const int width = proposedWidth && *proposedWidth < contentWidth ? *proposedWidth : contentWidth;
    return {width, height};
}

QSize QuietFlowLayoutWidget::sizeHint() const
{
    return sizeFor(std::nullopt);
}

QSize QuietFlowLayoutWidget::minimumSize() const
{
    int w = 0;
    for (const QLayoutItem* item : m_items)
        w = std::max(w, item->sizeHint().width());
    return {w, 0};
}

int QuietFlowLayoutWidget::heightForWidth(int width) const
{
    return sizeFor(width).height();
}

void QuietFlowLayoutWidget::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    QList<double> widths;
    for (const QLayoutItem* item : m_items)
        widths << item->sizeHint().width();
    int y = rect.top();
    for (const auto& row : QuietFlowLayout::lines(widths, rect.width(), m_spacing)) {
        int x = rect.left(), tallest = 0;
        for (int i : row) {
            const QSize size = m_items[i]->sizeHint();
            m_items[i]->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + m_spacing;
            tallest = std::max(tallest, size.height());
        }
        y += tallest + m_spacing;
    }
}

// --- Or-divider

OrDivider::OrDivider(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
}

void OrDivider::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

void OrDivider::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    QFont caption;
    caption.setPixelSize(10);
    p.setFont(caption);
    const int textWidth = QFontMetrics(caption).horizontalAdvance(m_text);
    const int rule = std::max(0, (width() - textWidth - 20) / 2);
    const int y = height() / 2;
    const QColor line = withAlpha(pal.keyline, 0.5);
    p.fillRect(QRect(0, y, rule, 1), line);
    p.fillRect(QRect(width() - rule, y, rule, 1), line);
    p.setPen(pal.soft);
    p.drawText(QRect(rule + 10, 0, textWidth, height()), Qt::AlignCenter, m_text);
}

void applyPopUpListScheme(ColorScheme scheme)
{
    QApplication::setPalette(quietWidgetPalette(scheme), "QMenu");
}

QuietRadioStyle::QuietRadioStyle(ColorScheme scheme, QObject* parent)
    : m_scheme(scheme)
{
    setParent(parent);
}

void QuietRadioStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element != PE_IndicatorRadioButton) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QuietPal pal(m_scheme);
    const double side = std::min(option->rect.width(), option->rect.height());
    const QRectF box(QPointF(option->rect.x() + (option->rect.width() - side) / 2,
                         option->rect.y() + (option->rect.height() - side) / 2),
        QSizeF(side, side));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option->state & State_On) {
        // A thick ink ring with nothing in its centre, so the card or sheet behind shows through.
        const double ring = side * 4.5 / 16;
        painter->setPen(QPen(pal.ink, ring));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    } else {
        painter->setPen(QPen(pal.placeholder, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
        painter->setPen(QPen(pal.pond, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(box.adjusted(-1, -1, 1, 1));
    }
    painter->restore();
}

void QuietScrollBarStyle::installForApplication()
{
    QApplication::setStyle(new QuietScrollBarStyle);
}

ColorScheme QuietScrollBarStyle::schemeOf(const QPalette& palette)
{
    return palette.color(QPalette::Button).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

QColor QuietScrollBarStyle::handleColor(ColorScheme scheme)
{
    const QuietPal pal(scheme);
    if (scheme != ColorScheme::dark)
        return pal.placeholder;
    return QColor::fromRgbF((pal.placeholder.redF() + pal.chrome.redF()) / 2,
        (pal.placeholder.greenF() + pal.chrome.greenF()) / 2, (pal.placeholder.blueF() + pal.chrome.blueF()) / 2);
}

void QuietScrollBarStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control != CC_ScrollBar || !(option->subControls & SC_ScrollBarSlider))
        return;
    const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
    if (slider.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(handleColor(schemeOf(option->palette)));
    const QRectF plate = QRectF(slider).adjusted(2, 2, -2, -2);
    const double radius = std::min(plate.width(), plate.height()) / 2;
    painter->drawRoundedRect(plate, radius, radius);
    painter->restore();
}

} // namespace tollvane
