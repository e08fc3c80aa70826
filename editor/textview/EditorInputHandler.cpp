#include "editor/textview/EditorInputHandler.h"

#include <QKeyEvent>

namespace tollvane {

EditorShortcut EditorShortcut::from(const QKeyEvent& event)
{
    EditorShortcut s;
    const auto mods = event.modifiers();
    s.key = event.key();
    s.command = mods & Qt::ControlModifier;
    s.option = mods & Qt::AltModifier;
    s.shift = mods & Qt::ShiftModifier;
    s.control = mods & Qt::MetaModifier;
    if (s.key >= Qt::Key_A && s.key <= Qt::Key_Z)
        s.lower = QChar(u'a' + (s.key - Qt::Key_A));
    else if (s.key >= Qt::Key_0 && s.key <= Qt::Key_9)
        s.lower = QChar(u'0' + (s.key - Qt::Key_0));
    return s;
}

} // namespace tollvane
