#include "editor/text/LayoutManager.h"

#include "editor/text/TextView.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tollvane {

namespace {
constexpr qreal unboundedBottom = 1e9;
constexpr qreal damageLeft = -1e5;
constexpr qreal damageWidth = 2e5;
constexpr qreal defaultTabInterval = 28;

// Qt's word-then-anywhere wrap measures the whole unbreakable stretch again for every line it starts inside it,
// so a line of 20,000 "[" (no break opportunity in it) took seconds. A line that starts with more than this many
// characters before the next break opportunity wraps anywhere; every other line wraps at words.
constexpr int longestUnbreakable = 1000;

// The stretches [start, end) of the text longer than longestUnbreakable with no line-break opportunity inside.
std::vector<std::pair<int, int>> longUnbreakableStretches(const QString& text)
{
    std::vector<std::pair<int, int>> out;
    if (text.size() <= longestUnbreakable)
        return out;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype last = 0;
    for (qsizetype at = breaks.toNextBoundary(); at != -1; at = breaks.toNextBoundary()) {
        if (at - last > longestUnbreakable)
            out.push_back({int(last), int(at)});
        last = at;
    }
    if (text.size() - last > longestUnbreakable)
        out.push_back({int(last), int(text.size())});
    return out;
}

qreal lineHeightFor(qreal natural, const ParagraphStyle& style)
{
    qreal h = natural;
    if (style.lineHeightMultiple > 0)
        h *= style.lineHeightMultiple;
    if (style.minimumLineHeight > 0)
        h = std::max(h, style.minimumLineHeight);
    if (style.maximumLineHeight > 0)
        h = std::min(h, style.maximumLineHeight);
    return h;
}

QTextOption::TabType tabType(TabStop::Alignment alignment)
{
    switch (alignment) {
    case TabStop::Alignment::center:
        return QTextOption::CenterTab;
    case TabStop::Alignment::right:
        return QTextOption::RightTab;
    case TabStop::Alignment::left:
        break;
    }
    return QTextOption::LeftTab;
}
} // namespace

// The layout of one paragraph. Line geometry is paragraph-local (y from the paragraph's top).
//
// A long paragraph is laid out in pieces, each its own QTextLayout over a stretch of whole lines, so an edit
// lays out again only from the piece it touches until the line starts meet the old ones again (shifted).
struct LayoutManager::Geometry {
    struct Line {
        QRectF rect;
        QRectF used;
        int start = 0; // source offsets from the paragraph's start
        int end = 0;
        int displayStart = 0;
        int displayLength = 0;
        qreal baseline = 0;
        int piece = 0;
        // Where the whole line's characters begin and end (the toolkit's cursor x), once asked: a block's frame
        // spans every line of a long paragraph, asked again after each key. Edits move kept lines only down.
        mutable qreal wholeLeft = 0;
        mutable qreal wholeRight = 0;
        mutable bool wholeKnown = false;
    };
    struct Piece {
        int displayStart = 0;
        int firstLine = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    std::vector<Line> lines;
    ConcealmentMap map;
    int contentLength = 0;
    qreal layoutTop = 0;
    qreal clipLeft = 0;
    qreal clipRight = 0;
    bool clipping = false;
    std::vector<Piece> pieces; // empty: only the line geometry is kept
    // What the pieces were laid out from, to find what an edit changed.
    QString display;
    QList<QTextLayout::FormatRange> runs; // the display text's formats
    ParagraphStyle style;
    QFont baseFont;
    QTextOption option;
    std::vector<std::pair<int, int>> unbreakable; // long stretches without a break, in display offsets
    int fullLength = 0; // the paragraph's characters with its "\n"
    // Where the layout goes on (a display offset) and at which y, or -1 when every line is laid out.
    int pending = -1;
    qreal pendingY = 0;
    std::list<Geometry*>::iterator lru;
    bool inLru = false;

    bool hasText() const { return !pieces.empty(); }
    void dropText()
    {
        pieces.clear();
        display.clear();
        runs.clear();
    }
    QTextLine textLine(size_t i, int* offset = nullptr) const
    {
        const Piece& piece = pieces[size_t(lines[i].piece)];
        if (offset)
            *offset = piece.displayStart;
        return piece.layout->lineAt(int(i) - piece.firstLine);
    }
};

struct LayoutManager::Entry {
    qreal height = -1; // < 0: not known yet
    bool measured = false;
    std::unique_ptr<Geometry> geometry;
    // The layout before the paragraph's last edit, kept to lay out only what the edit changed.
    std::unique_ptr<Geometry> stale;
};

struct LayoutManager::LineRef {
    int paragraph = 0;
    int start = 0; // the paragraph's first character
    qreal top = 0;
    Geometry* geometry = nullptr;
    int line = 0;
    const Geometry::Line& info() const { return geometry->lines[size_t(line)]; }
};

namespace {
// What of a run's attributes its character format is made of.
struct FormatLook {
    QFont font;
    QColor color;
    bool underline = false;
    bool strikethrough = false;
    qreal kern = 0;

    bool operator==(const FormatLook&) const = default;
};

FormatLook formatLook(const TextAttributes& a, const QFont& defaultFont, const QColor& defaultColor)
{
    const QFont* font = a.fontIfPresent();
    const QColor* color = a.foregroundColorIfPresent();
    return {font ? *font : defaultFont, color ? *color : defaultColor, a.underline() != 0, a.strikethrough() != 0,
        a.kern()};
}

// Recently built character formats, since most runs of a note share a handful of attribute sets. A set that is
// not shared (an emphasis delimiter's carries its own range) is matched by the look it gives: a line of
// thousands of delimiters builds a handful of formats, not one per delimiter.
struct FormatCache {
    struct Slot {
        TextAttributes attributes;
        QFont defaultFont;
        QColor defaultColor;
        FormatLook look;
        QTextCharFormat format;
    };
    std::vector<Slot> cached;
    size_t next = 0;

