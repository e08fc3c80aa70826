#include "editor/inline/views/InlineToolbarView.h"

#include "design/QuietPal.h"
#include "editor/inline/views/GlyphButton.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace tollvane {

InlineToolbarView::InlineToolbarView(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(u"inlineToolbar"_qs);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(4, 4, 4, 4);
    m_row->setSpacing(1);
    m_row->setSizeConstraint(QLayout::SetFixedSize);
}

QString InlineToolbarView::toolTip(InlineFormat::MarkerType type)
{
    switch (type) {
    case InlineFormat::MarkerType::bold: return u"Bold"_qs;
    case InlineFormat::MarkerType::italic: return u"Italic"_qs;
    case InlineFormat::MarkerType::code: return u"Code"_qs;
    case InlineFormat::MarkerType::strikethrough: return u"Strikethrough"_qs;
    case InlineFormat::MarkerType::highlight: return u"Highlight"_qs;
    }
    return {};
}

QString InlineToolbarView::systemImage(InlineFormat::MarkerType type)
{
    switch (type) {
    case InlineFormat::MarkerType::bold: return u"bold"_qs;
    case InlineFormat::MarkerType::italic: return u"italic"_qs;
    case InlineFormat::MarkerType::code: return u"chevron.left.forwardslash.chevron.right"_qs;
    case InlineFormat::MarkerType::strikethrough: return u"strikethrough"_qs;
    case InlineFormat::MarkerType::highlight: return u"highlighter"_qs;
    }
    return {};
}

QString InlineToolbarView::label(BlockConvert::BlockType t)
{
    using T = BlockConvert::BlockType::Case;
    switch (t.kind) {
    case T::text: return u"Text"_qs;
    case T::heading1: return u"Heading 1"_qs;
    case T::heading2: return u"Heading 2"_qs;
    case T::heading3: return u"Heading 3"_qs;
    case T::todo: return u"To-do list"_qs;
    case T::bulleted: return u"Bulleted list"_qs;
    case T::numbered: return u"Numbered list"_qs;
    case T::quote: return u"Quote"_qs;
    case T::toggle: return u"Toggle"_qs;
    case T::code: return u"Code"_qs;
    case T::callout: return u"Callout"_qs;
    case T::toggleHeading: return u"Toggle heading "_qs + QString::number(t.level);
    }
    return {};
}

void InlineToolbarView::setAvailability(const InlineToolbarContent::Availability& availability)
{
    m_availability = availability;
    rebuild();
}

void InlineToolbarView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    rebuild();
}

void InlineToolbarView::rebuild()
{
    while (QLayoutItem* item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QuietPal pal(m_scheme);
    for (const auto& item : InlineToolbarButtons::order()) {
        using K = InlineToolbarButtons::Item::Kind;
        if (item.kind == K::turnInto) {
            if (m_availability.turnIntoTargets.isEmpty())
                continue;
            auto* button = new GlyphButton(u"textformat"_qs, QString(), this);
            button->setObjectName(u"turnInto"_qs);
            button->setScheme(m_scheme);
            auto* menu = new QMenu(button);
            for (const BlockConvert::BlockType& target : m_availability.turnIntoTargets)
                menu->addAction(label(target), this, [this, target] {
                    if (onTurnInto)
                        onTurnInto(target);
                });
            connect(button, &QAbstractButton::clicked, button,
                [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
            m_row->addWidget(button);
            if (m_availability.formatsAvailable) {
                auto* divider = new QWidget(this);
                divider->setFixedSize(7, 18);
                divider->setObjectName(u"divider"_qs);
                divider->setStyleSheet(u"background: transparent; border-left: 3px solid transparent;"_qs);
                divider->setAutoFillBackground(false);
                m_row->addWidget(divider);
            }
            continue;
        }
        if (!m_availability.formatsAvailable)
            continue;
        if (item.kind == K::link) {
            auto* button = new GlyphButton(u"link"_qs, tr("Link"), this);
            button->setScheme(m_scheme);
            connect(button, &QAbstractButton::clicked, this, [this] {
                if (onLink)
                    onLink();
            });
            m_row->addWidget(button);
            continue;
        }
        auto* button = new GlyphButton(systemImage(item.format), toolTip(item.format), this);
        button->setScheme(m_scheme);
        const auto type = item.format;
        connect(button, &QAbstractButton::clicked, this, [this, type] {
            if (onFormat)
                onFormat(type);
        });
        m_row->addWidget(button);
    }
    adjustSize();
}

void InlineToolbarView::enterEvent(QEnterEvent*)
{
    if (onPanelHover)
        onPanelHover(true);
}

void InlineToolbarView::leaveEvent(QEvent*)
{
    if (onPanelHover)
        onPanelHover(false);
}

void InlineToolbarView::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, m_scheme == ColorScheme::dark ? QColor(0x23, 0x22, 0x20) : QColor(Qt::white));
    p.setPen(QPen(pal.keyline, 1));
    p.drawPath(shape);
    // The divider between the turn-into menu and the format buttons.
    if (auto* divider = findChild<QWidget*>(u"divider"_qs))
        p.fillRect(QRectF(divider->geometry().center().x(), divider->geometry().top(), 1, 18), pal.keyline);
}

} // namespace tollvane
