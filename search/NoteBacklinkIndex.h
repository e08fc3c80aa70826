#pragma once
#include "graph/WikilinkTarget.h"
#include "vault/VaultDoc.h"

#include <QList>
#include <QVarLengthArray>
#include <optional>
#include <span>

namespace tollvane {

// The footer's backlink count: which readable notes link to which, by the one link rule the graph draws its
// "references" and "in_project" edges with, so the count and the popover's list agree. Positions index the
// library without its locked and damaged notes. A value, built on any thread. Links of unchanged notes are taken
// over from the previous index; when no title, path or folder changed, the previous tables are kept and only the
// edited notes' links are read again, so one edit costs a pass of comparisons and copies rather than a rebuild.
// When notes came, went or were renamed, only the notes whose links may name one of them are read again: each note's
// link hashes are kept for that.
class NoteBacklinkIndex {
public:
    static NoteBacklinkIndex build(const VaultDocs& library, const NoteBacklinkIndex* reusing);
    // The same, resolving with `targets` when it was built over exactly these readable notes (a wikilink index's
    // of the same documents), instead of building that table a second time.
    static NoteBacklinkIndex build(
        const VaultDocs& library, const NoteBacklinkIndex* reusing, const WikilinkTargetIndex& targets);

    // The notes that link to the note at `selfPath`, itself excluded; a dictation note's links count only for
    // another dictation note. 0 for a note the index does not hold.
    int count(const QString& selfPath) const { return int(sources(selfPath).size()); }
    // Those notes themselves, in the order of the index's notes.
    QList<VaultDoc> sources(const QString& selfPath) const;
    // Notes whose links were read afresh rather than taken over.
    int parsedDocs() const { return m_parsedDocs; }
    // Notes whose bodies were read to resolve their links: all of them in a build from nothing.
    int readDocs() const { return m_readDocs; }

private:
    // Lists, list i at values[offsets[i], offsets[i + 1]): a list of its own per note took a header and a heap
    // block each, most of them for one or two links, and kept the spare room appending leaves.
    template<typename Value> struct Lists {
        QList<qint32> offsets {0};
        QList<Value> values;
        std::span<const Value> at(qsizetype i) const
        {
            return {values.constData() + offsets.at(i), size_t(offsets.at(i + 1) - offsets.at(i))};
        }
        void append(std::span<const Value> list)
        {
            for (const Value value : list)
                values << value;
            offsets << qint32(values.size());
        }
        void seal()
        {
            offsets.squeeze();
            values.squeeze();
        }
    };
    struct PositionLists : Lists<qint32> {
        // The lists of keys 0..count-1 at their exact sizes: `forEachPair(enter)` calls enter(key, value) for each
        // entry, the same ones in the same order each time it is called; a list keeps that order.
        template<typename ForEachPair>
        static PositionLists grouped(qsizetype count, const ForEachPair& forEachPair);
        // The lists of keys 0..count-1: for each key, the values `kept(key, take)` takes, ascending, merged with
        // the values `added` pairs with it ((key, value), sorted and distinct, none among those kept).
        template<typename Kept>
        static PositionLists merged(
            qsizetype count, const QList<std::pair<qint32, qint32>>& added, qsizetype keptValues, const Kept& kept);
    };
    // The positions the note's links and its project name under m_targets, in the order written. Not kept: an edit
    // reads the links of the note it replaces again, under the same titles.
    using Links = QVarLengthArray<qint32, 16>;
    // With `hashes`, also the hashes its links and project are looked up by, ascending and distinct.
    using Hashes = QVarLengthArray<quint32, 48>;
    Links linksOf(const VaultDoc& doc, Hashes* hashes = nullptr) const;
    static NoteBacklinkIndex build(
        const VaultDocs& library, const NoteBacklinkIndex* reusing, const WikilinkTargetIndex* targets);
    void patch(const VaultDocs& docs, const NoteBacklinkIndex& previous);
    bool follow(const VaultDocs& docs, const NoteBacklinkIndex& previous, bool targetsBuilt);
    void indexPaths();
    void referencingFrom(const PositionLists& links);
    // The path's bucket of m_byPath, which lists every position whose path falls in it.
    static qsizetype bucketOf(const QString& path, qsizetype buckets);
    qsizetype firstAt(const QString& path) const; // -1 when no note has the path

    WikilinkTargetIndex m_targets;
    PositionLists m_referencingDocs; // by target position: the distinct sources linking to it, ascending
    QList<bool> m_dictation; // by position
    // The notes' positions bucketed by a hash of their paths, ascending in each; a lookup compares the notes' own
    // paths. A hash table from path to position took a node and spare slots per note.
    PositionLists m_byPath;
    // By position: the hashes the note's links are looked up by (`WikilinkTargetIndex::targetHashes`, and its
    // project's), so the notes a come, gone or renamed note may change are found without reading every body.
    Lists<quint32> m_namings;
    int m_parsedDocs = 0;
    int m_readDocs = 0;
};

} // namespace tollvane
