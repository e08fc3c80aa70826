#include "editor/text/UndoManager.h"

#include <QDebug>
#include <QTimer>

namespace tollvane {

UndoManager::UndoManager(QObject* parent)
    : QObject(parent)
{
}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(Action action)
{
    if (!action || m_disabled > 0)
        return;
    if (m_state == State::normal && m_level == 0) {
        if (!m_groupsByEvent) {
            // No group to hold it: the action is a step of its own.
            m_undo.push_back({std::move(action)});
            m_redo.clear();
            emit changed();
            return;
        }
        beginUndoGrouping();
        m_eventGroupOpen = true;
        if (!m_eventCloseQueued) {
            m_eventCloseQueued = true;
            QTimer::singleShot(0, this, [this] { closeEventGroup(); });
        }
    }
    // While undoing or redoing, run() collects these into the inverse step.
    m_open.push_back(std::move(action));
}

void UndoManager::closeEventGroup()
{
    m_eventCloseQueued = false;
    if (m_eventGroupOpen && m_level == 1)
        endUndoGrouping();
    m_eventGroupOpen = false;
}

void UndoManager::beginUndoGrouping()
{
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    if (m_level <= 0) {
        qWarning("UndoManager::endUndoGrouping without an open group");
        return;
    }
    if (--m_level > 0)
        return; // nested groups belong to their parent's step
    m_eventGroupOpen = false;
    if (m_open.empty() || m_state != State::normal)
        return;
    m_undo.push_back(std::move(m_open));
    m_open.clear();
    m_redo.clear();
    emit changed();
}

bool UndoManager::canUndo() const
{
    return !m_undo.empty() || (m_level == 1 && !m_open.empty());
}

bool UndoManager::canRedo() const
{
    return !m_redo.empty();
}

void UndoManager::run(std::vector<Group>& from, State state)
{
    if (from.empty())
        return;
    Group group = std::move(from.back());
    from.pop_back();
    m_state = state;
    Group saved = std::move(m_open);
    m_open.clear();
    for (auto it = group.rbegin(); it != group.rend(); ++it)
        (*it)();
    Group inverse = std::move(m_open);
    m_open = std::move(saved);
    m_state = State::normal;
    if (!inverse.empty()) {
        if (state == State::undoing)
            m_redo.push_back(std::move(inverse));
        else
            m_undo.push_back(std::move(inverse));
    }
    emit changed();
}

void UndoManager::undo()
{
    if (m_level > 1) {
        qWarning("UndoManager::undo with nested groups open; nothing undone");
        return;
    }
    if (m_level == 1) {
        m_level = 0;
        m_eventGroupOpen = false;
        if (!m_open.empty()) {
            m_undo.push_back(std::move(m_open));
            m_open.clear();
            m_redo.clear();
        }
    }
    run(m_undo, State::undoing);
}

void UndoManager::redo()
{
    if (m_level > 0) {
        qWarning("UndoManager::redo with a group open; nothing redone");
        return;
    }
    run(m_redo, State::redoing);
}

void UndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    m_open.clear();
    emit changed();
}

} // namespace tollvane
