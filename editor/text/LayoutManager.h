#pragma once
#include "editor/text/ConcealmentMap.h"
#include "editor/text/TextAttributes.h"
#include "editor/text/TextContainer.h"
#include "editor/text/TextStorage.h"
#include "foundation/TextRange.h"

#include <QFont>
#include <QRectF>
#include <QTextLayout>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <vector>

class QPainter;

namespace tollvane {

class TextView;

// How far a query needs a paragraph laid out: until a line ends past the source offset (paragraph-local) and
// the lines reach below y (paragraph-local). The default asks for every line.
struct LayoutReach {
    int source = std::numeric_limits<int>::max();
    qreal y = std::numeric_limits<qreal>::max();
};

// How much of the text is kept laid out.
enum class LayoutMode {
    // Paragraphs are laid out when queried or drawn and kept until an edit or a container change invalidates
    // them; paragraphs never laid out count with estimated heights.
    nonContiguous,
    // Only the paragraphs in the viewport keep their layout; the rest count with estimated (or last measured)
    // heights. For views that style and measure band by band around the viewport.
    viewport,
};

// One line fragment, in container coordinates. `range` is the line's characters (concealed ones included;
// the paragraph's "\n" belongs to its last line); `baseline` is measured from the top of `rect`.
struct LineFragment {
    QRectF rect;
    QRectF usedRect;
    TextRange range;
    qreal baseline = 0;
};

// One laid-out paragraph (a layout fragment of the viewport layout).
struct LayoutFragment {
    int paragraph = 0;
    TextRange range; // the paragraph's characters with its "\n"
    QRectF frame; // container coordinates; from an estimate when not laid out
    bool laidOut = false;
    std::vector<LineFragment> lines;
};

// Lays the text of one storage out into one container, paragraph by paragraph with QTextLayout, over the
// visible characters only: a character carrying TextAttributes::concealKey is left out of the paragraph's
// display text (a null glyph with no width) and the paragraph's ConcealmentMap maps offsets both ways.
//
// Glyph indices are character indices: the layer keeps one glyph slot per UTF-16 unit, so glyph ranges and
// character ranges convert one to one, and a concealed character is a null glyph.
//
// Layout is non-contiguous: a paragraph is laid out when a query or a draw needs it, an edit invalidates only
// the paragraphs it touches, and y positions of paragraphs that were never laid out come from estimated
// heights. QTextLayout objects are kept for the most recently used paragraphs only; line geometry stays.
//
// Subclass it to paint chrome: override drawBackgroundForGlyphRange / drawGlyphsForGlyphRange and call the base
// first. Main thread only.
class LayoutManager : private TextStorageObserver {
public:
    LayoutManager();
    ~LayoutManager() override;
    LayoutManager(const LayoutManager&) = delete;
    LayoutManager& operator=(const LayoutManager&) = delete;

    void setTextStorage(TextStorage* storage);
    TextStorage* textStorage() const { return m_storage; }
    TextContainer& textContainer() { return m_container; }
    const TextContainer& textContainer() const { return m_container; }
    TextView* textView() const { return m_view; }

    LayoutMode layoutMode() const { return m_mode; }
    void setLayoutMode(LayoutMode mode);
    // How many paragraphs keep their QTextLayout (line geometry is kept regardless).
    void setTextLayoutCacheLimit(int paragraphs);

    // The font and paragraph style of the empty last line (a text that is empty or ends in "\n") and the
    // fallback font of runs without one; the text view passes its typing attributes.
    void setExtraLineFragmentAttributes(const TextAttributes& attributes);
    const TextAttributes& extraLineFragmentAttributes() const { return m_extraAttributes; }
    void setDefaultFont(const QFont& font);
    QFont defaultFont() const { return m_defaultFont; }

    // Glyphs.
    int numberOfGlyphs() const;
    TextRange glyphRangeForCharacterRange(TextRange characters, TextRange* actualCharacterRange = nullptr) const;
    TextRange characterRangeForGlyphRange(TextRange glyphs, TextRange* actualGlyphRange = nullptr) const;
    bool isNullGlyph(int glyphIndex) const;
    bool isConcealed(int charIndex) const;

    // Layout on demand.
    void ensureLayoutForCharacterRange(TextRange characters);
    void ensureLayoutForBoundingRect(const QRectF& rect);
    void ensureLayoutForTextContainer();
    void invalidateLayoutForCharacterRange(TextRange characters, TextRange* actualCharacterRange = nullptr);
    void invalidateGlyphsForCharacterRange(
        TextRange characters, int changeInLength = 0, TextRange* actualCharacterRange = nullptr);
    void invalidateDisplayForCharacterRange(TextRange characters);
    void invalidateDisplayForRect(const QRectF& containerRect);
    bool isParagraphLaidOut(int paragraph) const;

