#pragma once
#include "search/NotesSearchIndex.h"
#include "vault/browser/NotesListSearch.h"

#include <QHash>
#include <QSet>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tollvane {

// One window's memo of the search: the index for the current documents generation, the last filtered list and
// the match contexts of the current query. Main thread only, no lock.
class NotesSearchCache : public NotesListSearch {
public:
    // Takes an index built elsewhere for a generation; one already in place for that generation stays. A query of
    // that generation waiting for it is ranked on it now.
    void install(const NotesSearchIndex& index, qint64 generation);
    // From now on an index of every generation the docs move to is built elsewhere and installed here: a query that
    // reads the notes' texts before it is in waits for it rather than indexing every note a second time.
    void setIndexBuiltAhead(bool ahead) { m_indexBuiltAhead = ahead; }

    // On the scan's thread, the first scan's notes are indexed before they show: a query typed as a large vault's
    // notes appear would otherwise wait for the index built after them (a quarter of a minute at a million notes).
    // Later scans change a few notes, whose index is built from the last one.
    std::function<void(const VaultDocs& docs)> scanWork() override;
    // The index the first scan made for exactly these docs, once: none for other docs (that scan was overtaken), or
    // when none was made.
    std::optional<NotesSearchIndex> takeScanIndex(const VaultDocs& docs);

    // The notes list for the query in the folder scope, sorted for the mode; the same key answers from memo.
    VaultDocsView hits(const VaultDocs& docs, const QString& search, const std::optional<QString>& folder,
        qint64 docsGeneration, NoteSortMode sortMode) override;

    // Notes the list has to look at again: the next list for the same query is the last one with these notes
    // taken out and filtered anew, as long as every change since the last list is known.
    void docsChanged(const VaultDocsChange& change, qint64 generation, const VaultNamedDocs* named = nullptr) override;

    // The index's table of paths, for a list named in the index's docs.
    std::function<qsizetype(const QString& path)> positionsIn(const VaultDocs& base) const override;

    // The line shown under a hit: a body excerpt, "Match in title", "Tag: …" or "Filename: …"; none without a query.
    std::optional<QString> matchContext(const VaultDoc& doc, const QString& query, qint64 docsGeneration) override;

    // From now on a query that reads the notes' texts is answered off the main thread: `filtered` gives the last
    // list until the new one is in, then `ready` runs (on the main thread) and the same call answers from memo. A
    // query superseded before its answer lands is dropped, unstarted when it can be.
    void setResultsReady(std::function<void()> ready) override { m_resultsReady = std::move(ready); }
    std::optional<QString> answeredQuery() const override
    {
        return m_lastResultKey ? std::optional<QString>(m_lastResultKey->query) : std::nullopt;
    }
    // Told by where each note of the last list stood in the docs it was filtered from, kept with the list.
    std::optional<bool> listsNoteAt(qsizetype position, qint64 docsGeneration) const override;
    // Whether a query's answer is being worked out off the main thread, or waits for the index to be installed.
    bool answerPending() const { return m_pendingKey.has_value(); }
    bool waitingForIndex() const { return m_pendingKey && m_waitingDocs; }
    // Answers worked out off the main thread and taken, and those dropped as superseded.
    int answersTaken() const { return m_answersTaken; }
    int answersDropped() const { return m_answersDropped; }
    // Words of the queries answered off the main thread taken from the last lookups rather than looked up again.
    // Read once the search thread is idle (tests).
    int termsReused() const { return m_termMemo->reused(); }

    const NotesSearchIndex& index() const { return m_index; }
    std::optional<qint64> indexGeneration() const { return m_indexGeneration; }
    int indexBuildCount() const { return m_indexBuildCount; }
    int filterCount() const { return m_filterCount; }
    int contextComputeCount() const { return m_contextComputeCount; }
    int bodyRescanCount() const { return m_bodyRescanCount; }
    // Notes run through a query's filters, over all lists made.
    qint64 rankedNoteCount() const { return m_rankedNoteCount; }
    // Walks over the docs to find the notes a change named, the list updated by them.
    int changeWalkCount() const { return m_walkCount; }
    // Lists without a query taken back from where a search had put them aside, rather than ranked again.
    int keptListsTaken() const { return m_keptListsTaken; }

