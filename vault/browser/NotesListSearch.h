#pragma once
#include "services/PrefsTypes.h"
#include "vault/VaultDoc.h"
#include "vault/browser/VaultDocsChange.h"
#include "vault/browser/VaultDocsView.h"

#include <QString>
#include <functional>
#include <optional>

namespace tollvane {

// The search the notes list runs, as the browser model asks it: the list for a query in a folder scope, and the
// line shown under a hit. Installed by the window; main thread only.
class NotesListSearch {
public:
    virtual ~NotesListSearch() = default;
    // The list as notes named in the docs they were filtered from, where a search keeps it so: a broad answer
    // copies no note.
    virtual VaultDocsView hits(const VaultDocs& docs, const QString& search, const std::optional<QString>& folder,
        qint64 docsGeneration, NoteSortMode sortMode)
        = 0;
    // The same list, as a list of its own.
    VaultDocs filtered(const VaultDocs& docs, const QString& search, const std::optional<QString>& folder,
        qint64 docsGeneration, NoteSortMode sortMode)
    {
        return hits(docs, search, folder, docsGeneration, sortMode).docs();
    }
    // The docs moved to `generation` by `change` (from the generation before it), `named` its notes as they were
    // and are when the publish had them: a search may update its last list by the notes named instead of filtering
    // the whole vault again.
    virtual void docsChanged(const VaultDocsChange& change, qint64 generation, const VaultNamedDocs* named = nullptr)
    {
        Q_UNUSED(change);
        Q_UNUSED(generation);
        Q_UNUSED(named);
    }
    // Where a note stands in `base` by its path (-1: not there), safe on any thread, when the search keeps a table
    // of that very list; none when it does not.
    virtual std::function<qsizetype(const QString& path)> positionsIn(const VaultDocs& base) const
    {
        Q_UNUSED(base);
        return {};
    }
    // Work the search does over the notes a scan read, on the scan's thread before they are handed to the main
    // thread: what every query needs of a whole vault is then in place when its notes show. None where it needs
    // nothing. It runs on any thread and touches nothing of the main thread's.
    virtual std::function<void(const VaultDocs& docs)> scanWork() { return {}; }
    // None without a query or without a match.
    virtual std::optional<QString> matchContext(const VaultDoc& doc, const QString& query, qint64 docsGeneration) = 0;
    // A search that answers off the main thread: `filtered` gives the last list until the new one is ready, and
    // `ready` runs on the main thread when it is; the model asks again then. A search that never calls it answers
    // at once.
    virtual void setResultsReady(std::function<void()> ready) { Q_UNUSED(ready); }
    // The query the last list `filtered` gave answers, which may be an earlier one than asked while the answer to
    // the newest is worked out; none when it answers the query asked.
    virtual std::optional<QString> answeredQuery() const { return std::nullopt; }
    // Whether the last list `filtered` gave holds the note at `position` of the docs of `docsGeneration`, when the
    // search can tell without reading that list; none when it cannot.
    virtual std::optional<bool> listsNoteAt(qsizetype position, qint64 docsGeneration) const
    {
        Q_UNUSED(position);
        Q_UNUSED(docsGeneration);
        return std::nullopt;
    }
};

} // namespace tollvane
