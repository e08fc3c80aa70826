#pragma once
#include "design/ColorScheme.h"

#include <QFont>
#include <QList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;

namespace tollvane {

class ShellIconButton;

// The row of note tabs: one chip per item, the new-tab button and the list of all tabs. It keeps no tab model:
// every user action is a callback, and drops hand their text to `onDrop` for the owner to parse and check.
class TabStripView : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QUuid id;
        QString title; // shown as it stands
        bool isPreview = false;
        bool isClosable = true;
        QString icon;
        std::optional<QString> emoji;
        bool operator==(const Item&) const = default;
    };
    struct Callbacks {
        std::function<void(int)> onActivate;
        std::function<void(int)> onClose;
        std::function<void(int)> onCloseOthers;
        std::function<void()> onCloseAll;
        std::function<void(int)> onPromote;
        std::function<void(const QString&, int)> onDrop;
        std::function<void()> onNewTab;
    };

    TabStripView(Callbacks callbacks, QWidget* parent = nullptr);
    void setItems(const QList<Item>& items, int activeIndex);
    void setAvailableWidth(double width);
    void setScheme(ColorScheme scheme);

    const QList<Item>& items() const { return m_items; }
    double chipWidth() const;
    QRectF chipRect(int index) const;
    QRectF closeRect(int index) const;
    std::optional<QUuid> hoveredTabID() const { return m_hovered; }
    QList<QAction*> contextMenuActions(int index); // built fresh; owned by the caller's menu
    ShellIconButton* newTabButton() const { return m_newTab; }
    QToolButton* listButton() const { return m_list; }
    QSize sizeHint() const override;
    // The titles as the chips draw them at the current width.
    QStringList shownTitles() const;
    // Elided from the middle, so titles that share a start still show their own ends; where that still leaves two
    // distinct titles alike, the whole row keeps the ends or, failing that, the starts.
    struct TitleRoom {
        QString title;
        QFont font;
        double width = 0;
    };
    static QStringList elideTitles(const QList<TitleRoom>& titles);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int chipAt(const QPointF& pos) const;
    void layoutButtons();
    void rebuildListMenu();

    Callbacks m_cb;
    QList<Item> m_items;
    int m_active = 0;
    double m_available = 0;
    ColorScheme m_scheme = ColorScheme::light;
    std::optional<QUuid> m_hovered;
    std::optional<QPointF> m_pressAt;
    int m_pressChip = -1;
    ShellIconButton* m_newTab = nullptr;
    QToolButton* m_list = nullptr;
};

} // namespace tollvane