    const QTextCharFormat& get(const TextAttributes& a, const QFont& defaultFont, const QColor& defaultColor)
    {
        for (const auto& slot : cached) {
            if (slot.attributes.isSharedWith(a) && slot.defaultColor == defaultColor && slot.defaultFont == defaultFont)
                return slot.format;
        }
        FormatLook look = formatLook(a, defaultFont, defaultColor);
        for (const auto& slot : cached) {
            if (slot.look == look)
                return slot.format;
        }
        QTextCharFormat f;
        f.setFont(look.font, QTextCharFormat::FontPropertiesAll);
        f.setForeground(QBrush(look.color));
        if (look.underline)
            f.setFontUnderline(true);
        if (look.strikethrough)
            f.setFontStrikeOut(true);
        if (look.kern != 0) {
            f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            f.setFontLetterSpacing(look.kern);
        }
        if (cached.size() < 32) {
            cached.push_back({a, defaultFont, defaultColor, std::move(look), f});
            return cached.back().format;
        }
        Slot& slot = cached[next];
        next = (next + 1) % cached.size();
        slot = {a, defaultFont, defaultColor, std::move(look), f};
        return slot.format;
    }
};
FormatCache& formatCache()
{
    static FormatCache cache;
    return cache;
}
} // namespace

LayoutManager::LayoutManager()
    : m_defaultFont(QGuiApplication::font())
    , m_defaultForeground(QGuiApplication::palette().color(QPalette::Text))
{
    m_container.m_layoutManager = this;
    resetEntries();
}

LayoutManager::~LayoutManager()
{
    if (m_storage)
        m_storage->removeObserver(this);
}

void TextContainer::setSize(const QSizeF& size)
{
    if (size == m_size)
        return;
    const bool widthChanged = size.width() != m_size.width();
    m_size = size;
    if (widthChanged && m_layoutManager)
        m_layoutManager->textContainerChanged();
}

void TextContainer::setLineFragmentPadding(qreal padding)
{
    if (padding == m_padding)
        return;
    m_padding = padding;
    if (m_layoutManager)
        m_layoutManager->textContainerChanged();
}

void TextContainer::setExclusionRects(const QList<QRectF>& rects)
{
    if (rects == m_exclusions)
        return;
    m_exclusions = rects;
    if (m_layoutManager)
        m_layoutManager->textContainerChanged();
}

void LayoutManager::setTextStorage(TextStorage* storage)
{
    if (storage == m_storage)
        return;
    if (m_storage)
        m_storage->removeObserver(this);
    m_storage = storage;
    if (m_storage)
        m_storage->addObserver(this);
    m_temporary.clear();
    resetEntries();
    addDamage(QRectF(damageLeft, 0, damageWidth, unboundedBottom));
    notifyView();
}

void LayoutManager::textStorageWillBeDestroyed(TextStorage& storage)
{
    if (&storage != m_storage)
        return;
    m_storage = nullptr;
    resetEntries();
}

void LayoutManager::resetEntries()
{
    for (auto& e : m_entries)
        dropGeometry(e);
    m_entries.clear();
    const int n = m_storage ? m_storage->paragraphCount() : 1;
    m_entries.resize(size_t(n));
    m_tops.assign(size_t(n), 0);
    m_topsValid = 1;
    m_viewportKept.clear();
    m_viewportRange = {};
}

void LayoutManager::setLayoutMode(LayoutMode mode)
{
    m_mode = mode;
    m_viewportKept.clear();
    if (mode == LayoutMode::viewport) {
        for (int i = 0; i < int(m_entries.size()); ++i) {
            if (m_entries[size_t(i)].geometry)
                m_viewportKept.push_back(i);
        }
    }
}

void LayoutManager::setTextLayoutCacheLimit(int paragraphs)
{
    m_lruLimit = std::max(1, paragraphs);
    while (m_cachedTextLayouts > m_lruLimit && !m_lru.empty()) {
        Geometry* oldest = m_lru.front();
        m_lru.pop_front();
        oldest->inLru = false;
        oldest->dropText();
        --m_cachedTextLayouts;
    }
}

void LayoutManager::setExtraLineFragmentAttributes(const TextAttributes& attributes)
{
    if (attributes == m_extraAttributes)
        return;
    m_extraAttributes = attributes;
    if (hasExtraLineFragment()) {
        const int last = int(m_entries.size()) - 1;
        addDamage(QRectF(damageLeft, paragraphTop(last), damageWidth, unboundedBottom));
        dropGeometry(entry(last));
        entry(last).measured = false;
        notifyView();
    }
}

void LayoutManager::setDefaultFont(const QFont& font)
{
    m_defaultFont = font;
    textContainerChanged();
}

void LayoutManager::textContainerChanged()
{
    for (auto& e : m_entries) {
        dropGeometry(e);
        e.measured = false;
    }
    m_viewportKept.clear();
    m_topsValid = 1;
    addDamage(QRectF(damageLeft, 0, damageWidth, unboundedBottom));
    notifyView();
}

LayoutManager::Entry& LayoutManager::entry(int paragraph)
{
    return m_entries[size_t(std::clamp(paragraph, 0, int(m_entries.size()) - 1))];
}

const LayoutManager::Entry& LayoutManager::entry(int paragraph) const
{
    return m_entries[size_t(std::clamp(paragraph, 0, int(m_entries.size()) - 1))];
}

void LayoutManager::dropGeometry(Entry& e)
{
    e.stale.reset();
    if (!e.geometry)
        return;
    if (e.geometry->inLru) {
        m_lru.erase(e.geometry->lru);
        --m_cachedTextLayouts;
    }
    e.geometry.reset();
}

void LayoutManager::touch(Geometry& g)
{
    if (!g.hasText())
        return;
    if (g.inLru) {
        m_lru.splice(m_lru.end(), m_lru, g.lru);
        return;
    }
    m_lru.push_back(&g);
    g.lru = std::prev(m_lru.end());
    g.inLru = true;
    ++m_cachedTextLayouts;
    while (m_cachedTextLayouts > m_lruLimit && m_lru.front() != &g) {
        Geometry* oldest = m_lru.front();
        m_lru.pop_front();
        oldest->inLru = false;
        oldest->dropText();
        --m_cachedTextLayouts;
    }
}

void LayoutManager::addDamage(const QRectF& rect)
{
    m_damage = m_damage.isEmpty() ? rect : m_damage.united(rect);
}

QRectF LayoutManager::takeDisplayDamage()
{
    const QRectF damage = m_damage;
    m_damage = QRectF();
    return damage;
}

void LayoutManager::notifyView()
{
    if (m_view)
        m_view->scheduleLayoutPass();
}

const LayoutManager::FontMetricsEntry& LayoutManager::metricsFor(const QFont& font)
{
    for (const auto& m : m_metrics) {
        if (m.font == font)
            return m;
    }
    QFontMetricsF fm(font);
    if (m_metrics.size() >= 16)
        m_metrics.erase(m_metrics.begin());
    m_metrics.push_back({font, fm.ascent() + fm.descent() + std::max<qreal>(0, fm.leading()), fm.averageCharWidth()});
    return m_metrics.back();
}

qreal LayoutManager::estimateHeight(int paragraph)
{
    if (!m_storage)
        return metricsFor(m_defaultFont).lineHeight;
    static const ParagraphStyle plain;
    const TextRange content = m_storage->paragraphContentRange(paragraph);
    const auto& runs = m_storage->paragraphRuns(paragraph);
    const bool extra = paragraph == int(m_entries.size()) - 1 && content.length == 0;
    const TextAttributes& lead = extra || runs.empty() ? m_extraAttributes : runs.front().attributes;
    const ParagraphStyle* found = lead.paragraphStyleIfPresent();
    const ParagraphStyle& style = found ? *found : plain;
    const QFont* font = lead.fontIfPresent();
    const auto& metrics = metricsFor(font ? *font : m_defaultFont);
    const qreal width = m_container.width();
    const qreal tail = style.tailIndent <= 0 ? -style.tailIndent : 0;
    const qreal available
        = width - 2 * m_container.lineFragmentPadding() - std::max(style.headIndent, style.firstLineHeadIndent) - tail;
    int lines = 1;
    if (style.lineBreakMode == ParagraphStyle::LineBreakMode::wordWrapping && available > 1)
        lines = std::max(1, int(std::ceil(content.length * metrics.averageCharWidth / available)));
    const qreal lh = lineHeightFor(metrics.lineHeight, style);
    return style.paragraphSpacingBefore + style.paragraphSpacing + lines * (lh + style.lineSpacing);
}

qreal LayoutManager::heightOf(int paragraph)
{
    Entry& e = entry(paragraph);
    if (e.height < 0)
        e.height = estimateHeight(paragraph);
    return e.height;
}

qreal LayoutManager::paragraphHeight(int paragraph) const
{
    const Entry& e = entry(paragraph);
    return std::max<qreal>(0, e.height);
}

void LayoutManager::ensureTops(int upTo)
{
    const int n = int(m_entries.size());
    upTo = std::min(upTo, n - 1);
    if (m_topsValid < 1) {
        m_tops[0] = 0;
        m_topsValid = 1;
    }
    for (int i = m_topsValid; i <= upTo; ++i)
        m_tops[size_t(i)] = m_tops[size_t(i - 1)] + heightOf(i - 1);
    m_topsValid = std::max(m_topsValid, upTo + 1);
}

qreal LayoutManager::paragraphTop(int paragraph)
{
    paragraph = std::clamp(paragraph, 0, int(m_entries.size()) - 1);
    ensureTops(paragraph);
    return m_tops[size_t(paragraph)];
}

int LayoutManager::paragraphIndexAtY(qreal y)
{
    const int n = int(m_entries.size());
    if (y <= 0 || n == 1)
        return 0;
    while (m_topsValid < n && m_tops[size_t(m_topsValid - 1)] <= y)
        ensureTops(std::min(n - 1, m_topsValid + 63));
    auto end = m_tops.begin() + m_topsValid;
    auto it = std::upper_bound(m_tops.begin(), end, y);
    return std::max(0, int(it - m_tops.begin()) - 1);
}

LayoutManager::Geometry& LayoutManager::geometry(int paragraph, Reach reach)
{
    Entry& e = entry(paragraph);
    if (e.geometry) {
        Geometry& g = *e.geometry;
        if (m_container.exclusionRects().isEmpty() || std::abs(g.layoutTop - paragraphTop(paragraph)) < 0.01) {
            if (reaches(g, reach))
                return g;
            if (g.hasText()) {
                extendLayout(paragraph, g, reach);
                return g;
            }
        }
    }
    return layoutParagraph(paragraph, reach);
}

LayoutManager::Geometry& LayoutManager::textGeometry(int paragraph, Reach reach)
{
    Geometry* g = &geometry(paragraph, reach);
    if (!g->hasText())
        g = &layoutParagraph(paragraph, reach);
    touch(*g);
    return *g;
}

bool LayoutManager::reaches(const Geometry& g, Reach reach)
{
    if (g.pending < 0)
        return true;
    if (g.lines.empty())
        return false;
    return g.lines.back().end > reach.source && g.lines.back().rect.bottom() > reach.y;
}

namespace {
// A paragraph longer than this (display characters) is laid out in pieces of about this size.
constexpr int pieceLength = 2048;
// A piece's QTextLayout reads this far past the piece, and a line is kept only when its successor starts that
// far before the text it was given ends, so what lies past the window cannot change where the piece's lines break.
constexpr int pieceLookahead = 1024;

// The first index where both texts and formats differ, and the length of the equal tails after it.
struct Change {
    int prefix = 0;
    int suffix = 0;
};

bool sameFormat(const QTextCharFormat& a, const QTextCharFormat& b)
{
    return a == b;
}

template <typename Runs>
Change changeBetween(const QString& before, const Runs& oldRuns, const QString& after, const Runs& newRuns)
{
    const int shorter = int(std::min(before.size(), after.size()));
    Change c;
    c.prefix = int(std::mismatch(before.begin(), before.begin() + shorter, after.begin()).first - before.begin());
    decltype(oldRuns.size()) i = 0;
    while (i < oldRuns.size() && i < newRuns.size() && oldRuns[i].start < c.prefix) {
        const auto& a = oldRuns[i];
        const auto& b = newRuns[i];
        if (a.start != b.start || !sameFormat(a.format, b.format)) {
            c.prefix = std::min(c.prefix, std::min(a.start, b.start));
            break;
        }
        if (a.length != b.length) {
            c.prefix = std::min(c.prefix, a.start + std::min(a.length, b.length));
            break;
        }
        ++i;
    }
    c.suffix = int(std::mismatch(before.rbegin(), before.rbegin() + (shorter - c.prefix), after.rbegin()).first
        - before.rbegin());
    decltype(oldRuns.size()) j = 0;
    while (j < oldRuns.size() && j < newRuns.size()) {
        const auto& a = oldRuns[oldRuns.size() - 1 - j];
        const auto& b = newRuns[newRuns.size() - 1 - j];
        const int aTail = int(before.size()) - a.start - a.length; // characters after the run
        const int bTail = int(after.size()) - b.start - b.length;
        if (aTail >= c.suffix)
            break;
        if (aTail != bTail || !sameFormat(a.format, b.format)) {
            c.suffix = std::min(c.suffix, std::min(aTail, bTail));
            break;
        }
        if (a.length != b.length) {
            c.suffix = std::min(c.suffix, aTail + std::min(a.length, b.length));
            break;
        }
        ++j;
    }
    c.suffix = std::min(c.suffix, shorter - c.prefix);
    return c;
}

// The free stretch of a band across the container, leftmost first; false when exclusions leave none.
bool freeStretch(const QList<QRectF>& exclusions, qreal width, qreal padding, qreal bandTop, qreal bandBottom,
    qreal& left, qreal& right, qreal& clearBelow)
{
    std::vector<std::pair<qreal, qreal>> free {{0, width}};
    clearBelow = unboundedBottom;
    for (const QRectF& r : exclusions) {
        if (r.top() >= bandBottom || r.bottom() <= bandTop)
            continue;
        clearBelow = std::min(clearBelow, r.bottom());
        std::vector<std::pair<qreal, qreal>> next;
        for (auto [a, b] : free) {
            if (r.right() <= a || r.left() >= b) {
                next.push_back({a, b});
                continue;
            }
            if (r.left() > a)
                next.push_back({a, r.left()});
            if (r.right() < b)
                next.push_back({r.right(), b});
        }
        free = std::move(next);
    }
    for (auto [a, b] : free) {
        if (b - a > 2 * padding + 1) {
            left = a;
            right = b;
            return true;
        }
    }
    return false;
}
} // namespace

int LayoutManager::layPiece(
    Geometry& geometry, int from, qreal& y, const std::function<bool(int)>& stopAt, bool toEnd)
{
    Geometry* g = &geometry;
    const QString& display = g->display;
    const int displayLength = int(display.size());
    const ParagraphStyle& style = g->style;
    const qreal top = g->layoutTop;
    const qreal width = m_container.width();
    const qreal padding = m_container.lineFragmentPadding();
    const qreal tailEdge = style.tailIndent > 0 ? style.tailIndent : width + style.tailIndent;
    const auto& exclusions = m_container.exclusionRects();
    const auto& unbreakable = g->unbreakable;
    for (int window = pieceLength + 2 * pieceLookahead;; window *= 2) {
        const int windowEnd = toEnd || displayLength - from <= window ? displayLength : from + window;
        const bool whole = windowEnd == displayLength;
        const size_t firstLine = g->lines.size();
        const qreal firstY = y;
        Geometry::Piece piece;
        piece.displayStart = from;
        piece.firstLine = int(firstLine);
        piece.layout = std::make_unique<QTextLayout>(
            from == 0 && whole ? display : display.mid(from, windowEnd - from), g->baseFont);
        QTextLayout& layout = *piece.layout;
        QTextOption lineOption = g->option;
        layout.setTextOption(lineOption);
        if (from == 0 && whole) {
            layout.setFormats(g->runs);
        } else {
            QList<QTextLayout::FormatRange> formats;
            auto run = std::partition_point(g->runs.begin(), g->runs.end(),
                [&](const QTextLayout::FormatRange& r) { return r.start + r.length <= from; });
            for (; run != g->runs.end() && run->start < windowEnd; ++run) {
                QTextLayout::FormatRange range;
                range.start = std::max(run->start, from) - from;
                range.length = std::min(run->start + run->length, windowEnd) - from - range.start;
                range.format = run->format;
                formats.append(range);
            }
            layout.setFormats(formats);
        }
        layout.setCacheEnabled(true);
        auto nextUnbreakable = std::partition_point(unbreakable.begin(), unbreakable.end(),
            [&](const std::pair<int, int>& s) { return s.second - from <= longestUnbreakable; });
        QTextOption::WrapMode lineWrap = lineOption.wrapMode();
        int next = from;
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            const int lineStart = from + line.textStart();
            if (!unbreakable.empty()) {
                // The wrap mode is read when the line is measured, so each line takes its own.
                while (nextUnbreakable != unbreakable.end()
                    && nextUnbreakable->second - lineStart <= longestUnbreakable)
                    ++nextUnbreakable;
                const QTextOption::WrapMode wanted
                    = nextUnbreakable != unbreakable.end() && nextUnbreakable->first <= lineStart
                    ? QTextOption::WrapAnywhere
                    : QTextOption::WrapAtWordBoundaryOrAnywhere;
                if (wanted != lineWrap) {
                    lineWrap = wanted;
                    lineOption.setWrapMode(wanted);
                    layout.setTextOption(lineOption);
                }
            }
                const bool first = g->lines.empty();
                const qreal before = first ? style.paragraphSpacingBefore : 0;
                const qreal indent = first ? style.firstLineHeadIndent : style.headIndent;
                qreal fragLeft = 0;
                qreal fragRight = width;
                qreal textLeft = 0;
                qreal natural = 0;
                qreal lh = 0;
                auto fit = [&] {
                    textLeft = std::max(fragLeft + padding, indent + padding);
                    const qreal textRight = std::min(fragRight, tailEdge) - padding;
                    line.setLineWidth(std::max<qreal>(0, textRight - textLeft));
                    natural = line.ascent() + line.descent() + std::max<qreal>(0, line.leading());
                    lh = lineHeightFor(natural, style);
                };
                fit();
                if (!exclusions.isEmpty()) {
                    for (int attempt = 0; attempt < 8; ++attempt) {
                        qreal left = 0;
                        qreal right = width;
                        qreal clearBelow = 0;
                        const qreal bandTop = top + y + before;
                        if (!freeStretch(exclusions, width, padding, bandTop, bandTop + lh, left, right, clearBelow)) {
                            if (clearBelow >= unboundedBottom)
                                break;
                            y = std::max(y, clearBelow - top - before); // no room beside the exclusion: go below it
                            continue;
                        }
                        if (left == fragLeft && right == fragRight)
                            break;
                        fragLeft = left;
                        fragRight = right;
                        fit();
                    }
                }
                const int lineEnd = lineStart + line.textLength();
                if (!whole && lineEnd > windowEnd - pieceLookahead)
                    break; // laid out too near the window's end to trust: the next piece starts here
                const qreal usedTop = y + before;
                const qreal baseline = usedTop + (lh - natural) + line.ascent();
                line.setPosition(QPointF(textLeft, baseline - line.ascent()));
                Geometry::Line info;
                info.rect = QRectF(fragLeft, y, fragRight - fragLeft, before + lh + style.lineSpacing);
                qreal usedWidth = line.naturalTextWidth() + 2 * padding;
                if (g->clipping)
                    usedWidth = std::min(usedWidth, fragRight - (textLeft - padding));
                info.used = QRectF(textLeft - padding, usedTop, usedWidth, lh + style.lineSpacing);
                info.displayStart = lineStart;
                info.displayLength = line.textLength();
                info.baseline = baseline;
                info.piece = int(g->pieces.size());
                // Source ranges: concealed characters at a wrap belong to the lower line.
                info.start = first ? 0 : g->map.toSource(lineStart, Affinity::upstream);
                info.end = g->map.toSource(lineEnd, Affinity::upstream);
                g->clipLeft = fragLeft;
                g->clipRight = fragRight;
                g->lines.push_back(info);
                y = info.rect.bottom();
                next = lineEnd;
                m_laidOutCharacters += quint64(line.textLength());
                if (next < displayLength && ((!toEnd && next - from >= pieceLength) || stopAt(next)))
                    break;
            }
            layout.endLayout();
            if (g->lines.size() == firstLine && !whole) {
                // Not one line could be trusted in this window: read further.
                y = firstY;
                continue;
            }
            g->pieces.push_back(std::move(piece));
            return g->lines.size() == firstLine ? displayLength : next;
        }
}

