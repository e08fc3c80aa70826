#pragma once
#include "vault/VaultDoc.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// The one rule every reader of wikilinks follows (the graph's edges, the editor's styling and click, the footer's
// backlink count), so they never disagree: the text between "[[" and "]]" is cut at its first "|", then at its
// first "#", and trimmed of spaces and tabs; what is left names a note. Pure.
struct WikilinkTarget {
    static QString target(const QString& linkText);
    // The targets of a body in order, repeats kept: from each "[[" to the next "]]", scanning on after it; a link
    // to a heading of the same note ("[[#Local]]") names nothing. An embed's "!" does not matter here.
    static QStringList targets(const QString& body);
    // The same for a UTF-8 body, decoded only when it holds a "[[".
    static QStringList targetsOfUtf8(QByteArrayView body);
};

// Resolves link targets to notes: a note's exact title (canonical equivalents equal) first, then its
// vault-relative path with or without its extension (letter case ignored), then one of its frontmatter aliases,
// then its file name without the extension (both ignoring case: a retitled note keeps its file, so links written
// for the old title still find it), then a title equal after graph normalisation (case, spacing and punctuation
// ignored). Within each rule the note whose vault-relative path
// sorts first wins, whatever the order of the list, so the graph, the editor and the footer pick the same one.
class WikilinkTargetIndex {
public:
    WikilinkTargetIndex() = default;
    explicit WikilinkTargetIndex(const VaultDocs& docs, const WikilinkTargetIndex* reusing = nullptr);
    // The same tables over `docs`, which the caller knows to hold at each place a note of the title, path, folder,
    // stem and aliases the index was built over there (bodies or tags changed only): no pass over the notes.
    WikilinkTargetIndex over(const VaultDocs& docs) const
    {
        WikilinkTargetIndex out;
        out.takeTables(*this, docs);
        return out;
    }
    // The index of `docs` made from `previous`, built over the notes before a change: `kept[i]` is the place in `docs`
    // of the note at place i of the previous notes where its record stands as it was, else -1; the notes of `docs`
    // no place names are entered anew. None when the kept notes changed their order. Costs a pass over the tables,
    // not the sort of every path a build from scratch makes.
    static std::optional<WikilinkTargetIndex> updated(
        const VaultDocs& docs, const WikilinkTargetIndex& previous, const QList<qsizetype>& kept);
    // The index of `docs` from `previous` (none: the first), built over an earlier list of the notes: the two lists
    // are walked in step by path, and where they part `named` (the paths the changes since then named, when known)
    // tells a note gone from one come, so a change of a few notes costs a pass over both lists and the tables, not a
    // build. A build from scratch where many notes changed or the notes kept changed their order. Resolves alike to
    // a build from scratch whatever `named` holds.
    struct Following {
        std::shared_ptr<const WikilinkTargetIndex> index;
        bool whole = false; // built from scratch
        bool sameNotes = false; // every target resolves as under `previous`
    };
    static Following following(
        const VaultDocs& docs, const std::shared_ptr<const WikilinkTargetIndex>& previous, const QSet<QString>* named);
    // Past this share of the notes gone, come or changed at once, the index is built from scratch.
    static constexpr qsizetype wholeBuildDivisor = 4;
    // Whether `other` was built from notes with the same titles, paths and folders in the same order, so that
    // every target resolves alike in both (an edit of a body or of tags keeps it).
    bool sameNotes(const WikilinkTargetIndex& other) const { return other.builtOver(m_docs); }
    // Indexes built from scratch on the main thread so far (each sorts every path of the vault): the window keeps
    // its one index current off the main thread, and tests watch that opening a note builds none.
    static int mainThreadBuilds();
    // The same on any thread: an index built over the notes of one still held takes that one's tables instead.
    static int builds();
    // Indexes brought up to date by `updated` (or `following`) on any thread: one made over the notes of one still
    // held takes that one's tables instead, so the window, the backlinks and the graph keep one set after a change.
    static int updates();
    // The notes the index was built over, by position.
    const VaultDocs& docs() const { return m_docs; }
    // Whether the index was built over these notes (the fields resolution reads, in this order).
    bool builtOver(const VaultDocs& docs) const;

