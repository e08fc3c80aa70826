#include "search/NotesSearchIndex.h"

#include "search/SameValue.h"
#include "search/SearchFold.h"
#include "vault/VaultIndexWork.h"
#include "vault/folders/FolderNoteCounts.h"

namespace tollvane {

NotesSearchIndex::NotesSearchIndex(const VaultDocs& docs, const NotesSearchIndex* reusing)
    : m_docs(docs)
{
    const bool samePaths = reusing && reusing->m_docs.size() == docs.size()
        && std::equal(docs.begin(), docs.end(), reusing->m_docs.begin(),
            [](const VaultDoc& doc, const VaultDoc& old) { return SameValue::text(doc.path, old.path); });
    if (samePaths) {
        // One edit: the list and the lookup stay shared, and only the entries of changed notes are made anew.
        m_entries = reusing->m_entries;
        m_byPath = reusing->m_byPath;
        for (qsizetype i = 0; i < docs.size(); ++i) {
            if (SameValue::doc(reusing->m_docs.at(i), docs[i]))
                continue;
            m_entries[i] = NoteSearchEntry(docs[i]);
            ++m_builtEntries;
        }
        VaultIndexWork::record(m_builtEntries, 0);
        return;
    }
    m_entries.reserve(docs.size());
    m_byPath.reserve(docs.size());
    for (const VaultDoc& doc : docs) {
        const auto at = reusing ? reusing->m_byPath.constFind(doc.path) : m_byPath.constEnd();
        if (reusing && at != reusing->m_byPath.constEnd() && SameValue::doc(reusing->m_docs.at(*at), doc)) {
            m_entries.append(reusing->m_entries.at(*at));
        } else {
            m_entries.append(NoteSearchEntry(doc));
            ++m_builtEntries;
        }
    }
    // Walked from the end, so the first note of a repeated path is the one the lookup keeps.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i)
        m_byPath.insert(m_docs.at(i).path, i);
    VaultIndexWork::record(m_builtEntries, 0);
}

qsizetype NotesSearchIndex::position(const QString& path) const
{
    const auto it = m_byPath.constFind(path);
    return it == m_byPath.constEnd() ? -1 : *it;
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
    for (const QString& term : SearchFold::terms(plan.text))
        terms << term.toUtf8();
    byRelevance = NotesSortPlan::effective(sortMode, query) == NoteSortMode::relevance;
    searching = !SearchActivation::normalized(query).isEmpty();
    dictationScope = folder && FolderNoteCounts::isDictationFolder(*folder);
}

std::optional<qint64> NotesSearchIndex::RankPlan::tier(const NoteSearchEntry& e, const VaultDoc& doc) const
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
    for (const QString& tag : tags)
        if (!e.foldedTagValues.contains(tag))
            return std::nullopt;
    if (!terms.isEmpty() && doc.isLocked)
        return std::nullopt;
    for (const QByteArray& t : terms) {
        // An empty term counts as found; the title, tags and file name are short, so they go first.
        const bool found = t.isEmpty() || e.foldedTitle().contains(t) || e.foldedTags().contains(t)
            || e.foldedFilename().contains(t) || e.bodyContains(doc.bodyUtf8, t);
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
        if (e.bodyContains(doc.bodyUtf8, t))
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

QList<RankedNote> NotesSearchIndex::ranked(
    const QString& query, const std::optional<QString>& folder, NoteSortMode sortMode) const
{
    const RankPlan plan(query, folder, sortMode);
    QList<RankedNote> out;
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (const std::optional<qint64> tier = plan.tier(m_entries.at(i), m_docs.at(i)))
            out.append(RankedNote {m_docs.at(i), *tier});
    return out;
}

} // namespace tollvane
