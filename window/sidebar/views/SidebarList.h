#pragma once
#include "design/ColorScheme.h"
#include "window/sidebar/SidebarModel.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace tollvane {

class SidebarListView;
struct SidebarRowLook;

// Draws a sidebar list's rows with the row look, as the list's hover, keyboard row and shown actions give them.
// Each row is its height plus one point between rows.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SidebarRowDelegate(ColorScheme scheme, SidebarListView& view);
    static SidebarRowLook lookOf(const SidebarRow& row, bool hovered, bool actionsShown);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ColorScheme m_scheme;
    SidebarListView& m_view;
};

// One section of the sidebar (the top entries, the pins or the notebook rows) as a list as tall as its rows. A
// click or Enter (or Space) chooses a row; the arrows move between rows and, past either end, ask for the next
// section; Right and Left open and close a notebook row with children, as its chevron does. Text dropped on a row
// and a row dragged far enough are reported, not handled. Main thread.
class SidebarListView : public QListView {
    Q_OBJECT
public:
    SidebarListView(SidebarModel& model, SidebarModel::Section section, ColorScheme scheme, QWidget* parent = nullptr);

    SidebarModel& rows() const { return m_model; }
    SidebarModel::Section section() const { return m_section; }
    // The row of `index`, painted in place of its one-point gap below.
    QRect rowRect(const QModelIndex& index) const;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex hoveredIndex() const { return m_hovered; }
    void setHoveredIndex(const QModelIndex& index);
    // The row whose action buttons show over it (the delegate then leaves out its count).
    QModelIndex actionsIndex() const { return m_actions; }
    void setActionsIndex(const QModelIndex& index);
    // The current row drawn as hovered: after the keyboard moved it, while the list has focus.
    bool showsKeyboardRow() const { return m_keyboard && hasFocus(); }
    // Takes the focus with the keyboard row on the first (direction > 0) or last row.
    void enterFrom(int direction);

Q_SIGNALS:
    void rowChosen(const QModelIndex& index);
    void disclosureToggled(const QModelIndex& index);
    void hoveredChanged(const QModelIndex& index);
    // The arrows went past the last row (+1) or above the first (-1).
    void edgeReached(int direction);
    void textDropped(const QString& text, const QModelIndex& index);
    void dragStarted(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void fitHeight();
    bool onDisclosure(const QModelIndex& index, const QPoint& at) const;

    SidebarModel& m_model;
    SidebarModel::Section m_section;
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_actions;
    QPersistentModelIndex m_pressed;
    std::optional<QPoint> m_pressAt;
    std::optional<QString> m_restoreCurrent;
    bool m_keyboard = false;
};

} // namespace tollvane
