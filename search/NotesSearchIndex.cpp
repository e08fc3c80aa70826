#include "search/NotesSearchIndex.h"

#include "search/SameValue.h"
#include "search/SearchFold.h"
#include "vault/VaultIndexWork.h"
#include "vault/folders/FolderNoteCounts.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <bit>
#include <thread>
#include <vector>

namespace tollvane {

namespace {

int workThreads()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

// Runs `part(0 .. parts-1)`, the first on the caller's thread.
template<typename Part> void inParts(qsizetype parts, const Part& part)
{
    std::vector<std::jthread> helpers;
    for (qsizetype i = 1; i < parts; ++i)
        helpers.emplace_back(part, i);
    part(0);
}

} // namespace

std::vector<QByteArray> NotesSearchIndex::oldTokens(
    const NotesSearchIndex& old, const QList<qint32>& at, bool shortFields)
{
    BodyTermIndex::Gatherer gatherer;
    QByteArray unpacked, folded;
    for (const qint32 i : at) {
        const NoteSearchEntry& e = old.m_entries.at(i);
        if (shortFields) {
            gatherer.add(0, e.foldedTitle());
            gatherer.add(0, e.foldedTags());
            gatherer.add(0, e.foldedFilename());
            continue;
        }
        e.foldedBodyText(old.m_docs.at(i).body.view(unpacked), folded);
        gatherer.add(0, folded);
    }
    std::vector<QByteArray> tokens;
    gatherer.take().forEach(
        [&](QByteArrayView token, const std::vector<qint32>&) { tokens.push_back(token.toByteArray()); });
    return tokens;
}

NotesSearchIndex::NotesSearchIndex(
    const VaultDocs& docs, const NotesSearchIndex* reusing, const std::function<bool()>& cancelled)
    : m_docs(docs)
{
    // A build cut short leaves an empty index, never one whose entries miss some of its notes.
    std::atomic<bool> stopped {false};
    const auto stop = [&](qsizetype i) {
        if (!cancelled || (i & 1023) != 0)
            return stopped.load(std::memory_order_relaxed);
        if (stopped.load(std::memory_order_relaxed) || cancelled())
            stopped = true;
        return stopped.load(std::memory_order_relaxed);
    };
    const auto giveUp = [&] {
        VaultIndexWork::record(m_builtEntries, 0);
        m_docs = {};
        m_entries = {};
        m_byPath = {};
        m_terms = {};
        m_shortTerms = {};
        m_locked = {};
    };
    const qsizetype n = docs.size();
    // Entries are taken over only with the tokens of their bodies, which the previous index's terms hold.
    const bool reuse = reusing && reusing->m_terms && reusing->m_shortTerms && !reusing->m_entries.isEmpty();
    const bool samePaths = reuse && reusing->m_docs.size() == docs.size()
        && std::equal(docs.begin(), docs.end(), reusing->m_docs.begin(),
            [](const VaultDoc& doc, const VaultDoc& old) { return SameValue::text(doc.path, old.path); });
    // Where each note's entry comes from in the previous index (-1: built here), and where each of the previous
    // index's notes goes (-1: nowhere). A note's entry is taken over once; a repeated path's later notes are built.
    std::vector<qint32> from(size_t(n), -1);
    std::vector<qint32> moved(reuse ? size_t(reusing->m_docs.size()) : 0, -1);
    QList<qint32> fresh;
    m_locked.assign(size_t(n + 63) / 64, 0);
    for (qsizetype i = 0; i < n; ++i) {
        if (stop(i)) {
            giveUp();
            return;
        }
        if (docs[i].isLocked)
            m_locked[size_t(i) / 64] |= quint64(1) << (i % 64);
        const qsizetype at = !reuse ? -1 : samePaths ? i : reusing->position(docs[i].path);
        if (at >= 0 && moved[size_t(at)] < 0 && SameValue::doc(reusing->m_docs.at(at), docs[i])) {
            from[size_t(i)] = qint32(at);
            moved[size_t(at)] = qint32(i);
        } else {
            fresh.append(qint32(i));
        }
    }
    // The new entries are made over a few threads, each unpacking a body once for its entry and its tokens.
    const int threads = workThreads();
    const qsizetype parts = std::clamp<qsizetype>(fresh.size() / 4096, 1, threads);
    std::vector<QList<NoteSearchEntry>> made(static_cast<size_t>(parts));
    std::vector<BodyTermIndex> tokens(static_cast<size_t>(parts));
    std::vector<BodyTermIndex> shortTokens(static_cast<size_t>(parts));
    inParts(parts, [&](qsizetype part) {
        BodyTermIndex::Gatherer gatherer, shortGatherer;
        QByteArray unpacked, folded;
        const qsizetype begin = fresh.size() * part / parts, end = fresh.size() * (part + 1) / parts;
        QList<NoteSearchEntry>& out = made[size_t(part)];
        out.reserve(end - begin);
        for (qsizetype k = begin; k < end; ++k) {
            if (stop(k))
                return;
            const VaultDoc& doc = docs[fresh[k]];
            const QByteArrayView body = doc.body.view(unpacked);
            out.append(NoteSearchEntry(doc, body));
            const NoteSearchEntry& e = out.last();
            e.foldedBodyText(body, folded);
            gatherer.add(fresh[k], folded);
            const qint32 at = fresh[k] * shortFields;
            shortGatherer.add(at, e.foldedTitle());
            shortGatherer.add(at + 1, e.foldedTags());
            shortGatherer.add(at + 2, e.foldedFilename());
        }
        tokens[size_t(part)] = gatherer.take();
        shortTokens[size_t(part)] = shortGatherer.take();
    });
    if (stopped) {
        giveUp();
        return;
    }
    m_builtEntries = int(fresh.size());
    if (samePaths) {
        // The list and the lookup stay shared, and only the entries of changed notes are put in.
        m_entries = reusing->m_entries;
        m_byPath = reusing->m_byPath;
        qsizetype k = 0;
        for (const QList<NoteSearchEntry>& part : made)
            for (const NoteSearchEntry& e : part)
                m_entries[fresh[k++]] = e;
    } else {
        m_entries.reserve(n);
        size_t part = 0;
        qsizetype k = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (from[size_t(i)] >= 0) {
                m_entries.append(reusing->m_entries.at(from[size_t(i)]));
                continue;
            }
            while (k == made[part].size()) {
                made[part] = {};
                ++part;
                k = 0;
            }
            m_entries.append(std::move(made[part][k++]));
        }
    }
    made = {};
    // The body's tokens and the short fields' are kept current the same way.
    const auto keep = [&](std::vector<BodyTermIndex>& parts, const std::shared_ptr<const BodyTermIndex>& old,
                          bool fields) -> std::shared_ptr<const BodyTermIndex> {
        BodyTermIndex built = std::move(parts[0]);
        for (size_t part = 1; part < parts.size(); ++part)
            built = BodyTermIndex::merged(built, nullptr, std::exchange(parts[part], {}), threads);
        if (!reuse)
            return std::make_shared<const BodyTermIndex>(std::move(built));
        if (fresh.isEmpty() && samePaths)
            return old;
        // A few notes changed in place: only the tokens their old texts held lose a note, read again from those.
        const bool inPlace = samePaths && fresh.size() <= n / 16;
        const std::vector<QByteArray> touched
            = inPlace ? oldTokens(*reusing, fresh, fields) : std::vector<QByteArray> {};
        std::vector<qint32> movedFields;
        if (fields) {
            movedFields.resize(moved.size() * shortFields);
            for (size_t i = 0; i < moved.size(); ++i)
                for (int f = 0; f < shortFields; ++f)
                    movedFields[i * shortFields + size_t(f)] = moved[i] < 0 ? -1 : moved[i] * shortFields + f;
        }
        return std::make_shared<const BodyTermIndex>(
            BodyTermIndex::merged(*old, fields ? &movedFields : &moved, built, threads, inPlace ? &touched : nullptr));
    };
    m_terms = keep(tokens, reuse ? reusing->m_terms : nullptr, false);
    m_shortTerms = keep(shortTokens, reuse ? reusing->m_shortTerms : nullptr, true);
    if (!samePaths) {
        // At most half the slots taken, so a probe ends after a slot or two.
        qsizetype width = 16;
        while (width < 2 * m_docs.size())
            width *= 2;
        m_byPath = QList<qint32>(width, -1);
        for (qsizetype i = 0; i < m_docs.size(); ++i) {
            const QString& path = m_docs.at(i).path;
            for (size_t k = qHash(path) & size_t(width - 1);; k = (k + 1) & size_t(width - 1)) {
                qint32& slot = m_byPath[qsizetype(k)];
                if (slot < 0) {
                    slot = qint32(i);
                    break;
                }
                if (m_docs.at(slot).path == path)
                    break; // the first note of a repeated path is the one the lookup keeps
            }
        }
    }
    VaultIndexWork::record(m_builtEntries, 0);
}