void LayoutManager::finishLayout(Geometry& g)
{
    g.pending = -1;
    if (g.lines.empty())
        return;
    // The "\n" belongs to the last line, and the paragraph's spacing below to its rect.
    g.lines.back().end = g.fullLength;
    g.lines.back().rect.setHeight(g.lines.back().rect.height() + g.style.paragraphSpacing);
}

void LayoutManager::settleHeight(int paragraph, Geometry& g)
{
    Entry& e = entry(paragraph);
    qreal height = g.lines.empty() ? 0 : g.lines.back().rect.bottom();
    if (g.pending > 0) {
        // The rest not laid out yet counts at the height per character of what is.
        height = g.pendingY + qreal(int(g.display.size()) - g.pending) * g.pendingY / qreal(g.pending)
            + g.style.paragraphSpacing;
    }
    const bool complete = g.pending < 0;
    if (!e.measured || std::abs(e.height - height) > 1e-6) {
        if (e.height >= 0 && std::abs(e.height - height) > 1e-6) {
            m_topsValid = std::min(m_topsValid, paragraph + 1);
            addDamage(QRectF(damageLeft, g.layoutTop, damageWidth, unboundedBottom));
        }
        e.height = height;
    }
    e.measured = complete;
}

void LayoutManager::extendLayout(int paragraph, Geometry& g, Reach reach)
{
    const int displayLength = int(g.display.size());
    while (g.pending >= 0 && !reaches(g, reach)) {
        g.pending = layPiece(g, g.pending, g.pendingY, [](int) { return false; });
        if (g.pending >= displayLength)
            finishLayout(g);
    }
    settleHeight(paragraph, g);
    touch(g);
}

