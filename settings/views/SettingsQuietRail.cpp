#include "settings/views/SettingsQuietRail.h"
#include "design/L10n.h"
#include "design/QuietComponents.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "settings/views/SettingsQuietViews.h"
#include "settings/views/SettingsRailModel.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tollvane {

namespace {

constexpr int rowHeight = 30;
constexpr int headingHeight = 28;
constexpr int railWidth = 236;

QString backText()
{
    return L10n::string(
        QStringLiteral("settings.quiet.back_to_app"), QStringLiteral("Settings"), QStringLiteral("Back to app"));
}

// The symbol in its 15.5 pt frame at `x`, centred on the row.
void paintSymbol(
    QPainter& p, const QString& name, double x, const QRect& row, const QColor& color, double size, qreal dpr)
{
    const QRectF frame(x, row.center().y() - 7.75 + 0.5, 15.5, 15.5);
    const QPixmap pm = SettingsQuietStyle::symbol(name, color, size, dpr);
    if (!pm.isNull()) {
        const QSizeF s = QSizeF(pm.size()) / dpr;
        p.drawPixmap(QPointF(frame.center().x() - s.width() / 2, frame.center().y() - s.height() / 2), pm);
        return;
    }
    // No desktop icon: a small ring keeps the rows aligned.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.2));
    p.drawEllipse(frame.adjusted(3.5, 3.5, -3.5, -3.5));
    p.restore();
}

} // namespace

SettingsRailRowLook SettingsRailRowLook::of(ColorScheme scheme, bool isCurrent, bool hovered)
{
    const bool dark = scheme == ColorScheme::dark;
    if (isCurrent)
        return {SettingsQuietStyle::amber(0.11), dark ? SettingsQuietStyle::amber() : QColor(0x14, 0x14, 0x14)};
    const QColor rest = dark ? QColor(0xB8, 0xB4, 0xA8) : QColor(0x4A, 0x48, 0x44);
    const auto colors = QuietHover::colors(QuietHoverRole::row, scheme, hovered, true, Qt::transparent, rest, true);
    return {colors.fill, colors.text.value_or(rest)};
}

void SettingsRailRowLook::paint(QPainter& p, const QRect& rect, SettingsSection section, bool isCurrent, bool hovered,
    ColorScheme scheme, qreal dpr)
{
    const auto look = of(scheme, isCurrent, hovered);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look.fill);
    p.drawRoundedRect(QRectF(rect), 6, 6);
    paintSymbol(p, SettingsSections::systemImage(section), rect.left() + 8, rect, look.text, 13.5, dpr);
    p.setFont(SettingsQuietStyle::font(13, isCurrent ? QFont::Medium : QFont::Normal));
    p.setPen(look.text);
    const QRect textRect = rect.adjusted(8 + 16 + 9, 0, -8, 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
        p.fontMetrics().elidedText(SettingsSections::title(section), Qt::ElideRight, textRect.width()));
    p.restore();
}

SettingsRailDelegate::SettingsRailDelegate(ColorScheme scheme, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_scheme(scheme)
{
}

void SettingsRailDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto kind = SettingsRail::Row::Kind(index.data(SettingsRailModel::KindRole).toInt());
    if (kind == SettingsRail::Row::Kind::group) {
        const int top = index.data(SettingsRailModel::IsFirstRole).toBool() ? 0 : 12;
        // The heading's own 8 pt inset lines it up with the rows' content.
        QuietSectionHeader::paintTitle(*p, option.rect.adjusted(-8, top, 0, 0), index.data().toString(), m_scheme);
        return;
    }
    const auto section = SettingsSections::fromRaw(index.data(SettingsRailModel::SectionRole).toString());
    const bool hovered = option.state & QStyle::State_MouseOver;
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    SettingsRailRowLook::paint(*p, option.rect.adjusted(0, 0, 0, -1), section,
        index.data(SettingsRailModel::IsCurrentRole).toBool(), hovered, m_scheme, dpr);
}

QSize SettingsRailDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const auto kind = SettingsRail::Row::Kind(index.data(SettingsRailModel::KindRole).toInt());
    if (kind == SettingsRail::Row::Kind::group)
        return {railWidth - 16, headingHeight + (index.data(SettingsRailModel::IsFirstRole).toBool() ? 0 : 12)};
    return {railWidth - 16, rowHeight + 1}; // 1 pt between rows
}

SettingsRailRowButton::SettingsRailRowButton(SettingsSection section, ColorScheme scheme, QWidget* parent)
    : QAbstractButton(parent)
    , m_section(section)
    , m_scheme(scheme)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(rowHeight);
    setAccessibleName(SettingsSections::title(section));
    setFocusPolicy(Qt::NoFocus);
}

