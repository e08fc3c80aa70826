#pragma once
#include "search/BodyTermIndex.h"
#include "search/NoteSearchEntry.h"
#include "services/PrefsTypes.h"
#include "vault/browser/NotesSortPlan.h"

#include <QHash>
#include <QList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tollvane {

// Every note's search entry in document order, with a lookup by path (the first note of a path wins). A value:
// built on any thread, read on any thread. Entries are held in place in one list; one taken over from another
// index shares its folded texts with it, so taking it costs references, not copies.
class NotesSearchIndex {
public:
    NotesSearchIndex() = default;
    // Entries of notes equal in every field to the previous index's are taken over whole; when the paths are the
    // previous index's in the same order, its path lookup is kept too. `cancelled`, asked now and then, stops the
    // build part way: what it leaves is no index of the docs, only something to throw away.
    NotesSearchIndex(
        const VaultDocs& docs, const NotesSearchIndex* reusing, const std::function<bool()>& cancelled = {});

    const QList<NoteSearchEntry>& entries() const { return m_entries; }
    const VaultDocs& docs() const { return m_docs; } // the note of each entry, at its position
    // The position of the path's entry and note, -1 for none.
    qsizetype position(const QString& path) const;
    // The same as a function of its own, holding what it reads: safe on any thread.
    std::function<qsizetype(const QString& path)> positionFinder() const;
    const NoteSearchEntry* entry(const QString& path) const;
    // Entries built afresh rather than taken over (for the work counters and tests).
    int builtEntries() const { return m_builtEntries; }
    // The tokens of every note's folded body; none for an index built of nothing or stopped part way.
    const BodyTermIndex* terms() const { return m_terms.get(); }
    // The tokens of every note's folded title, tags and file name, at the positions note * 3 + 0, 1 and 2.
    const BodyTermIndex* shortTerms() const { return m_shortTerms.get(); }
    static constexpr int shortFields = 3;

    // One query's filters: whether a note passes the folder, dictation, tag, lock and term filters, and its
    // relevance tier if it does.
    struct RankPlan {
        RankPlan(const QString& query, const std::optional<QString>& folder, NoteSortMode sortMode);
        // Which bodies hold each term, by position, as the index's terms answer it: all of them for a term without
        // white space, and for a phrase the bodies holding each of its words, read to see whether they hold it.
        struct BodyHits {
            std::vector<std::vector<quint64>> bits; // each term's; empty where the bodies are read
            std::vector<char> exact;
            bool answers(qsizetype term) const { return !bits[size_t(term)].empty(); }
            bool has(qsizetype term, qsizetype at) const
            {
                return (bits[size_t(term)][size_t(at) / 64] >> (at % 64)) & 1;
            }
        };
        // `unpacked` is a buffer for the note's body, reused from note to note. With `hits`, the note is the one at
        // `at` in the index they were taken from.
        std::optional<qint64> tier(const NoteSearchEntry& entry, const VaultDoc& doc, QByteArray& unpacked,
            const BodyHits* hits = nullptr, qsizetype at = 0) const;
        // Without terms or tags the folded texts decide nothing: the note alone gives the tier, so a list of every
        // note needs no index built first.
        bool needsFoldedText() const { return !tags.isEmpty() || !terms.isEmpty(); }
        // The folders asked whether they hold dictations, by their shared texts: a pass over a vault's notes, which
        // come in the order of their dates and not of their folders, asks once a folder. One pass's own.
        struct FolderMemo {
            QHash<const QChar*, std::pair<qsizetype, bool>> dictation; // by the text: its size and the answer
            qsizetype asked = 0; // folders asked, for tests
        };
        std::optional<qint64> tierWithoutText(
            const VaultDoc& doc, FolderMemo* memo = nullptr) const; // only where needsFoldedText() is false