LayoutManager::Geometry& LayoutManager::layoutParagraph(int paragraph, Reach reach)
{
    const int n = int(m_entries.size());
    paragraph = std::clamp(paragraph, 0, n - 1);
    Entry& e = entry(paragraph);
    const qreal top = paragraphTop(paragraph);
    auto g = std::make_unique<Geometry>();
    g->layoutTop = top;

    TextRange content {0, 0};
    QStringView text;
    static const std::vector<AttributeRun> noRuns;
    const std::vector<AttributeRun>* runs = &noRuns;
    if (m_storage) {
        content = m_storage->paragraphContentRange(paragraph);
        text = m_storage->paragraphText(paragraph);
        runs = &m_storage->paragraphRuns(paragraph);
    }
    const bool extra = paragraph == n - 1 && content.length == 0;
    const TextAttributes lead = extra || runs->empty() ? m_extraAttributes : runs->front().attributes;
    g->style = lead.paragraphStyle().value_or(ParagraphStyle());
    g->baseFont = lead.font().value_or(m_defaultFont);
    const ParagraphStyle& style = g->style;

    // The display text: the paragraph without its concealed characters.
    QString& display = g->display;
    display.reserve(content.length);
    g->map.setSourceLength(content.length);
    g->contentLength = content.length;
    auto& cache = formatCache();
    int offset = 0;
    for (const auto& run : *runs) {
        const int len = std::min(run.length, content.length - offset);
        if (len <= 0)
            break;
        if (run.attributes.isConcealed()) {
            g->map.addConcealed(offset, len);
        } else {
            QTextLayout::FormatRange range;
            range.start = int(display.size());
            range.length = len;
            range.format = cache.get(run.attributes, m_defaultFont, m_defaultForeground);
            g->runs.append(range);
            display.append(text.mid(offset, len));
        }
        offset += run.length;
    }
    const int displayLength = int(display.size());

    QTextOption& option = g->option;
    g->clipping = style.lineBreakMode == ParagraphStyle::LineBreakMode::clipping;
    option.setWrapMode(g->clipping ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTabStopDistance(style.defaultTabInterval > 0 ? style.defaultTabInterval : defaultTabInterval);
    if (!style.tabStops.isEmpty()) {
        // QTextLayout measures tabs from the start of the line's text; stops are measured from the container's
        // leading edge, which is exact for lines that start where the first line does (table rows do).
        const qreal lineStart = std::max(0.0, style.firstLineHeadIndent) + m_container.lineFragmentPadding();
        QList<QTextOption::Tab> tabs;
        for (const auto& stop : style.tabStops) {
            if (stop.location > lineStart)
                tabs.append(QTextOption::Tab(stop.location - lineStart, tabType(stop.alignment)));
        }
        option.setTabs(tabs);
    }

    const auto& exclusions = m_container.exclusionRects();
    g->unbreakable = g->clipping ? std::vector<std::pair<int, int>>() : longUnbreakableStretches(display);
    g->fullLength = m_storage ? m_storage->paragraphFullRange(paragraph).length : 0;
    // Past the first pieces a long paragraph is laid out as far as it is asked, the rest when needed.
    const bool lazy = exclusions.isEmpty() && !extra && !g->clipping && displayLength > 2 * pieceLength;
    const auto reached = [&] {
        return lazy && !g->lines.empty() && g->lines.back().end > reach.source
            && g->lines.back().rect.bottom() > reach.y;
    };
    // What the edit changed, when the paragraph's last layout can be reused around it.
    std::unique_ptr<Geometry> old = std::move(e.stale);
    const bool reusable = old && old->hasText() && (old->pieces.size() > 1 || old->pending >= 0)
        && displayLength > pieceLength
        && exclusions.isEmpty() && !extra && !g->clipping && old->style == style && old->baseFont == g->baseFont
        && old->lines.size() > 1;
    bool reused = false;
    if (reusable) {
        const Change change = changeBetween(old->display, old->runs, display, g->runs);
        const int delta = displayLength - int(old->display.size());
        const int changedEnd = displayLength - change.suffix; // new display offsets from here on are unchanged
        // The piece holding the line before the one the change starts in: that line may take words now.
        const auto holder = std::upper_bound(old->lines.begin(), old->lines.end(), change.prefix,
            [](int at, const Geometry::Line& line) { return at < line.displayStart; });
        const size_t changedLine = holder == old->lines.begin() ? 0 : size_t(holder - old->lines.begin()) - 1;
        const size_t fromLine = changedLine == 0 ? 0 : changedLine - 1;
        size_t firstPiece = size_t(old->lines[fromLine].piece);
        // Old piece starts past the change, where the new layout may meet the old one.
        auto meets = [&](int at) {
            if (at < changedEnd)
                return false;
            const int oldAt = at - delta;
            const auto it = std::lower_bound(old->pieces.begin() + firstPiece + 1, old->pieces.end(), oldAt,
                [](const Geometry::Piece& p, int v) { return p.displayStart < v; });
            return it != old->pieces.end() && it->displayStart == oldAt;
        };
        // The pieces before keep their layout as they were.
        for (size_t p = 0; p < firstPiece; ++p)
            g->pieces.push_back(std::move(old->pieces[p]));
        const int keptLines = old->pieces[firstPiece].firstLine;
        for (int i = 0; i < keptLines; ++i)
            g->lines.push_back(old->lines[size_t(i)]);
        qreal y = old->lines[size_t(keptLines)].rect.top();
        int at = old->pieces[firstPiece].displayStart;
        // Lays out until the lines meet the old ones past the change, or as far as asked.
        while (at < displayLength && !meets(at) && !reached())
            at = layPiece(*g, at, y, meets);
        if (at < displayLength && !meets(at)) {
            g->pending = at;
            g->pendingY = y;
        } else if (at < displayLength) {
            // Met the old layout at the start of one of its pieces: the rest moves by the change's size.
            const auto met = std::lower_bound(old->pieces.begin() + firstPiece + 1, old->pieces.end(), at - delta,
                [](const Geometry::Piece& p, int v) { return p.displayStart < v; });
            const size_t metPiece = size_t(met - old->pieces.begin());
            const int oldFirst = met->firstLine;
            const qreal dy = y - old->lines[size_t(oldFirst)].rect.top();
            const int lineShift = int(g->lines.size()) - oldFirst;
            const int pieceShift = int(g->pieces.size()) - int(metPiece);
            for (size_t i = size_t(oldFirst); i < old->lines.size(); ++i) {
                Geometry::Line line = old->lines[i];
                line.displayStart += delta;
                line.piece += pieceShift;
                if (dy != 0) {
                    line.rect.translate(0, dy);
                    line.used.translate(0, dy);
                    line.baseline += dy;
                }
                g->lines.push_back(line);
            }
            for (size_t p = metPiece; p < old->pieces.size(); ++p) {
                Geometry::Piece piece = std::move(old->pieces[p]);
                piece.displayStart += delta;
                piece.firstLine += lineShift;
                if (dy != 0) {
                    for (int i = 0; i < piece.layout->lineCount(); ++i) {
                        QTextLine line = piece.layout->lineAt(i);
                        line.setPosition(line.position() + QPointF(0, dy));
                    }
                }
                g->pieces.push_back(std::move(piece));
            }
            if (old->pending >= 0) {
                g->pending = old->pending + delta;
                g->pendingY = old->pendingY + dy;
            } else {
                // The old last line's rect carried the paragraph's spacing below; it is added again at the end.
                g->lines.back().rect.setHeight(g->lines.back().rect.height() - style.paragraphSpacing);
            }
        }
        // Concealed characters may have moved where the display text did not: the source ranges are read again.
        for (size_t i = 0; i < g->lines.size(); ++i) {
            auto& line = g->lines[i];
            line.start = i == 0 ? 0 : g->map.toSource(line.displayStart, Affinity::upstream);
            line.end = g->map.toSource(line.displayStart + line.displayLength, Affinity::upstream);
        }
        if (g->pending < 0)
            finishLayout(*g);
        reused = true;
    }
    if (!reused) {
        qreal y = 0;
        int at = 0;
        // Asked for every line with nothing to reuse (a reader, a measure of the whole): one piece, the fastest
        // whole layout; pieces come with laying out as far as asked and with edits.
        const bool whole = reach.source == LayoutReach().source && reach.y == LayoutReach().y;
        do
            at = layPiece(*g, at, y, [](int) { return false; }, whole);
        while (at < displayLength && !reached());
        if (at < displayLength) {
            g->pending = at;
            g->pendingY = y;
        } else {
            finishLayout(*g);
        }
    }

    if (extra && !g->lines.empty()) {
        QRectF rect = g->lines[0].rect.translated(0, top);
        QRectF used = g->lines[0].used.translated(0, top);
        const qreal baselineFromUsed = g->lines[0].baseline - g->lines[0].used.top();
        adjustExtraLineFragment(rect, used);
        g->lines[0].rect = rect.translated(0, -top);
        g->lines[0].used = used.translated(0, -top);
        g->lines[0].baseline = g->lines[0].used.top() + baselineFromUsed;
        if (QTextLine qline = g->textLine(0); qline.isValid())
            qline.setPosition(QPointF(qline.position().x(), g->lines[0].baseline - qline.ascent()));
    }

    if (g->pieces.size() == 1 && g->pending < 0) {
        // One piece is never reused after an edit: what it was laid out from need not be kept.
        g->runs.clear();
        g->unbreakable.clear();
    }
    dropGeometry(e);
    e.geometry = std::move(g);
    ++m_layoutCount;
    settleHeight(paragraph, *e.geometry);
    if (m_mode == LayoutMode::viewport) {
        auto it = std::lower_bound(m_viewportKept.begin(), m_viewportKept.end(), paragraph);
        if (it == m_viewportKept.end() || *it != paragraph)
            m_viewportKept.insert(it, paragraph);
    }
    touch(*e.geometry);
    return *e.geometry;
}

void LayoutManager::textStorageDidEdit(TextStorage& storage, const TextEdit& edit)
{
    if (&storage != m_storage)
        return;
    const int oldCount = int(m_entries.size());
    const int first = std::clamp(edit.firstParagraph, 0, oldCount);
    const int removed = std::clamp(edit.paragraphsRemoved, 0, oldCount - first);
    const int inserted = std::max(0, edit.paragraphsInserted);

    // Repaint where the old paragraphs were; everything below moves when the count changes.
    if (first < oldCount) {
        const qreal top = paragraphTop(first);
        const qreal bottom = first + removed < oldCount ? paragraphTop(first + removed)
                                                        : paragraphTop(oldCount - 1) + heightOf(oldCount - 1);
        addDamage(QRectF(damageLeft, top, damageWidth, std::max<qreal>(1, bottom - top)));
    }
    if (removed != inserted)
        addDamage(QRectF(damageLeft, first < oldCount ? paragraphTop(first) : 0, damageWidth, unboundedBottom));

    if (inserted == removed) {
        // Same shape (a restyle, a key within a line): each entry is renewed in place, keeping its height as the
        // best estimate and a long paragraph's layout as the one to lay out again from. The tops below hold
        // until a new measure differs (layoutParagraph cuts them then): a note of thousands of lines is not
        // summed again per key.
        for (int i = 0; i < inserted; ++i) {
            Entry& e = m_entries[size_t(first + i)];
            std::unique_ptr<Geometry> stale;
            if (e.geometry && (e.geometry->pieces.size() > 1 || e.geometry->pending >= 0)) {
                if (e.geometry->inLru) {
                    m_lru.erase(e.geometry->lru);
                    e.geometry->inLru = false;
                    --m_cachedTextLayouts;
                }
                stale = std::move(e.geometry);
            } else if (e.stale) {
                stale = std::move(e.stale);
            }
            dropGeometry(e);
            e.stale = std::move(stale);
            e.measured = false;
        }
        if (edit.mask & TextStorage::editedCharacters)
            shiftTemporaryAttributes(edit);
        if (m_view)
            m_view->textStorageDidEdit(edit);
        notifyView();
        return;
    }

    for (int i = 0; i < removed; ++i)
        dropGeometry(m_entries[size_t(first + i)]);
    m_entries.erase(m_entries.begin() + first, m_entries.begin() + first + removed);
    std::vector<Entry> fresh(static_cast<size_t>(inserted));
    m_entries.insert(
        m_entries.begin() + first, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    if (m_entries.empty())
        m_entries.emplace_back();
    m_tops.resize(m_entries.size());
    m_topsValid = std::min(m_topsValid, first + 1);
    if (!m_viewportKept.empty()) {
        std::vector<int> kept;
        for (int p : m_viewportKept) {
            if (p < first)
                kept.push_back(p);
            else if (p >= first + removed)
                kept.push_back(p + inserted - removed);
        }
        m_viewportKept = std::move(kept);
    }
    if (edit.mask & TextStorage::editedCharacters)
        shiftTemporaryAttributes(edit);
    if (m_view)
        m_view->textStorageDidEdit(edit);
    notifyView();
}

int LayoutManager::numberOfGlyphs() const
{
    return m_storage ? m_storage->length() : 0;
}

TextRange LayoutManager::glyphRangeForCharacterRange(TextRange characters, TextRange* actualCharacterRange) const
{
    const TextRange r = characters.clamped(numberOfGlyphs());
    if (actualCharacterRange)
        *actualCharacterRange = r;
    return r;
}

TextRange LayoutManager::characterRangeForGlyphRange(TextRange glyphs, TextRange* actualGlyphRange) const
{
    const TextRange r = glyphs.clamped(numberOfGlyphs());
    if (actualGlyphRange)
        *actualGlyphRange = r;
    return r;
}

bool LayoutManager::isConcealed(int charIndex) const
{
    if (!m_storage || charIndex < 0 || charIndex >= m_storage->length())
        return false;
    return m_storage->attributes(charIndex).isConcealed();
}

bool LayoutManager::isNullGlyph(int glyphIndex) const
{
    return isConcealed(glyphIndex);
}

void LayoutManager::ensureLayoutForCharacterRange(TextRange characters)
{
    if (!m_storage)
        return;
    characters = characters.clamped(m_storage->length());
    const int p0 = m_storage->paragraphIndex(characters.location);
    const int p1 = characters.isEmpty() ? p0 : m_storage->paragraphIndex(characters.end() - 1);
    for (int p = p0; p <= p1; ++p)
        geometry(p, toSource((characters.isEmpty() ? characters.location : characters.end() - 1)
                - m_storage->paragraphFullRange(p).location));
}

void LayoutManager::ensureLayoutForBoundingRect(const QRectF& rect)
{
    const int n = int(m_entries.size());
    for (int p = paragraphIndexAtY(rect.top()); p < n; ++p) {
        if (p > 0 && paragraphTop(p) > rect.bottom())
            break;
        geometry(p, toY(rect.bottom() - paragraphTop(p)));
    }
}

void LayoutManager::ensureLayoutForTextContainer()
{
    for (int p = 0; p < int(m_entries.size()); ++p)
        geometry(p);
}

void LayoutManager::invalidateLayoutForCharacterRange(TextRange characters, TextRange* actualCharacterRange)
{
    if (!m_storage)
        return;
    characters = characters.clamped(m_storage->length());
    const int p0 = m_storage->paragraphIndex(characters.location);
    const int p1 = characters.isEmpty() ? p0 : m_storage->paragraphIndex(characters.end() - 1);
    for (int p = p0; p <= p1; ++p) {
        Entry& e = entry(p);
        if (e.geometry) {
            const qreal top = paragraphTop(p);
            addDamage(QRectF(damageLeft, top, damageWidth, std::max<qreal>(1, heightOf(p))));
        }
        dropGeometry(e);
        e.measured = false;
    }
    if (actualCharacterRange)
        *actualCharacterRange = TextRange::fromBounds(
            m_storage->paragraphFullRange(p0).location, m_storage->paragraphFullRange(p1).end());
    notifyView();
}

void LayoutManager::invalidateGlyphsForCharacterRange(TextRange characters, int, TextRange* actualCharacterRange)
{
    invalidateLayoutForCharacterRange(characters, actualCharacterRange);
}

void LayoutManager::invalidateDisplayForCharacterRange(TextRange characters)
{
    if (!m_storage)
        return;
    characters = characters.clamped(m_storage->length());
    const int p0 = m_storage->paragraphIndex(characters.location);
    const int p1 = characters.isEmpty() ? p0 : m_storage->paragraphIndex(characters.end() - 1);
    const qreal top = paragraphTop(p0);
    const qreal bottom = paragraphTop(p1) + heightOf(p1);
    addDamage(QRectF(damageLeft, top, damageWidth, std::max<qreal>(1, bottom - top)));
    notifyView();
}

void LayoutManager::invalidateDisplayForRect(const QRectF& containerRect)
{
    addDamage(containerRect);
    notifyView();
}

bool LayoutManager::isParagraphLaidOut(int paragraph) const
{
    if (paragraph < 0 || paragraph >= int(m_entries.size()))
        return false;
    return bool(m_entries[size_t(paragraph)].geometry);
}

int LayoutManager::laidOutParagraphCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return bool(e.geometry); }));
}

