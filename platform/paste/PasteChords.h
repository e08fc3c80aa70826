#pragma once
#include "platform/windows/SyntheticKeys.h"

#include <QString>
#include <optional>

namespace tollvane {

// Which key chord pastes into an application, from the name its window goes by (X11's WM_CLASS class, a Wayland app
// id, KWin's resource class). Terminal emulators read Ctrl+V as a control character, so they get Ctrl+Shift+V; the
// xterm family binds no Ctrl+Shift+V at all and gets Shift+Insert, which pastes the PRIMARY selection; the
// applications known to paste with Ctrl+V get it. A name the table does not know may be a terminal started under a
// name of its own: it gets Shift+Insert, which pastes in fields and terminals alike, with the text on PRIMARY too.
struct PasteChords {
    static bool isTerminal(const QString& className);
    static bool pastesPrimarySelection(const QString& className);
    // Known not to be a terminal: its text fields paste with Ctrl+V.
    static bool isKnownField(const QString& className);
    // The chord the table knows for this application; nothing for one it does not know.
    static std::optional<SyntheticKeys::PasteChord> knownChordFor(const QString& className);
    // The known chord, else Shift+Insert.
    static SyntheticKeys::PasteChord chordFor(const QString& className);
};

} // namespace tollvane
