#include "window/sidebar/views/SidebarViews.h"

#include "design/Brand.h"
#include "design/DesktopSymbol.h"
#include "design/Pal.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "platform/paste/SessionPasteKeys.h"
#include "services/AppVersion.h"
#include "services/Prefs.h"
#include "vault/VaultLocation.h"
#include "vault/folders/FolderBrowserTree.h"
#include "vault/folders/FolderDisplayName.h"
#include "vault/folders/NotebookPath.h"
#include "vault/folders/NotebookRowMenu.h"
#include "vault/folders/SidebarStateStore.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/NoteHeaderModel.h"
#include "window/sidebar/PhoneNotes.h"
#include "window/sidebar/SidebarModel.h"
#include "window/sidebar/TagRules.h"
#include "window/sidebar/views/SidebarList.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tollvane {

namespace {

constexpr int padding = 8;
constexpr int gap = 9;

QFont systemFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

void roundedSquare(QPainter& p, const QRectF& r, const QColor& fill)
{
    QPainterPath path;
    path.addRoundedRect(r, 2, 2);
    p.fillPath(path, fill);
}

LibraryCopy::FolderMoveRefusalReason reasonOf(VaultBrowserModel::FolderMoveRefusal refusal)
{
    using R = LibraryCopy::FolderMoveRefusalReason;
    using F = VaultBrowserModel::FolderMoveRefusal;
    switch (refusal) {
    case F::cycle:
        return R::cycle;
    case F::collision:
        return R::collision;
    case F::tooDeep:
        return R::tooDeep;
    case F::protectedFolder:
        return R::protectedFolder;
    case F::parentCannotHold:
        return R::parentCannotHost;
    case F::locked:
        return R::locked;
    case F::failed:
        return R::failed;
    }
    return R::failed;
}

// A row's plus (new subfolder) or ellipsis (its menu); `focusWatcher` follows the button's focus.
QuietIconButton* makeSidebarRowActionButton(bool plus, ColorScheme scheme, QWidget* parent, QObject* focusWatcher)
{
    const QString help = plus ? LibraryCopy::text("library.sidebar.new_subfolder", "New subfolder")
                              : LibraryCopy::text("library.sidebar.overflow_help", "More");
    auto* button = new QuietIconButton(plus ? QStringLiteral("plus") : QStringLiteral("ellipsis"), help,
        QuietIconButtonStyle::Variant::compact, parent);
    button->setScheme(scheme);
    button->setFixedSize(20, 20);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(focusWatcher);
    return button;
}

} // namespace

// --- the row

SidebarNavRow::SidebarNavRow(ColorScheme scheme, Fields fields, QWidget* parent)
    : QAbstractButton(parent)
    , m_scheme(scheme)
    , m_fields(std::move(fields))
{
    setFixedHeight(int(m_fields.rowHeight));
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setText(m_fields.label);
    setAccessibleName(m_fields.label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_fields.action)
            m_fields.action();
    });
    if (m_fields.expanded) {
        auto* chevron = new QToolButton(this);
        chevron->setObjectName(QStringLiteral("disclosure"));
        chevron->setAutoRaise(true);
        chevron->setArrowType(*m_fields.expanded ? Qt::DownArrow : Qt::RightArrow);
        chevron->setPalette(quietWidgetPalette(m_scheme));
        chevron->setFixedSize(14, 14);
        chevron->move(padding + m_fields.indent, (height() - 14) / 2);
        chevron->setCursor(Qt::PointingHandCursor);
        connect(chevron, &QToolButton::clicked, this, [this] {
            if (m_fields.onToggleExpanded)
                m_fields.onToggleExpanded();
        });
    }
    if (!m_fields.moreMenu)
        return;
    m_actions = new QWidget(this);
    auto* h = new QHBoxLayout(m_actions);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(1);
    for (const SidebarRowActions::Action action : potentialRowActions()) {
        const bool plus = action == SidebarRowActions::Action::newSubfolder;
        auto* button = makeSidebarRowActionButton(plus, m_scheme, m_actions, this);
        h->addWidget(button);
        if (plus) {
            m_plus = button;
            connect(button, &QAbstractButton::clicked, this, [this] {
                if (m_fields.onNewSubfolder)
                    m_fields.onNewSubfolder();
            });
        } else {
            m_more = button;
            connect(button, &QAbstractButton::clicked, this, [this] {
                QMenu menu(this);
                m_fields.moreMenu(menu);
                menu.exec(m_more->mapToGlobal(QPoint(0, m_more->height())));
            });
        }
    }
    updateActions();
}

QList<SidebarRowActions::Action> SidebarNavRow::potentialRowActions() const
{
    return SidebarRowActions::potential(bool(m_fields.moreMenu), m_fields.canHostChildren);
}

// --- the look

SidebarRowLook::Mark SidebarRowLook::leadingMark() const
{
    if (emoji)
        return Mark::emoji;
    if (dotColor)
        return Mark::dot;
    if (icon)
        return Mark::symbol;
    return Mark::none;
}

