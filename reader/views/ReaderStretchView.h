#pragma once
#include "editor/text/LayoutManager.h"
#include "editor/text/TextView.h"
#include "markdown/NoteBlock.h"
#include "reader/NoteFind.h"
#include "reader/views/ReaderStretchStyle.h"

#include <QColor>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

class AttributedString;

// The reader's layout: the text system's, plus the callout icons carried by the style's attachment characters.
class ReaderLayoutManager : public LayoutManager {
public:
    void drawGlyphsForGlyphRange(QPainter& painter, TextRange glyphs, const QPointF& origin) override;
};

// A read-only, selectable text view that turns a double (or triple) click into an action and never selects a
// word or paragraph by clicking. It never scrolls itself: the wheel goes to the page around it, and a scroll of
// its own (a drag past its edge) is reported so its owner can put it back.
class ReaderStretchTextView : public TextView {
    Q_OBJECT
public:
    explicit ReaderStretchTextView(QWidget* parent = nullptr);
    std::function<void()> onDoubleClick;
    std::function<void()> onScrolled;
    // Asked before everything is selected, so the whole text is there to select.
    std::function<void()> onSelectAll;
    void selectAll() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    qint64 m_lastPressMs = -1;
    QPointF m_lastPressPoint;
    int m_clickCount = 0;
};

// Rebuild only when the inputs really changed.
struct ReaderApplyDecision {
    template<class T> static bool shouldApply(const T& next, const std::optional<T>& last)
    {
        return !last || !(*last == next);
    }
};

// One stretch of the reader: its blocks drawn as one attributed string in one text view, so a selection can
// span them; as wide as it is given and as tall as its text. The text is laid out in order from the top down to
// a little past what the window shows; below that its height counts with estimates, corrected as the window
// reaches it. So what is shown, and everything above it, always sits where a whole layout would put it. While
// part of the text is not laid out, the text view covers only the part of the stretch the window shows and a
// margin around it, scrolled to it. Main thread.
class ReaderStretchView : public QWidget {
    Q_OBJECT
public:
    struct RenderKey {
        std::vector<NoteBlock> blocks;
        qint64 startIndex = 0;
        NoteFindModel find;
        QColor ink;
        QColor soft;
        bool operator==(const RenderKey&) const = default;
    };

    explicit ReaderStretchView(QWidget* parent = nullptr);

    // The view's inputs; applying rebuilds the text only when the render key changed.
    void update(std::vector<NoteBlock> blocks, qint64 startIndex, NoteFindModel find, QColor ink, QColor soft,
        std::function<void()> onDoubleTap);
    // The full proposed width (300 without one) and the height of the text at it, rounded up: laid out as far as
    // the window has reached, estimated below.
    QSizeF sizeThatFits(std::optional<double> proposedWidth) const;
    // Lays the text out down to `y` (this view's coordinates) at the current width, so everything above it sits
    // where it will stay; the height hint follows.
    void layOutDownTo(double y);
    // Places the text view over what the window shows of the stretch; the reader calls it when the page moves.
    void followShownArea();
    // Whether part of the text still counts with estimated heights (the text view covers part of the stretch).
    bool isPartlyEstimated() const;
    // The text view's place in this view.
    QRect textWindow() const;

    // A long stretch first shows the blocks that fill the window and a margin below it; the rest are added to
    // its text in slices on the event loop, counted meanwhile with an estimated height. Anything that needs them
    // earlier (the window reaching them, an anchor below them) adds them all at once.
    // The first part ends after this many characters or blocks (each block is a line at least).
    static constexpr int firstPartChars = 16000;
    static constexpr size_t firstPartBlocks = 400;
    bool isBuilding() const;
    void finishBuilding();
    struct BuildFigures {
        int slices = 0;
        double totalMs = 0;
        double longestMs = 0;
    };
    // The slices run after the text was first applied.
    const BuildFigures& buildFigures() const { return m_buildFigures; }

    static ReaderStretchTextView* makeTextStack(double width, QWidget* parent = nullptr);
    ReaderStretchTextView* textView() const { return m_textView; }
    int applyCount() const { return m_applyCount; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyContent();
    // Adds blocks[m_built, to) to the text and their marks, stopping after the block that reaches the count.
    void appendBlocks(size_t to, int stopAfterChars = INT_MAX);
    // Marks of text at `at`, painted once applied.
    void addMarks(const std::vector<ReaderStretchStyle::Mark>& marks, int at);
    void applyMarks();
    void buildSlice();
    // Adds the rest when the layout must reach below the blocks already in the text.
    void buildFor(double bottom);
    // Lays the text out in order down to `bottom` at `width`; the text above was laid out already.
    void layOut(double width, double bottom) const;
    QRect shownArea() const;
    int margin() const;
    void placeTextView(int top, int bottom);
    void textScrolled();

    ReaderStretchTextView* m_textView = nullptr;
    std::optional<RenderKey> m_lastAppliedKey; // what the text shows
    size_t m_built = 0; // blocks of m_lastAppliedKey in the text
    std::vector<LayoutManager::TemporaryMark> m_marks;
    bool m_marksPending = false;
    QTimer* m_buildTimer = nullptr;
    BuildFigures m_buildFigures;
    int m_applyCount = 0;
    // Laid out exactly above m_laidBottom at m_laidWidth; the layout reaches at least m_wantBottom.
    mutable double m_laidWidth = -1;
    mutable double m_laidBottom = 0;
    double m_wantBottom = 0;
    int m_hintedHeight = -1;
    int m_windowTop = 0;
    bool m_placing = false;
    bool m_anchorStale = false;
};

// Heights of a stretch's blocks, so the reader can scroll to one block of a stretch.
struct ReaderStretchAnchors {
    static QList<TextRange> paragraphRanges(const QString& text);
    // Exactly blockCount heights in block order, or none when they cannot be measured.
    static QList<double> blockHeights(const AttributedString& attributed, int blockCount, double width);
};

// The reader's per-view cache of measured block heights, one entry per stretch start index. Main thread.
class ReaderStretchAnchorCache {
public:
    struct Colors {
        QColor ink;
        QColor soft;
        bool operator==(const Colors&) const = default;
    };
    struct Key {
        std::vector<NoteBlock> blocks;
        QString query;
        double width = 0;
        Colors colors;
        bool operator==(const Key&) const = default;
    };

    QList<double> heights(const std::vector<NoteBlock>& blocks, qint64 startIndex, const NoteFindModel& find,
        const Colors& colors, double width);
    qint64 measureCount() const { return m_measureCount; }

private:
    struct Entry {
        Key key;
        QList<double> heights;
    };
    QHash<qint64, Entry> m_entries;
    qint64 m_measureCount = 0;
};

// The accent-bar frame of a quote in the per-block renderer: 14 points of leading padding and a 4-point capsule
// as tall as the content along the leading edge.
class ReaderQuoteBlock : public QWidget {
    Q_OBJECT
public:
    ReaderQuoteBlock(QColor accentColor, QWidget* content, QWidget* parent = nullptr);
    static constexpr double barWidth = 4;
    static constexpr double leadingPadding = 14;
    QRectF barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_accent;
};

} // namespace tollvane
