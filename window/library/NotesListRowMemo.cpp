#include "window/library/NotesListRowMemo.h"

namespace tollvane {

namespace {

// A kept row whose line shares a body the note no longer holds (the note was read anew, maybe with the same text)
// would keep that body alive beside the new one: it is formed again instead.
bool holds(const NotesListResolvedDoc& kept, const VaultDoc& doc)
{
    return !kept.row.snippet.keepsOtherBody(doc.body);
}

} // namespace

void NotesListRowMemo::adopt(const Stamp& stamp)
{
    if (m_stamp && *m_stamp == stamp)
        return;
    m_stamp = stamp;
    m_resolved.removeIf([](auto) { return true; }); // keeps the table's storage
}

NotesListResolvedRef NotesListRowMemo::resolve(const VaultDoc& doc, const Stamp& stamp, const Format& format)
{
    {
        std::lock_guard guard(m_lock);
        // A build of an older generation (one off the main thread, superseded as it ends) forms its rows without
        // emptying the newer ones the memo holds.
        if (!m_stamp || m_stamp->docsGeneration <= stamp.docsGeneration)
            adopt(stamp);
        if (m_stamp == stamp) {
            const auto it = m_resolved.constFind(doc.path);
            if (it != m_resolved.constEnd() && holds(**it, doc))
                return *it;
        }
    }
    NotesListResolvedRef formed = std::make_shared<const NotesListResolvedDoc>(format(doc));
    std::lock_guard guard(m_lock);
    if (m_stamp == stamp) {
        const auto it = m_resolved.find(doc.path);
        if (it == m_resolved.end()) {
            m_resolved.insert(doc.path, formed);
            ++m_formats;
        } else if (!holds(**it, doc)) {
            *it = formed;
            ++m_formats;
        }
    }
    return formed;
}

int NotesListRowMemo::warm(const VaultDocs& docs, const Stamp& stamp, const Format& format, const QLocale* titleKeysIn)
{
    {
        std::lock_guard guard(m_lock);
        if (m_stamp && m_stamp->docsGeneration > stamp.docsGeneration)
            return 0;
        adopt(stamp);
        if (m_resolved.capacity() < docs.size())
            m_resolved.reserve(docs.size());
    }
    int stored = 0;
    const auto keyed = [&](const NotesListResolvedRef& resolved) {
        if (titleKeysIn)
            resolved->titleKey.key(resolved->row.title, *titleKeysIn);
    };
    for (const VaultDoc& doc : docs) {
        NotesListResolvedRef kept;
        {
            std::lock_guard guard(m_lock);
            if (!(m_stamp == stamp))
                return stored;
            const auto it = m_resolved.constFind(doc.path);
            if (it != m_resolved.constEnd() && holds(**it, doc))
                kept = *it;
        }
        if (kept) {
            keyed(kept);
            continue;
        }
        NotesListResolvedRef formed = std::make_shared<const NotesListResolvedDoc>(format(doc));
        keyed(formed);
        std::lock_guard guard(m_lock);
        if (!(m_stamp == stamp))
            return stored;
        const auto it = m_resolved.find(doc.path);
        if (it == m_resolved.end())
            m_resolved.insert(doc.path, std::move(formed));
        else if (!holds(**it, doc))
            *it = std::move(formed);
        else
            continue;
        ++m_formats;
        ++stored;
    }
    return stored;
}

void NotesListRowMemo::reserve(qsizetype rows)
{
    std::lock_guard guard(m_lock);
    if (m_resolved.capacity() < rows)
        m_resolved.reserve(rows);
}

int NotesListRowMemo::formats() const
{
    std::lock_guard guard(m_lock);
    return m_formats;
}

int NotesListRowMemo::size() const
{
    std::lock_guard guard(m_lock);
    return int(m_resolved.size());
}

} // namespace tollvane
