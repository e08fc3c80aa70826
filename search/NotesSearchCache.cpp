#include "search/NotesSearchCache.h"

#include "search/SameValue.h"
#include "search/SearchFold.h"
#include "vault/NoteMatching.h"
#include "vault/browser/BrowserWork.h"

#include "foundation/FreedMemory.h"
#include "foundation/MainThread.h"

#include <QThreadPool>
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace tollvane {

namespace {

// One list of entries held by both: the same index.
bool sameEntries(const NotesSearchIndex& a, const NotesSearchIndex& b)
{
    return a.entries().constData() == b.entries().constData() && a.entries().size() == b.entries().size();
}

// Entries are folded from their notes alone: indexes of equal notes hold equal entries.
bool sameNotes(const NotesSearchIndex& a, const NotesSearchIndex& b)
{
    const VaultDocs& x = a.docs();
    const VaultDocs& y = b.docs();
    if (x.size() != y.size() || a.entries().size() != x.size() || b.entries().size() != y.size())
        return false;
    for (qsizetype i = 0; i < x.size(); ++i) {
        if (!SameValue::doc(x.at(i), y.at(i)))
            return false;
    }
    return true;
}

// A touched note's tier, folding its texts only where the query looks at them.
std::optional<qint64> tierOf(const NotesSearchIndex::RankPlan& plan, const VaultDoc& doc)
{
    QByteArray unpacked;
    return plan.needsFoldedText() ? plan.tier(NoteSearchEntry(doc), doc, unpacked) : plan.tierWithoutText(doc);
}

// Where the notes of one list of docs stand in a later one that changed only the notes of a few paths: the others
// keep their order there (a change names every note that differs), so a note's new place follows from where the
// named ones stood and stand now.
struct Shift {
    std::vector<qint32> gone; // where the named notes stood, in order
    std::vector<qint32> came; // where they stand now, in order
    std::vector<qint32> othersBefore; // for each of `came`, how many other notes stand before it

    // None where the others do not keep their order, or when `cancelled` stops the walk.
    static std::optional<Shift> between(
        const VaultDocs& was, const VaultDocs& is, const PathFilter& named, const std::function<bool()>& cancelled)
    {
        Shift out;
        qsizetype j = 0;
        for (qsizetype i = 0; i < is.size(); ++i) {
            if ((i & 4095) == 0 && cancelled && cancelled())
                return std::nullopt;
            if (named.contains(is[i].path)) {
                out.came.push_back(qint32(i));
                continue;
            }
            for (; j < was.size() && named.contains(was[j].path); ++j)
                out.gone.push_back(qint32(j));
            if (j == was.size() || !SameValue::text(was[j].path, is[i].path))
                return std::nullopt;
            ++j;
        }
        for (; j < was.size(); ++j) {
            if (!named.contains(was[j].path))
                return std::nullopt;
            out.gone.push_back(qint32(j));
        }
        for (size_t k = 0; k < out.came.size(); ++k)
            out.othersBefore.push_back(out.came[k] - qint32(k));
        return out;
    }
    bool isGone(qint32 at) const { return std::binary_search(gone.begin(), gone.end(), at); }
    // The new place of the note at `at`, one not named.
    qint32 to(qint32 at) const
    {
        const auto rank = qint32(at - (std::lower_bound(gone.begin(), gone.end(), at) - gone.begin()));
        return rank + qint32(std::upper_bound(othersBefore.begin(), othersBefore.end(), rank) - othersBefore.begin());
    }
};

} // namespace

struct NotesSearchCache::CarriedOver {
    qint64 from = -1;
    qint64 to = -1;
    std::optional<Shift> shift;
};

namespace {

// One thread: each query's ranking already splits a large vault over a few threads of its own, and a query
// superseded while it waits here is dropped unstarted.
QThreadPool& searchPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("listSearch"));
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

std::function<void(const VaultDocs&)> NotesSearchCache::scanWork()
{
    return [slot = m_scanIndex, alive = std::weak_ptr<int>(m_alive)](const VaultDocs& docs) {
        {
            std::lock_guard lock(slot->mutex);
            if (slot->started || slot->closed || docs.isEmpty())
                return;
            slot->started = true;
        }
        // The window gone meanwhile wants no index.
        NotesSearchIndex index(docs, nullptr, [&alive] { return alive.expired(); });
        {
            std::lock_guard lock(slot->mutex);
            if (!slot->closed && !alive.expired()) {
                slot->index = std::move(index);
                return;
            }
        }
        FreedMemory::drop(std::move(index));
    };
}

std::optional<NotesSearchIndex> NotesSearchCache::takeScanIndex(const VaultDocs& docs)
{
    std::optional<NotesSearchIndex> index;
    {
        std::lock_guard lock(m_scanIndex->mutex);
        index = std::exchange(m_scanIndex->index, std::nullopt);
    }
    if (!index)
        return std::nullopt;
    if (index->docs().constData() == docs.constData() && index->docs().size() == docs.size())
        return index;
    // Made for a scan that was overtaken: a whole vault's entries nobody will read.
    BrowserWork::release(std::move(*index));
    return std::nullopt;
}

void NotesSearchCache::install(const NotesSearchIndex& index, qint64 generation)
{
    {
        // An index in place: the first scan's, not taken by now, is of docs shown before it.
        std::lock_guard lock(m_scanIndex->mutex);
        m_scanIndex->closed = true;
        if (m_scanIndex->index)
            BrowserWork::release(*std::exchange(m_scanIndex->index, std::nullopt));
    }
    if (m_expectedGeneration && *m_expectedGeneration <= generation)
        m_expectedGeneration.reset();
    const auto rankWaiting = [this, generation] {
        if (!m_waitingDocs || !m_pendingKey || m_pendingKey->docsGeneration != generation)
            return;
        const VaultDocs docs = *std::exchange(m_waitingDocs, std::nullopt);
        const ResultKey key = *std::exchange(m_pendingKey, std::nullopt);
        rankOffMain(docs, key);
    };
    // A list drawn before the shared index came built one of its own for the generation. Over the same notes the
    // shared one is taken all the same, so that not two indexes hold every note's folded body.
    if (m_indexGeneration == generation && (sameEntries(index, m_index) || !sameNotes(index, m_index))) {
        rankWaiting();
        return;
    }
    // The index this one replaces may hold the only references to a whole vault's entries.
    BrowserWork::release(std::exchange(m_index, index));
    m_indexGeneration = generation;
    m_sinceIndex = {};
    // Nor is the one the search thread made kept beside it, on that thread, after the queries queued there.
    searchPool().start([made = m_madeOffMain] {
        made->index = NotesSearchIndex();
        made->generation = -1;
        FreedMemory::releaseSoon();
    });
    rankWaiting();
}

void NotesSearchCache::dropPending()
{
    if (!m_pendingKey)
        return;
    m_pendingKey.reset();
    if (m_waitingDocs)
        BrowserWork::release(*std::exchange(m_waitingDocs, std::nullopt));
    ++*m_latestQuery;
}

void NotesSearchCache::docsChanged(const VaultDocsChange& change, qint64 generation, const VaultNamedDocs* named)
{
    if (m_indexBuiltAhead)
        m_expectedGeneration = generation;
    m_sinceIndex.follow(change, generation, m_indexGeneration);
    m_touched.follow(change, generation,
        m_lastResultKey ? std::optional<qint64>(m_lastResultKey->docsGeneration) : std::nullopt, named);
    if (m_kept && m_kept->passed.everyTier) {
        m_keptTouched.follow(change, generation, m_kept->key.docsGeneration, named);
        BrowserWork::release(std::exchange(m_kept->passed.docs, {}));
        if (m_kept->list)
            BrowserWork::release(std::move(*std::exchange(m_kept->list, std::nullopt)));
    } else if (m_kept) {
        BrowserWork::release(std::move(*std::exchange(m_kept, std::nullopt)));
    }
    // A list every note passed is the generation's own: the next is made from the new docs and the notes touched, so
    // the replaced generation is not kept for it (a list not on screen is asked again only once it shows). A list
    // that reads the notes' texts stays, as the answer shown while the new one is worked out.
    if (m_lastPassed.everyTier && m_lastResultKey
        && !NotesSearchIndex::RankPlan(m_lastResultKey->query, m_lastResultKey->folder, m_lastResultKey->sortMode)
                .needsFoldedText()) {
        BrowserWork::release(std::exchange(m_lastPassed.docs, {}));
        BrowserWork::release(std::exchange(m_lastResults, {}));
        return;
    }
    // A few hits named in the replaced docs would keep every note of that generation alive while their list stays:
    // they are given a list of their own, which costs little for so few.
    const bool same = m_lastResults.sameAs(m_lastPassed.docs);
    const auto own = [](VaultDocsView& list) {
        if (!list.isWhole() && list.size() * 16 < list.base().size())
            BrowserWork::release(std::exchange(list, VaultDocsView(list.docs())));
    };
    own(m_lastPassed.docs);
    if (same)
        BrowserWork::release(std::exchange(m_lastResults, m_lastPassed.docs));
    else
        own(m_lastResults);
}

NotesSearchCache::Passed NotesSearchCache::everyNote(const VaultDocs& docs, QList<qint64> tiers)
{
    Passed out;
    out.every = true;
    out.docs = docs;
    if (!tiers.isEmpty() && std::all_of(tiers.begin(), tiers.end(), [&](qint64 t) { return t == tiers.first(); })) {
        out.everyTier = tiers.first();
        return out;
    }
    out.tiers = std::move(tiers);
    return out;
}

void NotesSearchCache::Passed::mark(qsizetype position, qsizetype positions)
{
    if (at.empty())
        at.assign(size_t(positions + 63) / 64, 0);
    at[size_t(position) / 64] |= quint64(1) << (position % 64);
}

std::optional<bool> NotesSearchCache::listsNoteAt(qsizetype position, qint64 docsGeneration) const
{
    if (!m_lastResultKey || m_lastResultKey->docsGeneration != docsGeneration || position < 0)
        return std::nullopt;
    if (m_lastPassed.every)
        return true;
    // No bits and notes listed: where they stand is not known. No notes at all: none is listed.
    if (m_lastPassed.at.empty())
        return m_lastPassed.docs.isEmpty() ? std::optional<bool>(false) : std::nullopt;
    if (size_t(position) / 64 >= m_lastPassed.at.size())
        return false;
    return bool((m_lastPassed.at[size_t(position) / 64] >> (position % 64)) & 1);
}

NotesSearchCache::Passed NotesSearchCache::updatedEvery(const VaultDocs& docs, const NotesSearchIndex::RankPlan& plan,
    qint64 everyTier, const QSet<QString>& touched, const std::optional<VaultDocsTouched::Notes>& notes)
{
    const PathFilter isTouched(touched);
    // When the touched notes pass with that tier too, the answer is the docs themselves.
    bool every = true;
    const auto passesAlike = [&](const VaultDoc& doc) {
        ++m_rankedNoteCount;
        every = tierOf(plan, doc) == everyTier;
        return every;
    };
    if (notes) {
        // The notes as they are now: no walk over the docs to find them.
        for (const VaultDocs& named : std::as_const(notes->is))
            if (!std::all_of(named.begin(), named.end(), passesAlike))
                break;
    } else {
        ++m_walkCount;
        for (const VaultDoc& doc : docs)
            if (isTouched.contains(doc.path) && !passesAlike(doc))
                break;
    }
    if (every) {
        Passed out;
        out.docs = docs;
        out.everyTier = everyTier;
        out.every = true;
        return out;
    }
    // Every note the change left alone passed before, with that tier; the touched ones are ranked where they stand.
    ++m_walkCount;
    Passed out;
    std::vector<qint32> at;
    at.reserve(size_t(docs.size()));
    out.tiers.reserve(docs.size());
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const VaultDoc& doc = docs[i];
        std::optional<qint64> tier = everyTier;
        if (isTouched.contains(doc.path)) {
            ++m_rankedNoteCount;
            tier = tierOf(plan, doc);
        }
        if (tier) {
            at.push_back(qint32(i));
            out.tiers.append(*tier);
            out.mark(i, docs.size());
        }
    }
    if (qsizetype(at.size()) == docs.size())
        return everyNote(docs, std::move(out.tiers));
    out.docs = VaultDocsView(docs, std::move(at));
    return out;
}

