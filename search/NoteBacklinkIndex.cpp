#include "search/NoteBacklinkIndex.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "search/NotesSearchIndex.h"
#include "search/SameValue.h"
#include "vault/VaultIndexWork.h"

#include <algorithm>

namespace tollvane {

namespace {

void insertSorted(QList<qint32>& list, qint32 value)
{
    const auto at = std::lower_bound(list.begin(), list.end(), value);
    if (at == list.end() || *at != value)
        list.insert(at, value);
}

void removeSorted(QList<qint32>& list, qint32 value)
{
    const auto at = std::lower_bound(list.begin(), list.end(), value);
    if (at != list.end() && *at == value)
        list.erase(at);
}

} // namespace

NoteBacklinkIndex::DocLinks NoteBacklinkIndex::linksOf(const VaultDoc& doc) const
{
    DocLinks links;
    for (const QString& target : WikilinkTarget::targetsOfUtf8(doc.bodyUtf8)) {
        if (const auto at = m_targets.resolve(target))
            links.resolved << qint32(*at);
    }
    if (!doc.project.isEmpty()) {
        if (const auto at = m_targets.resolveProject(doc.project))
            links.resolved << qint32(*at);
    }
    links.resolved.squeeze();
    return links;
}

NoteBacklinkIndex NoteBacklinkIndex::build(const VaultDocs& library, const NoteBacklinkIndex* reusing)
{
    return build(library, reusing, nullptr);
}

NoteBacklinkIndex NoteBacklinkIndex::build(
    const VaultDocs& library, const NoteBacklinkIndex* reusing, const WikilinkTargetIndex& targets)
{
    return build(library, reusing, &targets);
}

NoteBacklinkIndex NoteBacklinkIndex::build(
    const VaultDocs& library, const NoteBacklinkIndex* reusing, const WikilinkTargetIndex* targets)
{
    NoteBacklinkIndex index;
    const bool allReadable
        = std::none_of(library.begin(), library.end(), [](const VaultDoc& d) { return d.isLocked || d.isDamaged; });
    // The common vault has no sealed note out of reach: its list is shared rather than copied.
    const VaultDocs docs = allReadable ? library : vaultcrypto::VaultLockedNotes::indexable(library);
    if (targets && targets->builtOver(docs))
        index.m_targets = WikilinkTargetIndex(docs, targets); // its tables, over these notes
    else
        index.m_targets = WikilinkTargetIndex(docs, reusing ? &reusing->m_targets : nullptr);
    // With the same titles, paths and folders in the same order, every position and every resolution stays.
    if (reusing && index.m_targets.sameNotes(reusing->m_targets)) {
        index.patch(docs, *reusing);
        VaultIndexWork::record(0, index.m_parsedDocs);
        return index;
    }
    const qsizetype n = docs.size();
    index.m_links.reserve(n);
    index.m_referencingDocs.resize(n);
    index.m_dictation.resize(n);
    index.m_firstByPath.reserve(n);
    for (qsizetype j = 0; j < n; ++j) {
        const VaultDoc& doc = docs[j];
        if (const auto first = index.m_firstByPath.constFind(doc.path); first != index.m_firstByPath.constEnd()) {
            QList<qsizetype>& all = index.m_repeatedPaths[doc.path];
            if (all.isEmpty())
                all << *first;
            all << j;
        } else {
            index.m_firstByPath.insert(doc.path, j);
        }
        index.m_dictation[j] = NotesSearchIndex::isDictationNote(doc);
        const VaultDoc* previous = nullptr;
        if (reusing) {
            if (const auto at = reusing->m_firstByPath.constFind(doc.path); at != reusing->m_firstByPath.constEnd())
                previous = &reusing->m_targets.docs().at(*at);
        }
        // Resolution depends on every note's title, so an unchanged note's links are resolved again; only a
        // changed body or project counts as read afresh.
        if (!previous || !SameValue::text(previous->bodyUtf8, doc.bodyUtf8)
            || !SameValue::text(previous->project, doc.project))
            ++index.m_parsedDocs;
        DocLinks links = index.linksOf(doc);
        for (const qint32 at : std::as_const(links.resolved)) {
            // Sources come in ascending order, so a repeat can only be the last one entered.
            QList<qint32>& sources = index.m_referencingDocs[at];
            if (at != j && (sources.isEmpty() || sources.last() != j))
                sources << qint32(j);
        }
        index.m_links << std::move(links);
    }
    VaultIndexWork::record(0, index.m_parsedDocs);
    return index;
}

void NoteBacklinkIndex::patch(const VaultDocs& docs, const NoteBacklinkIndex& previous)
{
    // Shared until written: only the tables of an edited note are copied.
    m_links = previous.m_links;
    m_referencingDocs = previous.m_referencingDocs;
    m_dictation = previous.m_dictation;
    m_firstByPath = previous.m_firstByPath;
    m_repeatedPaths = previous.m_repeatedPaths;
    for (qsizetype j = 0; j < docs.size(); ++j) {
        const VaultDoc& doc = docs[j];
        const VaultDoc& was = previous.m_targets.docs().at(j);
        const DocLinks& old = previous.m_links.at(j);
        if (!SameValue::text(was.origin, doc.origin)) {
            // The folder is unchanged, so the dictation mark can only move with the origin.
            if (const bool dictation = NotesSearchIndex::isDictationNote(doc); dictation != m_dictation.at(j))
                m_dictation[j] = dictation;
        }
        if (SameValue::text(was.bodyUtf8, doc.bodyUtf8) && SameValue::text(was.project, doc.project))
            continue;
        ++m_parsedDocs;
        DocLinks links = linksOf(doc);
        for (const qint32 at : std::as_const(old.resolved))
            removeSorted(m_referencingDocs[at], qint32(j));
        for (const qint32 at : std::as_const(links.resolved)) {
            if (at != j)
                insertSorted(m_referencingDocs[at], qint32(j));
        }
        m_links[j] = std::move(links);
    }
}

int NoteBacklinkIndex::count(const QString& selfPath) const
{
    const auto first = m_firstByPath.constFind(selfPath);
    if (first == m_firstByPath.constEnd())
        return 0;
    const auto repeated = m_repeatedPaths.constFind(selfPath);
    const QList<qsizetype> self = repeated == m_repeatedPaths.constEnd() ? QList<qsizetype> {*first} : *repeated;
    bool selfIsDictation = false;
    for (const qsizetype p : self)
        selfIsDictation = selfIsDictation || m_dictation.at(p);
    int n = 0;
    for (const qint32 source : m_referencingDocs.at(*first)) {
        if (self.contains(source))
            continue;
        if (!selfIsDictation && m_dictation.at(source))
            continue;
        ++n;
    }
    return n;
}

} // namespace tollvane
