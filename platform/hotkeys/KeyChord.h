#pragma once
#include <QString>
#include <Qt>
#include <optional>

namespace tollvane {

// One key with its modifiers, as a global shortcut binds it. Ctrl stands where the Mac has Command, Alt where it
// has Option. Stored and shown as Qt's portable text ("Ctrl+Alt+Y").
struct KeyChord {
    int key = 0; // a Qt::Key
    Qt::KeyboardModifiers modifiers;

    QString toString() const;
    // Nothing for an empty text, more than one key, or a key without a code.
    static std::optional<KeyChord> fromString(const QString& text);

    // A chord applications take for themselves (Ctrl+Q, Ctrl+C, Ctrl+V, Ctrl+Shift+T, a bare letter): without Alt or
    // a Super key, on a key one types or edits with. Bound globally it would be taken from every window.
    bool isApplicationChord() const;
    bool operator==(const KeyChord& other) const { return key == other.key && modifiers == other.modifiers; }
    bool operator!=(const KeyChord& other) const { return !(*this == other); }
};

} // namespace tollvane
