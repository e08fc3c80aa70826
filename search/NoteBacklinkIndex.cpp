#include "search/NoteBacklinkIndex.h"

#include "packages/TollvaneVaultCrypto/SealedSidecar.h"
#include "search/NotesSearchIndex.h"
#include "search/SameValue.h"
#include "vault/VaultIndexWork.h"

#include <QVarLengthArray>
#include <algorithm>
#include <bit>
#include <limits>
#include <ranges>

namespace tollvane {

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

template<typename Kept>
NoteBacklinkIndex::PositionLists NoteBacklinkIndex::PositionLists::merged(
    qsizetype count, const QList<std::pair<qint32, qint32>>& added, qsizetype keptValues, const Kept& kept)
{
    PositionLists lists;
    lists.offsets.reserve(count + 1);
    lists.values.reserve(keptValues + added.size());
    auto next = added.cbegin();
    const auto addUpTo = [&](qint32 key, qint32 below) {
        for (; next != added.cend() && next->first == key && next->second < below; ++next)
            lists.values << next->second;
    };
    for (qint32 key = 0; key < qint32(count); ++key) {
        kept(key, [&](qint32 value) {
            addUpTo(key, value);
            lists.values << value;
        });
        addUpTo(key, std::numeric_limits<qint32>::max());
        lists.offsets << qint32(lists.values.size());
    }
    lists.seal();
    return lists;
}

NoteBacklinkIndex::Links NoteBacklinkIndex::linksOf(const VaultDoc& doc, Hashes* hashes) const
{
    Links links;
    QByteArray unpacked;
    WikilinkTargetIndex::KeyHashes keys;
    for (const QString& target : WikilinkTarget::targetsOfUtf8(doc.body.view(unpacked))) {
        const auto at = hashes ? m_targets.resolve(target, keys) : m_targets.resolve(target);
        if (at)
            links << qint32(*at);
        if (hashes)
            hashes->append(keys.data(), qsizetype(keys.size()));
    }
    if (!doc.project.isEmpty()) {
        if (const auto at = m_targets.resolveProject(doc.project))
            links << qint32(*at);
        if (hashes)
            hashes->append(WikilinkTargetIndex::projectHash(doc.project));
    }
    if (hashes) {
        std::sort(hashes->begin(), hashes->end());
        hashes->erase(std::unique(hashes->begin(), hashes->end()), hashes->end());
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
    bool targetsBuilt = true;
    if (targets && targets->builtOver(docs))
        index.m_targets = WikilinkTargetIndex(docs, targets); // its tables, over these notes
    else if (reusing && reusing->m_targets.builtOver(docs))
        index.m_targets = WikilinkTargetIndex(docs, &reusing->m_targets);
    else
        targetsBuilt = false;
    // With the same titles, paths and folders in the same order, every position and every resolution stays.
    if (targetsBuilt && reusing && index.m_targets.sameNotes(reusing->m_targets)) {
        index.patch(docs, *reusing);
        VaultIndexWork::record(0, index.m_parsedDocs);
        return index;
    }
    if (reusing && index.follow(docs, *reusing, targetsBuilt)) {
        VaultIndexWork::record(0, index.m_parsedDocs);
        return index;
    }
    if (!targetsBuilt)
        index.m_targets = WikilinkTargetIndex(docs, nullptr);
    const qsizetype n = docs.size();
    index.indexPaths();
    index.m_dictation = QList<bool>(n);
    // Only for finding the sources: an edit reads the old links from the note it replaces.
    PositionLists links;
    links.offsets.reserve(n + 1);
    index.m_namings.offsets.reserve(n + 1);
    Hashes hashes;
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
        hashes.clear();
        links.append(index.linksOf(doc, &hashes));
        index.m_namings.append(hashes);
    }
    index.m_readDocs = int(n);
    index.m_namings.seal();
    index.referencingFrom(links);
    VaultIndexWork::record(0, index.m_parsedDocs);
    return index;
}

void NoteBacklinkIndex::indexPaths()
{
    const VaultDocs& docs = m_targets.docs();
    const qsizetype n = docs.size();
    // Half to all of the buckets hold a note: one path compared per lookup, mostly.
    const qsizetype buckets = qsizetype(std::bit_ceil(size_t(std::max<qsizetype>(n, 1))));
    m_byPath = PositionLists::grouped(buckets, [&](const auto& enter) {
        for (qint32 j = 0; j < n; ++j)
            enter(qint32(bucketOf(docs[j].path, buckets)), j);
    });
}

void NoteBacklinkIndex::patch(const VaultDocs& docs, const NoteBacklinkIndex& previous)
{
    // Shared until written: the paths are the same, and the sources are copied only when a note's links were read.
    m_dictation = previous.m_dictation;
    m_byPath = previous.m_byPath;
    m_referencingDocs = previous.m_referencingDocs;
    m_namings = previous.m_namings;
    QList<qint32> edited; // ascending
    QList<Hashes> editedNamings; // theirs, in the same order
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
        editedNamings.emplace_back();
        for (const qint32 at : linksOf(doc, &editedNamings.back())) {
            touched << at;
            if (at != j)
                added << std::pair {at, qint32(j)};
        }
    }
    m_readDocs = m_parsedDocs;
    if (edited.isEmpty())
        return;
    if (previous.m_namings.offsets.size() != docs.size() + 1) {
        m_namings = {};
    } else if (![&] {
                   for (qsizetype e = 0; e < edited.size(); ++e)
                       if (!std::ranges::equal(editedNamings.at(e), previous.m_namings.at(edited.at(e))))
                           return false;
                   return true;
               }()) {
        // Text typed without a link leaves every note's link hashes as they were, and the table shared.
        Lists<quint32> namings;
        namings.offsets.reserve(docs.size() + 1);
        namings.values.reserve(previous.m_namings.values.size());
        for (qsizetype j = 0, e = 0; j < docs.size(); ++j) {
            if (e < edited.size() && edited.at(e) == j)
                namings.append(editedNamings.at(e++));
            else
                namings.append(previous.m_namings.at(j));
        }
        namings.seal();
        m_namings = std::move(namings);
    }
    const auto sortDistinct = [](auto& list) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    sortDistinct(touched);
    sortDistinct(added);
    // A touched target keeps its sources but the edited notes, and gains those whose new links name it.
    const PositionLists& before = previous.m_referencingDocs;
    auto nextTouched = touched.cbegin();
    m_referencingDocs
        = PositionLists::merged(docs.size(), added, before.values.size(), [&](qint32 t, const auto& take) {
              const bool isTouched = nextTouched != touched.cend() && *nextTouched == t;
              if (isTouched)
                  ++nextTouched;
              for (const qint32 source : before.at(t))
                  if (!isTouched || !std::binary_search(edited.cbegin(), edited.cend(), source))
                      take(source);
          });
}

