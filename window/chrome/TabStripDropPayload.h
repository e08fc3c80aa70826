#pragma once
#include <QSet>
#include <QString>

namespace tollvane {

// What a text dropped on a tab chip means: "tab-index:3" from a dragged tab, "note-id:<id>" from a dragged note
// row, anything else nothing.
struct TabStripDropPayload {
    enum class Kind { tabIndex, noteID, unrecognized };
    Kind kind = Kind::unrecognized;
    qint64 tabIndex = 0;
    QString noteID;
    bool operator==(const TabStripDropPayload&) const = default;

    static TabStripDropPayload parse(const QString& text);
    static QString tabIndexText(int index);
    static QString noteIDText(const QString& id);
};

// What the window does with a drop on the chip at `targetIndex`. Plain text can come from any application, so a
// note id opens a tab only when it names a note of this vault, and a tab index only moves a tab that exists.
struct TabStripDrop {
    enum class Kind { moveTab, openNote, ignore };
    Kind kind = Kind::ignore;
    int from = -1;
    int to = -1;
    QString noteID;
    bool operator==(const TabStripDrop&) const = default;

    static TabStripDrop decide(
        const TabStripDropPayload& payload, int targetIndex, int tabCount, const QSet<QString>& knownNoteIDs);
};

} // namespace tollvane