LayoutManager::LineRef LayoutManager::lineAt(int index, Affinity affinity)
{
    LineRef ref;
    const int length = numberOfGlyphs();
    index = std::clamp(index, 0, length);
    ref.paragraph = m_storage ? m_storage->paragraphIndex(index) : 0;
    ref.start = m_storage ? m_storage->paragraphFullRange(ref.paragraph).location : 0;
    Geometry& g = geometry(ref.paragraph, toSource(index - ref.start));
    ref.geometry = &g;
    ref.top = paragraphTop(ref.paragraph);
    const int local = index - ref.start;
    // The last line starting at or before the index (line starts rise), found by search: a long paragraph's
    // lines are many, and callers ask line after line.
    const auto after = std::upper_bound(g.lines.begin(), g.lines.end(), local,
        [](int at, const Geometry::Line& line) { return at < line.start; });
    int k = after == g.lines.begin() ? 0 : int(after - g.lines.begin()) - 1;
    if (k > 0 && affinity == Affinity::upstream && local == g.lines[size_t(k)].start)
        --k;
    ref.line = k;
    return ref;
}

int LayoutManager::lineIndexAtY(const Geometry& g, qreal localY) const
{
    const auto below = std::partition_point(g.lines.begin(), g.lines.end(),
        [&](const Geometry::Line& line) { return !(localY < line.rect.bottom()); });
    if (below != g.lines.end())
        return int(below - g.lines.begin());
    return std::max(0, int(g.lines.size()) - 1);
}

LineFragment LayoutManager::lineFragmentForGlyphAtIndex(int glyphIndex, Affinity affinity)
{
    const LineRef ref = lineAt(glyphIndex, affinity);
    LineFragment out;
    if (ref.geometry->lines.empty())
        return out;
    const auto& line = ref.info();
    out.rect = line.rect.translated(0, ref.top);
    out.usedRect = line.used.translated(0, ref.top);
    out.range = TextRange::fromBounds(ref.start + line.start, ref.start + line.end);
    out.baseline = line.baseline - line.rect.top();
    return out;
}

QRectF LayoutManager::lineFragmentRectForGlyphAtIndex(int glyphIndex, TextRange* effectiveGlyphRange)
{
    const LineFragment f = lineFragmentForGlyphAtIndex(glyphIndex);
    if (effectiveGlyphRange)
        *effectiveGlyphRange = f.range;
    return f.rect;
}

QRectF LayoutManager::lineFragmentUsedRectForGlyphAtIndex(int glyphIndex, TextRange* effectiveGlyphRange)
{
    const LineFragment f = lineFragmentForGlyphAtIndex(glyphIndex);
    if (effectiveGlyphRange)
        *effectiveGlyphRange = f.range;
    return f.usedRect;
}

void LayoutManager::enumerateLineFragmentsForGlyphRange(
    TextRange glyphs, const std::function<bool(const QRectF&, const QRectF&, TextRange)>& visit)
{
    enumerateLineFragments(
        glyphs, [&](const LineFragment& fragment) { return visit(fragment.rect, fragment.usedRect, fragment.range); });
}

void LayoutManager::enumerateLineFragments(TextRange glyphs, const std::function<bool(const LineFragment&)>& visit)
{
    if (!m_storage)
        return;
    glyphs = glyphs.clamped(numberOfGlyphs());
    const int p0 = m_storage->paragraphIndex(glyphs.location);
    const int p1 = glyphs.isEmpty() ? p0 : m_storage->paragraphIndex(glyphs.end() - 1);
    for (int p = p0; p <= p1; ++p) {
        const int start = m_storage->paragraphFullRange(p).location;
        Geometry& g = geometry(p, toSource((glyphs.isEmpty() ? glyphs.location : glyphs.end() - 1) - start));
        const qreal top = paragraphTop(p);
        for (const auto& line : g.lines) {
            const TextRange range = TextRange::fromBounds(start + line.start, start + line.end);
            const bool hit = glyphs.isEmpty() ? range.containsOrEnds(glyphs.location) : range.intersects(glyphs);
            if (!hit)
                continue;
            if (!visit({line.rect.translated(0, top), line.used.translated(0, top), range, line.baseline - line.rect.top()}))
                return;
            if (glyphs.isEmpty())
                return;
        }
    }
}

QPointF LayoutManager::locationForGlyphAtIndex(int glyphIndex)
{
    const LineRef ref = lineAt(glyphIndex, Affinity::downstream);
    if (ref.geometry->lines.empty())
        return {};
    textGeometry(ref.paragraph, toSource(std::clamp(glyphIndex, 0, numberOfGlyphs()) - ref.start));
    const LineRef fresh = lineAt(glyphIndex, Affinity::downstream);
    const auto& line = fresh.info();
    const int display = fresh.geometry->map.toDisplay(std::clamp(glyphIndex, 0, numberOfGlyphs()) - fresh.start);
    int offset = 0;
    const QTextLine qline = fresh.geometry->textLine(size_t(fresh.line), &offset);
    const qreal x = qline.isValid() ? qline.cursorToX(display - offset) : line.used.left();
    return {x - line.rect.left(), line.baseline - line.rect.top()};
}

std::vector<QRectF> LayoutManager::segments(int paragraph, TextRange characters, bool toLineEnd)
{
    std::vector<QRectF> out;
    if (!m_storage)
        return out;
    const TextRange full = m_storage->paragraphFullRange(paragraph);
    const int a = std::clamp(characters.location - full.location, 0, full.length);
    const int b = std::clamp(characters.end() - full.location, 0, full.length);
    Geometry& g = textGeometry(paragraph, toSource(b));
    const qreal top = paragraphTop(paragraph);
    // Lines before the range are skipped by search, so a range costs its own lines, not the paragraph's.
    const auto first = std::partition_point(
        g.lines.begin(), g.lines.end(), [&](const Geometry::Line& line) { return line.end <= a; });
    const size_t from
        = first == g.lines.end() ? std::max<size_t>(1, g.lines.size()) - 1 : size_t(first - g.lines.begin());
    for (size_t i = from; i < g.lines.size(); ++i) {
        const auto& line = g.lines[i];
        const bool empty = a == b;
        if (!empty && b <= line.start)
            break;
        if (!empty && (b <= line.start || a >= line.end))
            continue;
        if (empty && !(a >= line.start && (a < line.end || i + 1 == g.lines.size())))
            continue;
        int offset = 0;
        const QTextLine qline = g.textLine(i, &offset);
        if (!qline.isValid())
            continue;
        const bool whole = !empty && a <= line.start && b >= line.end;
        qreal x0 = 0;
        qreal x1 = 0;
        if (whole && line.wholeKnown) {
            x0 = line.wholeLeft;
            x1 = line.wholeRight;
        } else {
            const int da = g.map.toDisplay(std::max(a, line.start));
            const int db = g.map.toDisplay(std::min(b, line.end));
            x0 = qline.cursorToX(std::max(da, line.displayStart) - offset);
            x1 = qline.cursorToX(std::min(std::max(db, da), line.displayStart + line.displayLength) - offset);
            if (whole) {
                line.wholeLeft = x0;
                line.wholeRight = x1;
                line.wholeKnown = true;
            }
        }
        const bool coversEnd = b > g.contentLength || (i + 1 < g.lines.size() && b > line.end);
        if (toLineEnd && coversEnd)
            x1 = std::max(x1, line.rect.right());
        out.push_back(QRectF(x0, top + line.used.top(), std::max<qreal>(0, x1 - x0), line.used.height()));
        if (empty)
            break;
    }
    return out;
}