std::optional<NotesSearchCache::Kept> NotesSearchCache::takeKept(const VaultDocs& docs, const ResultKey& key)
{
    if (!m_kept)
        return std::nullopt;
    ResultKey same = key;
    same.docsGeneration = m_kept->key.docsGeneration;
    // Another folder's or order's list stays put aside for its own page.
    if (!(same == m_kept->key) || m_kept->key.docsGeneration > key.docsGeneration)
        return std::nullopt;
    Kept kept = std::move(*std::exchange(m_kept, std::nullopt));
    if (kept.key.docsGeneration != key.docsGeneration) {
        std::optional<VaultDocsTouched::Notes> notes;
        const std::optional<QSet<QString>> touched
            = m_keptTouched.take(kept.key.docsGeneration, key.docsGeneration, &notes);
        if (!touched || !kept.passed.everyTier) {
            BrowserWork::release(std::move(kept));
            return std::nullopt;
        }
        const NotesSearchIndex::RankPlan plan(key.query, key.folder, key.sortMode);
        kept.passed = updatedEvery(docs, plan, *kept.passed.everyTier, *touched, notes);
        kept.list.reset();
        kept.key = key;
    }
    ++m_keptListsTaken;
    return kept;
}

std::optional<NotesSearchCache::Passed> NotesSearchCache::updatedPassed(const VaultDocs& docs, const ResultKey& key)
{
    if (!m_lastResultKey)
        return std::nullopt; // nothing followed: a change is followed from a list drawn
    std::optional<VaultDocsTouched::Notes> notes;
    const std::optional<QSet<QString>> touched
        = m_touched.take(m_lastResultKey->docsGeneration, key.docsGeneration, &notes);
    if (!touched || m_lastResultKey->query != key.query || m_lastResultKey->folder != key.folder
        || m_lastResultKey->sortMode != key.sortMode)
        return std::nullopt;
    const NotesSearchIndex::RankPlan plan(key.query, key.folder, key.sortMode);
    if (m_lastPassed.everyTier)
        return updatedEvery(docs, plan, *m_lastPassed.everyTier, *touched, notes);
    const PathFilter isTouched(*touched);
    ++m_walkCount;
    const VaultDocsView& last = m_lastPassed.docs;
    QList<qsizetype> kept; // positions in the last list of the notes not touched
    kept.reserve(last.size());
    for (qsizetype i = 0; i < last.size(); ++i)
        if (!isTouched.contains(last[i].path))
            kept.append(i);
    // The untouched notes keep their order in the new docs (they were filtered before); the touched ones are
    // filtered where they now stand.
    Passed out;
    std::vector<qint32> at;
    at.reserve(size_t(kept.size() + touched->size()));
    out.tiers.reserve(kept.size() + touched->size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < docs.size(); ++i) {
        const VaultDoc& doc = docs[i];
        if (isTouched.contains(doc.path)) {
            ++m_rankedNoteCount;
            if (const std::optional<qint64> tier = tierOf(plan, doc)) {
                at.push_back(qint32(i));
                out.tiers.append(*tier);
                out.mark(i, docs.size());
            }
        } else if (next < kept.size() && SameValue::text(last[kept[next]].path, doc.path)) {
            // Untouched: the change names every note that differs, so the path alone tells it is the same note.
            at.push_back(qint32(i));
            out.tiers.append(m_lastPassed.tier(kept[next++]));
            out.mark(i, docs.size());
        }
    }
    // An untouched note that moved: the old order does not hold, so the whole list is made again.
    if (next != kept.size())
        return std::nullopt;
    if (qsizetype(at.size()) == docs.size())
        return everyNote(docs, std::move(out.tiers));
    out.docs = VaultDocsView(docs, std::move(at));
    return out;
}

