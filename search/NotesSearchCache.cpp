#include "search/NotesSearchCache.h"

#include "search/SearchFold.h"
#include "vault/NoteMatching.h"

namespace tollvane {

void NotesSearchCache::install(const NotesSearchIndex& index, qint64 generation)
{
    if (m_indexGeneration == generation)
        return;
    m_index = index;
    m_indexGeneration = generation;
}

VaultDocs NotesSearchCache::filtered(const VaultDocs& docs, const QString& search, const std::optional<QString>& folder,
    qint64 docsGeneration, NoteSortMode sortMode)
{
    const ResultKey key {SearchActivation::normalized(search), folder, docsGeneration, sortMode};
    if (m_lastResultKey == key)
        return m_lastResults;
    if (m_indexGeneration != docsGeneration) {
        ++m_indexBuildCount;
        m_index = NotesSearchIndex(docs, &m_index);
        m_indexGeneration = docsGeneration;
    }
    ++m_filterCount;
    VaultDocs results = NotesSortPlan::sorted(
        m_index.ranked(key.query, key.folder, key.sortMode), NotesSortPlan::effective(key.sortMode, key.query));
    m_lastResultKey = key;
    m_lastResults = results;
    return results;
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
    const auto direct = [&](const QString& body) {
        return VaultLibrary::matchContext(q, doc.title, doc.tags, body, doc.filenameStem, contextChars);
    };
    const NoteSearchEntry* entry = m_index.entry(doc.path);
    if (!entry) {
        ++m_bodyRescanCount;
        return direct(doc.bodyText);
    }
    const NoteSearchEntry::BodySnippetPlan plan = entry->bodySnippetPlan(q);
    if (const auto* range = std::get_if<NoteSearchEntry::Utf8Range>(&plan)) {
        // The offsets were found in the entry's body; the note handed in may be a newer one.
        const bool valid = doc.bodyText == entry->doc.bodyText && range->lower >= 0 && range->lower <= range->upper
            && range->upper <= doc.bodyText.size();
        if (valid)
            return VaultLibrary::snippet(doc.bodyText, range->lower, range->upper - range->lower, contextChars);
        ++m_bodyRescanCount;
        return direct(doc.bodyText);
    }
    if (std::holds_alternative<NoteSearchEntry::Rescan>(plan)) {
        ++m_bodyRescanCount;
        return direct(doc.bodyText);
    }
    return direct(QString());
}

} // namespace tollvane
