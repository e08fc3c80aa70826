#include "window/notechrome/views/NoteHeaderView.h"
#include "design/QuietPal.h"
#include "design/views/QuietViews.h"
#include "window/notechrome/LibraryCopy.h"
#include "window/notechrome/NoteColumnGeometry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace tollvane {

namespace {

QFont headerFont()
{
    QFont f;
    f.setPointSizeF(12.5);
    return f;
}

QString colorCss(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

} // namespace

QuietPinStar::QuietPinStar(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(26, 26);
    setModel(PinnedNotesState::MenuItem::pin);
}

void QuietPinStar::setModel(PinnedNotesState::MenuItem item)
{
    m_item = item;
    const QString help = PinStar {item}.help();
    setToolTip(help);
    setAccessibleName(help);
    setEnabled(item != PinnedNotesState::MenuItem::full);
    update();
}

void QuietPinStar::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    update();
}

QPolygonF QuietPinStar::starShape(const QRectF& r)
{
    const double u = r.width() / 16.0;
    static const double pts[][2] = {{8, 2.5}, {9.7, 6}, {13.5, 6.5}, {10.7, 9.1}, {11.4, 12.9}, {8, 11.1}, {4.6, 12.9},
        {5.3, 9.1}, {2.5, 6.5}, {6.3, 6}};
    QPolygonF poly;
    for (const auto& p : pts)
        poly << QPointF(r.left() + p[0] * u, r.top() + p[1] * u);
    poly << poly.first();
    return poly;
}

void QuietPinStar::enterEvent(QEnterEvent* e)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(e);
}

void QuietPinStar::leaveEvent(QEvent* e)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void QuietPinStar::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool full = m_item == PinnedNotesState::MenuItem::full;
    const bool pinned = m_item == PinnedNotesState::MenuItem::unpin;
    p.setOpacity(full ? 0.4 : 1.0);
    if (m_hovered && !full) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(bg, pal.chromeHigh);
    }
    const QPolygonF star = starShape(QRectF(5, 5, 16, 16));
    if (pinned) {
        QPainterPath fill;
        fill.addPolygon(star);
        p.fillPath(fill, pal.yellow);
    }
    QPen pen(pinned ? pal.yellow : (m_hovered ? pal.ink : pal.soft), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(star);
}

NoteHeaderView::NoteHeaderView(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(NoteColumnGeometry::barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(0);
    m_crumbRow = new QHBoxLayout;
    m_crumbRow->setSpacing(2);
    row->addLayout(m_crumbRow);
    row->addStretch(1);
    row->addSpacing(12);
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(2);
    m_dot = new QWidget(this);
    m_dot->setFixedSize(6, 6);
    m_edited = new QLabel(this);
    m_edited->setFont(headerFont());
    m_edited->setContentsMargins(6, 0, 8, 0);
    m_trailing->addWidget(m_dot);
    m_trailing->addWidget(m_edited);
    m_properties = new QuietIconButton(QStringLiteral("sidebar.right"),
        LibraryCopy::text("library.note.properties", "Properties"), QuietIconButtonStyle::Variant::header, this);
    connect(m_properties, &QAbstractButton::clicked, this, [this] {
        if (m_in.onToggleProperties)
            m_in.onToggleProperties();
    });
    m_trailing->addWidget(m_properties);
    m_star = new QuietPinStar(this);
    connect(m_star, &QAbstractButton::clicked, this, [this] {
        if (m_in.onTogglePin)
            m_in.onTogglePin();
    });
    m_trailing->addWidget(m_star);
    row->addLayout(m_trailing);
    setInputs({});
}

void NoteHeaderView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    m_properties->setScheme(scheme);
    m_star->setScheme(scheme);
    setInputs(m_in);
}

void NoteHeaderView::setActions(QWidget* actions)
{
    if (m_actions)
        m_actions->deleteLater();
    m_actions = actions;
    if (actions)
        m_trailing->addWidget(actions);
}

void NoteHeaderView::setInputs(Inputs inputs)
{
    m_in = std::move(inputs);
    const QuietPal pal(m_scheme);
    rebuildCrumbs();
    const bool hasLine = m_in.editedLine.has_value();
    m_edited->setVisible(hasLine);
    m_edited->setText(m_in.editedLine.value_or(QString()));
    m_edited->setStyleSheet(QStringLiteral("color: %1").arg(colorCss(pal.faint)));
    m_dot->setVisible(hasLine && m_in.agentDot);
    m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px").arg(colorCss(pal.grape)));
    m_properties->setOpacity(m_in.isPropertiesOpen ? 1.0 : 0.85);
    m_properties->setCheckable(true);
    m_properties->setChecked(m_in.isPropertiesOpen);
    const bool star = m_in.pinMenuItem && m_in.onTogglePin;
    m_star->setVisible(star);
    if (m_in.pinMenuItem)
        m_star->setModel(*m_in.pinMenuItem);
}

void NoteHeaderView::rebuildCrumbs()
{
    for (QWidget* w : m_crumbWidgets)
        w->deleteLater();
    m_crumbWidgets.clear();
    const QuietPal pal(m_scheme);
    bool first = true;
    for (const auto& crumb : m_in.crumbs) {
        if (!first) {
            auto* sep = new QLabel(QStringLiteral("/"), this);
            sep->setFont(headerFont());
            sep->setStyleSheet(QStringLiteral("color: %1").arg(colorCss(pal.faint)));
            sep->setObjectName(QStringLiteral("crumbSeparator"));
            m_crumbRow->addWidget(sep);
            m_crumbWidgets.append(sep);
        }
        first = false;
        const QString text = crumb.emoji ? *crumb.emoji + QStringLiteral("  ") + crumb.label : crumb.label;
        if (crumb.folderIdentity) {
            auto* button = new QToolButton(this);
            button->setText(text);
            button->setFont(headerFont());
            button->setAutoRaise(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setAccessibleName(crumb.label);
            button->setFixedHeight(24);
            button->setStyleSheet(
                QStringLiteral("QToolButton { color: %1; border: none; padding: 0 6px; border-radius: 6px }"
                               "QToolButton:hover { background: %2 }")
                    .arg(colorCss(pal.soft), colorCss(pal.chromeHigh)));
            const QString identity = *crumb.folderIdentity;
            connect(button, &QToolButton::clicked, this, [this, identity] {
                if (m_in.onOpenFolder)
                    m_in.onOpenFolder(identity);
            });
            m_crumbRow->addWidget(button);
            m_crumbWidgets.append(button);
        } else {
            auto* label = new QLabel(text, this);
            label->setFont(headerFont());
            label->setContentsMargins(6, 0, 6, 0);
            label->setStyleSheet(QStringLiteral("color: %1").arg(colorCss(pal.ink)));
            label->setObjectName(QStringLiteral("noteCrumb"));
            m_crumbRow->addWidget(label);
            m_crumbWidgets.append(label);
        }
    }
}

QList<QAbstractButton*> NoteHeaderView::crumbButtons() const
{
    QList<QAbstractButton*> out;
    for (QWidget* w : m_crumbWidgets)
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out.append(b);
    return out;
}

QStringList NoteHeaderView::crumbTexts() const
{
    QStringList out;
    for (QWidget* w : m_crumbWidgets) {
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            out.append(b->text());
        else if (auto* l = qobject_cast<QLabel*>(w))
            out.append(l->text());
    }
    return out;
}

bool NoteHeaderView::agentDotShown() const
{
    return !m_dot->isHidden();
}

} // namespace tollvane