VaultDocsView NotesSearchCache::hits(const VaultDocs& docs, const QString& search, const std::optional<QString>& folder,
    qint64 docsGeneration, NoteSortMode sortMode)
{
    const ResultKey key {SearchActivation::normalized(search), folder, docsGeneration, sortMode};
    m_latestGeneration = docsGeneration;
    if (m_lastResultKey == key)
        return m_lastResults;
    // Another query, scope or generation asked for: an answer still being worked out is not wanted any more.
    if (m_pendingKey && m_pendingKey != key)
        dropPending();
    ++m_filterCount;
    std::optional<Passed> passed = updatedPassed(docs, key);
    std::optional<VaultDocsView> list;
    if (const NotesSearchIndex::RankPlan plan(key.query, key.folder, key.sortMode);
        !passed && !plan.needsFoldedText()) {
        // No text to match: the list a search put aside comes back, or the notes are ranked as they stand, the docs'
        // own list shared, whether the folded index is in or still being built off the main thread. Through the
        // index every note would be copied into a ranked list first (a third of a second at 100,000 notes).
        if (std::optional<Kept> kept = takeKept(docs, key)) {
            passed = std::move(kept->passed);
            list = std::move(kept->list);
        } else {
            passed = withoutText(docs, plan);
        }
    }
    if (!passed && m_resultsReady
        && NotesSearchIndex::RankPlan(key.query, key.folder, key.sortMode).needsFoldedText()) {
        // The texts are read off the main thread; the list on screen stays until the answer is in. While an index
        // is on its way, the installed one answers, carried over the notes changed since; with those not known, the
        // new one is waited for: nothing starts until it is installed.
        const QSet<QString>* since = m_indexBuiltAhead && m_indexGeneration && m_indexGeneration != docsGeneration
            ? m_sinceIndex.paths(*m_indexGeneration, docsGeneration)
            : nullptr;
        if (since) {
            rankOffMain(docs, key, *since);
        } else if (m_indexGeneration != docsGeneration && m_expectedGeneration == docsGeneration) {
            if (m_pendingKey != key) {
                m_pendingKey = key;
                m_waitingDocs = docs;
                ++*m_latestQuery;
            }
        } else {
            rankOffMain(docs, key);
        }
        // Meanwhile the last query's list stays; one of every note went with its generation, and is made again
        // for these docs rather than shown empty.
        if (m_lastResultKey && m_lastResultKey->docsGeneration != docsGeneration && m_lastResults.isEmpty()) {
            const NotesSearchIndex::RankPlan last(
                m_lastResultKey->query, m_lastResultKey->folder, m_lastResultKey->sortMode);
            if (!last.needsFoldedText()) {
                ResultKey shown = *m_lastResultKey;
                shown.docsGeneration = docsGeneration;
                keep(shown, withoutText(docs, last));
            }
        }
        return m_lastResults;
    }
    if (!passed) {
        if (m_indexGeneration != docsGeneration) {
            ++m_indexBuildCount;
            NotesSearchIndex built(docs, &m_index);
            BrowserWork::release(std::exchange(m_index, std::move(built)));
            m_indexGeneration = docsGeneration;
            m_sinceIndex = {};
        }
        const NotesSearchIndex::Passing passing = m_index.passing(key.query, key.folder, key.sortMode);
        m_rankedNoteCount += m_index.entries().size();
        passed = passedOf(passing, m_index, docs);
    }
    keep(key, std::move(*passed), std::move(list));
    return m_lastResults;
}

