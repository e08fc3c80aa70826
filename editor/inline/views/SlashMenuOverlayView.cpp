#include "editor/inline/views/SlashMenuOverlayView.h"

#include "design/L10n.h"
#include "design/QuietPal.h"
#include "editor/inline/views/GlyphButton.h"
#include "editor/inline/views/MenuScroll.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>

namespace tollvane {

namespace {

// A page with a folded corner and two lines of text, drawn: no emoji font is needed.
QPixmap noteGlyph(const QColor& ink, qreal pixelRatio)
{
    QPixmap pixmap(QSize(14, 16) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.2));
    QPainterPath page;
    page.moveTo(2.5, 1.5);
    page.lineTo(8.5, 1.5);
    page.lineTo(11.5, 4.5);
    page.lineTo(11.5, 14.5);
    page.lineTo(2.5, 14.5);
    page.closeSubpath();
    p.drawPath(page);
    p.drawLine(QPointF(8.5, 1.5), QPointF(8.5, 4.5));
    p.drawLine(QPointF(8.5, 4.5), QPointF(11.5, 4.5));
    p.drawLine(QPointF(4.5, 8.5), QPointF(9.5, 8.5));
    p.drawLine(QPointF(4.5, 11.5), QPointF(9.5, 11.5));
    return pixmap;
}

// One clickable row; it paints its own highlight.
class MenuRow : public QWidget {
public:
    MenuRow(qint64 index, bool highlighted, QColor highlight, int height, QWidget* parent)
        : QWidget(parent)
        , m_index(index)
        , m_highlighted(highlighted)
        , m_highlight(highlight)
    {
        setFixedHeight(height);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setProperty("flatIndex", index);
        setProperty("highlighted", highlighted);
    }
    std::function<void(qint64)> onSelect;
    std::function<void(qint64)> onHover;
    void setHighlighted(bool on)
    {
        m_highlighted = on;
        setProperty("highlighted", on);
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && onSelect)
            onSelect(m_index);
    }
    void enterEvent(QEnterEvent*) override
    {
        if (onHover)
            onHover(m_index);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_highlighted)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 6, 6);
        p.fillPath(shape, m_highlight);
    }

private:
    qint64 m_index;
    bool m_highlighted;
    QColor m_highlight;
};

QLabel* label(const QString& text, int pixelSize, const QColor& color, QWidget* parent, int weight = QFont::Normal)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}


// Old rows leave the tree at once, hidden (lookups see only the new ones), and are deleted on a later turn: Qt
// may be delivering an enter or a click to one of them right now.
void retireContent(QVBoxLayout& layout)
{
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}
} // namespace

SlashMenuOverlayView::SlashMenuOverlayView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"slashMenu"_qs);
    setFocusPolicy(Qt::NoFocus);
    setMinimumWidth(300);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->setSpacing(0);
}

QString SlashMenuOverlayView::sectionTitle(SlashMenuRow::Group group)
{
    switch (group) {
    case SlashMenuRow::Group::basicBlocks: return u"Basic blocks"_qs;
    case SlashMenuRow::Group::media: return u"Media"_qs;
    case SlashMenuRow::Group::advanced: return u"Advanced"_qs;
    }
    return {};
}

void SlashMenuOverlayView::setContent(const QList<SlashMenuRow::Section>& sections, qint64 highlightedIndex,
    const QString& query, std::optional<double> maxHeight)
{
    // A hover moves only the highlight: the row under the pointer, which Qt may be delivering to, stays.
    if (m_built && sections == m_sections && query == m_query && maxHeight == m_maxHeight) {
        if (highlightedIndex != m_highlighted)
            setHighlightedIndex(highlightedIndex);
        return;
    }
    m_sections = sections;
    m_flat = SlashMenuRow::flatItems(sections);
    m_highlighted = highlightedIndex;
    m_query = query;
    m_maxHeight = maxHeight;
    rebuild();
}

void SlashMenuOverlayView::setScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    rebuild();
}

QWidget* SlashMenuOverlayView::rowWidget(qint64 i) const
{
    return i >= 0 && i < m_rows.size() ? m_rows[i] : nullptr;
}

void SlashMenuOverlayView::setHighlightedIndex(qint64 index)
{
    m_highlighted = index;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        static_cast<MenuRow*>(m_rows[i])->setHighlighted(i == index);
    if (m_scroll && index >= 0 && index < m_rows.size())
        MenuScroll::reveal(*m_scroll, m_rows[index]);
}

