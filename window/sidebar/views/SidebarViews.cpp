#include "window/sidebar/views/SidebarViews.h"

#include "design/Brand.h"
#include "design/Pal.h"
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
#include "window/notechrome/LibraryCopy.h"
#include "window/mainmodel/WindowRouting.h"
#include "window/notechrome/NoteHeaderModel.h"
#include "window/sidebar/PhoneNotes.h"
#include "window/sidebar/TagRules.h"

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
        const QString help = plus ? LibraryCopy::text("library.sidebar.new_subfolder", "New subfolder")
                                  : LibraryCopy::text("library.sidebar.overflow_help", "More");
        auto* button = new QuietIconButton(plus ? QStringLiteral("plus") : QStringLiteral("ellipsis"), help,
            QuietIconButtonStyle::Variant::compact, m_actions);
        button->setScheme(m_scheme);
        button->setFixedSize(20, 20);
        button->setToolTip(help);
        button->setAccessibleName(help);
        button->setFocusPolicy(Qt::StrongFocus);
        button->installEventFilter(this);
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

SidebarNavRow::Mark SidebarNavRow::leadingMark() const
{
    if (m_fields.emoji)
        return Mark::emoji;
    if (m_fields.dotColor)
        return Mark::dot;
    if (m_fields.icon)
        return Mark::symbol;
    return Mark::none;
}

bool SidebarNavRow::actionsVisible() const
{
    return m_actions && (m_hovered || m_actionsFocused);
}

bool SidebarNavRow::countVisible() const
{
    return m_fields.count && !actionsVisible();
}

QString SidebarNavRow::countText() const
{
    return countVisible() ? QString::number(*m_fields.count) : QString();
}

QColor SidebarNavRow::labelColor() const
{
    const Pal pal(m_scheme);
    if (m_fields.isActive)
        return m_scheme == ColorScheme::dark ? Brand::yellow() : pal.ink;
    return m_hovered ? pal.ink : pal.soft;
}

QColor SidebarNavRow::countColor() const
{
    if (m_fields.isActive)
        return withAlpha(m_scheme == ColorScheme::dark ? Brand::yellow() : Pal(m_scheme).ink, 0.66);
    return Pal(m_scheme).faint;
}