NotesSearchCache::Passed NotesSearchCache::withoutText(const VaultDocs& docs, const NotesSearchIndex::RankPlan& plan)
{
    NotesSearchIndex::RankPlan::FolderMemo folders;
    m_rankedNoteCount += docs.size();
    // Usually every note passes with one tier: the list is then the docs themselves, and nothing is kept per note
    // until one differs.
    std::optional<qint64> first;
    qsizetype same = 0;
    std::optional<qint64> differing;
    for (; same < docs.size(); ++same) {
        const std::optional<qint64> tier = plan.tierWithoutText(docs.at(same), &folders);
        if (same == 0)
            first = tier;
        if (!tier || !first || *tier != *first) {
            differing = tier;
            break;
        }
    }
    if (same == docs.size())
        return everyNote(docs, first ? QList<qint64> {*first} : QList<qint64> {});
    std::vector<std::optional<qint64>> all;
    all.reserve(size_t(docs.size()));
    all.assign(size_t(same), first);
    all.push_back(differing);
    for (qsizetype i = same + 1; i < docs.size(); ++i)
        all.push_back(plan.tierWithoutText(docs.at(i), &folders));
    Passed passed;
    // Usually every note passes: the list is then the docs themselves.
    const bool every = std::all_of(all.begin(), all.end(), [](const auto& t) { return t.has_value(); });
    std::vector<qint32> at;
    for (qsizetype i = 0; i < docs.size(); ++i) {
        if (!all[size_t(i)])
            continue;
        if (!every) {
            at.push_back(qint32(i));
            passed.mark(i, docs.size());
        }
        passed.tiers.append(*all[size_t(i)]);
    }
    if (every)
        return everyNote(docs, std::move(passed.tiers));
    passed.docs = VaultDocsView(docs, std::move(at));
    return passed;
}