    // Line fragments (container coordinates). An index at or past the end answers for the last line, or for
    // the extra line fragment when there is one.
    QRectF lineFragmentRectForGlyphAtIndex(int glyphIndex, TextRange* effectiveGlyphRange = nullptr);
    QRectF lineFragmentUsedRectForGlyphAtIndex(int glyphIndex, TextRange* effectiveGlyphRange = nullptr);
    LineFragment lineFragmentForGlyphAtIndex(int glyphIndex, Affinity affinity = Affinity::downstream);
    // Visits the line fragments that hold glyphs of the range; returning false stops.
    void enumerateLineFragmentsForGlyphRange(
        TextRange glyphs, const std::function<bool(const QRectF& rect, const QRectF& usedRect, TextRange)>& visit);
    // The same with each fragment's baseline.
    void enumerateLineFragments(TextRange glyphs, const std::function<bool(const LineFragment&)>& visit);
    // The glyph's position: x from the line fragment's left edge, y the baseline from the fragment's top.
    QPointF locationForGlyphAtIndex(int glyphIndex);
    QRectF boundingRectForGlyphRange(TextRange glyphs);
    // Visits the rectangles that cover a range, one per line it spans (selection-style segments).
    void enumerateTextSegments(TextRange characters, const std::function<bool(const QRectF&)>& visit);
    virtual TextRange glyphRangeForBoundingRect(const QRectF& rect);

    // Hit testing, in container coordinates. characterIndexForPoint answers the visible character under or
    // nearest the point (never a concealed one); insertionIndexForPoint answers a caret position next to the
    // nearest visible character, with the affinity that keeps it beside that character.
    int glyphIndexForPoint(const QPointF& point, qreal* fractionOfDistanceThroughGlyph = nullptr);
    int characterIndexForPoint(const QPointF& point, qreal* fractionOfDistanceBetweenInsertionPoints = nullptr);
    int insertionIndexForPoint(const QPointF& point, Affinity* affinity = nullptr);
    // The caret at a position: one unit wide, as tall as the line's used rect.
    QRectF caretRectForCharacterIndex(int index, Affinity affinity = Affinity::downstream);

    bool hasExtraLineFragment() const;
    QRectF extraLineFragmentRect();
    QRectF extraLineFragmentUsedRect();
    // The whole laid-out height (estimates included) by the container's width.
    QRectF usedRectForTextContainer();

    // Paragraph geometry.
    int paragraphIndexAtY(qreal y);
    qreal paragraphTop(int paragraph);
    qreal paragraphHeight(int paragraph) const;
    void enumerateLayoutFragments(
        int fromCharIndex, bool ensureLayout, const std::function<bool(const LayoutFragment&)>& visit);
    LayoutFragment layoutFragmentForParagraph(int paragraph, bool ensureLayout = true);
    ConcealmentMap concealmentMapForParagraph(int paragraph);

    // The viewport layout: lays out the paragraphs that meet the rect (container coordinates) and, in the
    // viewport mode, drops the layout of every other paragraph.
    void layoutViewport(const QRectF& visibleRect);
    TextRange viewportRange() const { return m_viewportRange; }

    // Font metrics in the layout's terms.
    static qreal defaultLineHeight(const QFont& font);
    static qreal capHeight(const QFont& font);
    static qreal defaultBaselineOffset(const QFont& font);

    // Temporary attributes: drawing-only attributes (foreground and background colours, underline) that do
    // not touch the storage and never change layout. They move with edits.
    void addTemporaryAttribute(const QString& key, const QVariant& value, TextRange characters);
    void addTemporaryAttributes(const TextAttributes& attributes, TextRange characters);
    void setTemporaryAttributes(const TextAttributes& attributes, TextRange characters);
    void removeTemporaryAttribute(const QString& key, TextRange characters);
    TextAttributes temporaryAttributes(int charIndex, TextRange* effectiveRange = nullptr) const;
    // Removes `keys` from every temporary attribute and sets `marks` (sorted, not overlapping) in one pass, as
    // adding each would, for many marks at once (find marks on every match of a long note).
    struct TemporaryMark {
        TextRange range;
        TextAttributes attributes;
    };
    void replaceTemporaryAttributes(const QStringList& keys, const std::vector<TemporaryMark>& marks);

