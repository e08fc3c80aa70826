#pragma once
#include "design/ColorScheme.h"
#include "editor/tables/TableColor.h"

#include <QWidget>
#include <functional>

namespace tollvane {

// One hover piece of the table chrome: a row or column grip, or an append bar. A press that moves 3 points or
// less is a click; a longer press-and-move is a reorder drag, reported in the text view's coordinates.
class TableChromeOverlayView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { rowHandle, columnHandle, addRowBar, addColumnBar };
    TableChromeOverlayView(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setPresentationOpacity(double opacity);
    double presentationOpacity() const { return m_opacity; }
    // A fading piece reacts to nothing.
    void makeInert();
    bool isInert() const { return m_inert; }

    std::function<void()> onClick;
    std::function<void()> onDragStart;
    std::function<void(QPointF)> onDragChanged; // text-view coordinates
    std::function<void(QPointF)> onDragEnded;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    Kind m_kind;
    double m_opacity = 1;
    bool m_hovering = false;
    bool m_dragging = false;
    bool m_pressed = false;
    bool m_inert = false;
    QPointF m_pressAt;
};

// The table menu: its items, or the colour submenu's ten swatches.
class TableChromeMenuView : public QWidget {
    Q_OBJECT
public:
    explicit TableChromeMenuView(QWidget* parent = nullptr);
    void setContent(const QList<TableChromeMenuModel::Item>& items, int highlightedIndex, bool showingSwatches);
    void setScheme(ColorScheme scheme);

    std::function<void(int)> onSelect;
    std::function<void(int)> onHover;
    std::function<void(TableColor)> onSelectSwatch;

    QSize sizeHint() const override;
    // Where entry `index` stands, for tests and the controller.
    QRect entryRect(int index) const;

protected:
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    int entryAt(QPoint p) const;

    QList<TableChromeMenuModel::Item> m_items;
    int m_highlighted = 0;
    bool m_swatches = false;
    ColorScheme m_scheme = ColorScheme::light;
};

} // namespace tollvane
