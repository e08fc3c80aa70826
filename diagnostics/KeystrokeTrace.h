#pragma once
#include <QString>
#include <QStringView>
#include <optional>

namespace tollvane {

// One log line for an editing key (Return, Backspace, Forward Delete) that changed neither the text nor the
// selection, so that a swallowed keystroke can be diagnosed from the log. Main thread, inside the text view's
// key handling.
struct KeystrokeTrace {
    struct Fields {
        QString selector; // "insertNewline", "deleteBackward" or "deleteForward"
        QString consumedBy; // the editor handler that took the key
        int caret = 0; // UTF-16 offset when the key came
        QString lineKind; // kind(ofLine:) of the caret's line
        QString marker; // markerPrefix(_:) of the caret's line
        int lineLength = 0; // UTF-16 units, without the line feed
        int caretColumn = 0;
        QString blockSelection; // "none", "blocks", "marqueeInProgress", "textCaret", "textRange"
        bool slashMenuOpen = false;
        bool chromeMenuOpen = false;
        bool hasMarkedText = false;
        bool operator==(const Fields&) const = default;

        // Fills the line fields from the caret's line of `text` (the caret clamped to the text, the line
        // around it without its line feed).
        static Fields make(const QString& selector, const QString& consumedBy, const QString& text, int caret,
            const QString& blockSelection, bool slashMenuOpen, bool chromeMenuOpen, bool hasMarkedText);
    };

    // Drops a dead key repeated at the same place: one line per distinct gate key in a row.
    struct EmitGate {
        std::optional<QString> lastEmitted;

        static QString key(const Fields& fields);
        // True (and remembered) when the fields' key differs from the last one that produced a line.
        bool admit(const Fields& fields);
    };

    // The characters that may form a Markdown line's marker.
    static bool isMarkerCharacter(QChar c);

    static QString line(const Fields& fields);
    static QString kind(QStringView line);
    static QString markerPrefix(QStringView line);

    // Writes line(fields) to the application log when the gate admits it; true when written.
    static bool write(EmitGate& gate, const Fields& fields);
};

} // namespace tollvane
