#pragma once
#include "vault/VaultDoc.h"
#include "vault/VaultTaskFold.h"

#include <QtGlobal>

namespace tollvane {

// The open and done tasks of the notes the task screens list (under "meetings" and in "manual"), in note order.
// An unchanged set of those notes (same paths and bodies in the same order) is answered from the last fold; a new
// one is folded in up to 8 stripes on threads of its own below the main thread, each with a date detector of its
// own, the caller waiting. Any thread; overlapping calls may both fold, with equal results.
struct ActionItemsAggregationCache {
    static VaultLibrary::FoldedTasks resolveAll(const VaultDocs& docs);
    // Only stable within one run.
    static quint64 fingerprint(const VaultDocs& kept);
    // The fold itself: `stripes` below 2 folds serially with the shared detector.
    static VaultLibrary::FoldedTasks fold(const VaultDocs& kept, int stripes);
    // The stripes a fold of `notes` notes runs in on this machine.
    static int stripesFor(qsizetype notes);
    // Folds run in this process.
    static qint64 foldCount();
};

} // namespace tollvane
