#include "search/NoteBacklinkIndex.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "search/NotesSearchIndex.h"
#include "search/SameValue.h"
#include "vault/VaultIndexWork.h"

#include <QVarLengthArray>
#include <algorithm>
#include <bit>
#include <limits>

namespace tollvane {

void NoteBacklinkIndex::PositionLists::append(std::span<const qint32> list)
{
    for (const qint32 value : list)
        values << value;
    offsets << qint32(values.size());
}

void NoteBacklinkIndex::PositionLists::seal()
{
    offsets.squeeze();
    values.squeeze();
}

template<typename ForEachPair>
NoteBacklinkIndex::PositionLists NoteBacklinkIndex::PositionLists::grouped(
    qsizetype count, const ForEachPair& forEachPair)
{
    PositionLists lists;
    // Sized by construction: a resize from empty takes the growth of an append.
    lists.offsets = QList<qint32>(count + 1, 0);
    forEachPair([&lists](qint32 key, qint32) { ++lists.offsets[key + 1]; });
    for (qsizetype i = 0; i < count; ++i)
        lists.offsets[i + 1] += lists.offsets[i];
    lists.values = QList<qint32>(lists.offsets.at(count));
    QList<qint32> next = lists.offsets;
    forEachPair([&](qint32 key, qint32 value) { lists.values[next[key]++] = value; });
    return lists;
}

NoteBacklinkIndex::Links NoteBacklinkIndex::linksOf(const VaultDoc& doc) const
{
    Links links;
    QByteArray unpacked;
    for (const QString& target : WikilinkTarget::targetsOfUtf8(doc.body.view(unpacked))) {
        if (const auto at = m_targets.resolve(target))
            links << qint32(*at);
    }
    if (!doc.project.isEmpty()) {
        if (const auto at = m_targets.resolveProject(doc.project))
            links << qint32(*at);
    }
    return links;
}

void NoteBacklinkIndex::referencingFrom(const PositionLists& links)
{
    const qsizetype n = links.offsets.size() - 1;
    // Sources come in ascending order, so a repeat can only be the last one entered.
    QList<qint32> last;
    m_referencingDocs = PositionLists::grouped(n, [&](const auto& enter) {
        last.fill(-1, n);
        for (qint32 j = 0; j < n; ++j) {
            for (const qint32 at : links.at(j)) {
                if (at != j && last.at(at) != j) {
                    last[at] = j;
                    enter(at, j);
                }
            }
        }
    });
}

qsizetype NoteBacklinkIndex::bucketOf(const QString& path, qsizetype buckets)
{
    // The bucket count is a power of two.
    return qsizetype(qHash(QStringView(path), size_t(0)) & size_t(buckets - 1));
}

qsizetype NoteBacklinkIndex::firstAt(const QString& path) const
{
    if (m_byPath.offsets.size() < 2)
        return -1;
    for (const qint32 at : m_byPath.at(bucketOf(path, m_byPath.offsets.size() - 1))) {
        if (m_targets.docs().at(at).path == path)
            return at;
    }
    return -1;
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
    // Half to all of the buckets hold a note: one path compared per lookup, mostly.
    const qsizetype buckets = qsizetype(std::bit_ceil(size_t(std::max<qsizetype>(n, 1))));
    index.m_byPath = PositionLists::grouped(buckets, [&](const auto& enter) {
        for (qint32 j = 0; j < n; ++j)
            enter(qint32(bucketOf(docs[j].path, buckets)), j);
    });
    index.m_dictation = QList<bool>(n);
    // Only for finding the sources: an edit reads the old links from the note it replaces.
    PositionLists links;
    links.offsets.reserve(n + 1);
    for (qsizetype j = 0; j < n; ++j) {
        const VaultDoc& doc = docs[j];
        index.m_dictation[j] = NotesSearchIndex::isDictationNote(doc);
        const VaultDoc* previous = nullptr;
        if (reusing) {
            if (const qsizetype at = reusing->firstAt(doc.path); at >= 0)
                previous = &reusing->m_targets.docs().at(at);
        }
        // Resolution depends on every note's title, so an unchanged note's links are resolved again; only a
        // changed body or project counts as read afresh.
        if (!previous || previous->body != doc.body
            || !SameValue::text(previous->project, doc.project))
            ++index.m_parsedDocs;
        links.append(index.linksOf(doc));
    }
    index.referencingFrom(links);
    VaultIndexWork::record(0, index.m_parsedDocs);
    return index;
}

void NoteBacklinkIndex::patch(const VaultDocs& docs, const NoteBacklinkIndex& previous)
{
    // Shared until written: the paths are the same, and the sources are copied only when a note's links were read.
    m_dictation = previous.m_dictation;
    m_byPath = previous.m_byPath;
    m_referencingDocs = previous.m_referencingDocs;
    QList<qint32> edited; // ascending
    QList<qint32> touched; // the targets of their old and new links
    QList<std::pair<qint32, qint32>> added; // (target, source) of their new links
    for (qsizetype j = 0; j < docs.size(); ++j) {
        const VaultDoc& doc = docs[j];
        const VaultDoc& was = previous.m_targets.docs().at(j);
        if (!SameValue::text(was.origin, doc.origin)) {
            // The folder is unchanged, so the dictation mark can only move with the origin.
            if (const bool dictation = NotesSearchIndex::isDictationNote(doc); dictation != m_dictation.at(j))
                m_dictation[j] = dictation;
        }
        if (was.body == doc.body && SameValue::text(was.project, doc.project))
            continue;
        ++m_parsedDocs;
        edited << qint32(j);
        // The titles are the same, so the old note resolves as it did when its links were entered.
        for (const qint32 at : linksOf(was))
            touched << at;
        for (const qint32 at : linksOf(doc)) {
            touched << at;
            if (at != j)
                added << std::pair {at, qint32(j)};
        }
    }
    if (edited.isEmpty())
        return;
    const auto sortDistinct = [](auto& list) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    sortDistinct(touched);
    sortDistinct(added);
    // A touched target keeps its sources but the edited notes, and gains those whose new links name it.
    const PositionLists& before = previous.m_referencingDocs;
    PositionLists sources;
    sources.offsets.reserve(before.offsets.size());
    sources.values.reserve(before.values.size() + added.size());
    auto nextTouched = touched.cbegin();
    auto nextAdded = added.cbegin();
    const auto addUpTo = [&](qint32 target, qint32 below) {
        for (; nextAdded != added.cend() && nextAdded->first == target && nextAdded->second < below; ++nextAdded)
            sources.values << nextAdded->second;
    };
    for (qint32 t = 0; t < qint32(docs.size()); ++t) {
        if (nextTouched == touched.cend() || *nextTouched != t) {
            sources.append(before.at(t));
            continue;
        }
        ++nextTouched;
        for (const qint32 source : before.at(t)) {
            if (std::binary_search(edited.cbegin(), edited.cend(), source))
                continue;
            addUpTo(t, source);
            sources.values << source;
        }
        addUpTo(t, std::numeric_limits<qint32>::max());
        sources.offsets << qint32(sources.values.size());
    }
    sources.seal();
    m_referencingDocs = std::move(sources);
}

QList<VaultDoc> NoteBacklinkIndex::sources(const QString& selfPath) const
{
    if (m_byPath.offsets.size() < 2)
        return {};
    // Every readable note of the path counts as the note itself; its backlinks are those of the first.
    QVarLengthArray<qint32, 4> self;
    bool selfIsDictation = false;
    for (const qint32 at : m_byPath.at(bucketOf(selfPath, m_byPath.offsets.size() - 1))) {
        if (m_targets.docs().at(at).path == selfPath) {
            self << at;
            selfIsDictation = selfIsDictation || m_dictation.at(at);
        }
    }
    if (self.isEmpty())
        return {};
    QList<VaultDoc> out;
    for (const qint32 source : m_referencingDocs.at(self.front())) {
        if (self.contains(source))
            continue;
        if (!selfIsDictation && m_dictation.at(source))
            continue;
        out << m_targets.docs().at(source);
    }
    return out;
}

} // namespace tollvane
