#pragma once
#include <QObject>
#include <functional>
#include <vector>

namespace tollvane {

// An undo stack with explicit grouping, as the editor's undo rules need it. Actions registered while a group
// is open become one step. With groupsByEvent on (the default), an action registered outside any group opens
// a group that closes when control returns to the event loop, so each event is one step. Actions registered
// while undoing become the redo step, and the other way round. Main thread only.
class UndoManager : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    void registerUndo(Action action);

    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groups) { m_groupsByEvent = groups; }
    int groupingLevel() const { return m_level; }
    void beginUndoGrouping();
    void endUndoGrouping();

    bool canUndo() const;
    bool canRedo() const;
    // Undo closes an open top-level group first (one left open by the event grouping or by a caller); with
    // nested groups open it refuses, since the step is not complete.
    void undo();
    void redo();
    bool isUndoing() const { return m_state == State::undoing; }
    bool isRedoing() const { return m_state == State::redoing; }
    void removeAllActions();

    // While disabled, registrations are dropped.
    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration() { m_disabled = std::max(0, m_disabled - 1); }
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }

Q_SIGNALS:
    void changed();

private:
    enum class State { normal, undoing, redoing };
    using Group = std::vector<Action>;
    void closeEventGroup();
    void run(std::vector<Group>& from, State state);

    std::vector<Group> m_undo;
    std::vector<Group> m_redo;
    Group m_open;
    int m_level = 0;
    bool m_groupsByEvent = true;
    bool m_eventGroupOpen = false;
    bool m_eventCloseQueued = false;
    int m_disabled = 0;
    State m_state = State::normal;
};

} // namespace tollvane