namespace {

qsizetype probe(const QList<qint32>& byPath, const VaultDocs& docs, const QString& path)
{
    const qsizetype width = byPath.size();
    if (width == 0)
        return -1;
    for (size_t k = qHash(path) & size_t(width - 1);; k = (k + 1) & size_t(width - 1)) {
        const qint32 at = byPath.at(qsizetype(k));
        if (at < 0 || docs.at(at).path == path)
            return at;
    }
}

} // namespace

qsizetype NotesSearchIndex::position(const QString& path) const
{
    return probe(m_byPath, m_docs, path);
}

std::function<qsizetype(const QString& path)> NotesSearchIndex::positionFinder() const
{
    return [byPath = m_byPath, docs = m_docs](const QString& path) { return probe(byPath, docs, path); };
}

const NoteSearchEntry* NotesSearchIndex::entry(const QString& path) const
{
    const qsizetype at = position(path);
    return at < 0 ? nullptr : &m_entries.at(at);
}

bool NotesSearchIndex::isDictationNote(const VaultDoc& doc)
{
    if (doc.origin && doc.origin->compare(QLatin1String("dictation"), Qt::CaseInsensitive) == 0)
        return true;
    return FolderNoteCounts::isDictationFolder(doc.folder);
}

NotesSearchIndex::RankPlan::RankPlan(
    const QString& query, const std::optional<QString>& folderScope, NoteSortMode sortMode)
    : folder(folderScope)
{
    const SearchQueryPlan plan = SearchQueryPlan::parse(query);
    tags = plan.tags;
    for (const QString& tag : tags)
        tagWords << NoteSearchEntry::tagWord(tag);
    for (const QString& term : SearchFold::terms(plan.text))
        terms << term.toUtf8();
    byRelevance = NotesSortPlan::effective(sortMode, query) == NoteSortMode::relevance;
    searching = !SearchActivation::normalized(query).isEmpty();
    dictationScope = folder && FolderNoteCounts::isDictationFolder(*folder);
}

