#pragma once
#include "editor/blocks/BlockController.h"
#include "editor/textview/EditorMenus.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace tollvane {

class DropAwareTextView;
class BlockChromeOverlayView;
class BlockChromeMenuView;

// The block chrome over one editor: the hover band and the gutter overlay (plus and drag handle) for the block
// under the pointer, the block menu with its "Turn into" list, the block drag's landing line, the marquee and the
// selected blocks' highlights. Geometry comes from the view's layout and is dropped on every text change.
class EditorBlockChrome : public QObject {
public:
    EditorBlockChrome(DropAwareTextView& view, BlockController& blocks, QObject* parent = nullptr);
    ~EditorBlockChrome() override;

    // What the editor does for the plus button: apply a text without a structural group, open the slash menu.
    std::function<void(const QString& text, int caret)> applyPlainEdit;
    std::function<void(const QString& textBefore, int caretBefore)> openSlashMenu;
    // Another menu is about to open over the editor (or the block menu opens and the others close).
    std::function<void()> closeOtherMenus;

    // One geometry per block of the current text, in view coordinates; cached until the text or layout changes.
    const std::vector<BlockHover::BlockGeometry>& geometries();
    const std::vector<LineRange>& quoteSpanRanges();

    void handleMouseMoved(QPointF viewPoint);
    void handleMouseExited();
    void dismissBlockChrome();
    // Called after every text change; the geometry is rebuilt on the next use.
    void textDidChange();
    void refreshHighlights();

    // The overlay for one zone (plus or handle of a block) or none.
    void updateOverlay(BlockHover::Zone zone);
    void updateBand(std::optional<int> blockIndex);
    QWidget* overlay() const;
    std::optional<int> bandIndex() const { return m_bandIndex; }

    // The plus button and the handle's actions.
    void handlePlusClicked(int blockIndex);
    void beginDrag(int source);
    void updateDrag(QPointF viewPoint);
    void endDrag(QPointF viewPoint);

    // The block menu.
    bool openMenu(int blockIndex, const QRectF& anchorRect);
    bool dismissMenu();
    bool moveMenuHighlight(int delta);
    bool applyMenuHighlighted();
    bool menuOpen() const { return m_menu.has_value(); }
    QWidget* menuView() const;
    std::vector<BlockChromeMenuModel::Item> menuItems();
    std::optional<QRectF> caretAnchorRect() const;
    bool handleMenuShortcut();

    // The marquee and the click on a block.
    bool handleBlockSelectionClick(QPointF viewPoint, bool shift, bool command);
    bool marqueeInProgress() const { return m_blocks.marqueeAnchor().has_value(); }
    void updateMarquee(QPointF viewPoint);
    void endMarquee();

private:
    struct MenuState {
        int blockIndex = 0;
        int highlighted = 0;
        QRectF anchor;
        std::optional<std::vector<BlockConvert::BlockType>> turnIntoTypes;
        std::optional<EditorMenuSide> side;
        std::optional<double> maxHeight; // a menu taller than the room scrolls
    };
    QRectF visibleRect() const;
    void refreshMenu(bool place);
    void placeMenu();
    // EditorBlockMenuScroll.cpp: the menu's rows in a scroll area while the room is shorter than the menu.
    void applyMenuFrame(const QRectF& viewFrame);
    void revealMenuHighlight();
    QWidget* menuFrameWidget() const;
    void placeOverlay();
    void removeOverlay();
    void setHighlightFrames(std::vector<QRectF> frames);

    DropAwareTextView& m_view;
    BlockController& m_blocks;
    std::optional<quint64> m_geometrySerial;
    int m_geometryWidth = -1;
    int m_geometryScroll = -1;
    QSet<int> m_geometryToggles;
    QSet<int> m_geometryHeadings;
    std::vector<BlockHover::BlockGeometry> m_geometries;
    std::vector<LineRange> m_runs;
    BlockHover::Zone m_zone;
    QPointer<BlockChromeOverlayView> m_overlay;
    std::optional<int> m_bandIndex;
    QTimer m_hideGrace;
    std::optional<MenuState> m_menu;
    QPointer<BlockChromeMenuView> m_menuView;
    QPointer<QScrollArea> m_menuScroll;
    QPointer<QWidget> m_marqueeView;
};

} // namespace tollvane