bool NoteBacklinkIndex::follow(const VaultDocs& docs, const NoteBacklinkIndex& previous, bool targetsBuilt)
{
    const VaultDocs& before = previous.m_targets.docs();
    const qsizetype n = docs.size();
    if (before.isEmpty() || previous.m_namings.offsets.size() != before.size() + 1)
        return false;
    const qsizetype most = std::max<qsizetype>(16, std::max(before.size(), n) / WikilinkTargetIndex::wholeBuildDivisor);
    const std::optional<QList<qsizetype>> places = WikilinkTargetIndex::placesByPath(before, docs, nullptr, most);
    if (!places)
        return false;
    const QList<qsizetype>& now = *places; // by earlier position
    // The notes kept stay in their order, so each position's sources stay ascending.
    QList<qint32> was(n, -1); // by position
    qsizetype last = -1;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (now.at(i) < 0)
            continue;
        if (now.at(i) <= last)
            return false;
        last = now.at(i);
        was[last] = qint32(i);
    }

    // The keys of the notes that came, went or were renamed: only a link with one of these hashes can resolve
    // otherwise than it did.
    QList<quint32> moved;
    const auto keysOf = [&moved](const VaultDoc& doc) {
        const WikilinkTargetIndex::Hashes h = WikilinkTargetIndex::noteHashes(doc);
        moved << h.titles << h.folded << h.normalized;
        if (WikilinkTargetIndex::isUnderProjects(doc.folder))
            moved << WikilinkTargetIndex::projectHash(doc.title);
    };
    QList<qsizetype> kept(before.size(), -1);
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (now.at(i) < 0) {
            keysOf(before[i]);
        } else if (!WikilinkTargetIndex::sameKeys(before[i], docs[now.at(i)])) {
            keysOf(before[i]);
            keysOf(docs[now.at(i)]);
        } else {
            kept[i] = now.at(i);
        }
    }
    for (qsizetype j = 0; j < n; ++j)
        if (was.at(j) < 0)
            keysOf(docs[j]);
    if (!targetsBuilt) {
        std::optional<WikilinkTargetIndex> brought = WikilinkTargetIndex::updated(docs, previous.m_targets, kept);
        if (!brought)
            return false;
        m_targets = *std::move(brought);
    }
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());

    // The notes read again: those come, those edited, and those whose links name a key that moved.
    QList<bool> read(n, false);
    for (qsizetype j = 0; j < n; ++j) {
        const qint32 i = was.at(j);
        read[j] = i < 0 || previous.m_targets.docs().at(i).body != docs[j].body
            || !SameValue::text(previous.m_targets.docs().at(i).project, docs[j].project);
        m_parsedDocs += read.at(j) ? 1 : 0;
    }
    if (!moved.isEmpty()) {
        // A bit per low 16 bits of a hash first: nearly every hash the notes hold misses it.
        std::vector<quint64> filter(1024, 0);
        for (const quint32 h : std::as_const(moved))
            filter[(h & 0xffff) >> 6] |= quint64(1) << (h & 63);
        const auto holds = [&](quint32 h) {
            return (filter[(h & 0xffff) >> 6] >> (h & 63) & 1) && std::binary_search(moved.cbegin(), moved.cend(), h);
        };
        for (qsizetype i = 0; i < before.size(); ++i) {
            const qint32 j = qint32(now.at(i));
            if (j < 0 || read.at(j))
                continue;
            const auto hashes = previous.m_namings.at(i);
            read[j] = std::any_of(hashes.begin(), hashes.end(), holds);
        }
    }

    // The dictation marks, the hashes and the new links of the notes read; the rest taken over.
    m_dictation = QList<bool>(n);
    m_namings.offsets.reserve(n + 1);
    m_namings.values.reserve(previous.m_namings.values.size() + 64);
    QList<std::pair<qint32, qint32>> added; // (target, source)
    Hashes hashes;
    for (qsizetype j = 0; j < n; ++j) {
        const qint32 i = was.at(j);
        const VaultDoc& doc = docs[j];
        m_dictation[j] = i >= 0 && SameValue::text(before[i].origin, doc.origin) && before[i].folder == doc.folder
            ? previous.m_dictation.at(i)
            : NotesSearchIndex::isDictationNote(doc);
        if (!read.at(j)) {
            m_namings.append(previous.m_namings.at(i));
            continue;
        }
        ++m_readDocs;
        hashes.clear();
        for (const qint32 at : linksOf(doc, &hashes))
            if (at != j)
                added << std::pair {at, qint32(j)};
        m_namings.append(hashes);
    }
    m_namings.seal();
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());

    // A target's sources: its earlier ones not read again, at their places now, merged with the new links.
    const PositionLists& earlier = previous.m_referencingDocs;
    m_referencingDocs = PositionLists::merged(n, added, earlier.values.size(), [&](qint32 t, const auto& take) {
        if (const qint32 i = was.at(t); i >= 0) {
            for (const qint32 source : earlier.at(i)) {
                const qint32 at = qint32(now.at(source));
                if (at >= 0 && !read.at(at))
                    take(at);
            }
        }
    });
    indexPaths();
    return true;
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