std::optional<qint64> NotesSearchIndex::RankPlan::tier(
    const NoteSearchEntry& e, const VaultDoc& doc, QByteArray& unpacked, const BodyHits* hits, qsizetype at) const
{
    const auto anyIn = [&](QByteArrayView field) {
        for (const QByteArray& t : terms) {
            if (field.contains(t))
                return true;
        }
        return false;
    };
    if (!needsFoldedText())
        return tierWithoutText(doc);
    if (folder && doc.folder.compare(*folder, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (!searching && !dictationScope && isDictationNote(doc))
        return std::nullopt;
    for (qsizetype i = 0; i < tags.size(); ++i)
        if (!e.hasTag(tags[i], tagWords[i], doc))
            return std::nullopt;
    if (!terms.isEmpty() && doc.isLocked)
        return std::nullopt;
    const auto answered = [&](qsizetype k) { return hits && hits->answers(k); };
    // Whether the body may hold term k, as far as the terms tell without unpacking it.
    const auto bodyMay = [&](qsizetype k) { return !answered(k) || hits->has(k, at); };
    // Every note is asked this for each term: one scan of the three fields rather than three calls.
    const auto inShortFields = [&](const QByteArray& t) {
        if (!t.contains('\0'))
            return e.foldedShortFields().contains(t);
        return e.foldedTitle().contains(t) || e.foldedTags().contains(t) || e.foldedFilename().contains(t);
    };
    // A term the short fields lack and the body cannot hold ends it before any body is unpacked.
    for (qsizetype k = 0; k < terms.size(); ++k) {
        if (!terms[k].isEmpty() && !bodyMay(k) && !inShortFields(terms[k]))
            return std::nullopt;
    }
    // The body is unpacked only for a term the short fields lack and the index leaves open, and once.
    std::optional<QByteArrayView> body;
    const auto inBody = [&](qsizetype k) {
        if (!bodyMay(k))
            return false;
        if (answered(k) && hits->exact[size_t(k)])
            return true;
        if (!body)
            body = doc.body.view(unpacked);
        return e.bodyContains(*body, terms[k]);
    };
    for (qsizetype k = 0; k < terms.size(); ++k) {
        // An empty term counts as found; the title, tags and file name are short, so they go first.
        if (!terms[k].isEmpty() && !inShortFields(terms[k]) && !inBody(k))
            return std::nullopt;
    }
    if (!byRelevance)
        return 0;
    if (terms.isEmpty())
        return 3;
    if (anyIn(e.foldedTitle()))
        return 0;
    if (anyIn(e.foldedTags()))
        return 1;
    for (qsizetype k = 0; k < terms.size(); ++k) {
        if (inBody(k))
            return 2;
    }
    return 3;
}

std::optional<qint64> NotesSearchIndex::RankPlan::tierWithoutText(const VaultDoc& doc, FolderMemo* memo) const
{
    if (folder && doc.folder.compare(*folder, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (!searching && !dictationScope) {
        if (doc.origin && doc.origin->compare(QLatin1String("dictation"), Qt::CaseInsensitive) == 0)
            return std::nullopt;
        if (!memo)
            return isDictationNote(doc) ? std::nullopt : std::optional<qint64>(byRelevance ? 3 : 0);
        auto it = memo->dictation.find(doc.folder.constData());
        if (it == memo->dictation.end() || it->first != doc.folder.size()) {
            ++memo->asked;
            it = memo->dictation.insert(
                doc.folder.constData(), {doc.folder.size(), FolderNoteCounts::isDictationFolder(doc.folder)});
        }
        if (it->second)
            return std::nullopt;
    }
    if (!byRelevance)
        return 0;
    return 3;
}

const std::vector<std::vector<quint64>>* NotesSearchIndex::TermMemo::find(
    const std::shared_ptr<const BodyTermIndex>& terms, QByteArrayView word, qsizetype positions, int fields) const
{
    for (const Entry& e : m_entries)
        if (e.positions == positions && e.fields == fields && e.word == word && e.terms.lock() == terms) {
            m_reused.fetch_add(1, std::memory_order_relaxed);
            return &e.bits;
        }
    return nullptr;
}

void NotesSearchIndex::TermMemo::keep(const std::shared_ptr<const BodyTermIndex>& terms, QByteArrayView word,
    qsizetype positions, int fields, const std::vector<std::vector<quint64>>& bits)
{
    if (m_entries.size() >= capacity)
        m_entries.erase(m_entries.begin());
    m_entries.push_back(Entry {terms, word.toByteArray(), positions, fields, bits});
}

std::vector<std::vector<quint64>> NotesSearchIndex::lookUp(const std::shared_ptr<const BodyTermIndex>& terms,
    QByteArrayView word, qsizetype notes, int fields, const std::function<bool()>& cancelled, TermMemo* memo)
{
    if (memo)
        if (const auto* kept = memo->find(terms, word, notes, fields))
            return *kept;
    std::vector<std::vector<quint64>> bits = terms->holdingFields(word, notes, fields, workThreads(), cancelled);
    // A lookup cut short holds only some of the notes.
    if (memo && !(cancelled && cancelled()))
        memo->keep(terms, word, notes, fields, bits);
    return bits;
}

NotesSearchIndex::RankPlan::BodyHits NotesSearchIndex::bodyHits(
    const RankPlan& plan, const std::function<bool()>& cancelled, TermMemo* memo) const
{
    RankPlan::BodyHits hits;
    hits.bits.resize(size_t(plan.terms.size()));
    hits.exact.resize(size_t(plan.terms.size()), 0);
    if (!m_terms)
        return hits;
    const qsizetype n = m_entries.size();
    for (qsizetype k = 0; k < plan.terms.size(); ++k) {
        const QByteArray& t = plan.terms[k];
        if (t.isEmpty())
            continue;
        if (!BodyTermIndex::hasSeparator(t)) {
            hits.bits[size_t(k)] = std::move(lookUp(m_terms, t, n, 1, cancelled, memo).front());
            hits.exact[size_t(k)] = 1;
            continue;
        }
        // A phrase: only a body holding each of its words can hold it.
        std::vector<quint64> all;
        for (qsizetype i = 0; i < t.size();) {
            if (BodyTermIndex::separates(t[i])) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < t.size() && !BodyTermIndex::separates(t[j]))
                ++j;
            std::vector<quint64> word
                = std::move(lookUp(m_terms, QByteArrayView(t).sliced(i, j - i), n, 1, cancelled, memo).front());
            if (all.empty())
                all = std::move(word);
            else
                for (size_t w = 0; w < all.size(); ++w)
                    all[w] &= word[w];
            i = j;
        }
        hits.bits[size_t(k)] = std::move(all);
    }
    return hits;
}

std::optional<NotesSearchIndex::Passing> NotesSearchIndex::passingByTerms(
    const RankPlan& plan, const RankPlan::BodyHits& hits, const std::function<bool()>& cancelled, TermMemo* memo) const
{
    if (!m_shortTerms || plan.terms.isEmpty() || !plan.searching)
        return std::nullopt;
    for (qsizetype k = 0; k < plan.terms.size(); ++k) {
        const QByteArray& t = plan.terms[k];
        if (t.isEmpty() || t.contains('\0') || !hits.answers(k) || !hits.exact[size_t(k)])
            return std::nullopt;
    }
    const qsizetype n = m_entries.size();
    const size_t words = size_t(n + 63) / 64;
    // Every term in some field of the note, and no sealed note; for the tier, any term in its title, its tags, its
    // body.
    std::vector<quint64> pass(words, ~quint64(0)), inTitle(words, 0), inTags(words, 0), inBody(words, 0);
    if (n % 64 != 0)
        pass.back() = (quint64(1) << (n % 64)) - 1;
    for (size_t w = 0; w < words; ++w)
        pass[w] &= ~m_locked[w];
    for (qsizetype k = 0; k < plan.terms.size(); ++k) {
        const std::vector<std::vector<quint64>> fields
            = lookUp(m_shortTerms, plan.terms[k], n, shortFields, cancelled, memo);
        if (cancelled && cancelled())
            return Passing {};
        const std::vector<quint64>& body = hits.bits[size_t(k)];
        for (size_t w = 0; w < words; ++w) {
            pass[w] &= fields[0][w] | fields[1][w] | fields[2][w] | body[w];
            inTitle[w] |= fields[0][w];
            inTags[w] |= fields[1][w];
            inBody[w] |= body[w];
        }
    }
    Passing out;
    for (size_t w = 0; w < words; ++w) {
        for (quint64 bits = pass[w]; bits; bits &= bits - 1) {
            const qsizetype i = qsizetype(w * 64) + std::countr_zero(bits);
            const quint64 bit = quint64(1) << (i % 64);
            // The folder and the tag filters are the only ones the terms do not answer.
            if (plan.folder || !plan.tags.isEmpty()) {
                ++out.read;
                const VaultDoc& doc = m_docs.at(i);
                if (plan.folder && doc.folder.compare(*plan.folder, Qt::CaseInsensitive) != 0)
                    continue;
                const NoteSearchEntry& e = m_entries.at(i);
                bool tagged = true;
                for (qsizetype t = 0; tagged && t < plan.tags.size(); ++t)
                    tagged = e.hasTag(plan.tags[t], plan.tagWords[t], doc);
                if (!tagged)
                    continue;
            }
            out.at.push_back(qint32(i));
            out.tiers.push_back(!plan.byRelevance ? 0
                    : (inTitle[w] & bit)          ? 0
                    : (inTags[w] & bit)           ? 1
                    : (inBody[w] & bit)           ? 2
                                                  : 3);
        }
    }
    return out;
}

NotesSearchIndex::Passing NotesSearchIndex::passing(const QString& query, const std::optional<QString>& folder,
    NoteSortMode sortMode, const std::function<bool()>& cancelled, TermMemo* memo) const
{
    const RankPlan plan(query, folder, sortMode);
    const qsizetype n = m_entries.size();
    const RankPlan::BodyHits hits = bodyHits(plan, cancelled, memo);
    if (cancelled && cancelled())
        return {};
    if (std::optional<Passing> byTerms = passingByTerms(plan, hits, cancelled, memo))
        return std::move(*byTerms);
    // A term is checked in every note's short fields, and read in the bodies the terms leave open: a large vault's
    // notes are split over a few threads, each with a buffer of its own, and their passes joined in order.
    constexpr qsizetype perPart = 8192;
    const qsizetype parts = plan.terms.isEmpty() ? 1 : std::clamp<qsizetype>(n / perPart, 1, workThreads());
    std::vector<Passing> passed(static_cast<size_t>(parts));
    const auto run = [&](qsizetype part) {
        QByteArray unpacked;
        Passing& out = passed[size_t(part)];
        for (qsizetype i = n * part / parts, end = n * (part + 1) / parts; i < end; ++i) {
            if (cancelled && (i & 1023) == 0 && cancelled())
                return;
            if (const std::optional<qint64> tier = plan.tier(m_entries.at(i), m_docs.at(i), unpacked, &hits, i)) {
                out.at.push_back(qint32(i));
                out.tiers.push_back(*tier);
            }
        }
    };
    inParts(parts, run);
    Passing out = std::move(passed[0]);
    out.read = n;
    for (size_t part = 1; part < passed.size(); ++part) {
        out.at.insert(out.at.end(), passed[part].at.begin(), passed[part].at.end());
        out.tiers.insert(out.tiers.end(), passed[part].tiers.begin(), passed[part].tiers.end());
    }
    return out;
}

QList<RankedNote> NotesSearchIndex::ranked(const QString& query, const std::optional<QString>& folder,
    NoteSortMode sortMode, const std::function<bool()>& cancelled) const
{
    const Passing passed = passing(query, folder, sortMode, cancelled);
    QList<RankedNote> out;
    out.reserve(qsizetype(passed.at.size()));
    for (size_t k = 0; k < passed.at.size(); ++k)
        out.append(RankedNote {m_docs.at(passed.at[k]), passed.tiers[k]});
    return out;
}

} // namespace tollvane