NotesSearchCache::Passed NotesSearchCache::passedOf(
    const NotesSearchIndex::Passing& passing, const NotesSearchIndex& index, const VaultDocs& docs)
{
    const qsizetype count = qsizetype(passing.at.size());
    if (count == docs.size())
        return everyNote(docs, QList<qint64>(passing.tiers.begin(), passing.tiers.end()));
    const VaultDocs& indexed = index.docs();
    Passed passed;
    // Named where they stand in the index's docs, which the index keeps shared: no note is copied.
    passed.docs = VaultDocsView(indexed, passing.at);
    passed.tiers = QList<qint64>(passing.tiers.begin(), passing.tiers.end());
    // The index's positions are the docs' own when it holds that very list.
    if (indexed.constData() == docs.constData() && indexed.size() == docs.size()) {
        passed.at.assign(size_t(docs.size() + 63) / 64, 0);
        for (const qint32 at : passing.at)
            passed.at[size_t(at) / 64] |= quint64(1) << (at % 64);
    }
    return passed;
}

VaultDocsView NotesSearchCache::listOf(const ResultKey& key, const Passed& passed)
{
    const NoteSortMode effective = NotesSortPlan::effective(key.sortMode, key.query);
    if (effective == NoteSortMode::recency)
        return passed.docs; // recency keeps the docs' order: the list is shared, not copied
    if (effective == NoteSortMode::relevance) {
        // One tier keeps the docs' order; a few small tiers are put in order by counting, by the notes' positions,
        // where a sort copied every note into a ranked list first and compared them (seconds for a term most of a
        // million notes hold).
        if (passed.everyTier)
            return passed.docs;
        constexpr qint64 tiers = 4;
        const qsizetype n = passed.docs.size();
        std::array<qsizetype, tiers + 1> start {};
        bool small = true;
        for (qsizetype i = 0; small && i < n; ++i) {
            const qint64 t = passed.tiers[i];
            small = t >= 0 && t < tiers;
            if (small)
                ++start[size_t(t) + 1];
        }
        if (small) {
            for (size_t t = 1; t <= tiers; ++t)
                start[t] += start[t - 1];
            std::vector<qint32> order(static_cast<size_t>(n));
            for (qsizetype i = 0; i < n; ++i)
                order[size_t(start[size_t(passed.tiers[i])]++)] = qint32(passed.docs.position(i));
            return VaultDocsView(passed.docs.base(), std::move(order));
        }
    }
    QList<RankedNote> ranked;
    ranked.reserve(passed.docs.size());
    for (qsizetype i = 0; i < passed.docs.size(); ++i)
        ranked.append(RankedNote {passed.docs[i], passed.tier(i)});
    return NotesSortPlan::sorted(std::move(ranked), effective);
}

