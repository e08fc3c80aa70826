#pragma once
#include "services/PrefsTypes.h"
#include "tasks/ManualTaskEntry.h"
#include "tasks/SourcedTask.h"
#include "vault/VaultDoc.h"
#include "vault/VaultTaskFold.h"
#include "vault/browser/VaultDocsChange.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tollvane {

// The pieces of the notes list, sidebar and task pages that the browser model derives its views with. Pure and
// safe on any thread unless a type says otherwise.

// The notes list for a search: every whitespace-separated word of the query (ignoring case) must occur in the
// note's title, tags, folder or body; ordered by NotesSortPlan. Memoized by (query, folder, docs generation, sort mode); the per-note search
// texts are rebuilt only for a new generation. One per model; main thread.
class NotesFilter {
public:
    const VaultDocs& filtered(const VaultDocs& docs, qint64 generation, const QString& normalizedQuery,
        const std::optional<QString>& folder, NoteSortMode mode);
    // The line of the body holding the first word of the query, trimmed to at most 160 characters; none when the
    // query is blank or the body does not hold it.
    static std::optional<QString> matchContext(const VaultDoc& doc, const QString& query);
    int indexBuildCount() const { return m_indexBuildCount; }
    int filterCount() const { return m_filterCount; }

    // Leading and trailing white space removed.
    static QString normalized(const QString& query);

private:
    struct Key {
        QString query;
        std::optional<QString> folder;
        qint64 generation = -1;
        NoteSortMode mode = NoteSortMode::recency;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> m_lastKey;
    VaultDocs m_lastResults;
    std::optional<qint64> m_indexGeneration;
    QList<QString> m_haystacks; // lower-cased title, tags, folder and body per doc
    QList<QString> m_titles; // lower-cased titles, for the relevance score
    int m_indexBuildCount = 0;
    int m_filterCount = 0;
};

// Per docs generation: the record of an id and the folders that hold notes. The record of an id is found in a table
// of where every note stands, made off the main thread (tableOf, then adopt) for a generation the cache was asked to
// make one for; a change followed into the next generation moves the table along with it, so a lookup there costs
// the change instead of a pass over the vault. Until a table is in, an id is found by a walk over the docs, and the
// main thread never makes one itself. The folders are rebuilt only for a generation other than the one they were
// built for (the counters show it). Where two docs share a path, the first one answers. Main thread.
class LibraryGenerationCache {
public:
    // Every doc's place by its path's hash, in hash order (places in order within a hash).
    struct IDTable {
        std::vector<std::pair<size_t, qsizetype>> byHash;
    };
    // A pass over every doc: any thread.
    static std::shared_ptr<const IDTable> tableOf(const VaultDocs& docs);

    const VaultDoc* selected(const std::optional<QString>& id, qint64 generation, const VaultDocs& docs);
    // The note of `id` stands at `at` in the docs of `generation`, as a list named in them tells: asked for, it is
    // found there rather than by a walk over every note.
    void place(const QString& id, qsizetype at, qint64 generation, const VaultDocs& docs);
    // The docs of generation `from` became those of `to` by `change` (exact, as a publish names it): the ids known
    // stay known, each searched for only as far as the change can have moved it. A table of another generation, or a
    // change too large, is dropped.
    void follow(const VaultDocsChange& change, qint64 from, qint64 to);
    // Whether a table of `generation`'s docs is worth making: none is held, or on its way, that the changes since can
    // follow cheaply.
    bool wantsTable(qint64 generation) const;
    // A table of `generation`'s docs is being made; adopt() takes it once made, if the changes since were followed.
    void tableAsked(qint64 generation);
    void adopt(std::shared_ptr<const IDTable> table, qint64 generation);
    // The distinct folder identities of the docs (the root's "" left out), sorted ignoring case.
    const QStringList& folders(qint64 generation, const VaultDocs& docs);

    int indexBuildCount() const { return m_indexBuilds; } // tables of every id taken in
    int idWalkCount() const { return m_idWalks; } // ids found by a walk over the docs
    int folderBuildCount() const { return m_folderBuilds; }

private:
    // Where an id was last seen: `at` in the docs of the generation the totals below stood at `back` and `ahead`;
    // since then it can have moved by at most the growth of each. -1: not among the docs; -2: among them, place
    // unknown (a note the change brought).
    struct Spot {
        qsizetype at = -1;
        qint64 back = 0;
        qint64 ahead = 0;
        bool moved = false; // the note itself changed, and may have left its place in the order
    };
    // A table and the totals as its generation had them; `chain` counts the resets, which no table outlives.
    struct Held {
        std::shared_ptr<const IDTable> table;
        qint64 generation = -1;
        qint64 back = 0;
        qint64 ahead = 0;
        qint64 chain = 0;
    };
    void reset(qint64 generation);
    Spot seen(qsizetype at) const { return {at, m_back, m_ahead, false}; }
    qint64 drift(const Held& held) const { return m_back - held.back + m_ahead - held.ahead; }
    bool follows(const std::optional<Held>& held, qint64 within) const
    {
        return held && held->chain == m_chain && drift(*held) <= within;
    }

    qint64 m_idGeneration = -1;
    static constexpr qint64 maxDrift = 4096; // past this a lookup's search costs about a walk: the table is dropped
    static constexpr qint64 renewDrift = 1024; // past this a new table is worth making
    QHash<QString, Spot> m_ids;
    std::optional<Held> m_table;
    std::optional<Held> m_asked; // the table being made, its `table` empty
    qint64 m_chain = 0;
    qint64 m_back = 0; // notes that left a place ahead of another, over the changes followed
    qint64 m_ahead = 0; // notes that took a place ahead of another
    int m_idWalks = 0;
    qint64 m_foldersGeneration = -1;
    QStringList m_folders;
    int m_indexBuilds = 0;
    int m_folderBuilds = 0;
};

namespace BrowserLibrary {

// The id to select after deleting `deleted` from `ordered`: the next one, else the previous one.
std::optional<QString> nextAfterDeletion(const QString& deleted, const QStringList& ordered);
// A file name stem from a note title (path-unsafe characters and line breaks become spaces, runs of spaces one,
// "note" when nothing is left, at most 80 characters). When the stem is taken (ignoring case and composition),
// " HHmmss" of `timeOfDay` is appended, then " 2", " 3"... until it is free, so a move never lands on another note.
QString fileStem(const QString& title, const QSet<QString>& existingStems, const QString& timeOfDay);
// The path below the root, "/" between parts; none outside it or for the root itself.
std::optional<QString> relativePath(const QString& path, const QString& root);
// The quick-add line for a task page: the words as QuickAddParse reads them ("@owner", "!day"); the chosen day
// wins over a typed one, and a reminder without either is due today. None when no words are left.
std::optional<QString> manualTaskLine(
    TaskPageKind kind, const QString& rawText, const QDateTime& today, const std::optional<QDateTime>& explicitDue);

} // namespace BrowserLibrary

} // namespace tollvane
