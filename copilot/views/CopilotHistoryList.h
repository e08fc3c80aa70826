#pragma once
#include "design/ColorScheme.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace tollvane {

class CopilotPanelController;

// The stored chats by day, as rows of a list: a day's header, then its chats newest first. A chat's title is its
// edit role; a rename goes through the controller. Redrawn from the shelf on every change. Main thread.
class CopilotHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, IDRole, ArchivedRole };
    enum class Kind { day, chat };

    explicit CopilotHistoryModel(CopilotPanelController& controller, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The row of a chat, or -1.
    int rowOf(const QString& id) const;
    void reload();

private:
    struct Row {
        Kind kind;
        QString text; // the day's header or the chat's title
        QString id;
        bool archived = false;
    };
    CopilotPanelController& m_controller;
    QList<Row> m_rows;
};

// Draws the rows: the title with its Archived badge and three 22-point actions (rename, archive, delete); rename
// edits the title in place, and only Return commits it.
class CopilotHistoryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Action { open, rename, archive, remove };
    explicit CopilotHistoryDelegate(ColorScheme scheme, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    // Where an action sits in a chat row.
    static QRect actionRect(const QRect& row, Action action);

signals:
    void actionChosen(Action action, const QModelIndex& index);
    // Return in the rename field: the name was handed to the model.
    void renameCommitted();

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    ColorScheme m_scheme;
};

// The history shown in the panel in place of the transcript: the list, or the empty text, and the bar that
// confirms a deletion. `onRestore` runs after a chat was opened.
class CopilotHistoryList : public QWidget {
    Q_OBJECT
public:
    CopilotHistoryList(CopilotPanelController& controller, ColorScheme scheme, std::function<void()> onRestore,
        QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    CopilotHistoryModel* model() const { return m_model; }
    QLabel* emptyText() const { return m_empty; }
    // Says that a damaged chats file was set aside, until History is left.
    QLabel* setAsideNotice() const { return m_notice; }
    QWidget* deleteBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* deleteButton() const { return m_delete; }
    // The row actions, as a click on them does.
    void choose(CopilotHistoryDelegate::Action action, const QString& id);
    // The chat whose title is being edited, and its field.
    std::optional<QString> renamingID() const;
    QLineEdit* renameField() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void endRename();

    CopilotPanelController& m_controller;
    std::function<void()> m_onRestore;
    CopilotHistoryModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_notice = nullptr;
    bool m_noticeShown = false;
    QWidget* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_delete = nullptr;
    QPersistentModelIndex m_renaming;
};

} // namespace tollvane
