#pragma once
#include "graph/WikilinkTarget.h"
#include "vault/VaultDoc.h"

#include <QHash>
#include <QList>

namespace tollvane {

// The footer's backlink count: which readable notes link to which, by the one link rule the graph draws its
// "references" and "in_project" edges with, so the count and the popover's list agree. Positions index the
// library without its locked and damaged notes. A value, built on any thread. Links of unchanged notes are taken
// over from the previous index; when no title, path or folder changed, the previous tables are kept and only the
// edited notes' entries are replaced, so one edit costs a pass of comparisons rather than a rebuild.
class NoteBacklinkIndex {
public:
    static NoteBacklinkIndex build(const VaultDocs& library, const NoteBacklinkIndex* reusing);
    // The same, resolving with `targets` when it was built over exactly these readable notes (a wikilink index's
    // of the same documents), instead of building that table a second time.
    static NoteBacklinkIndex build(
        const VaultDocs& library, const NoteBacklinkIndex* reusing, const WikilinkTargetIndex& targets);

    // The notes that link to the note at `selfPath`, itself excluded; a dictation note's links count only for
    // another dictation note. 0 for a note the index does not hold.
    int count(const QString& selfPath) const;
    // Notes whose links were read afresh rather than taken over.
    int parsedDocs() const { return m_parsedDocs; }

private:
    // Positions the note's links and the project named, under m_targets, whose notes hold the body and project
    // they were read from. The link texts are read from the body again when titles change: kept for every note
    // they were a second table the size of the links.
    struct DocLinks {
        QList<qint32> resolved;
    };
    DocLinks linksOf(const VaultDoc& doc) const;
    static NoteBacklinkIndex build(
        const VaultDocs& library, const NoteBacklinkIndex* reusing, const WikilinkTargetIndex* targets);
    void patch(const VaultDocs& docs, const NoteBacklinkIndex& previous);

    WikilinkTargetIndex m_targets;
    QList<DocLinks> m_links; // by position
    QList<QList<qint32>> m_referencingDocs; // by target position: the distinct sources linking to it, ascending
    QList<bool> m_dictation; // by position
    QHash<QString, qsizetype> m_firstByPath;
    QHash<QString, QList<qsizetype>> m_repeatedPaths; // only paths more than one note has: all their positions
    int m_parsedDocs = 0;
};

} // namespace tollvane
