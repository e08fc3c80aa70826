#pragma once
#include "editor/blocks/BlockConvert.h"
#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/BlockSelection.h"

#include <QRectF>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace tollvane {

// What a block action needs of the editor's text view. The text view core implements it: the whole-text
// replacement must be one undoable step (a structural undo group) that the view does not take for an outside edit.
class BlockEditorHost {
public:
    virtual ~BlockEditorHost() = default;
    virtual QString text() const = 0;
    // Bumped on every change of the text; keys the outline cache.
    virtual quint64 textGeneration() const = 0;
    virtual int selectionLocation() const = 0;
    virtual int selectionLength() const = 0;
    virtual void setSelection(int location, int length) = 0;
    virtual void applyWholeDocumentReplacement(const QString& text, int caretLocation) = 0;
    virtual QSet<int> collapsedToggles() const = 0;
    virtual void setCollapsedToggles(const QSet<int>& ordinals) = 0;
    // The clipboard: plain text and the private blocks type.
    virtual void writeBlocksToClipboard(const QString& markdown) = 0;
    virtual std::optional<QString> clipboardBlocks() const = 0;
    virtual std::optional<QString> clipboardPlainText() const = 0;
    // The selection state changed: repaint the highlights, hide or show the caret.
    virtual void blockSelectionDidChange(const BlockSelection::State&) {}
};

// One block's rectangle in view coordinates, as the layout gives it.
struct BlockHover {
    struct BlockGeometry {
        int index = 0;
        QRectF frame;
        QRectF glyphFrame;
        double columnLeadingEdge = 0;
        bool operator==(const BlockGeometry&) const = default;
    };
    struct Zone {
        enum class Case { none, plus, handle };
        Case kind = Case::none;
        int blockIndex = 0;
        bool operator==(const Zone&) const = default;
        static Zone plus(int i) { return {Case::plus, i}; }
        static Zone handle(int i) { return {Case::handle, i}; }
    };
    // The zone under a point: the gutter left of the column, split into the plus half and the handle half.
    static Zone decide(QPointF point, const std::vector<BlockGeometry>& blocks);
    // The block whose band holds the point (anything from 64 points left of its frame rightwards).
    static std::optional<int> hoveredBlock(QPointF point, const std::vector<BlockGeometry>& blocks);
    // One target per block, a multi-block quote or callout run counting as one; headBaseIndex maps a grouped
    // position back to the run's first block.
    struct Grouped {
        std::vector<BlockGeometry> geometries;
        std::vector<int> headBaseIndex;
    };
    static Grouped grouped(const std::vector<BlockGeometry>& blocks, const std::vector<LineRange>& quoteSpanRanges);
    // The band painted behind a block (a run's union for a block inside a run).
    static std::optional<QRectF> bandFrame(
        int index, const std::vector<BlockGeometry>& blocks, const std::vector<LineRange>& quoteSpanRanges);
    // The highlight frames behind selected blocks: a run's blocks merge, and neighbours stay 4 points apart.
    static std::vector<QRectF> highlightFrames(
        const QSet<int>& indices, const std::vector<BlockGeometry>& blocks, const std::vector<LineRange>& quoteSpanRanges);
    // The overlay's frame for a block, 44 by 22 in the gutter, level with the block's text.
    static QRectF overlayFrame(const BlockGeometry& block);
};

// What a press on the editor canvas is: chrome, a marquee start (beside the column, not below it) or text.
struct CanvasClick {
    enum class Decision { chrome, marquee, text };
    static Decision decide(QPointF point, const QRectF& columnRect, const std::vector<QRectF>& chromeRects);
};

// The geometry of a block marquee.
struct MarqueeSelection {
    static std::vector<QRectF> separated(std::vector<QRectF> rects, double gap);
    static QSet<int> blocks(const QRectF& marquee, const std::vector<BlockHover::BlockGeometry>& blocks);
    static std::optional<int> anchor(const QRectF& marquee, const std::vector<BlockHover::BlockGeometry>& blocks);
};

struct BlockDrop {
    static std::optional<int> target(QPointF point, const std::vector<BlockHover::BlockGeometry>& blocks, int source);
};