    // Drawing, in the painter's coordinates: `origin` is where the container's (0, 0) lies. The base
    // background pass fills background-colour attributes, temporary backgrounds and the view's selection; the
    // base glyph pass draws the text.
    virtual void drawBackgroundForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin);
    virtual void drawGlyphsForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin);

    // What needs repainting since the last call (container coordinates; empty when nothing).
    QRectF takeDisplayDamage();

    // Counters for tests and benchmarks: paragraph layouts run so far, paragraphs holding layout now.
    quint64 paragraphLayoutCount() const { return m_layoutCount; }
    // Display characters handed to the text layout so far (a long paragraph's edit lays out only near it).
    quint64 laidOutCharacterCount() const { return m_laidOutCharacters; }
    int laidOutParagraphCount() const;

protected:
    // The extra line fragment's rects (container coordinates) before they are stored; adjust them here.
    virtual void adjustExtraLineFragment(QRectF& fragmentRect, QRectF& usedRect) { }

private:
    friend class TextView;
    friend class TextContainer;
    struct Geometry;
    struct Entry;
    struct LineRef;

    void textStorageDidEdit(TextStorage& storage, const TextEdit& edit) override;
    void textStorageWillBeDestroyed(TextStorage& storage) override;
    void textContainerChanged();
    void resetEntries();

    Entry& entry(int paragraph);
    const Entry& entry(int paragraph) const;
    qreal heightOf(int paragraph);
    void ensureTops(int upTo);
    using Reach = LayoutReach;
    static Reach toSource(int source) { return {source, std::numeric_limits<qreal>::lowest()}; }
    static Reach toY(qreal y) { return {-1, y}; }
    static bool reaches(const Geometry& geometry, Reach reach);
    Geometry& layoutParagraph(int paragraph, Reach reach = {});
    Geometry& geometry(int paragraph, Reach reach = {});
    int layPiece(Geometry& geometry, int from, qreal& y, const std::function<bool(int)>& stopAt, bool toEnd = false);
    void finishLayout(Geometry& geometry);
    void settleHeight(int paragraph, Geometry& geometry);
    void extendLayout(int paragraph, Geometry& geometry, Reach reach);
    Geometry& textGeometry(int paragraph, Reach reach = {}); // with its pieces laid out
    void touch(Geometry& geometry);
    void dropGeometry(Entry& entry);
    qreal estimateHeight(int paragraph);
    void addDamage(const QRectF& rect);
    void notifyView();
    LineRef lineAt(int index, Affinity affinity);
    int lineIndexAtY(const Geometry& geometry, qreal localY) const;
    std::vector<QRectF> segments(int paragraph, TextRange characters, bool toLineEnd);
    void shiftTemporaryAttributes(const TextEdit& edit);
    void modifyTemporary(TextRange characters, const std::function<void(TextAttributes&)>& change);

    TextStorage* m_storage = nullptr;
    TextContainer m_container;
    TextView* m_view = nullptr;
    LayoutMode m_mode = LayoutMode::nonContiguous;
    TextAttributes m_extraAttributes;
    QFont m_defaultFont;
    std::vector<Entry> m_entries; // by value: a note of many lines allocates no entry per line
    std::vector<qreal> m_tops;
    int m_topsValid = 0; // tops of paragraphs 0 ..< m_topsValid are current
    std::list<Geometry*> m_lru;
    int m_lruLimit = 384;
    int m_cachedTextLayouts = 0;
    std::vector<int> m_viewportKept; // viewport mode: paragraphs holding geometry
    TextRange m_viewportRange;
    struct TemporarySpan {
        TextRange range;
        TextAttributes attributes;
    };
    std::vector<TemporarySpan> m_temporary;
    // Up to this many drawing overrides a paragraph is drawn in one call, past it line by line.
    static constexpr int fewOverrides = 8;
    void drawPieces(QPainter& painter, const Geometry& geometry, const QPointF& at, const QRectF& clip,
        QList<QTextLayout::FormatRange> overrides, int from, int to);
    // The characters of the paragraph's whole lines that hold any of the glyphs being drawn.
    TextRange shownRange(int paragraph, TextRange glyphs);
    std::vector<TemporarySpan>::const_iterator firstTemporaryEndingAfter(int location) const;
    QRectF m_damage;
    quint64 m_layoutCount = 0;
    quint64 m_laidOutCharacters = 0;
    QColor m_defaultForeground;
    struct FontMetricsEntry {
        QFont font;
        qreal lineHeight;
        qreal averageCharWidth;
    };
    std::vector<FontMetricsEntry> m_metrics;
    const FontMetricsEntry& metricsFor(const QFont& font);
};

} // namespace tollvane
