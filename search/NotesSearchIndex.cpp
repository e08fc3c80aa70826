#include "search/NotesSearchIndex.h"

#include "search/SameValue.h"
#include "search/SearchFold.h"
#include "vault/VaultIndexWork.h"
#include "vault/folders/FolderNoteCounts.h"

#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

namespace tollvane {

NotesSearchIndex::NotesSearchIndex(
    const VaultDocs& docs, const NotesSearchIndex* reusing, const std::function<bool()>& cancelled)
    : m_docs(docs)
{
    // A build cut short leaves an empty index, never one whose entries miss some of its notes.
    const auto stop = [&](qsizetype i) {
        if (!cancelled || (i & 1023) != 0 || !cancelled())
            return false;
        VaultIndexWork::record(m_builtEntries, 0);
        m_docs = {};
        m_entries = {};
        m_byPath = {};
        return true;
    };
    const bool samePaths = reusing && reusing->m_docs.size() == docs.size()
        && std::equal(docs.begin(), docs.end(), reusing->m_docs.begin(),
            [](const VaultDoc& doc, const VaultDoc& old) { return SameValue::text(doc.path, old.path); });
    if (samePaths) {
        // One edit: the list and the lookup stay shared, and only the entries of changed notes are made anew.
        m_entries = reusing->m_entries;
        m_byPath = reusing->m_byPath;
        for (qsizetype i = 0; i < docs.size(); ++i) {
            if (stop(i))
                return;
            if (SameValue::doc(reusing->m_docs.at(i), docs[i]))
                continue;
            m_entries[i] = NoteSearchEntry(docs[i]);
            ++m_builtEntries;
        }
        VaultIndexWork::record(m_builtEntries, 0);
        return;
    }
    m_entries.reserve(docs.size());
    for (const VaultDoc& doc : docs) {
        if (stop(m_entries.size()))
            return;
        const qsizetype at = reusing ? reusing->position(doc.path) : -1;
        if (at >= 0 && SameValue::doc(reusing->m_docs.at(at), doc)) {
            m_entries.append(reusing->m_entries.at(at));
        } else {
            m_entries.append(NoteSearchEntry(doc));
            ++m_builtEntries;
        }
    }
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
    VaultIndexWork::record(m_builtEntries, 0);
}

qsizetype NotesSearchIndex::position(const QString& path) const
{
    const qsizetype width = m_byPath.size();
    if (width == 0)
        return -1;
    for (size_t k = qHash(path) & size_t(width - 1);; k = (k + 1) & size_t(width - 1)) {
        const qint32 at = m_byPath.at(qsizetype(k));
        if (at < 0 || m_docs.at(at).path == path)
            return at;
    }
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
    const NoteSearchEntry& e, const VaultDoc& doc, QByteArray& unpacked) const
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
    // A term the short fields lack and the body's filter rules out ends it before any body is unpacked.
    for (const QByteArray& t : terms) {
        if (!t.isEmpty() && !e.bodyMayContain(t) && !e.foldedTitle().contains(t) && !e.foldedTags().contains(t)
            && !e.foldedFilename().contains(t))
            return std::nullopt;
    }
    // The body is unpacked only for a term the short fields lack, and once.
    std::optional<QByteArrayView> body;
    const auto bodyBytes = [&] {
        if (!body)
            body = doc.body.view(unpacked);
        return *body;
    };
    for (const QByteArray& t : terms) {
        // An empty term counts as found; the title, tags and file name are short, so they go first.
        const bool found = t.isEmpty() || e.foldedTitle().contains(t) || e.foldedTags().contains(t)
            || e.foldedFilename().contains(t) || (e.bodyMayContain(t) && e.bodyContains(bodyBytes(), t));
        if (!found)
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
    for (const QByteArray& t : terms) {
        if (e.bodyMayContain(t) && e.bodyContains(bodyBytes(), t))
            return 2;
    }
    return 3;
}

std::optional<qint64> NotesSearchIndex::RankPlan::tierWithoutText(const VaultDoc& doc) const
{
    if (folder && doc.folder.compare(*folder, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (!searching && !dictationScope && isDictationNote(doc))
        return std::nullopt;
    if (!byRelevance)
        return 0;
    return 3;
}

QList<RankedNote> NotesSearchIndex::ranked(const QString& query, const std::optional<QString>& folder,
    NoteSortMode sortMode, const std::function<bool()>& cancelled) const
{
    const RankPlan plan(query, folder, sortMode);
    const qsizetype n = m_entries.size();
    // A term reads every body whose short fields lack it, each unpacked first: a large vault's notes are split
    // over a few threads, each with a buffer of its own, and their passes joined in order.
    constexpr qsizetype perPart = 8192;
    const qsizetype parts = plan.terms.isEmpty()
        ? 1
        : std::clamp<qsizetype>(n / perPart, 1, std::clamp(QThread::idealThreadCount(), 1, 4));
    std::vector<std::vector<std::pair<qsizetype, qint64>>> passed(static_cast<size_t>(parts));
    const auto run = [&](qsizetype part) {
        QByteArray unpacked;
        for (qsizetype i = n * part / parts, end = n * (part + 1) / parts; i < end; ++i) {
            if (cancelled && (i & 1023) == 0 && cancelled())
                return;
            if (const std::optional<qint64> tier = plan.tier(m_entries.at(i), m_docs.at(i), unpacked))
                passed[size_t(part)].emplace_back(i, *tier);
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (qsizetype part = 1; part < parts; ++part)
            helpers.emplace_back(run, part);
        run(0);
    }
    QList<RankedNote> out;
    for (const auto& part : passed)
        for (const auto& [i, tier] : part)
            out.append(RankedNote {m_docs.at(i), tier});
    return out;
}

} // namespace tollvane