QRectF LayoutManager::boundingRectForGlyphRange(TextRange glyphs)
{
    if (!m_storage)
        return {};
    glyphs = glyphs.clamped(numberOfGlyphs());
    const int p0 = m_storage->paragraphIndex(glyphs.location);
    const int p1 = glyphs.isEmpty() ? p0 : m_storage->paragraphIndex(glyphs.end() - 1);
    bool any = false;
    qreal left = 0, right = 0, top = 0, bottom = 0;
    for (int p = p0; p <= p1; ++p) {
        for (const QRectF& r : segments(p, glyphs, false)) {
            if (!any) {
                left = r.left();
                right = r.right();
                top = r.top();
                bottom = r.bottom();
                any = true;
            } else {
                left = std::min(left, r.left());
                right = std::max(right, r.right());
                top = std::min(top, r.top());
                bottom = std::max(bottom, r.bottom());
            }
        }
    }
    return any ? QRectF(left, top, right - left, bottom - top) : QRectF();
}

void LayoutManager::enumerateTextSegments(TextRange characters, const std::function<bool(const QRectF&)>& visit)
{
    if (!m_storage)
        return;
    characters = characters.clamped(numberOfGlyphs());
    const int p0 = m_storage->paragraphIndex(characters.location);
    const int p1 = characters.isEmpty() ? p0 : m_storage->paragraphIndex(characters.end() - 1);
    for (int p = p0; p <= p1; ++p) {
        for (const QRectF& r : segments(p, characters, true)) {
            if (!visit(r))
                return;
        }
    }
}

TextRange LayoutManager::glyphRangeForBoundingRect(const QRectF& rect)
{
    if (!m_storage)
        return {};
    const int n = int(m_entries.size());
    int start = -1;
    int end = 0;
    for (int p = paragraphIndexAtY(rect.top()); p < n; ++p) {
        const qreal top = paragraphTop(p);
        if (p > 0 && top > rect.bottom())
            break;
        Geometry& g = geometry(p, toY(rect.bottom() - top));
        const int base = m_storage->paragraphFullRange(p).location;
        for (const auto& line : g.lines) {
            const qreal lineTop = top + line.rect.top();
            const qreal lineBottom = top + line.rect.bottom();
            if (lineBottom < rect.top() || lineTop > rect.bottom())
                continue;
            if (start < 0)
                start = base + line.start;
            end = base + line.end;
        }
    }
    if (start < 0)
        return {std::min(numberOfGlyphs(), 0), 0};
    return TextRange::fromBounds(start, end).clamped(numberOfGlyphs());
}

int LayoutManager::characterIndexForPoint(const QPointF& point, qreal* fraction)
{
    if (fraction)
        *fraction = 0;
    const int length = numberOfGlyphs();
    if (!m_storage || length == 0)
        return 0;
    const int p = paragraphIndexAtY(point.y());
    const qreal top = paragraphTop(p);
    Geometry& g = textGeometry(p, toY(point.y() - top));
    const int base = m_storage->paragraphFullRange(p).location;
    const int k = lineIndexAtY(g, point.y() - top);
    const auto& line = g.lines[size_t(k)];
    int offset = 0;
    const QTextLine qline = g.textLine(size_t(k), &offset);
    if (line.displayLength == 0 || !qline.isValid())
        return std::min(base + line.start, length - 1);
    int d = qline.xToCursor(point.x(), QTextLine::CursorOnCharacter) + offset;
    d = std::clamp(d, line.displayStart, line.displayStart + line.displayLength - 1);
    if (fraction) {
        const qreal x0 = qline.cursorToX(d - offset);
        const qreal x1 = qline.cursorToX(d + 1 - offset);
        *fraction = x1 > x0 ? std::clamp((point.x() - x0) / (x1 - x0), 0.0, 1.0) : 0.0;
    }
    return std::min(base + g.map.toSource(d, Affinity::downstream), length - 1);
}

int LayoutManager::glyphIndexForPoint(const QPointF& point, qreal* fractionOfDistanceThroughGlyph)
{
    return characterIndexForPoint(point, fractionOfDistanceThroughGlyph);
}

int LayoutManager::insertionIndexForPoint(const QPointF& point, Affinity* affinity)
{
    if (affinity)
        *affinity = Affinity::downstream;
    if (!m_storage)
        return 0;
    const int p = paragraphIndexAtY(point.y());
    const qreal top = paragraphTop(p);
    Geometry& g = textGeometry(p, toY(point.y() - top));
    const int base = m_storage->paragraphFullRange(p).location;
    const int k = lineIndexAtY(g, point.y() - top);
    const auto& line = g.lines[size_t(k)];
    int offset = 0;
    const QTextLine qline = g.textLine(size_t(k), &offset);
    if (!qline.isValid())
        return base + line.start;
    const int ds = line.displayStart;
    const int de = line.displayStart + line.displayLength;
    const bool lastLine = size_t(k) + 1 == g.lines.size();
    if (point.x() <= qline.cursorToX(ds - offset))
        return base + g.map.toSource(ds, Affinity::downstream);
    if (point.x() >= qline.cursorToX(de - offset)) {
        if (affinity && !lastLine)
            *affinity = Affinity::upstream;
        // Past the end of the paragraph's last line: the line's end, after any trailing concealed characters.
        return base + (lastLine ? g.contentLength : g.map.toSource(de, Affinity::upstream));
    }
    const int d = qline.xToCursor(point.x(), QTextLine::CursorBetweenCharacters) + offset;
    const Affinity side = point.x() >= qline.cursorToX(d - offset) ? Affinity::downstream : Affinity::upstream;
    if (affinity)
        *affinity = side;
    return base + g.map.toSource(d, side);
}

QRectF LayoutManager::caretRectForCharacterIndex(int index, Affinity affinity)
{
    if (!m_storage)
        return {};
    index = std::clamp(index, 0, numberOfGlyphs());
    const int p = m_storage->paragraphIndex(index);
    textGeometry(p, toSource(index - m_storage->paragraphFullRange(p).location));
    const LineRef ref = lineAt(index, affinity);
    if (ref.geometry->lines.empty())
        return {};
    const auto& line = ref.info();
    int offset = 0;
    const QTextLine qline = ref.geometry->textLine(size_t(ref.line), &offset);
    int display = ref.geometry->map.toDisplay(index - ref.start);
    display = std::clamp(display, line.displayStart, line.displayStart + line.displayLength);
    const qreal x = qline.isValid() ? qline.cursorToX(display - offset) : line.used.left();
    return QRectF(x, ref.top + line.used.top(), 1, line.used.height());
}

bool LayoutManager::hasExtraLineFragment() const
{
    if (!m_storage)
        return true;
    return m_storage->paragraphContentRange(m_storage->paragraphCount() - 1).length == 0;
}

QRectF LayoutManager::extraLineFragmentRect()
{
    if (!hasExtraLineFragment())
        return {};
    const int last = int(m_entries.size()) - 1;
    Geometry& g = geometry(last);
    return g.lines.empty() ? QRectF() : g.lines[0].rect.translated(0, paragraphTop(last));
}

QRectF LayoutManager::extraLineFragmentUsedRect()
{
    if (!hasExtraLineFragment())
        return {};
    const int last = int(m_entries.size()) - 1;
    Geometry& g = geometry(last);
    return g.lines.empty() ? QRectF() : g.lines[0].used.translated(0, paragraphTop(last));
}

QRectF LayoutManager::usedRectForTextContainer()
{
    const int last = int(m_entries.size()) - 1;
    return QRectF(0, 0, m_container.width(), paragraphTop(last) + heightOf(last));
}

LayoutFragment LayoutManager::layoutFragmentForParagraph(int paragraph, bool ensureLayout)
{
    LayoutFragment out;
    paragraph = std::clamp(paragraph, 0, int(m_entries.size()) - 1);
    out.paragraph = paragraph;
    out.range = m_storage ? m_storage->paragraphFullRange(paragraph) : TextRange();
    Entry& e = entry(paragraph);
    if (ensureLayout || e.geometry) {
        Geometry& g = geometry(paragraph);
        const qreal top = paragraphTop(paragraph);
        out.laidOut = true;
        for (const auto& line : g.lines) {
            LineFragment f;
            f.rect = line.rect.translated(0, top);
            f.usedRect = line.used.translated(0, top);
            f.range = TextRange::fromBounds(out.range.location + line.start, out.range.location + line.end);
            f.baseline = line.baseline - line.rect.top();
            out.lines.push_back(f);
        }
    }
    out.frame = QRectF(0, paragraphTop(paragraph), m_container.width(), heightOf(paragraph));
    return out;
}

void LayoutManager::enumerateLayoutFragments(
    int fromCharIndex, bool ensureLayout, const std::function<bool(const LayoutFragment&)>& visit)
{
    if (!m_storage)
        return;
    for (int p = m_storage->paragraphIndex(std::clamp(fromCharIndex, 0, numberOfGlyphs())); p < int(m_entries.size());
         ++p) {
        if (!visit(layoutFragmentForParagraph(p, ensureLayout)))
            return;
    }
}

ConcealmentMap LayoutManager::concealmentMapForParagraph(int paragraph)
{
    return geometry(paragraph, toSource(-1)).map;
}

void LayoutManager::layoutViewport(const QRectF& visibleRect)
{
    ensureLayoutForBoundingRect(visibleRect);
    if (!m_storage)
        return;
    const int p0 = paragraphIndexAtY(visibleRect.top());
    const int p1 = paragraphIndexAtY(visibleRect.bottom());
    m_viewportRange
        = TextRange::fromBounds(m_storage->paragraphFullRange(p0).location, m_storage->paragraphFullRange(p1).end());
    if (m_mode != LayoutMode::viewport)
        return;
    std::vector<int> kept;
    for (int p : m_viewportKept) {
        if (p >= p0 - 2 && p <= p1 + 2)
            kept.push_back(p);
        else if (p < int(m_entries.size()))
            dropGeometry(entry(p)); // the measured height stays as the estimate
    }
    m_viewportKept = std::move(kept);
}