QString SidebarRowLook::compactCount(qint64 n)
{
    // Rounded down, so a compact count never claims more than there is ("1000k" never shows).
    if (n < 10'000)
        return QString::number(n);
    if (n < 1'000'000)
        return QString::number(n / 1'000) + u'k';
    if (n < 10'000'000) {
        const qint64 tenths = n / 100'000;
        return tenths % 10 ? QStringLiteral("%1.%2M").arg(tenths / 10).arg(tenths % 10)
                           : QString::number(tenths / 10) + u'M';
    }
    return QString::number(n / 1'000'000) + u'M';
}

QString SidebarRowLook::fittedCount(const QRect& row) const
{
    if (!count)
        return {};
    // The label keeps its width while the row has room for it: a count too wide beside it gives way, not the label.
    const QString digits = QString::number(*count);
    if (QFontMetrics(systemFont(13)).horizontalAdvance(label) <= labelRectBeside(row, digits).width())
        return digits;
    return compactCount(*count);
}

QString SidebarRowLook::countText(const QRect& row) const
{
    return countVisible() ? fittedCount(row) : QString();
}

QColor SidebarRowLook::labelColor(ColorScheme scheme) const
{
    const Pal pal(scheme);
    if (isActive)
        return scheme == ColorScheme::dark ? Brand::yellow() : pal.ink;
    return hovered ? pal.ink : pal.soft;
}

QColor SidebarRowLook::countColor(ColorScheme scheme) const
{
    if (isActive)
        return withAlpha(scheme == ColorScheme::dark ? Brand::yellow() : Pal(scheme).ink, 0.66);
    return Pal(scheme).faint;
}

QColor SidebarRowLook::fillColor(ColorScheme scheme) const
{
    if (isActive)
        return withAlpha(Brand::yellow(), 0.11);
    if (hovered)
        return Pal(scheme).chromeHigh;
    return Qt::transparent;
}

QRect SidebarRowLook::disclosureRect(const QRect& row) const
{
    return QRect(row.left() + padding + indent, row.top() + (row.height() - 14) / 2, 14, 14);
}

QRect SidebarRowLook::labelRect(const QRect& row) const
{
    return labelRectBeside(row, fittedCount(row));
}

QRect SidebarRowLook::labelRectBeside(const QRect& row, const QString& countText) const
{
    int x = padding + indent + (hasDisclosure ? 14 + 2 : 0);
    switch (leadingMark()) {
    case Mark::emoji:
        x += 16 + gap;
        break;
    case Mark::dot:
        x += 4 + 7 + gap;
        break;
    case Mark::symbol:
        x += 16 + gap;
        break;
    case Mark::none:
        break;
    }
    int trailing = 0;
    if (count)
        trailing += QFontMetrics(systemFont(11.5)).horizontalAdvance(countText) + gap;
    if (trailingDotColor)
        trailing += 7 + gap;
    if (actionsWidth > 0)
        trailing = std::max(trailing, actionsWidth + gap);
    const int right = row.width() - padding - trailing - 4;
    return QRect(row.left() + x, row.top(), std::max(0, right - x), row.height());
}

QString SidebarRowLook::elidedLabel(const QRect& row) const
{
    return QFontMetrics(systemFont(13)).elidedText(label, Qt::ElideRight, labelRect(row).width());
}

void SidebarRowLook::paint(QPainter& p, const QRect& row, ColorScheme scheme) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(row), 6, 6);
    p.fillPath(fill, fillColor(scheme));

    const QColor fg = labelColor(scheme);
    const double midY = row.top() + row.height() / 2.0;
    double x = row.left() + padding + indent + (hasDisclosure ? 14 + 2 : 0);
    switch (leadingMark()) {
    case Mark::emoji:
        p.setFont(systemFont(14));
        p.setPen(fg);
        p.drawText(QRectF(x, row.top(), 16, row.height()), Qt::AlignCenter, *emoji);
        break;
    case Mark::dot:
        roundedSquare(p, QRectF(x + 4, midY - 3.5, 7, 7), *dotColor);
        break;
    case Mark::symbol: {
        QColor glyph = fg;
        glyph.setAlphaF(isActive ? 1.0 : 0.85);
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = DesktopSymbol::pixmap(*icon, glyph, 14, dpr);
        if (!pm.isNull()) {
            const QSizeF s = QSizeF(pm.size()) / dpr;
            p.drawPixmap(QPointF(x + 8 - s.width() / 2, midY - s.height() / 2), pm);
            break;
        }
        // No desktop icon: a rounded outline keeps the labels aligned, fuller when the row is active.
        p.setPen(QPen(glyph, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(x + 2.5, midY - 5.5, 11, 11), 3, 3);
        break;
    }
    case Mark::none:
        break;
    }
    p.setFont(systemFont(13));
    p.setPen(fg);
    p.drawText(labelRect(row), Qt::AlignLeft | Qt::AlignVCenter, elidedLabel(row));

    double right = row.right() + 1 - padding;
    if (trailingDotColor) {
        roundedSquare(p, QRectF(right - 7, midY - 3.5, 7, 7), *trailingDotColor);
        right -= 7 + gap;
    }
    if (countVisible()) {
        p.setFont(systemFont(11.5));
        p.setPen(countColor(scheme));
        p.drawText(QRectF(row.left(), row.top(), right - row.left(), row.height()), Qt::AlignRight | Qt::AlignVCenter,
            countText(row));
    }
    p.restore();
}

// --- the row widget

SidebarRowLook SidebarNavRow::look() const
{
    SidebarRowLook look;
    look.label = m_fields.label;
    look.icon = m_fields.icon;
    look.emoji = m_fields.emoji;
    look.dotColor = m_fields.dotColor;
    look.count = m_fields.count;
    look.isActive = m_fields.isActive;
    look.trailingDotColor = m_fields.trailingDotColor;
    look.indent = m_fields.indent;
    look.hasDisclosure = m_fields.expanded.has_value();
    look.hovered = m_hovered;
    look.actionsShown = actionsVisible();
    look.actionsWidth = m_actions ? m_actions->sizeHint().width() : 0;
    return look;
}

SidebarNavRow::Mark SidebarNavRow::leadingMark() const
{
    return look().leadingMark();
}

bool SidebarNavRow::actionsVisible() const
{
    return m_actions && (m_hovered || m_actionsFocused);
}

bool SidebarNavRow::countVisible() const
{
    return look().countVisible();
}

QString SidebarNavRow::countText() const
{
    return look().countText(rect());
}

QColor SidebarNavRow::labelColor() const
{
    return look().labelColor(m_scheme);
}

QColor SidebarNavRow::countColor() const
{
    return look().countColor(m_scheme);
}

QColor SidebarNavRow::fillColor() const
{
    return look().fillColor(m_scheme);
}

QAbstractButton* SidebarNavRow::actionButton(SidebarRowActions::Action action) const
{
    return action == SidebarRowActions::Action::newSubfolder ? m_plus : m_more;
}

void SidebarNavRow::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    updateActions();
    update();
}