void SettingsRailRowButton::setCurrent(bool current)
{
    if (current == m_current)
        return;
    m_current = current;
    update();
}

void SettingsRailRowButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    SettingsRailRowLook::paint(p, rect(), m_section, m_current, m_hovered && !m_current, m_scheme, devicePixelRatioF());
}

void SettingsRailRowButton::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void SettingsRailRowButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

SettingsBackToAppRow::SettingsBackToAppRow(ColorScheme scheme, QWidget* parent)
    : QAbstractButton(parent)
    , m_scheme(scheme)
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(backText());
    setText(backText());
    setFixedHeight(29);
    setFocusPolicy(Qt::NoFocus);
}

QSize SettingsBackToAppRow::sizeHint() const
{
    const QFontMetrics fm(SettingsQuietStyle::font(13, QFont::Normal));
    return {4 + 16 + 8 + fm.horizontalAdvance(backText()) + 8, 29};
}

void SettingsBackToAppRow::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    const auto colors
        = QuietHover::colors(QuietHoverRole::row, m_scheme, m_hovered, true, Qt::transparent, pal.soft, true);
    const QColor text = colors.text.value_or(pal.soft);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.fill);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    // The chevron, drawn: every desktop has one, but not every icon theme.
    const QRectF frame(4, height() / 2.0 - 7.75, 15.5, 15.5);
    p.setPen(QPen(text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = frame.center();
    p.drawPolyline(QPolygonF({c + QPointF(2.5, -5), c + QPointF(-2.5, 0), c + QPointF(2.5, 5)}));
    p.setFont(SettingsQuietStyle::font(13, QFont::Normal));
    p.setPen(text);
    p.drawText(rect().adjusted(4 + 16 + 8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, backText());
}

void SettingsBackToAppRow::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void SettingsBackToAppRow::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

SettingsQuietRail::SettingsQuietRail(const QList<SettingsRail::Row>& rows, ColorScheme scheme, QWidget* parent)
    : QWidget(parent)
    , m_scheme(scheme)
    , m_model(new SettingsRailModel(this))
    , m_list(new QListView(this))
{
    setObjectName(QStringLiteral("settingsRail"));
    setFixedWidth(railWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const bool hasBack = std::any_of(rows.begin(), rows.end(),
        [](const SettingsRail::Row& r) { return r.kind == SettingsRail::Row::Kind::backToApp; });
    if (hasBack) {
        auto* backRow = new QWidget(this);
        backRow->setFixedHeight(42);
        auto* h = new QHBoxLayout(backRow);
        h->setContentsMargins(8, 0, 8, 0);
        auto* back = new SettingsBackToAppRow(scheme, backRow);
        h->addWidget(back);
        h->addStretch(1);
        m_back = back;
        connect(back, &QAbstractButton::clicked, this, &SettingsQuietRail::backRequested);
        column->addWidget(backRow);
    }

    m_model->setRows(rows);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SettingsRailDelegate(scheme, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setFocusPolicy(Qt::NoFocus); // Up and Down belong to the window's rail keys
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const QVariant raw = index.data(SettingsRailModel::SectionRole);
        if (raw.isValid())
            emit sectionPicked(SettingsSections::fromRaw(raw.toString()));
    });
    auto* listHost = new QWidget(this);
    auto* inset = new QHBoxLayout(listHost);
    inset->setContentsMargins(8, 0, 8, 0);
    inset->addWidget(m_list);
    column->addWidget(listHost, 1);

    for (const auto& row : rows) {
        if (row.kind != SettingsRail::Row::Kind::footer)
            continue;
        auto* block = new QWidget(this);
        auto* v = new QVBoxLayout(block);
        v->setContentsMargins(8, 8, 8, 8);
        v->setSpacing(8);
        auto* rule = new QWidget(block);
        rule->setFixedHeight(1);
        rule->setAutoFillBackground(true);
        QPalette pal = rule->palette();
        pal.setColor(QPalette::Window, QuietPal(scheme).hairline);
        rule->setPalette(pal);
        v->addWidget(rule);
        auto* button = new SettingsRailRowButton(row.section, scheme, block);
        v->addWidget(button);
        connect(button, &QAbstractButton::clicked, this, [this, s = row.section] { emit sectionPicked(s); });
        m_footers.append(button);
        column->addWidget(block);
    }
}

void SettingsQuietRail::setSelected(std::optional<SettingsSection> selected)
{
    m_model->setSelected(selected);
    for (auto* footer : m_footers)
        footer->setCurrent(selected == footer->section());
    if (selected) {
        const QModelIndex index = m_model->indexOf(*selected);
        if (index.isValid())
            m_list->scrollTo(index);
    }
}

void SettingsQuietRail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QuietPal(m_scheme).canvas);
}

} // namespace tollvane