qreal LayoutManager::defaultLineHeight(const QFont& font)
{
    const QFontMetricsF fm(font);
    return fm.ascent() + fm.descent() + std::max<qreal>(0, fm.leading());
}

qreal LayoutManager::capHeight(const QFont& font)
{
    return QFontMetricsF(font).capHeight();
}

qreal LayoutManager::defaultBaselineOffset(const QFont& font)
{
    return QFontMetricsF(font).ascent();
}

// Temporary attributes.

void LayoutManager::modifyTemporary(TextRange characters, const std::function<void(TextAttributes&)>& change)
{
    characters = characters.clamped(numberOfGlyphs());
    if (characters.isEmpty())
        return;
    // Only the spans touching the range change: a mark added after the others (find marks, in order) costs the
    // same however many there are.
    const auto first = std::lower_bound(m_temporary.begin(), m_temporary.end(), characters.location,
        [](const TemporarySpan& span, int at) { return span.range.end() < at; });
    const auto last = std::upper_bound(first, m_temporary.end(), characters.end(),
        [](int at, const TemporarySpan& span) { return at < span.range.location; });
    std::vector<TemporarySpan> out;
    int cursor = characters.location;
    auto gap = [&](int from, int to) {
        if (to <= from)
            return;
        TextAttributes a;
        change(a);
        if (!a.isEmpty())
            out.push_back({TextRange::fromBounds(from, to), a});
    };
    for (auto it = first; it != last; ++it) {
        const TemporarySpan& span = *it;
        if (span.range.end() <= characters.location || span.range.location >= characters.end()) {
            if (span.range.location >= characters.end() && cursor < characters.end()) {
                gap(cursor, characters.end());
                cursor = characters.end();
            }
            out.push_back(span);
            continue;
        }
        if (span.range.location < characters.location)
            out.push_back({TextRange::fromBounds(span.range.location, characters.location), span.attributes});
        const int innerStart = std::max(span.range.location, characters.location);
        const int innerEnd = std::min(span.range.end(), characters.end());
        gap(cursor, innerStart);
        TextAttributes a = span.attributes;
        change(a);
        if (!a.isEmpty())
            out.push_back({TextRange::fromBounds(innerStart, innerEnd), a});
        cursor = innerEnd;
        if (span.range.end() > characters.end())
            out.push_back({TextRange::fromBounds(characters.end(), span.range.end()), span.attributes});
    }
    gap(cursor, characters.end());
    // Join neighbours that ended up equal; the spans outside the window were joined already.
    std::vector<TemporarySpan> merged;
    for (auto& span : out) {
        if (!merged.empty() && merged.back().range.end() == span.range.location
            && merged.back().attributes == span.attributes)
            merged.back().range.length += span.range.length;
        else
            merged.push_back(std::move(span));
    }
    const auto at = m_temporary.erase(first, last);
    m_temporary.insert(at, std::make_move_iterator(merged.begin()), std::make_move_iterator(merged.end()));
    invalidateDisplayForCharacterRange(characters);
}

void LayoutManager::addTemporaryAttribute(const QString& key, const QVariant& value, TextRange characters)
{
    modifyTemporary(characters, [&](TextAttributes& a) { a.setValue(key, value); });
}

void LayoutManager::addTemporaryAttributes(const TextAttributes& attributes, TextRange characters)
{
    modifyTemporary(characters, [&](TextAttributes& a) { a.merge(attributes); });
}

void LayoutManager::setTemporaryAttributes(const TextAttributes& attributes, TextRange characters)
{
    modifyTemporary(characters, [&](TextAttributes& a) { a = attributes; });
}

void LayoutManager::removeTemporaryAttribute(const QString& key, TextRange characters)
{
    modifyTemporary(characters, [&](TextAttributes& a) { a.remove(key); });
}

void LayoutManager::replaceTemporaryAttributes(const QStringList& keys, const std::vector<TemporaryMark>& marks)
{
    const int length = numberOfGlyphs();
    bool othersRemain = false;
    TextRange changed;
    // Thousands of marks share a set or two: a set is read once for its run of spans, not once a span.
    const TextAttributes* read = nullptr;
    bool holdsKey = false;
    for (const TemporarySpan& span : m_temporary) {
        if (!read || !span.attributes.isSharedWith(*read)) {
            read = &span.attributes;
            holdsKey = std::any_of(keys.begin(), keys.end(), [&](const QString& key) { return read->contains(key); });
            if (!othersRemain)
                for (const QString& key : read->keys())
                    if (!keys.contains(key))
                        othersRemain = true;
        }
        if (holdsKey)
            changed = changed.isEmpty() ? span.range : changed.united(span.range);
    }
    bool ordered = true;
    for (size_t i = 0; i < marks.size(); ++i) {
        const TextRange r = marks[i].range;
        if (r.location < 0 || r.end() > length || (i > 0 && r.location < marks[i - 1].range.end()))
            ordered = false;
    }
    if (othersRemain || !ordered) {
        // Other attributes to keep, or marks out of order: mark by mark.
        for (const QString& key : keys)
            removeTemporaryAttribute(key, TextRange(0, length));
        for (const TemporaryMark& mark : marks)
            addTemporaryAttributes(mark.attributes, mark.range);
        return;
    }
    m_temporary.clear();
    m_temporary.reserve(marks.size());
    for (const TemporaryMark& mark : marks) {
        if (mark.range.isEmpty() || mark.attributes.isEmpty())
            continue;
        // Neighbours that are equal join, as adding them one by one would.
        if (!m_temporary.empty() && m_temporary.back().range.end() == mark.range.location
            && (m_temporary.back().attributes.isSharedWith(mark.attributes)
                || m_temporary.back().attributes == mark.attributes))
            m_temporary.back().range.length += mark.range.length;
        else
            m_temporary.push_back({mark.range, mark.attributes});
        changed = changed.isEmpty() ? mark.range : changed.united(mark.range);
    }
    if (!changed.isEmpty())
        invalidateDisplayForCharacterRange(changed);
}

TextAttributes LayoutManager::temporaryAttributes(int charIndex, TextRange* effectiveRange) const
{
    auto it = std::upper_bound(m_temporary.begin(), m_temporary.end(), charIndex,
        [](int i, const TemporarySpan& s) { return i < s.range.location; });
    if (it != m_temporary.begin() && std::prev(it)->range.contains(charIndex)) {
        if (effectiveRange)
            *effectiveRange = std::prev(it)->range;
        return std::prev(it)->attributes;
    }
    if (effectiveRange) {
        const int start = it == m_temporary.begin() ? 0 : std::prev(it)->range.end();
        const int end = it == m_temporary.end() ? numberOfGlyphs() : it->range.location;
        *effectiveRange = TextRange::fromBounds(start, std::max(start, end));
    }
    return {};
}

void LayoutManager::shiftTemporaryAttributes(const TextEdit& edit)
{
    if (m_temporary.empty())
        return;
    const TextRange e = edit.editedRange;
    const int oldEnd = e.end() - edit.changeInLength;
    auto map = [&](int x, bool isEnd) {
        if (x <= e.location)
            return x;
        if (x >= oldEnd)
            return x + edit.changeInLength;
        return isEnd ? e.end() : e.location;
    };
    // In place: a key beside thousands of find marks moves their ranges, not their attribute sets.
    size_t kept = 0;
    for (size_t i = 0; i < m_temporary.size(); ++i) {
        TemporarySpan& span = m_temporary[i];
        const int s = map(span.range.location, false);
        const int t = map(span.range.end(), true);
        if (t <= s)
            continue;
        span.range = TextRange::fromBounds(s, t);
        if (kept != i)
            m_temporary[kept] = std::move(span);
        ++kept;
    }
    m_temporary.erase(m_temporary.begin() + std::ptrdiff_t(kept), m_temporary.end());
}

// Drawing.

void LayoutManager::drawBackgroundForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin)
{
    if (!m_storage)
        return;
    glyphs = glyphs.clamped(numberOfGlyphs());
    const int p0 = m_storage->paragraphIndex(glyphs.location);
    const int p1 = glyphs.isEmpty() ? p0 : m_storage->paragraphIndex(glyphs.end() - 1);
    const TextRange selection = m_view ? m_view->selectedRange() : TextRange();
    const QColor selectionColor
        = m_view ? m_view->selectedTextAttributes().backgroundColor().value_or(QColor()) : QColor();
    for (int p = p0; p <= p1; ++p) {
        const TextRange full = m_storage->paragraphFullRange(p);
        auto fill = [&](TextRange range, const QColor& color, bool toLineEnd) {
            for (const QRectF& r : segments(p, range, toLineEnd))
                painter.fillRect(r.translated(origin), color);
        };
        const TextRange shown = shownRange(p, glyphs);
        int start = full.location;
        const auto& runs = m_storage->paragraphRuns(p);
        auto run = runs.begin();
        // The runs before the shown lines by their lengths alone: a long line's thousands of runs are not read.
        while (run != runs.end() && start + run->length <= shown.location) {
            start += run->length;
            ++run;
        }
        for (; run != runs.end(); ++run) {
            if (start >= shown.end() && !shown.isEmpty())
                break;
            if (const auto bg = run->attributes.backgroundColor(); bg && !run->attributes.isConcealed()) {
                const TextRange range = TextRange(start, run->length).intersection(shown);
                if (!range.isEmpty())
                    fill(range, *bg, false);
            }
            start += run->length;
        }
        // A mark over concealed characters only has no width on any line: find marks on a line's hidden
        // delimiters are thousands in view, each measured for nothing.
        const TextRange content = m_storage->paragraphContentRange(p);
        auto hidden = [&](TextRange range) {
            if (range.end() > content.end())
                return false;
            const ConcealmentMap& map = textGeometry(p, toSource(range.end() - full.location)).map;
            return !map.isEmpty()
                && map.toDisplay(range.location - full.location) == map.toDisplay(range.end() - full.location);
        };
        for (auto span = firstTemporaryEndingAfter(shown.location); span != m_temporary.end(); ++span) {
            if (span->range.location >= shown.end())
                break;
            if (span->range.intersects(shown)) {
                const TextRange range = span->range.intersection(shown);
                if (const auto bg = span->attributes.backgroundColor(); bg && !hidden(range))
                    fill(range, *bg, false);
            }
        }
        if (!selection.isEmpty() && selection.intersects(full) && selectionColor.isValid())
            fill(selection.intersection(full), selectionColor, true);
    }
}