void NotesSearchCache::keep(const ResultKey& key, Passed passed, std::optional<VaultDocsView> list)
{
    VaultDocsView shown = list ? std::move(*list) : listOf(key, passed);
    const auto readsText = [](const ResultKey& k) {
        return NotesSearchIndex::RankPlan(k.query, k.folder, k.sortMode).needsFoldedText();
    };
    // A search replacing the list of its generation's notes without a query puts that list aside for the search
    // cleared; the changes from here on are followed for it.
    if (m_lastResultKey && m_lastResultKey->docsGeneration == key.docsGeneration && !readsText(*m_lastResultKey)
        && readsText(key)) {
        if (m_kept)
            BrowserWork::release(std::move(*m_kept));
        m_kept = Kept {*m_lastResultKey, std::exchange(m_lastPassed, std::move(passed)),
            std::exchange(m_lastResults, std::move(shown))};
        m_keptTouched = {};
    } else {
        // The last lists may be the only holders of the previous generation's notes.
        BrowserWork::release(std::exchange(m_lastPassed, std::move(passed)));
        BrowserWork::release(std::exchange(m_lastResults, std::move(shown)));
    }
    m_lastResultKey = key;
}

void NotesSearchCache::rankOffMain(
    const VaultDocs& docs, const ResultKey& key, const std::optional<QSet<QString>>& since)
{
    if (m_pendingKey == key)
        return;
    if (!m_carriedOver)
        m_carriedOver = std::make_shared<CarriedOver>();
    m_pendingKey = key;
    const quint64 query = ++*m_latestQuery;
    struct Answer {
        std::optional<NotesSearchIndex> built; // the index of the key's generation, when it had to be made
        // The notes passed and their list, made here: a term most notes hold lists a vault, which the main thread
        // would take a second to copy and sort.
        Passed passed;
        VaultDocsView list;
        bool dropped = false;
    };
    const bool indexCurrent = m_indexGeneration == key.docsGeneration;
    const qint64 indexGeneration = m_indexGeneration.value_or(-1);
    searchPool().start([docs, key, query, indexCurrent, since, indexGeneration, index = m_index, latest = m_latestQuery,
                           made = m_madeOffMain, carried = m_carriedOver, memo = m_termMemo,
                           alive = std::weak_ptr<int>(m_alive), this]() mutable {
        Answer answer;
        const auto superseded = [&latest, query] { return latest->load() != query; };
        // The installed index's answer, carried over to the docs when the notes it does not hold keep their order.
        const auto carry = [&]() -> std::optional<Passed> {
            if (carried->from != indexGeneration || carried->to != key.docsGeneration) {
                std::optional<Shift> shift = Shift::between(index.docs(), docs, PathFilter(*since), superseded);
                if (superseded())
                    return Passed {};
                *carried = {indexGeneration, key.docsGeneration, std::move(shift)};
            }
            if (!carried->shift)
                return std::nullopt;
            const Shift& shift = *carried->shift;
            const NotesSearchIndex::Passing passing
                = index.passing(key.query, key.folder, key.sortMode, superseded, memo.get());
            const NotesSearchIndex::RankPlan plan(key.query, key.folder, key.sortMode);
            std::vector<qint32> at;
            QList<qint64> tiers;
            at.reserve(passing.at.size() + shift.came.size());
            tiers.reserve(qsizetype(at.capacity()));
            size_t next = 0;
            // The changed notes standing before `upTo`, each ranked as it is now.
            const auto rankCame = [&](qint32 upTo) {
                for (; next < shift.came.size() && shift.came[next] < upTo; ++next)
                    if (const std::optional<qint64> tier = tierOf(plan, docs[shift.came[next]])) {
                        at.push_back(shift.came[next]);
                        tiers.append(*tier);
                    }
            };
            for (size_t k = 0; k < passing.at.size(); ++k) {
                if (shift.isGone(passing.at[k]))
                    continue;
                const qint32 to = shift.to(passing.at[k]);
                rankCame(to);
                at.push_back(to);
                tiers.append(passing.tiers[k]);
            }
            rankCame(std::numeric_limits<qint32>::max());
            if (qsizetype(at.size()) == docs.size())
                return everyNote(docs, std::move(tiers));
            Passed out;
            for (const qint32 p : at)
                out.mark(p, docs.size());
            out.tiers = std::move(tiers);
            out.docs = VaultDocsView(docs, std::move(at));
            return out;
        };
        std::optional<Passed> carriedOver;
        if (superseded()) {
            answer.dropped = true;
        } else if (since && !indexCurrent && (carriedOver = carry())) {
            if (!superseded()) {
                answer.passed = std::move(*carriedOver);
                answer.list = listOf(key, answer.passed);
            }
            answer.dropped = superseded();
        } else {
            if (!indexCurrent) {
                // One build for the generation, whichever of its queries comes first (only this thread reads it).
                if (made->generation != key.docsGeneration) {
                    made->index = NotesSearchIndex(docs, made->generation >= 0 ? &made->index : &index, superseded);
                    // A build cut short is no index of the generation.
                    made->generation = superseded() ? -1 : key.docsGeneration;
                }
                if (made->generation == key.docsGeneration) {
                    answer.built = made->index;
                    index = made->index;
                }
            }
            if (!superseded()) {
                const NotesSearchIndex::Passing passing
                    = index.passing(key.query, key.folder, key.sortMode, superseded, memo.get());
                // A ranking stopped part way is no answer.
                if (!superseded()) {
                    answer.passed = passedOf(passing, index, docs);
                    if (!superseded())
                        answer.list = listOf(key, answer.passed);
                }
            }
            answer.dropped = superseded();
        }
        if (answer.dropped) {
            // Freed neither on the main thread nor here, where the query that replaced it waits to start.
            BrowserWork::release(std::exchange(answer.passed, {}));
            BrowserWork::release(std::exchange(answer.list, {}));
        }
        MainThread::async([this, alive, docs, key, query, answer = std::move(answer)]() mutable {
            if (alive.expired())
                return;
            // An index made for the generation still shown is kept, whichever query it was made for.
            if (answer.built && m_indexGeneration != key.docsGeneration && key.docsGeneration == m_latestGeneration) {
                ++m_indexBuildCount;
                BrowserWork::release(std::exchange(m_index, std::move(*answer.built)));
                m_indexGeneration = key.docsGeneration;
                m_sinceIndex = {};
            }
            if (answer.dropped || m_latestQuery->load() != query) {
                ++m_answersDropped;
                BrowserWork::release(std::move(answer.passed.docs));
                BrowserWork::release(std::move(answer.list));
                return;
            }
            m_pendingKey.reset();
            ++m_answersTaken;
            m_rankedNoteCount += docs.size();
            keep(key, std::move(answer.passed), std::move(answer.list));
            if (m_resultsReady)
                m_resultsReady();
        });
    });
}

