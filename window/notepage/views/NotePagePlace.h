#pragma once
#include "foundation/TextRange.h"

#include <QString>

namespace tollvane {

// Where the reader stands in the note the editor shows: the caret or selection, the scroll, the keyboard. A page
// rebuilt in another appearance puts it back. The scroll is kept as the character at the top of the view and how far
// its line stands below that top, so it comes back the same at another width of the page.
struct NotePagePlace {
    QString noteID;
    TextRange selection;
    int topCharacter = 0;
    qreal topOffset = 0;
    bool focused = false;
};

} // namespace tollvane