void SidebarNavRow::updateActions()
{
    if (!m_actions)
        return;
    m_actions->setVisible(actionsVisible());
    m_actions->adjustSize();
    m_actions->move(width() - padding - m_actions->width(), (height() - m_actions->height()) / 2);
}

QString SidebarNavRow::elidedLabel() const
{
    return look().elidedLabel(rect());
}

QSize SidebarNavRow::sizeHint() const
{
    return QSize(200, int(m_fields.rowHeight));
}

void SidebarNavRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    look().paint(p, rect(), m_scheme);
}

void SidebarNavRow::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void SidebarNavRow::leaveEvent(QEvent* event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void SidebarNavRow::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    updateActions();
}

bool SidebarNavRow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        m_actionsFocused = (m_plus && m_plus->hasFocus()) || (m_more && m_more->hasFocus());
        updateActions();
        update();
    }
    return QAbstractButton::eventFilter(watched, event);
}

// --- the column

SidebarFolderRegion::SidebarFolderRegion(QWidget* fixedBlock, QWidget* folderRows, QWidget* spacer, QWidget* footer,
    std::function<void(double)> regionHeightProbe, QWidget* parent)
    : QWidget(parent)
    , m_fixed(fixedBlock)
    , m_rows(folderRows)
    , m_spacer(spacer)
    , m_footer(footer)
    , m_probe(std::move(regionHeightProbe))
{
    m_fixed->setParent(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_rows);
    m_spacer->setParent(this);
    m_spacer->setMinimumHeight(8);
    m_footer->setParent(this);
    for (QWidget* w : {m_fixed, m_rows, m_footer})
        w->installEventFilter(this);
}

void SidebarFolderRegion::relayout()
{
    const int w = width();
    const auto measured = [w](QWidget* widget) {
        const int natural = widget->hasHeightForWidth() ? widget->heightForWidth(w) : widget->sizeHint().height();
        return std::max(natural, widget->minimumHeight());
    };
    const int fixed = measured(m_fixed);
    const int footer = measured(m_footer);
    const int rows = measured(m_rows);
    const double bounded = SidebarFolderRegionLayout::boundedHeight(height(), fixed, footer, rows);
    m_fixed->setGeometry(0, 0, w, fixed);
    m_scroll->setGeometry(0, fixed, w, int(bounded));
    const int spacerTop = fixed + int(bounded);
    const int footerTop = std::max(spacerTop + 8, height() - footer);
    m_spacer->setGeometry(0, spacerTop, w, footerTop - spacerTop);
    m_footer->setGeometry(0, footerTop, w, footer);
    if (bounded != m_bounded) {
        m_bounded = bounded;
        if (m_probe)
            m_probe(bounded);
    }
}

void SidebarFolderRegion::resizeEvent(QResizeEvent*)
{
    relayout();
}

bool SidebarFolderRegion::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(
            this, [this] { relayout(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

SidebarRootDropArea::SidebarRootDropArea(
    std::function<void(const QString&)> onDrop, std::function<void(bool)> onTargeted, QWidget* parent)
    : QWidget(parent)
    , m_onDrop(std::move(onDrop))
    , m_onTargeted(std::move(onTargeted))
{
    setObjectName(QStringLiteral("sidebarRootDrop"));
    setAcceptDrops(true);
    setMinimumHeight(8);
}

void SidebarRootDropArea::setHighlight(std::optional<QColor> color)
{
    if (color == m_highlight)
        return;
    m_highlight = color;
    update();
}

void SidebarRootDropArea::targeted(bool on)
{
    if (m_onTargeted)
        m_onTargeted(on);
}

void SidebarRootDropArea::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    targeted(true);
}

void SidebarRootDropArea::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void SidebarRootDropArea::dragLeaveEvent(QDragLeaveEvent* event)
{
    targeted(false);
    QWidget::dragLeaveEvent(event);
}

void SidebarRootDropArea::dropEvent(QDropEvent* event)
{
    targeted(false);
    if (!event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    if (m_onDrop)
        m_onDrop(event->mimeData()->text());
}

void SidebarRootDropArea::paintEvent(QPaintEvent*)
{
    if (!m_highlight)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, *m_highlight);
}

// --- the account row and the update badge

SidebarAccountButton::SidebarAccountButton(ColorScheme scheme, SidebarAccountRow row, QWidget* parent)
    : QAbstractButton(parent)
    , m_scheme(scheme)
    , m_row(std::move(row))
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_row.label);
}

void SidebarAccountButton::setRow(const SidebarAccountRow& row)
{
    m_row = row;
    setAccessibleName(row.label);
    update();
}

QString SidebarAccountButton::elidedLabel() const
{
    const int left = 6 + 22 + 9;
    return QFontMetrics(systemFont(13)).elidedText(m_row.label, Qt::ElideMiddle, std::max(0, width() - left - 6 - 4));
}