std::function<qsizetype(const QString& path)> NotesSearchCache::positionsIn(const VaultDocs& base) const
{
    const VaultDocs& indexed = m_index.docs();
    if (indexed.constData() != base.constData() || indexed.size() != base.size()
        || m_index.entries().size() != indexed.size())
        return {};
    return m_index.positionFinder();
}

std::optional<QString> NotesSearchCache::matchContext(const VaultDoc& doc, const QString& query, qint64 docsGeneration)
{
    const QString q = SearchActivation::normalized(query);
    if (q.isEmpty())
        return std::nullopt;
    const ContextKey key {q, docsGeneration};
    if (m_contextKey != key) {
        m_contextKey = key;
        m_contexts.clear();
    }
    if (const auto it = m_contexts.constFind(doc.path); it != m_contexts.constEnd())
        return *it;
    ++m_contextComputeCount;
    const std::optional<QString> context = computeContext(doc, q);
    m_contexts.insert(doc.path, context);
    return context;
}

std::optional<QString> NotesSearchCache::computeContext(const VaultDoc& doc, const QString& q)
{
    const auto direct = [&](const QString& text) {
        return VaultLibrary::matchContext(q, doc.title, doc.tags, text, doc.filenameStem, contextChars);
    };
    const qsizetype at = m_index.position(doc.path);
    const QString body = doc.bodyText();
    if (at < 0) {
        ++m_bodyRescanCount;
        return direct(body);
    }
    const PackedBody& indexed = m_index.docs().at(at).body;
    QByteArray unpacked;
    const NoteSearchEntry::BodySnippetPlan plan = m_index.entries().at(at).bodySnippetPlan(indexed.view(unpacked), q);
    if (const auto* range = std::get_if<NoteSearchEntry::Utf8Range>(&plan)) {
        // The offsets were found in the indexed note's body; the note handed in may be a newer one.
        const bool valid
            = doc.body == indexed && range->lower >= 0 && range->lower <= range->upper && range->upper <= body.size();
        if (valid)
            return VaultLibrary::snippet(body, range->lower, range->upper - range->lower, contextChars);
        ++m_bodyRescanCount;
        return direct(body);
    }
    if (std::holds_alternative<NoteSearchEntry::Rescan>(plan)) {
        ++m_bodyRescanCount;
        return direct(body);
    }
    return direct(QString());
}

} // namespace tollvane