namespace {

// The overrides (sorted by start) that reach into a line's display text [lineStart, lineEnd]; `from` moves past the
// ones ending before it, so a walk down the lines reads each about once.
QList<QTextLayout::FormatRange> overridesOnLine(
    const QList<QTextLayout::FormatRange>& sorted, qsizetype& from, int lineStart, int lineEnd)
{
    while (from < sorted.size() && sorted[from].start + sorted[from].length <= lineStart)
        ++from;
    QList<QTextLayout::FormatRange> own;
    for (qsizetype k = from; k < sorted.size() && sorted[k].start < lineEnd + 1; ++k)
        if (sorted[k].start + sorted[k].length > lineStart)
            own.append(sorted[k]);
    return own;
}

} // namespace

void LayoutManager::drawGlyphsForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin)
{
    if (!m_storage)
        return;
    glyphs = glyphs.clamped(numberOfGlyphs());
    const int p0 = m_storage->paragraphIndex(glyphs.location);
    const int p1 = glyphs.isEmpty() ? p0 : m_storage->paragraphIndex(glyphs.end() - 1);
    const TextRange selection = m_view ? m_view->selectedRange() : TextRange();
    const auto selectionForeground
        = m_view ? m_view->selectedTextAttributes().foregroundColor() : std::optional<QColor>();
    const TextRange marked = m_view ? m_view->markedRange() : TextRange();
    for (int p = p0; p <= p1; ++p) {
        Geometry& g = textGeometry(p,
            toSource((glyphs.isEmpty() ? glyphs.location : glyphs.end() - 1) - m_storage->paragraphFullRange(p).location));
        const TextRange content = m_storage->paragraphContentRange(p);
        const qreal top = paragraphTop(p);
        QList<QTextLayout::FormatRange> overrides;
        auto add = [&](TextRange range, const QTextCharFormat& format) {
            range = range.intersection(content);
            if (range.isEmpty())
                return;
            const int da = g.map.toDisplay(range.location - content.location);
            const int db = g.map.toDisplay(range.end() - content.location);
            if (db > da) {
                QTextLayout::FormatRange r;
                r.start = da;
                r.length = db - da;
                r.format = format;
                overrides.append(r);
            }
        };
        // Whether the text under a range is drawn in `color` already: a mark of that ink alone changes no pixel,
        // and the toolkit draws a line once per mark it is given (find marks on every dash of a line of them).
        auto drawnIn = [&](TextRange range, const QColor& color) {
            range = range.intersection(content);
            const int da = g.map.toDisplay(range.location - content.location);
            const int db = g.map.toDisplay(range.end() - content.location);
            if (db <= da)
                return true;
            auto run = std::upper_bound(g.runs.cbegin(), g.runs.cend(), da,
                [](int at, const QTextLayout::FormatRange& r) { return at < r.start; });
            if (run == g.runs.cbegin())
                return false;
            --run;
            for (int at = da; at < db; ++run) {
                if (run == g.runs.cend() || run->start > at || run->start + run->length <= at)
                    return false;
                const QBrush ink = run->format.foreground();
                if (ink.style() != Qt::SolidPattern || ink.color() != color)
                    return false;
                at = run->start + run->length;
            }
            return true;
        };
        const TextRange shown = shownRange(p, glyphs).intersection(content);
        for (auto span = firstTemporaryEndingAfter(shown.location); span != m_temporary.end(); ++span) {
            if (span->range.location >= shown.end())
                break;
            if (!span->range.intersects(shown))
                continue;
            QTextCharFormat f;
            const auto fg = span->attributes.foregroundColor();
            if (fg)
                f.setForeground(*fg);
            if (span->attributes.underline())
                f.setFontUnderline(true);
            else if (fg && drawnIn(span->range, *fg))
                continue;
            if (f.propertyCount() > 0)
                add(span->range, f);
        }
        if (selectionForeground && !selection.isEmpty()) {
            QTextCharFormat f;
            f.setForeground(*selectionForeground);
            add(selection, f);
        }
        if (!marked.isEmpty()) {
            QTextCharFormat f;
            f.setFontUnderline(true);
            add(marked, f);
        }
        const QPointF at = origin + QPointF(0, top);
        const QRectF clip = g.clipping ? QRectF(at.x() + g.clipLeft, at.y(), g.clipRight - g.clipLeft, heightOf(p))
                                       : QRectF();
        if (g.pieces.size() > 1) {
            drawPieces(painter, g, at, clip, overrides, shown.location - content.location, shown.end() - content.location);
            continue;
        }
        QTextLayout& layout = *g.pieces.front().layout;
        if (overrides.size() <= fewOverrides) {
            // With overrides Qt unites a path over every line it is given: only the shown lines are given.
            const TextRange full = m_storage->paragraphFullRange(p);
            const int from = shown.location - content.location;
            const int to = shown.end() - content.location;
            qreal bandTop = 0;
            qreal bandBottom = -1;
            for (const auto& line : g.lines) {
                if (line.end <= from)
                    continue;
                if (line.start >= to)
                    break;
                if (bandBottom < bandTop)
                    bandTop = line.rect.top();
                bandBottom = line.rect.bottom();
            }
            if (overrides.isEmpty() || shown == content || bandBottom < bandTop || full.length == 0) {
                layout.draw(&painter, at, overrides, clip);
                continue;
            }
            QRectF band(clip.isValid() ? clip.left() : -1e6, at.y() + bandTop, clip.isValid() ? clip.width() : 2e6,
                bandBottom - bandTop);
            layout.draw(&painter, at, overrides, band);
            continue;
        }
        // Qt draws every line it is given once per override and unites a path per override, so many find
        // matches in one long paragraph took seconds a paint; each shown line is drawn with its own overrides.
        std::sort(overrides.begin(), overrides.end(),
            [](const QTextLayout::FormatRange& a, const QTextLayout::FormatRange& b) { return a.start < b.start; });
        const qreal left = g.clipping ? clip.left() : -1e6;
        const qreal width = g.clipping ? clip.width() : 2e6;
        const int displayShown = g.map.toDisplay(shown.location - content.location);
        const int displayShownEnd = g.map.toDisplay(shown.end() - content.location);
        qsizetype from = 0;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const int lineStart = line.textStart();
            const int lineEnd = lineStart + line.textLength();
            if (lineEnd < displayShown || lineStart > displayShownEnd)
                continue;
            const QList<QTextLayout::FormatRange> own = overridesOnLine(overrides, from, lineStart, lineEnd);
            // A band inside the line, so Qt takes this line alone.
            const qreal inset = std::min<qreal>(1.0 / 32, line.height() / 4);
            layout.draw(&painter, at, own, QRectF(left, at.y() + line.y() + inset, width, line.height() - 2 * inset));
        }
    }
}

void LayoutManager::drawPieces(QPainter& painter, const Geometry& g, const QPointF& at, const QRectF& clip,
    QList<QTextLayout::FormatRange> overrides, int from, int to)
{
    // A piece's layout may hold a line past its own (laid out to look ahead): each piece draws inside the band
    // of its own shown lines only.
    std::sort(overrides.begin(), overrides.end(),
        [](const QTextLayout::FormatRange& a, const QTextLayout::FormatRange& b) { return a.start < b.start; });
    const qreal left = clip.isValid() ? clip.left() : -1e6;
    const qreal width = clip.isValid() ? clip.width() : 2e6;
    auto band = [&](const Geometry::Line& a, const Geometry::Line& b) {
        const qreal inset = std::min<qreal>(1.0 / 32, a.rect.height() / 4);
        return QRectF(left, at.y() + a.rect.top() + inset, width, b.rect.bottom() - a.rect.top() - 2 * inset);
    };
    for (size_t pi = 0; pi < g.pieces.size(); ++pi) {
        const Geometry::Piece& piece = g.pieces[pi];
        const size_t first = size_t(piece.firstLine);
        const size_t end = pi + 1 < g.pieces.size() ? size_t(g.pieces[pi + 1].firstLine) : g.lines.size();
        if (first >= end || g.lines[end - 1].end <= from)
            continue;
        if (g.lines[first].start >= to)
            break;
        size_t a = first;
        while (a < end && g.lines[a].end <= from)
            ++a;
        size_t b = a;
        while (b + 1 < end && g.lines[b + 1].start < to)
            ++b;
        const int pieceStart = piece.displayStart;
        const int pieceEnd = g.lines[end - 1].displayStart + g.lines[end - 1].displayLength;
        QList<QTextLayout::FormatRange> own;
        for (const auto& r : overrides) {
            const int s = std::max(r.start, pieceStart);
            const int e = std::min(r.start + r.length, pieceEnd + 1);
            if (e <= s)
                continue;
            QTextLayout::FormatRange local = r;
            local.start = s - pieceStart;
            local.length = e - s;
            own.append(local);
        }
        if (own.size() <= fewOverrides) {
            piece.layout->draw(&painter, at, own, band(g.lines[a], g.lines[b]));
            continue;
        }
        // Many overrides: line by line, each with its own (Qt draws every given line once per override).
        qsizetype next = 0;
        for (size_t i = a; i <= b; ++i) {
            const int lineStart = g.lines[i].displayStart - pieceStart;
            const int lineEnd = lineStart + g.lines[i].displayLength;
            const QList<QTextLayout::FormatRange> mine = overridesOnLine(own, next, lineStart, lineEnd);
            piece.layout->draw(&painter, at, mine, band(g.lines[i], g.lines[i]));
        }
    }
}

TextRange LayoutManager::shownRange(int paragraph, TextRange glyphs)
{
    const TextRange full = m_storage->paragraphFullRange(paragraph);
    const TextRange asked = glyphs.intersection(full);
    if (asked.isEmpty() || asked == full)
        return asked.isEmpty() && !glyphs.isEmpty() ? TextRange(full.location, 0) : full;
    const int from = asked.location - full.location;
    const int to = asked.end() - full.location;
    const Geometry& g = geometry(paragraph, toSource(to));
    int start = 0;
    int end = full.length;
    for (const auto& line : g.lines) {
        if (line.end <= from)
            start = line.end;
        if (line.start >= to) {
            end = line.start;
            break;
        }
    }
    return TextRange::fromBounds(full.location + start, full.location + std::max(start, end));
}

std::vector<LayoutManager::TemporarySpan>::const_iterator LayoutManager::firstTemporaryEndingAfter(int location) const
{
    // The spans are sorted and do not overlap, so their ends rise with their starts.
    return std::upper_bound(m_temporary.begin(), m_temporary.end(), location,
        [](int at, const TemporarySpan& span) { return at < span.range.end(); });
}

} // namespace tollvane
