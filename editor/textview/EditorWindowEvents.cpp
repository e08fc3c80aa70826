#include "editor/textview/DropAwareTextView.h"

#include "editor/text/UndoManager.h"

#include <QEvent>

namespace tollvane {

bool DropAwareTextView::event(QEvent* e)
{
    // A window passes its deactivation on to every widget in it; the application going inactive deactivates it.
    if (e->type() == QEvent::WindowDeactivate) {
        closeDanglingUndoGroupIfOpen();
        emit windowResignedActive();
    }
    // The window the view shows in is watched for closing; a move to another window moves the watch.
    if ((e->type() == QEvent::Show || e->type() == QEvent::ParentChange) && window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window() != this ? window() : nullptr;
        if (m_watchedWindow)
            m_watchedWindow->installEventFilter(this);
    }
    return TextView::event(e);
}

bool DropAwareTextView::eventFilter(QObject* watched, QEvent* e)
{
    // A closed window takes its undo history with it, also when the view lives on in it.
    if (watched == m_watchedWindow && e->type() == QEvent::Close) {
        closeDanglingUndoGroupIfOpen();
        undoManager().removeAllActions();
    }
    return TextView::eventFilter(watched, e);
}

} // namespace tollvane