QColor SidebarNavRow::fillColor() const
{
    if (m_fields.isActive)
        return withAlpha(Brand::yellow(), 0.11);
    if (m_hovered)
        return Pal(m_scheme).chromeHigh;
    return Qt::transparent;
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

int SidebarNavRow::trailingWidth() const
{
    int w = 0;
    const QFontMetrics count(systemFont(11.5));
    if (m_fields.count)
        w += count.horizontalAdvance(QString::number(*m_fields.count)) + gap;
    if (m_fields.trailingDotColor)
        w += 7 + gap;
    if (m_actions)
        w = std::max(w, m_actions->sizeHint().width() + gap);
    return w;
}

QRect SidebarNavRow::labelRect() const
{
    int x = padding + m_fields.indent + (m_fields.expanded ? 14 + 2 : 0);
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
    const int right = width() - padding - trailingWidth() - 4;
    return QRect(x, 0, std::max(0, right - x), height());
}

QString SidebarNavRow::elidedLabel() const
{
    return QFontMetrics(systemFont(13)).elidedText(m_fields.label, Qt::ElideRight, labelRect().width());
}

QSize SidebarNavRow::sizeHint() const
{
    return QSize(200, int(m_fields.rowHeight));
}

void SidebarNavRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(fill, fillColor());

    const QColor fg = labelColor();
    const double midY = height() / 2.0;
    double x = padding + m_fields.indent + (m_fields.expanded ? 14 + 2 : 0);
    switch (leadingMark()) {
    case Mark::emoji:
        p.setFont(systemFont(14));
        p.setPen(fg);
        p.drawText(QRectF(x, 0, 16, height()), Qt::AlignCenter, *m_fields.emoji);
        break;
    case Mark::dot:
        roundedSquare(p, QRectF(x + 4, midY - 3.5, 7, 7), *m_fields.dotColor);
        break;
    case Mark::symbol: {
        // A plain glyph stands for the symbol: a rounded outline, fuller when the row is active.
        QColor glyph = fg;
        glyph.setAlphaF(m_fields.isActive ? 1.0 : 0.85);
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
    p.drawText(labelRect(), Qt::AlignLeft | Qt::AlignVCenter, elidedLabel());

    double right = width() - padding;
    if (m_fields.trailingDotColor) {
        roundedSquare(p, QRectF(right - 7, midY - 3.5, 7, 7), *m_fields.trailingDotColor);
        right -= 7 + gap;
    }
    if (countVisible()) {
        QFont f = systemFont(11.5);
        p.setFont(f);
        p.setPen(countColor());
        p.drawText(QRectF(0, 0, right, height()), Qt::AlignRight | Qt::AlignVCenter, countText());
    }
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
        QMetaObject::invokeMethod(this, [this] { relayout(); }, Qt::QueuedConnection);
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
    p.drawPolyline(QPolygonF({QPointF(c.x() - 3.2, c.y() + 0.5), QPointF(c.x(), c.y() + 3.7),
        QPointF(c.x() + 3.2, c.y() + 0.5)}));

    p.setFont(systemFont(12, QFont::Bold));
    p.setPen(Brand::ink());
    const double textLeft = glyph.right() + 8;
    p.drawText(QRectF(textLeft, card.top(), std::max(0.0, card.right() - 12 - textLeft), card.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(systemFont(12, QFont::Bold)).elidedText(text(), Qt::ElideRight, int(card.right() - 12 - textLeft)));
}

SidebarPasteChip::SidebarPasteChip(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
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
    p.drawText(t, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
}

// --- the sidebar

SidebarView::SidebarView(VaultBrowserModel& model, SidebarStateStore& sidebar, ColorScheme scheme,
    Callbacks callbacks, QWidget* headerBlock, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_sidebar(sidebar)
    , m_scheme(scheme)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("sidebar"));
    const Pal pal(scheme);
    m_fixed = new QWidget;
    auto* fixed = new QVBoxLayout(m_fixed);
    fixed->setContentsMargins(8, 8, 8, 0);
    fixed->setSpacing(1);
    if (headerBlock)
        fixed->addWidget(headerBlock);
    m_topLayout = new QVBoxLayout;
    m_topLayout->setSpacing(1);
    fixed->addLayout(m_topLayout);
    auto* pinnedHeader = new QLabel(LibraryCopy::text("library.sidebar.pinned", "Pinned").toUpper());
    pinnedHeader->setContentsMargins(8, 14, 8, 4);
    pinnedHeader->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: 800").arg(pal.faint.name()));
    m_pinnedHeader = pinnedHeader;
    fixed->addWidget(m_pinnedHeader);
    m_pinnedLayout = new QVBoxLayout;
    m_pinnedLayout->setSpacing(1);
    fixed->addLayout(m_pinnedLayout);
    // The header is a top-level drop target too, highlighted while a drag hovers it or the area under the rows.
    m_foldersHeader = new SidebarRootDropArea([this](const QString& text) { rootDrop(text); },
        [this](bool on) { setRootDropTargeted(on); });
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
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(8, 0, 8, 0);
    m_rowsLayout->setSpacing(1);
    m_rootDrop = new SidebarRootDropArea([this](const QString& text) { rootDrop(text); },
        [this](bool on) { setRootDropTargeted(on); });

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
            m_callbacks.navigate(VaultBrowserModel::Nav::of(VaultBrowserModel::Nav::Case::help));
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
                                                    : access.detail + QStringLiteral(". Dictated text stays on the "
                                                                                     "clipboard; paste it with Ctrl+V."));
    setFooterCard(m_pasteChip, shown);
}

void SidebarView::setIngestHealth(const IngestHealthState& health)
{
    if (health == m_ingestHealth)
        return;
    m_ingestHealth = health;
    refresh();
}

QString SidebarView::topEntrySymbol(SidebarGrouping::TopEntry entry)
{
    using T = SidebarGrouping::TopEntry;
    switch (entry) {
    case T::home:
        return QStringLiteral("house");
    case T::inbox:
        return QStringLiteral("tray");
    case T::allNotes:
        return QStringLiteral("doc.text");
    case T::reminders:
    case T::actionItems:
        return QStringLiteral("checkmark.circle");
    case T::secondBrain:
        return QStringLiteral("brain");
    case T::phoneNotes:
        return QStringLiteral("iphone");
    case T::ask:
        return QStringLiteral("sparkles");
    }
    return {};
}

QString SidebarView::topEntryLabel(SidebarGrouping::TopEntry entry) const
{
    using T = SidebarGrouping::TopEntry;
    switch (entry) {
    case T::home:
        return LibraryCopy::text("library.nav.home", "Home");
    case T::inbox:
        return FolderDisplayName::title(QStringLiteral("inbox"));
    case T::allNotes:
        return LibraryCopy::text("library.nav.all_notes", "All Notes");
    case T::reminders:
    case T::actionItems:
        return LibraryCopy::text("library.nav.action_items", "Action items");
    case T::secondBrain:
        return LibraryCopy::text("library.nav.second_brain", "Second Brain");
    case T::phoneNotes:
        return LibraryCopy::text("library.phone_notes.nav", "Phone Notes");
    case T::ask:
        return LibraryCopy::text("library.nav.ask", "Ask");
    }
    return {};
}

VaultBrowserModel::Nav SidebarView::topEntryNav(
    SidebarGrouping::TopEntry entry, const std::optional<QString>& inbox) const
{
    using T = SidebarGrouping::TopEntry;
    using C = VaultBrowserModel::Nav::Case;
    switch (entry) {
    case T::home:
        return VaultBrowserModel::Nav::of(C::home);
    case T::inbox:
        return VaultBrowserModel::Nav::ofFolder(inbox.value_or(QStringLiteral("inbox")));
    case T::allNotes:
        return VaultBrowserModel::Nav::of(C::all);
    case T::reminders:
        return VaultBrowserModel::Nav::of(C::reminders);
    case T::actionItems:
        return VaultBrowserModel::Nav::of(C::actionItems);
    case T::secondBrain:
        return VaultBrowserModel::Nav::of(C::secondBrain);
    case T::phoneNotes:
        return VaultBrowserModel::Nav::of(C::phoneNotes);
    case T::ask:
        return VaultBrowserModel::Nav::of(C::chat);
    }
    return {};
}

SidebarNavRow* SidebarView::notebookRow(const QString& identity) const
{
    for (SidebarNavRow* row : m_notebookRows)
        if (row->property("identity").toString() == identity)
            return row;
    return nullptr;
}

void SidebarView::refresh()
{
    using C = VaultBrowserModel::Nav::Case;
    const auto clear = [](QVBoxLayout* layout, QList<SidebarNavRow*>& rows) {
        for (SidebarNavRow* row : rows) {
            layout->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        rows.clear();
    };
    clear(m_topLayout, m_topRows);
    clear(m_pinnedLayout, m_pinnedRows);
    clear(m_rowsLayout, m_notebookRows);

    const auto& nav = m_model.nav();
    const QStringList& folders = m_model.libraryFolders();
    const auto& counts = m_model.folderNoteCounts();
    const std::optional<QString> inbox = SidebarGrouping::inboxFolder(folders);
    for (const auto entry : SidebarGrouping::topEntries(inbox.has_value())) {
        SidebarNavRow::Fields fields;
        fields.label = topEntryLabel(entry);
        fields.icon = topEntrySymbol(entry);
        const auto target = topEntryNav(entry, inbox);
        fields.isActive = nav == target
            || (entry == SidebarGrouping::TopEntry::actionItems && nav.kind == C::reminders)
            || (entry == SidebarGrouping::TopEntry::inbox && nav.kind == C::folder
                && nav.folder.compare(target.folder, Qt::CaseInsensitive) == 0);
        switch (entry) {
        case SidebarGrouping::TopEntry::inbox:
            fields.count = counts.value(inbox->toLower());
            break;
        case SidebarGrouping::TopEntry::allNotes:
            fields.count = m_model.allNotesCount();
            break;
        case SidebarGrouping::TopEntry::reminders:
        case SidebarGrouping::TopEntry::actionItems:
            fields.count = int(m_model.reminders().size() + m_model.todos().size());
            break;
        case SidebarGrouping::TopEntry::phoneNotes:
            fields.count = m_model.phoneNotesPinnedCount();
            fields.trailingDotColor = Brand::rgb(PhoneNotesPresentation::toneHex(
                PhoneNotesPresentation::badge(m_ingestHealth, QDateTime::currentDateTime()).tone));
            break;
        default:
            break;
        }
        fields.action = [this, target] {
            if (m_callbacks.navigate)
                m_callbacks.navigate(target);
        };
        auto* row = new SidebarNavRow(m_scheme, fields);
        if (entry == SidebarGrouping::TopEntry::inbox)
            if (const auto tip = SidebarGrouping::inboxRowTooltip(*inbox))
                row->setToolTip(*tip);
        m_topRows.append(row);
        m_topLayout->addWidget(row);
    }

    const auto pins = m_model.pinnedEntries();
    const auto& activeID = m_model.selectedID();
    for (const auto& pin : pins) {
        SidebarNavRow::Fields fields;
        fields.label = pin.title;
        fields.emoji = pin.emoji;
        fields.icon = pin.folderIdentity ? QStringLiteral("folder") : QStringLiteral("doc.text");
        fields.rowHeight = 28;
        if (pin.folderIdentity) {
            const QString folder = *pin.folderIdentity;
            fields.isActive = nav.kind == C::folder && nav.folder == folder;
            fields.action = [this, folder] {
                if (m_callbacks.navigate)
                    m_callbacks.navigate(VaultBrowserModel::Nav::ofFolder(folder));
            };
        } else {
            const QString id = pin.id;
            fields.isActive = (nav.kind == C::all || nav.kind == C::folder) && activeID == id;
            fields.action = [this, id] {
                if (m_callbacks.openNote)
                    m_callbacks.openNote(id, false);
            };
        }
        auto* row = new SidebarNavRow(m_scheme, fields);
        row->setProperty("pin", pin.relativePath);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, pin](const QPoint& at) {
            QMenu menu;
            if (!pin.folderIdentity)
                menu.addAction(LibraryCopy::text("library.sidebar.open_in_new_window", "Open in New Window"), this,
                    [this, id = pin.id] {
                        if (m_callbacks.popOutNote)
                            m_callbacks.popOutNote(id);
                    });
            menu.addAction(PinStar {PinnedNotesState::MenuItem::unpin}.help(), this, [this, pin] {
                if (pin.folderIdentity)
                    m_model.toggleFolderPin(*pin.folderIdentity);
                else
                    m_model.togglePin(pin.id);
            });
            menu.exec(row->mapToGlobal(at));
        });
        m_pinnedRows.append(row);
        m_pinnedLayout->addWidget(row);
    }
    m_pinnedHeader->setVisible(!m_pinnedRows.isEmpty());

    const auto tree = SidebarGrouping::nest(SidebarGrouping::pinInboxFirst(folders));
    QSet<QString> parents;
    for (const auto& row : tree)
        if (const auto parent = NotebookPath::parentIdentity(row.identity))
            parents.insert(parent->toLower());
    const QSet<QString> expanded = m_sidebar.expandedFolders().identities;
    QSet<QString> ancestors;
    if (nav.kind == C::folder && !nav.folder.isEmpty())
        for (const QString& a : NotebookPath::ancestorIdentities(nav.folder))
            ancestors.insert(a);
    QSet<QString> expandedLower;
    for (const QString& e : expanded)
        expandedLower.insert(e.toLower());
    for (const auto& visible : SidebarVisibleRows::compute(tree, expanded, ancestors)) {
        const QString identity = visible.identity;
        SidebarNavRow::Fields fields;
        fields.label = FolderDisplayName::title(identity);
        fields.emoji = m_model.folderIcons().icon(identity);
        if (!fields.emoji)
            fields.dotColor = Brand::rgb(folderColorHex(identity));
        fields.count = counts.value(identity.toLower());
        fields.isActive = nav.kind == C::folder && nav.folder.compare(identity, Qt::CaseInsensitive) == 0;
        fields.canHostChildren = NotebookPath::canHostChildren(identity);
        fields.indent = visible.depth * 14;
        if (parents.contains(identity.toLower())) {
            fields.expanded = expandedLower.contains(identity.toLower()) || ancestors.contains(identity);
            fields.onToggleExpanded = [this, identity] { toggleExpanded(identity); };
        }
        fields.onNewSubfolder = [this, identity] {
            if (m_callbacks.newNotebook)
                m_callbacks.newNotebook(identity);
        };
        fields.moreMenu = [this, identity](QMenu& menu) { fillNotebookMenu(identity, menu); };
        fields.action = [this, identity] {
            if (m_callbacks.navigate)
                m_callbacks.navigate(VaultBrowserModel::Nav::ofFolder(identity));
        };
        auto* row = new SidebarNavRow(m_scheme, fields);
        row->setProperty("identity", identity);
        if (const auto tip = SidebarGrouping::inboxRowTooltip(identity))
            row->setToolTip(*tip);
        row->setAcceptDrops(true);
        row->installEventFilter(this);
        m_notebookRows.append(row);
        m_rowsLayout->addWidget(row);
    }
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
        const QString label = option == O::togglePin ? PinStar {pin}.help() : NotebookRowMenu::label(option).value_or(QString());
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

bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    auto* row = qobject_cast<SidebarNavRow*>(watched);
    if (!row || !m_notebookRows.contains(row))
        return QWidget::eventFilter(watched, event);
    const QString identity = row->property("identity").toString();
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (e->mimeData()->hasText()) {
            e->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!e->mimeData()->hasText())
            break;
        e->acceptProposedAction();
        if (m_callbacks.rowDrop)
            m_callbacks.rowDrop(e->mimeData()->text(), identity);
        else
            dropOnRow(e->mimeData()->text(), identity);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        row->setProperty("pressAt", e->position().toPoint());
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton) || !row->property("pressAt").isValid())
            break;
        if ((e->position().toPoint() - row->property("pressAt").toPoint()).manhattanLength()
            < QApplication::startDragDistance())
            break;
        row->setProperty("pressAt", QVariant());
        row->setDown(false);
        auto* drag = new QDrag(row);
        auto* mime = new QMimeData;
        mime->setText(FolderRowDropPayload::folderText(identity));
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
        return true;
    }
    default:
        break;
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
        return LibraryCopy::text("library.note_move.refused_unknown_folder", "That folder isn't in this vault any more.");
    case R::failed:
        break;
    }
    return LibraryCopy::text("library.note_move.refused_failed", "The note couldn't be moved; it is still where it was.");
}

void SidebarView::moveFolder(const QString& source, const std::optional<QString>& parent)
{
    QPointer<SidebarView> self(this);
    m_model.reparentFolder(source, parent, [self, source, parent](std::optional<VaultBrowserModel::FolderMoveRefusal> refusal) {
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
