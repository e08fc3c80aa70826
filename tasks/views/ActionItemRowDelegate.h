#pragma once
#include "design/ColorScheme.h"
#include "tasks/ActionItemDisplayOptions.h"
#include "tasks/views/ActionItemRowGeometry.h"

#include <QAbstractListModel>
#include <QColor>
#include <QStyledItemDelegate>

namespace tollvane {

class ActionItemsPageState;

// The page's lines as an item model: group headers and task rows of the list, or one board column's tasks.
class ActionItemRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    enum Role { rowIDRole = Qt::UserRole + 1 };

    // Rows with the same ids in the same order repaint in place; any other change resets the model.
    void setRows(const QList<ActionItemDisplayOptions::ListRow>& rows);
    const ActionItemDisplayOptions::ListRow* row(int i) const;
    const QList<ActionItemDisplayOptions::ListRow>& rows() const { return m_rows; }
    // The spoken label of each row.
    void setLabeler(std::function<QString(const ActionItemDisplayOptions::ListRow&)> labeler)
    {
        m_labeler = std::move(labeler);
    }

    // A header's state as it is spoken ("collapsed" or "expanded").
    void setDescriber(std::function<QString(const ActionItemDisplayOptions::ListRow&)> describer)
    {
        m_describer = std::move(describer);
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ActionItemDisplayOptions::ListRow> m_rows;
    std::function<QString(const ActionItemDisplayOptions::ListRow&)> m_labeler;
    std::function<QString(const ActionItemDisplayOptions::ListRow&)> m_describer;
};

// Draws a group header or a task row, and takes each press on a row once, by where it lands: the checkbox ticks,
// the open-note hint and the source open the note, anywhere else selects; a header press folds its group.
class ActionItemRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ActionItemRowDelegate(ActionItemsPageState& state, ColorScheme scheme, bool compact, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    ActionItemRowGeometry geometry(const SourcedTask& task, const QRectF& rect, const QFont& font) const;
    static QString dueText(const SourcedTask& task, const QDateTime& today, const QTimeZone& zone);
    static QString hintText();
    static QColor dotColor(const ActionItemDisplayOptions::Group::Key& key, ColorScheme scheme);
    // The task row's spoken label: priority, title, chip, source, due.
    QString label(const SourcedTask& task) const;

private:
    void paintHeader(QPainter& p, const QRectF& r, const ActionItemDisplayOptions::Group& group, const QFont& base) const;
    void paintTask(QPainter& p, const QRectF& r, const SourcedTask& task, bool hovered, const QFont& base) const;

    ActionItemsPageState& m_state;
    ColorScheme m_scheme;
    bool m_compact;
};

} // namespace tollvane