    static constexpr int contextChars = 60;

private:
    struct ResultKey {
        QString query;
        std::optional<QString> folder;
        qint64 docsGeneration = 0;
        NoteSortMode sortMode = NoteSortMode::recency;
        bool operator==(const ResultKey&) const = default;
    };
    struct ContextKey {
        QString query;
        qint64 docsGeneration = 0;
        bool operator==(const ContextKey&) const = default;
    };
    std::optional<QString> computeContext(const VaultDoc& doc, const QString& query);
    // The notes that passed, in the docs' order, with their relevance tiers. When every note passed with one tier
    // (an empty query over the whole vault) the docs are the generation's own list, shared, and `tiers` is empty.
    struct Passed {
        VaultDocsView docs;
        QList<qint64> tiers;
        std::optional<qint64> everyTier;
        bool every = false; // every note of the docs passed
        // Otherwise a bit for each position of the docs, set where the note passed; empty where not known.
        std::vector<quint64> at;
        qint64 tier(qsizetype i) const { return everyTier ? *everyTier : tiers[i]; }
        void mark(qsizetype position, qsizetype positions);
    };
    static Passed everyNote(const VaultDocs& docs, QList<qint64> tiers);
    // The last list before its sort, updated by the notes touched since; none when it cannot be.
    std::optional<Passed> updatedPassed(const VaultDocs& docs, const ResultKey& key);
    // A list every note of an earlier generation passed with `tier`, brought to `docs` by the notes touched since
    // (`notes`, or found by a walk over the docs).
    Passed updatedEvery(const VaultDocs& docs, const NotesSearchIndex::RankPlan& plan, qint64 tier,
        const QSet<QString>& touched, const std::optional<VaultDocsTouched::Notes>& notes);
    struct Kept;
    // The list without a query that a search put aside, for `key` and brought to `docs` (its sorted list none when
    // it has to be made again); none when it cannot be.
    std::optional<Kept> takeKept(const VaultDocs& docs, const ResultKey& key);

    // The notes of a query that reads no text, ranked as they stand.
    Passed withoutText(const VaultDocs& docs, const NotesSearchIndex::RankPlan& plan);
    // The passed notes of a ranking over the whole index, made for `docs`.
    static Passed passedOf(
        const NotesSearchIndex::Passing& passing, const NotesSearchIndex& index, const VaultDocs& docs);
    // The list `passed` shows for `key`: sorted for its mode.
    static VaultDocsView listOf(const ResultKey& key, const Passed& passed);
    // Takes `passed` as the answer for `key`, with its list when it was made already, and keeps it as the last list.
    void keep(const ResultKey& key, Passed passed, std::optional<VaultDocsView> list = std::nullopt);
    // With `since` (the paths changed since the installed index's generation), the query is ranked on that index
    // and its answer carried over to `docs`, the changed notes ranked where they stand now: no wait for the index
    // of the new docs.
    void rankOffMain(
        const VaultDocs& docs, const ResultKey& key, const std::optional<QSet<QString>>& since = std::nullopt);
    // Any answer worked out or waited for is not wanted any more.
    void dropPending();

    // The first scan's index, made on its thread and taken on the main thread.
    struct ScanIndex {
        std::mutex mutex;
        bool started = false; // the first scan's work began
        bool closed = false; // an index was installed: one made after would be of docs shown before it
        std::optional<NotesSearchIndex> index;
    };
    std::shared_ptr<ScanIndex> m_scanIndex = std::make_shared<ScanIndex>();

    NotesSearchIndex m_index;
    std::function<void()> m_resultsReady;
    std::optional<ResultKey> m_pendingKey;
    bool m_indexBuiltAhead = false;
    std::optional<qint64> m_expectedGeneration; // the generation whose index is on its way
    std::optional<VaultDocs> m_waitingDocs; // the docs of the pending query, while it waits for their index
    qint64 m_latestGeneration = -1;
    std::shared_ptr<std::atomic<quint64>> m_latestQuery = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // The last index the search thread made, and for which generation: read and written only there.
    struct MadeOffMain {
        qint64 generation = -1;
        NotesSearchIndex index;
    };
    std::shared_ptr<MadeOffMain> m_madeOffMain = std::make_shared<MadeOffMain>();
    // The words the search thread looked up last: read and written only there.
    std::shared_ptr<NotesSearchIndex::TermMemo> m_termMemo = std::make_shared<NotesSearchIndex::TermMemo>();
    // The paths the docs changed since the installed index's generation, while every change is known.
    VaultDocsTouched m_sinceIndex;
    // Where the installed index's notes stand in the docs of a later generation, for the answers carried over
    // to it: found once per generation on the search thread, read and written only there.
    struct CarriedOver;
    std::shared_ptr<CarriedOver> m_carriedOver;
    int m_answersTaken = 0;
    int m_answersDropped = 0;
    std::optional<qint64> m_indexGeneration;
    std::optional<ResultKey> m_lastResultKey;
    VaultDocsView m_lastResults;
    Passed m_lastPassed;
    VaultDocsTouched m_touched;
    // The list without a query (every note of a folder or the vault) that a search replaced, kept beside it: ranking
    // a vault again for the search cleared would hold the main thread for a walk over every note. Kept over a change
    // of the docs only where every note passed with one tier, which needs no note of the replaced generation.
    struct Kept {
        ResultKey key;
        Passed passed;
        std::optional<VaultDocsView> list;
    };
    std::optional<Kept> m_kept;
    VaultDocsTouched m_keptTouched; // the notes changed since the kept list's generation
    int m_keptListsTaken = 0;
    std::optional<ContextKey> m_contextKey;
    QHash<QString, std::optional<QString>> m_contexts;
    int m_indexBuildCount = 0;
    int m_filterCount = 0;
    int m_contextComputeCount = 0;
    int m_bodyRescanCount = 0;
    qint64 m_rankedNoteCount = 0;
    int m_walkCount = 0;
};

} // namespace tollvane
