#pragma once
#include "vault/VaultNote.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace tollvane {

// Text that a language model could not structure, filed as a plain inbox note. Pure; any thread.
struct UnfiledNote {
    // An inbox note tagged "unfiled" with the text as its body, untouched; none for blank text. The date does
    // not enter the note.
    static std::optional<VaultNote> build(const QString& text, const QDateTime& now);
    // The first eight words with the nine characters file names refuse turned into spaces, single-spaced,
    // at most 60 characters; "note" when nothing is left.
    static QString fallbackTitle(const QString& text);
};

} // namespace tollvane
