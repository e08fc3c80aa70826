#include "editor/textview/FindShortcut.h"

namespace tollvane {

bool FindShortcut::shortcut(const EditorShortcut& chord)
{
    if (!chord.commandAlone() || chord.lower != u'f')
        return false;
    emit findRequested();
    return true;
}

} // namespace tollvane
