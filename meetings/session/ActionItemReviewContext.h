#pragma once
#include "tasks/ActionItemReview.h"
#include "vault/folders/NoteProvenance.h"

#include <QList>
#include <QString>
#include <optional>

namespace tollvane {

// Where a reviewed item came from: the AI-written block of its note that holds its line, and the first two
// transcript turns that block was written from, as quotes.
struct ActionItemReviewContext {
    // None when no block of the line has AI provenance, the note has no transcript or the turns are empty. Pure.
    static std::optional<QList<ActionItemReview::Quote>> quotes(
        const QString& rawLine, const NoteProvenance& provenance, const QString& noteBody);
    // The same for a note on disk, read (sealed or plain) with its provenance sidecar under the current lock
    // state; none for a note that is missing, sealed while locked, unreadable or not UTF-8. Blocks: off the main
    // thread.
    static std::optional<QList<ActionItemReview::Quote>> load(const QString& notePath, const QString& rawLine);
};

} // namespace tollvane
