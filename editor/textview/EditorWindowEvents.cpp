#include "editor/textview/DropAwareTextView.h"

#include <QEvent>

namespace tollvane {

bool DropAwareTextView::event(QEvent* e)
{
    // A window passes its deactivation on to every widget in it; the application going inactive deactivates it.
    if (e->type() == QEvent::WindowDeactivate) {
        closeDanglingUndoGroupIfOpen();
        if (onWindowResignActive)
            onWindowResignActive();
    }
    return TextView::event(e);
}

} // namespace tollvane