void SlashMenuOverlayView::rebuild()
{
    retireContent(*m_outer);
    m_built = true;
    m_rows.clear();
    m_scroll = nullptr;
    const QuietPal pal(m_scheme);
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 4, 0, 4);
    list->setSpacing(0);
    if (m_query.isEmpty()) {
        auto* hint = label(
            L10n::string(u"library.slash.filter_hint"_qs, u"Library"_qs, u"Type to filter\u2026"_qs), 12, pal.faint, content);
        hint->setObjectName(u"filterHint"_qs);
        hint->setFixedHeight(28);
        hint->setContentsMargins(12, 0, 12, 0);
        list->addWidget(hint);
    }
    if (m_flat.isEmpty()) {
        auto* empty = label(L10n::string(u"No results"_qs, u"Library"_qs, u"No results"_qs), 13, pal.soft, content);
        empty->setObjectName(u"noResults"_qs);
        empty->setContentsMargins(12, 6, 12, 6);
        list->addWidget(empty);
    }
    qint64 flat = 0;
    for (qsizetype s = 0; s < m_sections.size() && !m_flat.isEmpty(); ++s) {
        auto* header = label(sectionTitle(m_sections[s].group).toUpper(), 10, pal.faint, content, QFont::DemiBold);
        QFont f = header->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        header->setFont(f);
        header->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        header->setFixedHeight(24 + (s == 0 ? 0 : 4));
        header->setContentsMargins(12, s == 0 ? 0 : 4, 12, 4);
        header->setObjectName(u"sectionHeader"_qs);
        list->addWidget(header);
        for (const SlashMenuRow::Item& item : m_sections[s].items) {
            const qint64 index = flat++;
            auto* row = new MenuRow(index, index == m_highlighted, QColor::fromRgbF(1.0, 195.0 / 255, 0, 0.16), 40, content);
            row->onSelect = [this](qint64 i) { emit rowSelected(i); };
            row->onHover = [this](qint64 i) { emit rowHovered(i); };
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(12, 0, 12, 0);
            h->setSpacing(10);
            auto* icon = label(GlyphButton::glyph(SlashMenuLabels::icon(item.kind)), 11, pal.soft, row, QFont::Medium);
            icon->setFixedSize(22, 22);
            icon->setAlignment(Qt::AlignCenter);
            // The sheet replaces the label's palette, so the glyph's ink is in it too.
            icon->setStyleSheet(u"QLabel { background: %1; border: 1px solid %2; border-radius: 5px; color: %3; }"_qs.arg(
                pal.paper.name(QColor::HexArgb), pal.keyline.name(QColor::HexArgb), pal.soft.name(QColor::HexArgb)));
            h->addWidget(icon);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* name = label(item.label, 13, pal.ink, row);
            name->setObjectName(u"rowLabel"_qs);
            texts->addWidget(name);
            texts->addWidget(label(SlashMenuRow::description(item.kind), 11, pal.faint, row));
            h->addLayout(texts);
            h->addSpacing(12);
            h->addStretch(1);
            auto* hint = label(SlashMenuRow::shortcutHint(item.kind), 11, pal.faint, row);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(11);
            hint->setFont(mono);
            h->addWidget(hint);
            list->addWidget(row);
            m_rows << row;
        }
    }
    if (m_maxHeight) {
        m_scroll = MenuScroll::wrap(content, *m_maxHeight, this);
        m_outer->addWidget(m_scroll);
        // Shown now, not on the layout's later turn: the menu is measured for its place right after this.
        m_scroll->show();
        if (m_highlighted >= 0 && m_highlighted < m_rows.size())
            MenuScroll::reveal(*m_scroll, m_rows[m_highlighted]);
    } else {
        m_outer->addWidget(content);
        content->show(); // counted in the size the menu is placed with right after this
    }
    adjustSize();
    update();
}

void SlashMenuOverlayView::paintEvent(QPaintEvent*)
{
    const QuietPal pal(m_scheme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, pal.panel);
    p.setPen(QPen(pal.keyline, 1));
    p.drawPath(shape);
}

NoteLinkOverlayView::NoteLinkOverlayView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"noteLinkMenu"_qs);
    setFocusPolicy(Qt::NoFocus);
    setMinimumWidth(220);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 4, 0, 4);
    m_outer->setSpacing(0);
}

QWidget* NoteLinkOverlayView::rowWidget(qint64 i) const
{
    return i >= 0 && i < m_rows.size() ? m_rows[i] : nullptr;
}

void NoteLinkOverlayView::setContent(const QStringList& titles, qint64 highlightedIndex, std::optional<double> maxHeight)
{
    if (m_built && titles == m_titles && maxHeight == m_maxHeight) {
        if (highlightedIndex != m_highlighted) {
            m_highlighted = highlightedIndex;
            for (qsizetype i = 0; i < m_rows.size(); ++i)
                static_cast<MenuRow*>(m_rows[i])->setHighlighted(i == highlightedIndex);
            if (m_scroll && highlightedIndex >= 0 && highlightedIndex < m_rows.size())
                MenuScroll::reveal(*m_scroll, m_rows[highlightedIndex]);
        }
        return;
    }
    m_titles = titles;
    m_highlighted = highlightedIndex;
    m_maxHeight = maxHeight;
    m_built = true;
    m_scroll = nullptr;
    retireContent(*m_outer);
    m_rows.clear();
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.18f);
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto* row = new MenuRow(i, i == highlightedIndex, accent, 30, content);
        row->onSelect = [this](qint64 k) { emit rowSelected(k); };
        row->onHover = [this](qint64 k) { emit rowHovered(k); };
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(10, 6, 10, 6);
        h->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setPixmap(noteGlyph(palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
        icon->setFixedWidth(16);
        h->addWidget(icon);
        auto* title = new QLabel(titles[i], row);
        title->setObjectName(u"title"_qs);
        h->addWidget(title);
        h->addSpacing(12);
        h->addStretch(1);
        list->addWidget(row);
        m_rows << row;
    }
    if (maxHeight) {
        m_scroll = MenuScroll::wrap(content, *maxHeight, this);
        m_outer->addWidget(m_scroll);
        // Shown now, not on the layout's later turn: the menu is measured for its place right after this.
        m_scroll->show();
        if (highlightedIndex >= 0 && highlightedIndex < m_rows.size())
            MenuScroll::reveal(*m_scroll, m_rows[highlightedIndex]);
    } else {
        m_outer->addWidget(content);
        content->show(); // counted in the size the menu is placed with right after this
    }
    adjustSize();
}

void NoteLinkOverlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, palette().color(QPalette::Window));
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.drawPath(shape);
}

} // namespace tollvane
