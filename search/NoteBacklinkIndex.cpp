#include "search/NoteBacklinkIndex.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "search/NotesSearchIndex.h"
#include "search/SameValue.h"
#include "vault/VaultIndexWork.h"

#include <algorithm>

namespace tollvane {

namespace {

void insertSorted(QList<qsizetype>& list, qsizetype value)
{
    const auto at = std::lower_bound(list.begin(), list.end(), value);
    if (at == list.end() || *at != value)
        list.insert(at, value);
}

void removeSorted(QList<qsizetype>& list, qsizetype value)
{
    const auto at = std::lower_bound(list.begin(), list.end(), value);
    if (at != list.end() && *at == value)
        list.erase(at);
}

} // namespace

NoteBacklinkIndex::DocLinks NoteBacklinkIndex::linksOf(const VaultDoc& doc) const
{
    DocLinks links {doc.bodyUtf8, doc.project, doc.origin, {}};
    resolve(links);
    return links;
}

void NoteBacklinkIndex::resolve(DocLinks& links) const
{
    links.resolved.clear();
    for (const QString& target : WikilinkTarget::targetsOfUtf8(links.body)) {
        if (const auto at = m_targets.resolve(target))
            links.resolved << *at;
    }
    if (!links.project.isEmpty()) {
        if (const auto at = m_targets.resolveProject(links.project))
            links.resolved << *at;
    }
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
        const DocLinks* previous = nullptr;
        if (reusing) {
            if (const auto at = reusing->m_firstByPath.constFind(doc.path); at != reusing->m_firstByPath.constEnd())
                previous = &reusing->m_links.at(*at);
        }
        DocLinks links;
        if (previous && SameValue::text(previous->body, doc.bodyUtf8)
            && SameValue::text(previous->project, doc.project)) {
            // The links are the same; resolution depends on every note's title, so it runs again.
            links = *previous;
            links.body = doc.bodyUtf8; // a body read again is kept once, as the note's own
            links.origin = doc.origin;
            index.resolve(links);
        } else {
            ++index.m_parsedDocs;
            links = index.linksOf(doc);
        }
        for (const qsizetype at : std::as_const(links.resolved)) {
            // Sources come in ascending order, so a repeat can only be the last one entered.
            QList<qsizetype>& sources = index.m_referencingDocs[at];
            if (at != j && (sources.isEmpty() || sources.last() != j))
                sources << j;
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
        const DocLinks& old = previous.m_links.at(j);
        if (!SameValue::text(old.origin, doc.origin)) {
            // The folder is unchanged, so the dictation mark can only move with the origin.
            if (const bool dictation = NotesSearchIndex::isDictationNote(doc); dictation != m_dictation.at(j))
                m_dictation[j] = dictation;
            m_links[j].origin = doc.origin;
        }
        if (SameValue::text(old.body, doc.bodyUtf8) && SameValue::text(old.project, doc.project)) {
            if (old.body.constData() != doc.bodyUtf8.constData())
                m_links[j].body = doc.bodyUtf8;
            continue;
        }
        ++m_parsedDocs;
        DocLinks links = linksOf(doc);
        for (const qsizetype at : std::as_const(old.resolved))
            removeSorted(m_referencingDocs[at], j);
        for (const qsizetype at : std::as_const(links.resolved)) {
            if (at != j)
                insertSorted(m_referencingDocs[at], j);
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
    for (const qsizetype source : m_referencingDocs.at(*first)) {
        if (self.contains(source))
            continue;
        if (!selfIsDictation && m_dictation.at(source))
            continue;
        ++n;
    }
    return n;
}

} // namespace tollvane
