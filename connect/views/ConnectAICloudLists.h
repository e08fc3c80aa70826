#pragma once
#include "connect/ChatGPTConnect.h"
#include "connect/ConnectCatalog.h"
#include "design/ColorScheme.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>

class QPushButton;

namespace tollvane {

// The cloud pane's three lists (a picker group's tiles, the connected apps, ChatGPT's grants) as item models,
// painted by one delegate in a view that lays its items out in a fixed number of columns at its full width and
// grows to its content instead of scrolling: the settings column scrolls. A row's one button (Revoke, Reconnect)
// is a persistent editor, so Tab reaches it and Space presses it.
class ConnectCloudListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, detailRole, pillRole, actionRole, actionEnabledRole };
    enum class Action { none, revoke, reconnect };
    struct Item {
        QString id;
        QString title;
        QString detail;
        QString pill;
        Action action = Action::none;
        bool enabled = true; // the item itself: a dimmed tile answers nothing
        bool actionEnabled = true;
        bool operator==(const Item&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    // Same rows in the same order: their values change in place, so their buttons stay; else a reset.
    void setItems(const QList<Item>& items);
    const QList<Item>& items() const { return m_items; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static QList<Item> tiles(const QList<ConnectClient>& clients);
    // No second confirmation while a revoke runs: it would close unheard and leave its key live.
    static QList<Item> connectedApps(const QList<ConnectedAppRow>& rows, const QDateTime& now, bool revoking);
    static QList<Item> chatGPTGrants(const QList<ChatGPTConnect::Row>& rows, bool revoking);

private:
    QList<Item> m_items;
};

class ConnectCloudListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Kind { tile, connectedApp, chatGPTGrant };
    using ButtonMaker = std::function<QPushButton*(const QModelIndex& index, QWidget* parent)>;
    ConnectCloudListDelegate(Kind kind, ColorScheme scheme, ButtonMaker makeButton, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // The buttons are plain buttons: Tab leaves them as it leaves any button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int actionWidth(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    Kind m_kind;
    ColorScheme m_scheme;
    ButtonMaker m_makeButton;
};

class ConnectCloudListView : public QListView {
    Q_OBJECT
public:
    // `separator` transparent: no rule between the rows.
    ConnectCloudListView(int columns, int gap, QColor separator, QWidget* parent = nullptr);
    // Items a click or Return/Space chooses (the tiles); else the rows only carry their buttons.
    void setChoosable(bool choosable);
    void setModel(QAbstractItemModel* model) override;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex&, ScrollHint) override {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void doItemsLayout() override;

signals:
    // A click or Return/Space on an enabled item.
    void chosen(const QModelIndex& index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;

private:
    QList<QRect> layoutFor(int width) const;
    void openEditors();
    void relayout();

    int m_columns;
    int m_gap;
    QColor m_separator;
    bool m_choosable = true;
    QPersistentModelIndex m_hover;
    mutable int m_cachedWidth = -1;
    mutable QList<QRect> m_cachedRects;
};

} // namespace tollvane
