#pragma once
#include "platform/windows/SyntheticKeys.h"

#include <QString>

namespace tollvane {

// Which key chord pastes into an application, from the WM_CLASS class name X11 gives it. Terminal emulators
// read Ctrl+V as a control character, so they get Ctrl+Shift+V; the xterm family binds no Ctrl+Shift+V at all
// and gets Shift+Insert, which pastes the PRIMARY selection; every other application Ctrl+V.
struct PasteChords {
    static bool isTerminal(const QString& className);
    static bool pastesPrimarySelection(const QString& className);
    static SyntheticKeys::PasteChord chordFor(const QString& className);
};

} // namespace tollvane
