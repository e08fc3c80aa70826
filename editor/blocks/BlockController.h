#pragma once
#include "editor/blocks/BlockOutline.h"
#include "editor/blocks/BlockSelection.h"

#include <QRectF>
#include <QSet>
#include <QString>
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
};

} // namespace tollvane
