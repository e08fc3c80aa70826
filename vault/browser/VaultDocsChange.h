#pragma once
#include "vault/VaultDoc.h"

#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace tollvane {

// What one publish of the vault's notes changed, by path: the notes that came, went, or changed in place. Views
// update those rows instead of redoing the whole vault.
struct VaultDocsChange {
    QStringList added;
    QStringList removed;
    QStringList changed;

    bool isEmpty() const { return added.isEmpty() && removed.isEmpty() && changed.isEmpty(); }
    qsizetype size() const { return added.size() + removed.size() + changed.size(); }
    // Whether notes came or went (the counts and the order may move), not only changed in place.
    bool addsOrRemoves() const { return !added.isEmpty() || !removed.isEmpty(); }
    bool operator==(const VaultDocsChange&) const = default;

    // The difference of two publishes. Docs taken over from the previous scan share their text, so unchanged
    // notes compare in constant time.
    static VaultDocsChange between(const VaultDocs& before, const VaultDocs& after);
    // The same, and each doc of `after` equal to its note in `before` but read into its own copy is replaced by
    // `before`'s: a rescan that read a note again and found it unchanged keeps one copy of its text, which every
    // index built over either publish then shares.
    static VaultDocsChange takingOver(const VaultDocs& before, VaultDocs& after);
};

// The notes a change names, as they were and as they are (a path's docs, when two share it, in their order).
using VaultNamedDocs = std::pair<VaultDocs, VaultDocs>;

// The notes named by the changes since the generation a view last drew from, while every change since then is
// known: the view updates those instead of redoing the whole vault. Main thread only.
class VaultDocsTouched {
public:
    // Past this many notes a view redoes the whole vault: a bulk change costs that anyway.
    static constexpr qsizetype maxPaths = 2048;

    // The named notes themselves, when every change came with them: for each path its docs as the view drew them
    // (none: it was not there) and as they are now.
    struct Notes {
        QHash<QString, VaultDocs> was;
        QHash<QString, VaultDocs> is;
    };

    // The docs moved to `generation` by `change`; `drawn` is the generation the view last drew from; `named`, the
    // notes the change names (VaultBrowserModel::namedDocs), when the publish had them.
    void follow(const VaultDocsChange& change, qint64 generation, std::optional<qint64> drawn,
        const VaultNamedDocs* named = nullptr);
    // The paths named from generation `from` to `to`, if every change between is known; forgets them either way.
    // `notes`, when given, gets the notes too where every change came with them.
    std::optional<QSet<QString>> take(qint64 from, qint64 to, std::optional<Notes>* notes = nullptr);
    // The same paths, kept: none unless every change from `from` to `to` is known.
    const QSet<QString>* paths(qint64 from, qint64 to) const
    {
        return m_following && m_from == from && m_to == to ? &m_paths : nullptr;
    }

private:
    bool m_following = false;
    qint64 m_from = 0;
    qint64 m_to = 0;
    QSet<QString> m_paths;
    std::optional<Notes> m_notes;
};

// A few paths to pick out of a whole vault's docs: a path whose length none of them has is passed over without
// hashing it, so a walk over every note for one change costs a length comparison per note.
class PathFilter {
public:
    explicit PathFilter(const QSet<QString>& paths);
    bool contains(const QString& path) const
    {
        return path.size() < qsizetype(m_lengths.size()) && m_lengths[size_t(path.size())] && m_paths.contains(path);
    }
    bool isEmpty() const { return m_paths.isEmpty(); }

private:
    QSet<QString> m_paths;
    std::vector<bool> m_lengths; // by length: whether a path has it
};

} // namespace tollvane

Q_DECLARE_METATYPE(tollvane::VaultDocsChange)
