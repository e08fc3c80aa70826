#pragma once
#include "design/ColorScheme.h"
#include "tasks/ActionItemsPageState.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QScrollArea;
class QShortcut;
class QHBoxLayout;

namespace tollvane {

class ActionItemRowDelegate;
class ActionItemRowsModel;
class ActionItemsMenuPopup;
class ActionItemsPaintedButton;

// The Action Items page: the toolbar (views, Filter and Display, list or board, New), the quick-add row, the grouped
// list or the board of columns, and at the bottom the selection bar or the failure notice. It draws the page state
// and hands what the user does to it. Its keys (Ctrl+A, Ctrl+Return, Escape) are the page's own: they act only with
// the focus inside the page and only while the state says they are live, so a key meant for the create dialog or
// the palette never reaches the page. Main thread.
class ActionItemsPageView : public QWidget {
    Q_OBJECT
public:
    ActionItemsPageView(ActionItemsPageState& state, ColorScheme scheme, QWidget* parent = nullptr);
    ~ActionItemsPageView() override;

    ActionItemsPageState& state() { return m_state; }
    // Draws the state now (changes are otherwise drawn on the next turn of the event loop).
    void refresh();
    // Whether the palette or the create dialog opened or closed: the keys follow.
    void updateShortcuts();

    QListView* listView() const;
    QList<QListView*> boardColumns() const;
    QLineEdit* quickAddField() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar(QHBoxLayout* row);
    void buildBottomBar();
    void scheduleRefresh();
    void refreshBoard();
    void placeBottomBar();
    void fitToolbar();
    void mirrorSelection(QListView* view, ActionItemRowsModel* model);
    void togglePopup(bool filter);
    QListView* makeListView(ActionItemRowsModel* model, ActionItemRowDelegate* delegate, QWidget* parent, int bottomRoom);

    ActionItemsPageState& m_state;
    ColorScheme m_scheme;
    bool m_refreshQueued = false;

    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    int m_toolbarLevel = 0; // how far the toolbar gave way to a narrow window
    QWidget* m_mark = nullptr;
    QHBoxLayout* m_toolbarRow = nullptr;
    QList<ActionItemsPaintedButton*> m_tabs;
    ActionItemsPaintedButton* m_filterButton = nullptr;
    ActionItemsPaintedButton* m_displayButton = nullptr;
    ActionItemsPaintedButton* m_listButton = nullptr;
    ActionItemsPaintedButton* m_boardButton = nullptr;
    ActionItemsPaintedButton* m_newButton = nullptr;
    ActionItemsMenuPopup* m_popup = nullptr;
    bool m_popupIsFilter = false;

    QWidget* m_quickAdd = nullptr;
    QLineEdit* m_field = nullptr;
    QWidget* m_content = nullptr;
    ActionItemRowsModel* m_listModel = nullptr;
    ActionItemRowDelegate* m_listDelegate = nullptr;
    ActionItemRowDelegate* m_boardDelegate = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_boardScroll = nullptr;
    QWidget* m_board = nullptr;
    QStringList m_boardIDs;
    QList<ActionItemRowsModel*> m_columnModels;
    QList<QListView*> m_columnViews;

    QWidget* m_selectionBar = nullptr;
    QLabel* m_selectedCount = nullptr;
    QWidget* m_notice = nullptr;
    QShortcut* m_selectAllKey = nullptr;
    QShortcut* m_markDoneKey = nullptr;
};

} // namespace tollvane