QSize SidebarAccountButton::sizeHint() const
{
    return QSize(200, 36);
}

void SidebarAccountButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarAccountButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarAccountButton::paintEvent(QPaintEvent*)
{
    const Pal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(fill, pal.chromeHigh);
    }
    const QRectF avatar(6, (height() - 22) / 2.0, 22, 22);
    if (m_row.isSignedIn) {
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::grape());
        p.drawEllipse(avatar);
        p.setFont(systemFont(9.5, QFont::DemiBold));
        p.setPen(Brand::ink());
        p.drawText(avatar, Qt::AlignCenter, m_row.initials);
    } else {
        // The person symbol as strokes: a ring, a head and the shoulders it frames.
        const QRectF ring = avatar.adjusted(2, 2, -2, -2);
        p.setPen(QPen(pal.soft, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
        const QPointF c = ring.center();
        p.drawEllipse(QRectF(c.x() - 3, c.y() - 5.5, 6, 6));
        QPainterPath shoulders;
        shoulders.moveTo(c.x() - 5.5, ring.bottom() - 2.2);
        shoulders.quadTo(c.x(), c.y() + 0.5, c.x() + 5.5, ring.bottom() - 2.2);
        p.drawPath(shoulders);
    }
    p.setFont(systemFont(13));
    p.setPen(pal.ink);
    p.drawText(QRectF(6 + 22 + 9, 0, std::max(0, width() - 6 - 22 - 9 - 6 - 4), height()),
        Qt::AlignLeft | Qt::AlignVCenter, elidedLabel());
}

SidebarUpdateBadge::SidebarUpdateBadge(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SidebarUpdateBadge::sizeHint() const
{
    const QFontMetrics fm(systemFont(12, QFont::Bold));
    // The card, its padding and the shadow's 3 points below and to the right.
    return QSize(12 + 16 + 8 + fm.horizontalAdvance(text()) + 12 + 3, std::max(16, fm.height()) + 16 + 3);
}

void SidebarUpdateBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0, 0, width() - 3, height() - 3);
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    p.fillPath(shape.translated(3, 3), Brand::ink());
    p.fillPath(shape, Brand::paper());
    // Stroked inside the edge: the pen's centre line runs half its width in.
    QPainterPath inner;
    inner.addRoundedRect(card.adjusted(1.25, 1.25, -1.25, -1.25), 8.75, 8.75);
    p.strokePath(inner, QPen(Brand::ink(), 2.5));

    const double cy = card.center().y();
    const QRectF glyph(12, cy - 7.5, 15, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::yellow());
    p.drawEllipse(glyph);
    QPen arrow(Brand::ink(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    const QPointF c = glyph.center();
    p.drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 3.5));
    p.drawPolyline(
        QPolygonF({QPointF(c.x() - 3.2, c.y() + 0.5), QPointF(c.x(), c.y() + 3.7), QPointF(c.x() + 3.2, c.y() + 0.5)}));

    p.setFont(systemFont(12, QFont::Bold));
    p.setPen(Brand::ink());
    const double textLeft = glyph.right() + 8;
    p.drawText(QRectF(textLeft, card.top(), std::max(0.0, card.right() - 12 - textLeft), card.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(systemFont(12, QFont::Bold))
            .elidedText(text(), Qt::ElideRight, int(card.right() - 12 - textLeft)));
}

SidebarPasteChip::SidebarPasteChip(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Its height follows its width: a fixed one held the height of a width it had before it was laid out.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(LibraryCopy::text("library.sidebar.paste_unavailable_chip", "Text can't be pasted for you here"));
    setAccessibleName(text());
}

QRectF SidebarPasteChip::textRect(double width, double height) const
{
    // Padding 11 across and 9 down, the 12-point triangle and 8 between them.
    const double left = 11 + 12 + 8;
    return QRectF(left, 9, std::max(0.0, width - left - 11), std::max(0.0, height - 18));
}

int SidebarPasteChip::heightForWidth(int width) const
{
    const QFontMetrics fm(systemFont(11.5, QFont::Bold));
    const QRect needed = fm.boundingRect(textRect(width, 1000).toRect(), Qt::TextWordWrap, text());
    // At most two lines.
    return std::min(needed.height(), 2 * fm.lineSpacing()) + 18;
}

QSize SidebarPasteChip::sizeHint() const
{
    const int w = std::max(width(), 200);
    return QSize(w, heightForWidth(w));
}

void SidebarPasteChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(card, Brand::coral());
    QPainterPath inner;
    inner.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    p.strokePath(inner, QPen(Brand::ink(), 2));

    const QRectF t = textRect(width(), height());
    const QRectF glyph(11, t.center().y() - 6, 12, 12);
    QPainterPath triangle;
    triangle.moveTo(glyph.center().x(), glyph.top());
    triangle.lineTo(glyph.right(), glyph.bottom());
    triangle.lineTo(glyph.left(), glyph.bottom());
    triangle.closeSubpath();
    p.fillPath(triangle, Brand::ink());
    p.setPen(QPen(Brand::coral(), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(glyph.center().x(), glyph.top() + 4), QPointF(glyph.center().x(), glyph.bottom() - 4));
    p.drawPoint(QPointF(glyph.center().x(), glyph.bottom() - 2));

    const QFont font = systemFont(11.5, QFont::Bold);
    p.setFont(font);
    p.setPen(Brand::ink());
    p.drawText(t, Qt::AlignLeft | Qt::AlignVCenter, twoLines(text(), font, t.width()));
}

QString SidebarPasteChip::twoLines(const QString& text, const QFont& font, double width)
{
    // Wrapped as the height was measured; a text that needs more ends its second line in an ellipsis.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < 2; line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, int(width));
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// --- the sidebar

SidebarView::SidebarView(VaultBrowserModel& model, const WindowNav& nav, SidebarStateStore& sidebar, ColorScheme scheme,
    Callbacks callbacks, QWidget* headerBlock, QWidget* parent, std::optional<SidebarModel::KeptFolders> keptFolders)
    : QWidget(parent)
    , m_model(model)
    , m_sidebar(sidebar)
    , m_scheme(scheme)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("sidebar"));
    const Pal pal(scheme);
    m_rowsModel = new SidebarModel(m_model, nav, m_sidebar, this, std::move(keptFolders));
    m_fixed = new QWidget;
    auto* fixed = new QVBoxLayout(m_fixed);
    fixed->setContentsMargins(8, 8, 8, 0);
    fixed->setSpacing(1);
    if (headerBlock)
        fixed->addWidget(headerBlock);
    m_topList = new SidebarListView(*m_rowsModel, SidebarModel::Section::entries, scheme);
    fixed->addWidget(m_topList);
    // The pinned header shows its "+" while the pointer is over it: the palette, to pin a page.
    m_pinnedHeader = new QWidget;
    m_pinnedHeader->setObjectName(QStringLiteral("pinnedHeader"));
    auto* pinnedH = new QHBoxLayout(m_pinnedHeader);
    pinnedH->setContentsMargins(8, 14, 4, 4);
    pinnedH->setSpacing(6);
    auto* pinnedLabel = new QLabel(LibraryCopy::text("library.sidebar.pinned", "Pinned").toUpper());
    pinnedLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: 800").arg(pal.faint.name()));
    pinnedH->addWidget(pinnedLabel, 1);
    m_pinAPage = new QuietIconButton(QStringLiteral("plus"), LibraryCopy::text("library.palette.pin_a_page", "Pin a page"),
        QuietIconButtonStyle::Variant::compact);
    m_pinAPage->setObjectName(QStringLiteral("pinAPage"));
    m_pinAPage->setScheme(scheme);
    QSizePolicy keepsItsPlace = m_pinAPage->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    m_pinAPage->setSizePolicy(keepsItsPlace);
    m_pinAPage->hide();
    connect(m_pinAPage, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks.pinAPage)
            m_callbacks.pinAPage();
    });
    pinnedH->addWidget(m_pinAPage);
    m_pinnedHeader->installEventFilter(this);
    fixed->addWidget(m_pinnedHeader);
    m_pinnedList = new SidebarListView(*m_rowsModel, SidebarModel::Section::pinned, scheme);
    m_pinnedList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pinnedList, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { rowMenu(m_pinnedList, at); });
    fixed->addWidget(m_pinnedList);
    // The header is a top-level drop target too, highlighted while a drag hovers it or the area under the rows.
    m_foldersHeader = new SidebarRootDropArea(
        [this](const QString& text) { rootDrop(text); }, [this](bool on) { setRootDropTargeted(on); });
    m_foldersHeader->setObjectName(QStringLiteral("foldersHeader"));
    auto* foldersRow = new QWidget;
    auto* headerBox = new QVBoxLayout(m_foldersHeader);
    headerBox->setContentsMargins(0, 0, 0, 0);
    headerBox->addWidget(foldersRow);
    auto* foldersH = new QHBoxLayout(foldersRow);
    foldersH->setContentsMargins(8, 14, 4, 4);
    auto* foldersLabel = new QLabel(LibraryCopy::text("library.sidebar.filter_by_folder", "Folders").toUpper());
    foldersLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: 800").arg(pal.faint.name()));
    foldersH->addWidget(foldersLabel, 1);
    auto* newNotebook = new QuietIconButton(QStringLiteral("plus"),
        LibraryCopy::text("library.sidebar.new_notebook_help", "New folder"), QuietIconButtonStyle::Variant::compact);
    newNotebook->setObjectName(QStringLiteral("newNotebook"));
    newNotebook->setScheme(scheme);
    connect(newNotebook, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks.newNotebook)
            m_callbacks.newNotebook(std::nullopt);
    });
    foldersH->addWidget(newNotebook);
    fixed->addWidget(m_foldersHeader);

    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("notebookRows"));
    auto* rowsLayout = new QVBoxLayout(m_rows);
    rowsLayout->setContentsMargins(8, 0, 8, 0);
    rowsLayout->setSpacing(0);
    m_notebookList = new SidebarListView(*m_rowsModel, SidebarModel::Section::notebooks, scheme);
    rowsLayout->addWidget(m_notebookList);
    rowsLayout->addStretch(1);
    connect(m_notebookList, &SidebarListView::textDropped, this, &SidebarView::rowTextDropped);
    connect(m_notebookList, &SidebarListView::dragStarted, this, &SidebarView::startFolderDrag);
    connect(m_notebookList, &SidebarListView::hoveredChanged, this, [this] { placeRowActions(); });
    connect(m_notebookList, &SidebarListView::disclosureToggled, this, [this](const QModelIndex& index) {
        if (const SidebarRow* row = m_rowsModel->row(index))
            toggleExpanded(row->identity);
    });
    const QList<SidebarListView*> lists {m_topList, m_pinnedList, m_notebookList};
    for (SidebarListView* list : lists) {
        connect(list, &SidebarListView::rowChosen, this, &SidebarView::choose);
        // Past a list's end the arrows go on to the next list that has rows.
        connect(list, &SidebarListView::edgeReached, this, [this, list, lists](int direction) {
            for (qsizetype i = lists.indexOf(list) + direction; i >= 0 && i < lists.size(); i += direction)
                if (lists[i]->model()->rowCount(lists[i]->rootIndex()) > 0) {
                    lists[i]->enterFrom(direction);
                    return;
                }
        });
    }
    m_rowActions = new QWidget(m_notebookList->viewport());
    m_rowActions->setObjectName(QStringLiteral("sidebarRowActions"));
    auto* actions = new QHBoxLayout(m_rowActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(1);
    for (const bool plus : {true, false}) {
        auto* button = makeSidebarRowActionButton(plus, m_scheme, m_rowActions, this);
        actions->addWidget(button);
        (plus ? m_rowPlus : m_rowMore) = button;
    }
    connect(m_rowPlus, &QAbstractButton::clicked, this, [this] {
        if (const SidebarRow* row = m_rowsModel->row(m_notebookList->actionsIndex()); row && m_callbacks.newNotebook)
            m_callbacks.newNotebook(row->identity);
    });
    connect(m_rowMore, &QAbstractButton::clicked, this, [this] {
        const SidebarRow* row = m_rowsModel->row(m_notebookList->actionsIndex());
        if (!row)
            return;
        QMenu menu(this);
        fillNotebookMenu(row->identity, menu);
        menu.exec(m_rowMore->mapToGlobal(QPoint(0, m_rowMore->height())));
    });
    m_rowActions->hide();
    m_rootDrop = new SidebarRootDropArea(
        [this](const QString& text) { rootDrop(text); }, [this](bool on) { setRootDropTargeted(on); });

    auto* footer = new QWidget;
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(8, 4, 8, 8);
    footerLayout->setSpacing(1);
    // The divider over the footer rows: 1 point of hairline, 8 below it.
    auto* divider = new QWidget;
    divider->setObjectName(QStringLiteral("sidebarFooterDivider"));
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerColours = divider->palette();
    dividerColours.setColor(QPalette::Window, pal.hairline);
    divider->setPalette(dividerColours);
    footerLayout->addWidget(divider);
    footerLayout->addSpacing(8 - footerLayout->spacing());
    SidebarNavRow::Fields help;
    help.label = LibraryCopy::text("library.sidebar.footer_help", "Help");
    help.icon = QStringLiteral("questionmark.circle");
    help.action = [this] {
        if (m_callbacks.navigate)
            m_callbacks.navigate(WindowNav::Nav::of(WindowNav::Case::help));
    };
    footerLayout->addWidget(new SidebarNavRow(scheme, help));
    SidebarNavRow::Fields settings;
    settings.label = LibraryCopy::text("library.sidebar.settings_button", "Settings");
    settings.icon = QStringLiteral("gearshape");
    settings.action = [this] {
        if (m_callbacks.openSettings)
            m_callbacks.openSettings();
    };
    m_settingsRow = new SidebarNavRow(scheme, settings);
    m_settingsRow->setToolTip(settings.label + QStringLiteral(", Tollvane v") + AppVersion::shortVersion()
        + QStringLiteral(" (") + AppVersion::build() + u')');
    footerLayout->addWidget(m_settingsRow);
    m_account = new SidebarAccountButton(scheme, SidebarAccountRow::make(false, std::nullopt));
    m_account->setObjectName(QStringLiteral("sidebarAccount"));
    connect(m_account, &QAbstractButton::clicked, this, [this] {
        if (m_accountAction)
            m_accountAction();
    });
    footerLayout->addSpacing(4);
    footerLayout->addWidget(m_account);
    m_updateBadge = new SidebarUpdateBadge;
    m_updateBadge->setObjectName(QStringLiteral("sidebarUpdateBadge"));
    m_updateBadge->hide();
    connect(m_updateBadge, &QAbstractButton::clicked, this, [this] {
        if (m_updateAction)
            m_updateAction();
    });
    m_pasteChip = new SidebarPasteChip;
    m_pasteChip->setObjectName(QStringLiteral("sidebarPasteChip"));
    m_pasteChip->hide();
    connect(m_pasteChip, &QAbstractButton::clicked, this, [this] {
        if (m_pasteRecheck)
            m_pasteRecheck();
    });
    // The paste chip, then the update badge, above the divider and the footer rows, each with 8 points below it.
    footerLayout->insertWidget(0, m_updateBadge);
    footerLayout->insertSpacing(1, 0);
    footerLayout->insertWidget(0, m_pasteChip);
    footerLayout->insertSpacing(1, 0);

    m_region = new SidebarFolderRegion(m_fixed, m_rows, m_rootDrop, footer, {}, this);
    // The tree's scroll bar in the appearance's colours, as the rows beside it.
    m_region->scrollArea()->verticalScrollBar()->setPalette(quietWidgetPalette(m_scheme));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_region);
    refresh();
}

