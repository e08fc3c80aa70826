#include "tasks/views/ActionItemRowAccessible.h"

#include "design/L10n.h"
#include "tasks/ActionItemsCopy.h"
#include "tasks/ActionItemsPageState.h"
#include "tasks/views/ActionItemRowDelegate.h"

#include <QListView>

namespace tollvane {

namespace {

const char* const rowsStateProperty = "tollvaneActionItemRowsState";

// One row: its label and value, where it stands, and its named actions.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(QListView* view, ActionItemsPageState* state, QString rowID)
        : m_view(view)
        , m_state(state)
        , m_rowID(std::move(rowID))
    {
    }

    bool isValid() const override { return m_view && m_state && index().isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override { }
    QAccessible::Role role() const override { return QAccessible::Button; }

    QString text(QAccessible::Text t) const override
    {
        const QModelIndex i = index();
        if (t == QAccessible::Name)
            return i.data(Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Value) {
            if (const SourcedTask* task = this->task())
                return m_state->isChecked(*task) ? ActionItemsCopy::viewTitle(ActionItemViewFilter::View::done)
                                                 : QString();
            return i.data(Qt::AccessibleDescriptionRole).toString(); // a header: collapsed or expanded
        }
        return {};
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        s.selectable = true;
        if (!isValid())
            return s;
        if (const SourcedTask* task = this->task())
            s.selected = m_state->isSelected(task->id);
        s.focused = m_view->hasFocus() && m_view->currentIndex() == index();
        return s;
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_view->visualRect(index());
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // The default action first, then the checkbox's, then "Open note".
    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        QStringList names {pressAction()};
        if (const SourcedTask* task = this->task())
            names << checkboxName(*task) << openNoteName();
        return names;
    }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        const SourcedTask* task = this->task();
        if (!task) {
            if (name == pressAction())
                if (const auto* group = std::get_if<ActionItemDisplayOptions::Group>(&row()->kind))
                    m_state->toggleCollapsed(group->id());
            return;
        }
        const SourcedTask copy = *task;
        if (name == pressAction())
            m_state->rowClicked(copy.id, Qt::NoModifier);
        else if (name == checkboxName(copy))
            m_state->checkbox(copy);
        else if (name == openNoteName())
            m_state->openNote(copy);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    const ActionItemRowsModel* model() const
    {
        return m_view ? qobject_cast<const ActionItemRowsModel*>(m_view->model()) : nullptr;
    }
    QModelIndex index() const
    {
        const ActionItemRowsModel* rows = model();
        if (!rows)
            return {};
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->row(i)->id == m_rowID)
                return rows->index(i);
        return {};
    }
    const ActionItemDisplayOptions::ListRow* row() const
    {
        const QModelIndex i = index();
        return i.isValid() ? model()->row(i.row()) : nullptr;
    }
    const SourcedTask* task() const
    {
        const auto* r = row();
        return r ? std::get_if<SourcedTask>(&r->kind) : nullptr;
    }
    QString checkboxName(const SourcedTask& task) const
    {
        return ActionItemsCopy::checkboxLabel(task.text, m_state->isChecked(task));
    }
    static QString openNoteName()
    {
        return L10n::string(
            QStringLiteral("library.action_items.open_note"), QStringLiteral("Library"), QStringLiteral("Open note"));
    }

    QPointer<QListView> m_view;
    QPointer<ActionItemsPageState> m_state;
    QString m_rowID;
};

QAccessibleInterface* rowsFactory(const QString&, QObject* object)
{
    auto* view = qobject_cast<QListView*>(object);
    if (!view)
        return nullptr;
    auto* state = qobject_cast<ActionItemsPageState*>(view->property(rowsStateProperty).value<QObject*>());
    return state ? new ActionItemRowsAccessible(view, *state) : nullptr;
}

} // namespace

ActionItemRowsAccessible::ActionItemRowsAccessible(QListView* view, ActionItemsPageState& state)
    : QAccessibleWidget(view, QAccessible::List)
    , m_state(&state)
{
}

ActionItemRowsAccessible::~ActionItemRowsAccessible()
{
    for (QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
}

void ActionItemRowsAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&rowsFactory);
        return true;
    }();
    (void)installed;
}

void ActionItemRowsAccessible::mark(QListView* view, ActionItemsPageState& state)
{
    install();
    view->setProperty(rowsStateProperty, QVariant::fromValue<QObject*>(&state));
}

QListView* ActionItemRowsAccessible::view() const
{
    return static_cast<QListView*>(widget());
}

int ActionItemRowsAccessible::childCount() const
{
    return view()->model() ? view()->model()->rowCount() : 0;
}

QAccessibleInterface* ActionItemRowsAccessible::child(int index) const
{
    const auto* rows = qobject_cast<const ActionItemRowsModel*>(view()->model());
    const auto* row = rows ? rows->row(index) : nullptr;
    if (!row || !m_state)
        return nullptr;
    auto found = m_rows.constFind(row->id);
    if (found == m_rows.constEnd())
        found = m_rows.insert(row->id,
            QAccessible::registerAccessibleInterface(new RowAccessible(view(), m_state.data(), row->id)));
    return QAccessible::accessibleInterface(*found);
}

int ActionItemRowsAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    for (int i = 0; i < childCount(); ++i)
        if (this->child(i) == child)
            return i;
    return -1;
}

QAccessibleInterface* ActionItemRowsAccessible::childAt(int x, int y) const
{
    const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

} // namespace tollvane
