#pragma once
#include "editor/tables/TableActions.h"
#include "editor/tables/TableColor.h"
#include "editor/tables/TableHover.h"
#include "editor/tables/views/TableChromeViews.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

namespace tollvane {

// What the table chrome needs of the editor's text view and controller.
class EditorOverlayHost;

class TableChromeHost {
public:
    virtual ~TableChromeHost() = default;
    virtual QString text() const = 0;
    virtual int caret() const = 0;
    virtual QWidget* overlayParent() const = 0;
    // The host that shows and retires the chrome's pieces over the text; none: the controller does it itself.
    virtual EditorOverlayHost* overlayHost() const { return nullptr; }
    // The visible part of the text view, in its coordinates.
    virtual QRectF containerRect() const = 0;
    // Through the text view's change path (one undo step); false when refused.
    virtual bool applyEdit(const TableEdit& edit) = 0;
    // Inside a structural undo group (moves).
    virtual bool applyStructuralEdit(const TableEdit& edit) { return applyEdit(edit); }
    // The block menu's delete of the outline block with these lines.
    virtual void deleteTableBlock(LineRange lines) = 0;
    // Closes the frontmost other menu (note-link, else slash; else the block menu).
    virtual void closeOtherMenus() { }
    // The editor fonts' row heights (header, body), for the row-resize commit.
    virtual std::pair<double, double> baseRowHeights() const = 0;
};

struct TableResizeDragState {
    int blockIndex = 0;
    int boundaryIndex = 0;
    QRectF frame;
    QList<double> startBoundaries;
    QList<double> liveBoundaries;
};

// The hover chrome of tables: handles, append bars and their fades, the table menu, and the reorder and resize
// drags, driven by the editor's pointer and keys.
class TableChromeController : public QObject {
    Q_OBJECT
public:
    static constexpr double fadeDuration = 0.15;

    explicit TableChromeController(TableChromeHost& host, QObject* parent = nullptr);
    ~TableChromeController() override;

    // Rebuilt by the layout pass after each restyle.
    void setGeometries(const QList<TableHover::BlockGeometry>& geometries) { m_geometries = geometries; }
    const QList<TableHover::BlockGeometry>& geometries() const { return m_geometries; }

    void handleHoverMouseMoved(QPointF viewPoint);
    void updateZone(const TableHover::Zone& zone);
    void handleChromeClick();
    void dismissTableChrome();

    // The menu.
    void refreshMenu();
    bool dismissMenu();
    bool moveMenuHighlight(int delta);
    bool applyMenuHighlighted();
    void applyMenuColor(TableColor color);
    const std::optional<TableChromeMenuModel::OpenState>& menuState() const { return m_menu; }
    TableChromeMenuView* menuView() const { return m_menuView; }
    void setScheme(ColorScheme scheme);

    // Reorder drags from a handle.
    void beginReorderDrag(const TableHover::Zone& zone);
    void updateReorderDrag(QPointF viewPoint);
    void endReorderDrag(QPointF viewPoint);
    bool cancelReorderDrag();
    const std::optional<TableReorderDrag::Session>& reorderSession() const { return m_reorder; }

    // Column and row resize drags on the grid lines; the text view offers mouse events to columns first.
    bool beginColumnResize(QPointF viewPoint);
    bool updateColumnResize(QPointF viewPoint);
    bool endColumnResize();
    bool cancelColumnResizeIfActive();
    bool beginRowResize(QPointF viewPoint);
    bool updateRowResize(QPointF viewPoint);
    bool endRowResize();
    bool cancelRowResizeIfActive();
    const std::optional<TableResizeDragState>& columnResize() const { return m_columnResize; }
    const std::optional<TableResizeDragState>& rowResize() const { return m_rowResize; }
    QWidget* resizeGuide() const { return m_guide; }
    // A drag that owns the pointer shape is running.
    bool isCursorGestureInFlight() const { return m_columnResize || m_rowResize || m_reorder; }
    QList<TableResize::BlockGeometry> columnGeometries() const;
    QList<TableRowResize::BlockGeometry> rowGeometries() const;

    TableHover::Zone zone() const { return m_zone; }
    TableChromeOverlayView* overlay() const { return m_overlay; }
    TableChromeOverlayView* fadingOverlay() const { return m_fadeOut; }
    const TableChromePresentation::State& presentation() const { return m_state; }
    void stepFade(const QDateTime& now);
    bool isFadeTickerRunning() const { return m_ticker.isActive(); }
    std::optional<QRectF> overlayRect(const TableHover::Zone& zone) const;

private:
    void present(QWidget* piece, const QRect& frame);
    void retire(QWidget* piece);
    void beginFadeOut(const QDateTime& now);
    void ensureTicker();
    std::optional<int> reorderSlot(const TableReorderDrag::Session& session, QPointF point) const;

    TableChromeHost& m_host;
    QList<TableHover::BlockGeometry> m_geometries;
    TableHover::Zone m_zone;
    TableChromePresentation::State m_state;
    QPointer<TableChromeOverlayView> m_overlay;
    QPointer<TableChromeOverlayView> m_fadeOut;
    std::optional<QDateTime> m_fadeOutSince;
    QTimer m_ticker;
    std::optional<TableChromeMenuModel::OpenState> m_menu;
    QPointer<TableChromeMenuView> m_menuView;
    ColorScheme m_scheme = ColorScheme::light;
    std::optional<TableReorderDrag::Session> m_reorder;
    QPointer<QWidget> m_dropBar;
    std::optional<TableResizeDragState> m_columnResize;
    std::optional<TableResizeDragState> m_rowResize;
    QPointer<QWidget> m_guide;
    void placeGuide(const QRectF& frame);
    void removeGuide();
};

} // namespace tollvane
