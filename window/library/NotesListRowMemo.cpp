#include "window/library/NotesListRowMemo.h"

namespace tollvane {

namespace {

// A kept row stands for the note as it is when it was formed from the same title, folder, date, kind and body: the
// rows of the notes a publish left alone outlive it. A line not read from the note's body cannot tell which body it
// came from, and a line that shares a body the note no longer holds (read anew, maybe with the same text) would
// keep that body alive beside the new one: such a row is formed again.
bool holds(const NotesListResolvedDoc& kept, const VaultDoc& doc)
{
    const NotesListRow& row = kept.row;
    return row.snippet.isReadFrom(doc.body) && row.title == doc.title && row.folder == doc.folder
        && row.date == NotesListRows::rowDate(doc)
        && row.kind == NotesListKindIcon::kind(doc.folder, doc.tags);
}

bool sameForm(const NotesListRowMemo::Stamp& a, const NotesListRowMemo::Stamp& b)
{
    return a.dayStart == b.dayStart && a.localeIdentifier == b.localeIdentifier && a.yesterdayLabel == b.yesterdayLabel
        && a.ledgerVaultPaths == b.ledgerVaultPaths;
}

} // namespace

void NotesListRowMemo::adopt(const Stamp& stamp)
{
    if (m_stamp && *m_stamp == stamp)
        return;
    // A new generation keeps the rows: each is checked against its note as it is asked for.
    const bool keep = m_stamp && sameForm(*m_stamp, stamp);
    m_stamp = stamp;
    if (!keep) {
        m_resolved.removeIf([](auto) { return true; }); // keeps the table's storage
        m_whole.reset();
    }
}

NotesListResolvedRef NotesListRowMemo::keptOrClaim(
    std::unique_lock<std::mutex>& lock, const VaultDoc& doc, const Stamp& stamp, bool& claimed)
{
    claimed = false;
    for (;;) {
        if (!(m_stamp == stamp))
            return {};
        const auto it = m_resolved.find(doc.path);
        if (it == m_resolved.end()) {
            m_resolved.insert(doc.path, Entry {{}, stamp.docsGeneration, true});
            claimed = true;
            return {};
        }
        if (it->forming) {
            m_changed.wait(lock);
            continue;
        }
        if (it->row && holds(*it->row, doc)) {
            it->seen = stamp.docsGeneration;
            return it->row;
        }
        it->forming = true;
        claimed = true;
        return {};
    }
}

bool NotesListRowMemo::store(const VaultDoc& doc, const Stamp& stamp, NotesListResolvedRef formed)
{
    ++m_formed;
    bool stored = false;
    if (m_stamp == stamp) {
        m_resolved.insert(doc.path, Entry {std::move(formed), stamp.docsGeneration, false});
        ++m_formats;
        stored = true;
    } else if (const auto it = m_resolved.find(doc.path); it != m_resolved.end() && it->forming) {
        // The memo moved on to a generation that kept its rows: the claim is let go of, a row it had kept stays.
        if (it->row)
            it->forming = false;
        else
            m_resolved.erase(it);
    }
    m_changed.notify_all();
    return stored;
}

NotesListResolvedRef NotesListRowMemo::resolve(const VaultDoc& doc, const Stamp& stamp, const Format& format)
{
    std::unique_lock lock(m_lock);
    // A build of an older generation (one off the main thread, superseded as it ends) forms its rows without
    // emptying the newer ones the memo holds.
    if (!m_stamp || m_stamp->docsGeneration <= stamp.docsGeneration)
        adopt(stamp);
    bool claimed = false;
    if (NotesListResolvedRef kept = keptOrClaim(lock, doc, stamp, claimed))
        return kept;
    lock.unlock();
    NotesListResolvedRef formed = std::make_shared<const NotesListResolvedDoc>(format(doc));
    lock.lock();
    if (claimed)
        store(doc, stamp, formed);
    else
        ++m_formed;
    return formed;
}

bool NotesListRowMemo::warmOne(
    const VaultDoc& doc, const Stamp& stamp, const Format& format, const QLocale* titleKeysIn, int& stored)
{
    const auto keyed = [&](const NotesListResolvedRef& resolved) {
        if (titleKeysIn)
            resolved->titleKey.key(resolved->row.title, *titleKeysIn);
    };
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_building == 0; });
    bool claimed = false;
    const NotesListResolvedRef kept = keptOrClaim(lock, doc, stamp, claimed);
    lock.unlock();
    if (kept) {
        keyed(kept);
        return true;
    }
    if (!claimed)
        return false; // the memo moved on
    NotesListResolvedRef formed = std::make_shared<const NotesListResolvedDoc>(format(doc));
    keyed(formed);
    lock.lock();
    if (!store(doc, stamp, std::move(formed)))
        return false;
    ++stored;
    return true;
}

NotesListRowMemo::Building::Building(NotesListRowMemo& memo)
    : m_memo(memo)
{
    std::lock_guard guard(m_memo.m_lock);
    ++m_memo.m_building;
}

NotesListRowMemo::Building::~Building()
{
    std::lock_guard guard(m_memo.m_lock);
    if (--m_memo.m_building == 0)
        m_memo.m_changed.notify_all();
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
    for (const VaultDoc& doc : docs)
        if (!warmOne(doc, stamp, format, titleKeysIn, stored))
            return stored;
    std::lock_guard guard(m_lock);
    if (!(m_stamp == stamp))
        return stored;
    if (m_resolved.size() > docs.size())
        m_resolved.removeIf([&](QHash<QString, Entry>::iterator it) { return it->seen < stamp.docsGeneration; });
    m_whole = Whole {stamp.docsGeneration, titleKeysIn != nullptr};
    return stored;
}

std::optional<int> NotesListRowMemo::warmChanged(
    const Change& change, const Stamp& stamp, const Format& format, const QLocale* titleKeysIn)
{
    {
        std::lock_guard guard(m_lock);
        if (m_stamp && m_stamp->docsGeneration > stamp.docsGeneration)
            return 0;
        // The rows of the warm before stand only in its form; a title sort needs keys that warm may not have made.
        if (!m_whole || m_whole->generation != change.from || (titleKeysIn && !m_whole->keyed) || !m_stamp
            || !sameForm(*m_stamp, stamp))
            return std::nullopt;
        adopt(stamp);
    }
    int stored = 0;
    for (auto it = change.notes.cbegin(); it != change.notes.cend(); ++it) {
        if (it->isEmpty()) {
            std::lock_guard guard(m_lock);
            if (!(m_stamp == stamp))
                return stored;
            m_resolved.remove(it.key());
            continue;
        }
        for (const VaultDoc& doc : *it)
            if (!warmOne(doc, stamp, format, titleKeysIn, stored))
                return stored;
    }
    std::lock_guard guard(m_lock);
    if (m_stamp == stamp && m_whole && m_whole->generation == change.from)
        m_whole = Whole {stamp.docsGeneration, titleKeysIn != nullptr};
    return stored;
}

std::optional<qint64> NotesListRowMemo::wholeWarm() const
{
    std::lock_guard guard(m_lock);
    return m_whole ? std::optional(m_whole->generation) : std::nullopt;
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

int NotesListRowMemo::formed() const
{
    std::lock_guard guard(m_lock);
    return m_formed;
}

int NotesListRowMemo::size() const
{
    std::lock_guard guard(m_lock);
    return int(m_resolved.size());
}

} // namespace tollvane
