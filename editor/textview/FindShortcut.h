#pragma once
#include "editor/textview/EditorInputHandler.h"

#include <QObject>

namespace tollvane {

// Ctrl+F in the editor asks for the find bar; the page that shows one listens.
class FindShortcut : public QObject, public EditorInputHandler {
    Q_OBJECT
public:
    using QObject::QObject;
    bool shortcut(const EditorShortcut& chord) override;

Q_SIGNALS:
    void findRequested();
};

} // namespace tollvane