struct BlockChromeMenuModel {
    enum class Action { delete_, duplicate, moveUp, moveDown };
    struct Item {
        QString label;
        QString symbol;
        bool enabled = true;
        bool destructive = false;
        bool operator==(const Item&) const = default;
    };
    static std::vector<Item> items(int blockIndex, int blockCount);
    static std::vector<Item> turnIntoItems(const std::vector<BlockConvert::BlockType>& available);
};

// The editor side of block selection and the block actions: it owns the live selection state, turns keys into
// transitions and carries out every block operation as one whole-text replacement through the host.
class BlockController {
public:
    explicit BlockController(BlockEditorHost& host);

    const BlockSelection::State& state() const { return m_state; }
    void setState(const BlockSelection::State& state);

    bool handleEscape();
    bool handleCommandA();
    bool handleArrow(BlockSelection::Direction direction, bool extend);
    bool handleMove(BlockSelection::Direction direction);
    bool handleDelete();
    bool handleTypedReplacement(const QString& typed);
    bool copySelection();
    bool cutSelection();
    bool pasteReplace();
    bool duplicate();
    bool indent(bool shiftHeld);
    bool handleShiftClick(int block, bool command);
    // A mouse-down after the view's own click targets: Shift and Command-Shift extend or toggle the selection
    // (true); any other click ends a block selection and goes on (false). block is the block under the point.
    bool handleBlockSelectionClick(std::optional<int> block, int characterIndex, bool shift, bool command);

    // The marquee: a press beside the column starts it, drags grow it, the release selects what it touched.
    bool beginMarquee(QPointF point, const std::vector<BlockHover::BlockGeometry>& geometries,
        const std::optional<QRectF>& columnRect);
    std::optional<QRectF> updateMarquee(QPointF point);
    // characterIndexAt places the caret for a press that neither moved nor touched a block.
    void endMarquee(const std::vector<BlockHover::BlockGeometry>& geometries,
        const std::function<int(QPointF)>& characterIndexAt);
    const std::optional<QPointF>& marqueeAnchor() const { return m_marqueeAnchor; }

    // A text selection dragged across blocks becomes their block selection (the halo follows the drag); within
    // one block a block selection gives way to the caret. s and e are the blocks at the range's two ends.
    bool updateTextDragHalo(std::optional<int> s, std::optional<int> e, bool stillSelecting);

    // The plus button: the next list item, or a "/" on a new line after the block (the slash menu opens there).
    struct PlusEdit {
        QString text;
        int caretLocation = 0;
        std::optional<QString> textBeforeSlash; // set when the slash menu should open
        int slashLineStart = 0;
    };
    std::optional<PlusEdit> plusEdit(int blockIndex);
    // The block menu's "Turn into" list and its conversion.
    std::vector<BlockConvert::BlockType> convertTargets(int blockIndex);
    bool performConvert(int blockIndex, BlockConvert::BlockType to);
    void discardOnExternalEdit();

    bool performBlockAction(BlockChromeMenuModel::Action action, int blockIndex);

    // The block drag: gaps over the per-block geometry of the layout.
    void beginDrag(int source, const std::vector<BlockHover::BlockGeometry>& geometries);
    std::optional<int> updateDrag(QPointF point, const std::vector<BlockHover::BlockGeometry>& geometries);
    bool endDrag();
    void cancelDrag();
    bool isDragging() const { return m_drag.has_value(); }

    const std::vector<BlockSpan>& spans();
    int outlineBuildCount() const { return m_outlineCache.buildCount(); }

private:
    struct Drag {
        int source = 0;
        std::optional<int> gap;
        QSet<int> moved;
        std::vector<LineRange> atomic;
        std::optional<LineRange> sourceUnit;
    };
    std::optional<int> currentBlock();
    void show(const BlockSelection::State& state);
    void applyLines(const QStringList& lines, const QSet<int>& indices);
    void applyAtBlock(const QStringList& lines, int targetIndex);
    BlockSelection::State expandedToQuoteRuns(const BlockSelection::State& state);
    void remapMovedToggles(const QStringList& before, const QStringList& after, const QSet<int>& movedBlocks,
        const std::vector<BlockSpan>& beforeSpans);

    BlockEditorHost& m_host;
    BlockSelection::State m_state;
    BlockOutlineCache m_outlineCache;
    std::optional<Drag> m_drag;
    std::optional<QPointF> m_marqueeAnchor;
};

} // namespace tollvane
