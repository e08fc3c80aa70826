#pragma once
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

class QListView;

namespace tollvane {

class ActionItemsPageState;

// The page's list (and each board column) for accessibility: each row one element that ignores the pieces it
// draws, named by its spoken label, with the row's actions by name: the default one selects (or folds a header),
// "Mark done: …" ticks and "Open note" opens the task's note. Main thread.
class ActionItemRowsAccessible : public QAccessibleWidget {
public:
    ActionItemRowsAccessible(QListView* view, ActionItemsPageState& state);
    ~ActionItemRowsAccessible() override;

    // Makes the page's list views answer with this interface; once per process.
    static void install();
    static void mark(QListView* view, ActionItemsPageState& state);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    QListView* view() const;
    QPointer<ActionItemsPageState> m_state;
    mutable QHash<QString, QAccessible::Id> m_rows; // row id -> its registered element
};

} // namespace tollvane
