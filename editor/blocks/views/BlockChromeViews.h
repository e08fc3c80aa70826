#pragma once
#include "editor/blocks/BlockController.h"

#include <QWidget>
#include <functional>

namespace tollvane {

// The gutter overlay: a plus button on the left half, the drag handle on the right half. A press on the handle
// released within 3 points is a click; moving further starts a block drag.
class BlockChromeOverlayView : public QWidget {
public:
    explicit BlockChromeOverlayView(QWidget* parent = nullptr);
    std::function<void()> onPlusClick;
    std::function<void()> onHandleClick;
    std::function<void()> onDragStart;
    std::function<void(QPointF)> onDragChanged; // in parent coordinates
    std::function<void(QPointF)> onDragEnded;
    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    bool onHandle(QPointF p) const { return p.x() >= width() / 2.0; }
    std::optional<QPointF> m_pressAt;
    bool m_pressOnHandle = false;
    bool m_dragging = false;
};

// The block menu: rows of items with one highlighted row; keyboard and pointer choose an enabled row.
class BlockChromeMenuView : public QWidget {
public:
    explicit BlockChromeMenuView(QWidget* parent = nullptr);
    void setItems(std::vector<BlockChromeMenuModel::Item> items, int highlighted);
    int highlightedIndex() const { return m_highlight; }
    const std::vector<BlockChromeMenuModel::Item>& items() const { return m_items; }
    std::function<void(int)> onSelect;
    // The highlight moved under the pointer or by a key, so that Return applies the row the user sees.
    std::function<void(int)> onHighlight;
    QSize sizeHint() const override;
    // In a scroll area the rows keep their full height.
    QSize minimumSizeHint() const override { return sizeHint(); }
    static constexpr int rowHeight = 28;
    // The row's rect in the view's coordinates.
    QRect rowRect(int row) const { return QRect(0, 4 + row * rowHeight, width(), rowHeight); }
    // The short glyph drawn before a row's label for its symbol name.
    std::function<QString(const QString& symbol)> symbolGlyph;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    int rowAt(QPointF p) const;
    void highlight(int row);
    std::vector<BlockChromeMenuModel::Item> m_items;
    int m_highlight = 0;
};

} // namespace tollvane