        std::optional<QString> folder;
        QStringList tags;
        QList<std::optional<NoteSearchEntry::TagWord>> tagWords; // each tag's, at its position
        QList<QByteArray> terms;
        bool byRelevance = false;
        bool searching = false;
        bool dictationScope = false;
    };
    // The notes that pass the plan, each with its relevance tier, in index order (NotesSortPlan orders them
    // afterwards).
    // `cancelled`, asked now and then from the ranking's threads, stops it early with a partial answer.
    QList<RankedNote> ranked(const QString& query, const std::optional<QString>& folder, NoteSortMode sortMode,
        const std::function<bool()>& cancelled = {}) const;
    // The same as positions in docs() with their tiers, no note copied: a term most notes hold passes a vault.
    struct Passing {
        std::vector<qint32> at;
        std::vector<qint64> tiers;
        qint64 read = 0; // notes whose texts or fields were read one by one to decide
    };
    // Which notes hold each of the last few words looked up in the terms, of whichever index: a query typed on asks
    // its earlier words again, each a pass over every token. One thread's at a time.
    class TermMemo {
    public:
        static constexpr size_t capacity = 8;
        // The bits a word's lookup in `terms` gave for `positions` notes with `fields` texts each, if kept.
        const std::vector<std::vector<quint64>>* find(const std::shared_ptr<const BodyTermIndex>& terms,
            QByteArrayView word, qsizetype positions, int fields) const;
        void keep(const std::shared_ptr<const BodyTermIndex>& terms, QByteArrayView word, qsizetype positions,
            int fields, const std::vector<std::vector<quint64>>& bits);
        // Words answered from memo rather than looked up (for tests).
        int reused() const { return m_reused.load(std::memory_order_relaxed); }

    private:
        struct Entry {
            std::weak_ptr<const BodyTermIndex> terms; // an index gone is never matched, whatever its address
            QByteArray word;
            qsizetype positions = 0;
            int fields = 0;
            std::vector<std::vector<quint64>> bits;
        };
        std::vector<Entry> m_entries; // oldest first
        mutable std::atomic<int> m_reused {0};
    };
    // With `memo`, the words' lookups are taken from it where it has them, and those made kept in it (none cut
    // short by `cancelled`).
    Passing passing(const QString& query, const std::optional<QString>& folder, NoteSortMode sortMode,
        const std::function<bool()>& cancelled = {}, TermMemo* memo = nullptr) const;

    static bool isDictationNote(const VaultDoc& doc);

private:
    RankPlan::BodyHits bodyHits(const RankPlan& plan, const std::function<bool()>& cancelled, TermMemo* memo) const;
    // A query of words alone, none empty and none holding white space or 0x00: the terms say in which of each
    // note's fields every word lies, so only the notes they pass are visited, and only for a folder or tag filter.
    std::optional<Passing> passingByTerms(const RankPlan& plan, const RankPlan::BodyHits& hits,
        const std::function<bool()>& cancelled, TermMemo* memo) const;
    // The bits of `word` in `terms` (one set per field), through `memo` when given.
    static std::vector<std::vector<quint64>> lookUp(const std::shared_ptr<const BodyTermIndex>& terms,
        QByteArrayView word, qsizetype notes, int fields, const std::function<bool()>& cancelled, TermMemo* memo);
    // The distinct tokens of the bodies (or the short fields) of `old`'s notes at `at`, in byte order.
    static std::vector<QByteArray> oldTokens(const NotesSearchIndex& old, const QList<qint32>& at, bool shortFields);

    VaultDocs m_docs;
    QList<NoteSearchEntry> m_entries;
    // Positions in m_docs by their path's hash, open addressing, -1 for a free slot: the paths stay the notes' own,
    // and a note costs two to four slots of four bytes where a hash's node and buckets took some fifty.
    QList<qint32> m_byPath;
    int m_builtEntries = 0;
    std::shared_ptr<const BodyTermIndex> m_terms;
    std::shared_ptr<const BodyTermIndex> m_shortTerms;
    std::vector<quint64> m_locked; // a bit for each sealed note whose body cannot be read now
};

} // namespace tollvane
