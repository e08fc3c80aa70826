#pragma once
#include "graph/WikilinkTarget.h"
#include "vault/VaultDoc.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace tollvane {

// The footer's backlink count: which readable notes link to which, by the one link rule the graph draws its
// "references" and "in_project" edges with, so the count and the popover's list agree. Positions index the
// library without its locked and damaged notes. A value, built on any thread; links of unchanged notes are
// taken over from the previous index and only resolved again.
class NoteBacklinkIndex {
public:
    static NoteBacklinkIndex build(const VaultDocs& library, const NoteBacklinkIndex* reusing);

    // The notes that link to the note at `selfPath`, itself excluded; a dictation note's links count only for
    // another dictation note. 0 for a note the index does not hold.
    int count(const QString& selfPath) const;
    // Notes whose links were read afresh rather than taken over.
    int parsedDocs() const { return m_parsedDocs; }

private:
    struct DocLinks {
        QString body;
        QString project;
        QStringList targets;
        QList<qsizetype> resolved; // positions the targets and the project named, under m_targets
    };
    WikilinkTargetIndex m_targets;
    QHash<qsizetype, QSet<qsizetype>> m_referencingDocs; // target position -> source positions
    QHash<QString, QList<qsizetype>> m_indicesByPath;
    QSet<qsizetype> m_dictationIndices;
    QHash<QString, DocLinks> m_linksByPath;
    int m_parsedDocs = 0;
};

} // namespace tollvane
