#pragma once
#include <QString>

namespace tollvane {

// Text that a language model could not structure, filed as a plain inbox note.
struct UnfiledNote {
    // The first eight words with the nine characters file names refuse turned into spaces, single-spaced,
    // at most 60 characters; "note" when nothing is left.
    static QString fallbackTitle(const QString& text);
};

} // namespace tollvane
