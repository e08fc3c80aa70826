#include "editor/inline/views/GlyphButton.h"

#include "design/QuietComponents.h"
#include "design/QuietPal.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace tollvane {

GlyphButton::GlyphButton(const QString& systemImage, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(systemImage)
{
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

QString GlyphButton::glyph(const QString& name)
{
    static const QHash<QString, QString> glyphs {
        {u"bold"_qs, u"B"_qs}, {u"italic"_qs, u"I"_qs}, {u"strikethrough"_qs, u"S"_qs},
        {u"chevron.left.forwardslash.chevron.right"_qs, u"</>"_qs}, {u"highlighter"_qs, u"H"_qs},
        {u"link"_qs, u"\u2197"_qs}, {u"textformat"_qs, u"Aa"_qs}, {u"photo"_qs, u"\u25A3"_qs},
        {u"tablecells"_qs, u"\u25A6"_qs}, {u"list.bullet"_qs, u"\u2022"_qs}, {u"list.number"_qs, u"1."_qs},
        {u"checklist"_qs, u"\u2611"_qs}, {u"text.quote"_qs, u"\u201C"_qs}, {u"minus"_qs, u"\u2014"_qs},
        {u"1.square"_qs, u"H1"_qs}, {u"2.square"_qs, u"H2"_qs}, {u"3.square"_qs, u"H3"_qs},
        {u"chevron.right"_qs, u"\u203A"_qs}, {u"chevron.right.square.fill"_qs, u"\u25B8"_qs},
        {u"exclamationmark.bubble"_qs, u"!"_qs}, {u"text.alignleft"_qs, u"\u2261"_qs},
        {u"chevron.right.square"_qs, u"\u25B9"_qs}, {u"trash"_qs, u"\u2715"_qs}, {u"doc.on.doc"_qs, u"\u2750"_qs},
        {u"arrow.up"_qs, u"\u2191"_qs}, {u"arrow.down"_qs, u"\u2193"_qs}, {u"arrow.2.squarepath"_qs, u"\u21C4"_qs},
    };
    return glyphs.value(name, u"\u00B7"_qs);
}

void GlyphButton::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void GlyphButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    const auto colors
        = QuietHover::colors(QuietHoverRole::pill, m_scheme, m_hovered, isEnabled(), Qt::transparent, pal.soft, false);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(shape, colors.fill);
    QFont font = p.font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    if (m_symbol == u"bold")
        font.setWeight(QFont::Bold);
    font.setItalic(m_symbol == u"italic");
    font.setStrikeOut(m_symbol == u"strikethrough");
    p.setFont(font);
    p.setPen(colors.text.value_or(pal.soft));
    p.drawText(rect(), Qt::AlignCenter, glyph(m_symbol));
}

} // namespace tollvane
