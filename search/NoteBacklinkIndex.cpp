#include "search/NoteBacklinkIndex.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "search/NotesSearchIndex.h"

namespace tollvane {

NoteBacklinkIndex NoteBacklinkIndex::build(const VaultDocs& library, const NoteBacklinkIndex* reusing)
{
    NoteBacklinkIndex index;
    const VaultDocs docs = vaultcrypto::VaultLockedNotes::indexable(library);
    index.m_targets = WikilinkTargetIndex(docs, reusing ? &reusing->m_targets : nullptr);
    const WikilinkTargetIndex& targets = index.m_targets;
    // With the same titles and paths in the same order, a kept note's links resolve as they did.
    const bool sameNotes = reusing && targets.sameNotes(reusing->m_targets);
    for (qsizetype j = 0; j < docs.size(); ++j) {
        const VaultDoc& doc = docs[j];
        index.m_indicesByPath[doc.path].append(j);
        if (NotesSearchIndex::isDictationNote(doc))
            index.m_dictationIndices.insert(j);
        DocLinks links;
        bool kept = false;
        const auto previous
            = reusing ? reusing->m_linksByPath.constFind(doc.path) : QHash<QString, DocLinks>::const_iterator();
        if (reusing && previous != reusing->m_linksByPath.constEnd() && previous->body == doc.bodyText
            && previous->project == doc.project) {
            links = *previous;
            kept = true;
        } else {
            ++index.m_parsedDocs;
            links = DocLinks {doc.bodyText, doc.project, WikilinkTarget::targets(doc.bodyText)};
        }
        if (!(kept && sameNotes)) {
            // Resolution depends on every note's title, so it runs again when any title or path changed.
            links.resolved.clear();
            for (const QString& target : std::as_const(links.targets)) {
                if (const auto at = targets.resolve(target))
                    links.resolved << *at;
            }
            if (!doc.project.isEmpty()) {
                if (const auto at = targets.resolveProject(doc.project))
                    links.resolved << *at;
            }
        }
        for (const qsizetype at : std::as_const(links.resolved)) {
            if (at != j)
                index.m_referencingDocs[at].insert(j);
        }
        if (!index.m_linksByPath.contains(doc.path))
            index.m_linksByPath.insert(doc.path, links);
    }
    return index;
}

int NoteBacklinkIndex::count(const QString& selfPath) const
{
    const auto self = m_indicesByPath.constFind(selfPath);
    if (self == m_indicesByPath.constEnd() || self->isEmpty())
        return 0;
    const auto refs = m_referencingDocs.constFind(self->first());
    if (refs == m_referencingDocs.constEnd())
        return 0;
    bool selfIsDictation = false;
    for (qsizetype p : *self)
        selfIsDictation = selfIsDictation || m_dictationIndices.contains(p);
    int n = 0;
    for (qsizetype source : *refs) {
        if (self->contains(source))
            continue;
        if (!selfIsDictation && m_dictationIndices.contains(source))
            continue;
        ++n;
    }
    return n;
}

} // namespace tollvane