    // The position in the documents of the note the target names; none for an empty target or no note.
    std::optional<qsizetype> resolve(const QString& target) const;
    // The same, also giving the target's hashes under the three foldings, as `targetHashes` lists them.
    using KeyHashes = std::array<quint32, 3>;
    std::optional<qsizetype> resolve(const QString& target, KeyHashes& hashes) const;
    // The project note a frontmatter project names: a note under the top folder "projects" (any case) whose
    // normalised title is the project's.
    std::optional<qsizetype> resolveProject(const QString& project) const;

    // The note's folder and file name ("Work/Plan.md"); the stem without the extension.
    static QString relativeNotePath(const VaultDoc& doc);
    static QString relativeNoteStemPath(const VaultDoc& doc);

    // The hashes of a target's keys under the three foldings the rules compare in (a title's canonical form, the
    // case-folded form of paths, aliases and stems, the graph normalisation), and the same for the keys a note is
    // found by: a target can resolve to a note only where one of its hashes is among the note's of that folding.
    struct Hashes {
        QList<quint32> titles;
        QList<quint32> folded;
        QList<quint32> normalized;
    };
    static Hashes targetHashes(const QString& target);
    static KeyHashes targetKeyHashes(const QString& target);
    static Hashes noteHashes(const VaultDoc& doc);
    // The hash a project of the frontmatter is looked up by, and whether a note's folder holds project notes.
    static quint32 projectHash(const QString& project);
    static bool isUnderProjects(const QString& folder);
    // Whether the two records hold the same fields resolution reads (title, path, folder, stem, aliases).
    static bool sameKeys(const VaultDoc& a, const VaultDoc& b);
    // Where each note of `before` is in `after` by path (-1: gone), the two lists walked in step; where they part,
    // `named` (the paths the changes since named, when known) tells a note gone from one come, and where nothing
    // says why, the rest is matched from the ends and then by a table of the paths between. None past `most` notes
    // gone or come.
    static std::optional<QList<qsizetype>> placesByPath(
        const VaultDocs& before, const VaultDocs& after, const QSet<QString>* named, qsizetype most);

private:
    // Each table holds a key's hash and the position of a note with that key, sorted by hash, best-ranked first
    // within one; a lookup checks the key again against the note's own fields. Keeping the folded key strings took
    // more than the notes' paths, and a hash table's nodes twice what the sorted pairs take.
    enum class Key { title, path, alias, stem, normalizedTitle };
    struct Entry {
        quint32 hash = 0;
        quint32 position = 0;
    };
    using Table = QList<Entry>;
    void build(const VaultDocs& docs);
    static std::optional<WikilinkTargetIndex> updatedHere(
        const VaultDocs& docs, const WikilinkTargetIndex& previous, const QList<qsizetype>& kept);
    // The index over `docs` another one over the same notes made, or `make`'s (waited for while another thread makes
    // one over them), which later ones take in turn.
    static std::optional<WikilinkTargetIndex> madeOnce(
        const VaultDocs& docs, const std::function<std::optional<WikilinkTargetIndex>()>& make);
    void takeTables(const WikilinkTargetIndex& from, const VaultDocs& docs);
    static quint32 hashOf(QStringView key);
    static quint32 foldedHashOf(const QString& key);
    static void enter(Table& table, const QString& key, qsizetype position);
    static void seal(Table& table);
    std::optional<qsizetype> find(const Table& table, Key kind, const QString& key) const
    {
        return find(table, kind, key, hashOf(key));
    }
    std::optional<qsizetype> find(const Table& table, Key kind, const QString& key, quint32 hash) const;
    std::optional<qsizetype> resolveKeys(const QString& target, KeyHashes* hashes) const;
    bool hasKey(qsizetype position, Key kind, const QString& key) const;

    // The notes the tables were built over (shared with the caller's list, not copied); only their titles, paths,
    // folders, stems and aliases are read. Taken over by an index of the same notes, so that no older list is kept.
    VaultDocs m_docs;
    Table m_byTitle;
    Table m_byPath;
    Table m_byAlias;
    Table m_byStem;
    Table m_byNormalizedTitle;
    Table m_projectsByNormalizedTitle;
    // The copy of a build from scratch or an update that later ones over the same notes find; shared by the index's
    // copies over those very notes, so that it lives as long as they do.
    std::shared_ptr<const WikilinkTargetIndex> m_published;
};

} // namespace tollvane