void SidebarView::setAccount(const SidebarAccountRow& row, std::function<void()> action)
{
    m_account->setRow(row);
    m_accountAction = std::move(action);
}

void SidebarView::setFooterCard(QWidget* card, bool shown)
{
    auto* footer = static_cast<QVBoxLayout*>(card->parentWidget()->layout());
    card->setVisible(shown);
    if (auto* gap = footer->itemAt(footer->indexOf(card) + 1)->spacerItem()) {
        gap->changeSize(0, shown ? 8 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        footer->invalidate();
    }
    m_region->relayout();
}

void SidebarView::setUpdateBadge(const std::optional<QString>& label, std::function<void()> onClick)
{
    m_updateAction = std::move(onClick);
    if (label)
        m_updateBadge->setText(*label);
    setFooterCard(m_updateBadge, label.has_value());
}

void SidebarView::setPasteAccess(const PasteAccess& access, std::function<void()> recheck)
{
    m_pasteRecheck = std::move(recheck);
    // Unknown (a Wayland virtual keyboard the compositor may refuse) is not shown: only a paste known not to work.
    const bool shown = access.state == PasteAccess::State::unavailable;
    m_pasteChip->setToolTip(access.detail.isEmpty() ? QString()
                                                    : access.detail
                + QStringLiteral(". Dictated text stays on the "
                                 "clipboard; paste it with Ctrl+V."));
    setFooterCard(m_pasteChip, shown);
}

void SidebarView::setIngestHealth(const IngestHealthState& health)
{
    m_rowsModel->setIngestHealth(health);
}

const QList<SidebarRow>& SidebarView::topRows() const
{
    return m_rowsModel->rows(SidebarModel::Section::entries);
}

const QList<SidebarRow>& SidebarView::pinnedRows() const
{
    return m_rowsModel->rows(SidebarModel::Section::pinned);
}

const QList<SidebarRow>& SidebarView::notebookRows() const
{
    return m_rowsModel->rows(SidebarModel::Section::notebooks);
}

const SidebarRow* SidebarView::notebookRow(const QString& identity) const
{
    return m_rowsModel->row(m_rowsModel->notebookIndex(identity));
}

std::optional<QRect> SidebarView::notebookRowRect(const QString& identity) const
{
    const QModelIndex index = m_rowsModel->notebookIndex(identity);
    if (!index.isValid())
        return std::nullopt;
    return m_notebookList->rowRect(index);
}

void SidebarView::setHoveredNotebook(const std::optional<QString>& identity)
{
    m_notebookList->setHoveredIndex(identity ? m_rowsModel->notebookIndex(*identity) : QModelIndex());
}

bool SidebarView::rowActionsVisible() const
{
    return !m_rowActions->isHidden();
}

QAbstractButton* SidebarView::rowActionButton(SidebarRowActions::Action action) const
{
    return action == SidebarRowActions::Action::newSubfolder ? m_rowPlus : m_rowMore;
}

void SidebarView::placeRowActions()
{
    QModelIndex index = m_notebookList->hoveredIndex();
    // A focused button keeps its row's buttons up after the pointer leaves.
    if (!index.isValid() && m_rowActionsFocused)
        index = m_notebookList->actionsIndex();
    const SidebarRow* row = m_rowsModel->row(index);
    if (!row || !row->hasMenu) {
        m_rowActions->hide();
        m_notebookList->setActionsIndex(QModelIndex());
        return;
    }
    m_notebookList->setActionsIndex(index);
    m_rowPlus->setVisible(row->canHostChildren);
    m_rowActions->adjustSize();
    const QRect r = m_notebookList->rowRect(index);
    m_rowActions->move(
        r.right() + 1 - padding - m_rowActions->width(), r.top() + (r.height() - m_rowActions->height()) / 2);
    m_rowActions->show();
    m_rowActions->raise();
}

void SidebarView::choose(const QModelIndex& index)
{
    const SidebarRow* row = m_rowsModel->row(index);
    if (!row)
        return;
    // Opening or navigating refreshes the rows, so the callbacks get copies, not references into a row.
    if (const std::optional<QString> noteID = row->noteID) {
        if (m_callbacks.openNote)
            m_callbacks.openNote(*noteID, false);
    } else if (m_callbacks.navigate)
        m_callbacks.navigate(WindowNav::Nav(row->target));
}

void SidebarView::rowMenu(SidebarListView* list, const QPoint& at)
{
    const SidebarRow* found = m_rowsModel->row(list->indexAt(at));
    if (!found)
        return;
    const SidebarRow pin = *found;
    QMenu menu;
    if (pin.noteID)
        menu.addAction(LibraryCopy::text("library.sidebar.open_in_new_window", "Open in New Window"), this,
            [this, id = *pin.noteID] {
                if (m_callbacks.popOutNote)
                    m_callbacks.popOutNote(id);
            });
    menu.addAction(PinStar {PinnedNotesState::MenuItem::unpin}.help(), this, [this, pin] {
        if (pin.pinnedFolder)
            m_model.toggleFolderPin(*pin.pinnedFolder);
        else if (pin.noteID)
            m_model.togglePin(*pin.noteID);
    });
    menu.exec(list->viewport()->mapToGlobal(at));
}

void SidebarView::startFolderDrag(const QModelIndex& index)
{
    const SidebarRow* row = m_rowsModel->row(index);
    if (!row)
        return;
    auto* drag = new QDrag(m_notebookList);
    auto* mime = new QMimeData;
    mime->setText(FolderRowDropPayload::folderText(row->identity));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void SidebarView::rowTextDropped(const QString& text, const QModelIndex& index)
{
    const SidebarRow* row = m_rowsModel->row(index);
    if (!row)
        return;
    const QString identity = row->identity;
    if (m_callbacks.rowDrop)
        m_callbacks.rowDrop(text, identity);
    else
        dropOnRow(text, identity);
}

void SidebarView::refresh()
{
    m_rowsModel->refresh();
    m_pinnedHeader->setVisible(!pinnedRows().isEmpty());
    placeRowActions();
    m_region->relayout();
}

void SidebarView::toggleExpanded(const QString& identity)
{
    m_sidebar.toggleExpanded(identity);
    refresh();
}

void SidebarView::fillNotebookMenu(const QString& identity, QMenu& menu)
{
    using O = NotebookRowMenu::Option;
    const bool isCustom = std::any_of(m_model.customNotebookNames().begin(), m_model.customNotebookNames().end(),
        [&](const QString& n) { return n.compare(identity, Qt::CaseInsensitive) == 0; });
    for (const O option : NotebookRowMenu::options(identity, isCustom)) {
        const auto pin = m_model.folderPinMenuItem(identity);
        const QString label
            = option == O::togglePin ? PinStar {pin}.help() : NotebookRowMenu::label(option).value_or(QString());
        QAction* action = menu.addAction(label);
        action->setData(int(option));
        if (option == O::togglePin)
            action->setEnabled(pin != PinnedNotesState::MenuItem::full);
        connect(action, &QAction::triggered, this, [this, option, identity] {
            const auto call = [&](const std::function<void(const QString&)>& f) {
                if (f)
                    f(identity);
            };
            switch (option) {
            case O::newNote:
                if (m_callbacks.newNote)
                    m_callbacks.newNote(identity);
                break;
            case O::newSubfolder:
                if (m_callbacks.newNotebook)
                    m_callbacks.newNotebook(identity);
                break;
            case O::setEmoji:
                call(m_callbacks.setFolderEmoji);
                break;
            case O::togglePin:
                m_model.toggleFolderPin(identity);
                break;
            case O::edit:
                call(m_callbacks.editNotebook);
                break;
            case O::remove:
                call(m_callbacks.removeNotebook);
                break;
            case O::deleteFolder:
                call(m_callbacks.deleteNotebook);
                break;
            }
        });
    }
}

QAbstractButton* SidebarView::pinAPageButton() const
{
    return m_pinAPage;
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pinnedHeader && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        m_pinAPage->setVisible(event->type() == QEvent::Enter);
    if ((watched == m_rowPlus || watched == m_rowMore)
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_rowActionsFocused = m_rowPlus->hasFocus() || m_rowMore->hasFocus();
        placeRowActions();
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarView::setRootDropTargeted(bool targeted)
{
    m_rootDropTargeted = targeted;
    m_foldersHeader->setHighlight(targeted ? std::optional(Pal(m_scheme).chromeHigh) : std::nullopt);
}

void SidebarView::rootDrop(const QString& text)
{
    QStringList known = m_model.libraryFolders();
    for (const QString& n : m_model.customNotebookNames())
        if (!known.contains(n))
            known.append(n);
    const auto decision = SidebarRootDropTarget::decide(
        text, SidebarRootDropTarget::topLevel(m_model.libraryFolders(), m_model.customNotebookNames()), known);
    using D = SidebarRootDropTarget::Decision::Case;
    if (decision.kind == D::moveToRoot) {
        QString source = decision.identity;
        while (source.endsWith(u'/'))
            source.chop(1);
        moveFolder(source, std::nullopt);
    } else if (decision.kind == D::nameConflict && m_callbacks.folderMoveRefused) {
        m_callbacks.folderMoveRefused(
            LibraryCopy::folderMoveRefusedMessage(LibraryCopy::FolderMoveRefusalReason::collision));
    }
}

void SidebarView::dropOnRow(const QString& text, const QString& targetFolder)
{
    QSet<QString> notes, folders;
    for (const VaultDoc& d : m_model.docs())
        notes.insert(d.path);
    for (const QString& f : m_model.libraryFolders())
        folders.insert(f);
    const auto action = WindowDrop::onNotebookRow(text, targetFolder, notes, folders);
    if (action.kind == WindowDrop::RowAction::Kind::moveNote) {
        m_model.moveNoteOrRefuse(action.source, action.target,
            [self = QPointer<SidebarView>(this)](std::optional<VaultBrowserModel::NoteMoveRefusal> refusal) {
                if (refusal && self && self->m_callbacks.noteMoveRefused)
                    self->m_callbacks.noteMoveRefused(noteMoveRefusedMessage(*refusal));
            });
    } else if (action.kind == WindowDrop::RowAction::Kind::reparentFolder)
        moveFolder(action.source, action.target);
}

QString SidebarView::noteMoveRefusedMessage(VaultBrowserModel::NoteMoveRefusal refusal)
{
    using R = VaultBrowserModel::NoteMoveRefusal;
    switch (refusal) {
    case R::projectNote:
        return LibraryCopy::text("library.note_move.refused_project",
            "Notes in Projects are project pages; they don't move in or out of Projects.");
    case R::unknownFolder:
        return LibraryCopy::text(
            "library.note_move.refused_unknown_folder", "That folder isn't in this vault any more.");
    case R::failed:
        break;
    }
    return LibraryCopy::text(
        "library.note_move.refused_failed", "The note couldn't be moved; it is still where it was.");
}

void SidebarView::moveFolder(const QString& source, const std::optional<QString>& parent)
{
    QPointer<SidebarView> self(this);
    m_model.reparentFolder(
        source, parent, [self, source, parent](std::optional<VaultBrowserModel::FolderMoveRefusal> refusal) {
            if (!self)
                return;
            if (refusal) {
                if (self->m_callbacks.folderMoveRefused)
                    self->m_callbacks.folderMoveRefused(LibraryCopy::folderMoveRefusedMessage(reasonOf(*refusal)));
                return;
            }
            const QString name = NotebookPath::displayName(source);
            const QString moved = parent && !parent->isEmpty() ? *parent + u'/' + name : name;
            self->m_sidebar.updateExpandedFolders([&](const ExpandedFolderState& stored) {
                ExpandedFolderState next = stored;
                next.rewrite(source, moved);
                return next;
            });
            self->refresh();
        });
}

} // namespace tollvane
