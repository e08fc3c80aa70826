#include "window/library/NotesListRowsCache.h"

#include "foundation/SerialQueue.h"

#include <QDateTime>
#include <pthread.h>

namespace tollvane {

NotesListInstant notesListDayStart(NotesListInstant now, const QTimeZone& zone)
{
    const QDate day = QDateTime::fromMSecsSinceEpoch(now, zone).date();
    return day.startOfDay(zone).toMSecsSinceEpoch();
}

namespace {

NotesListRowMemo::Stamp stampFor(qint64 generation, NotesListInstant now, const QTimeZone& zone,
    const QLocale& locale, const QString& yesterdayLabel, const QSet<QString>& ledger)
{
    return {generation, notesListDayStart(now, zone), locale.name(), yesterdayLabel, ledger};
}

NotesListRowMemo::Format formatFor(const QSet<QString>& ledger)
{
    return [=](const VaultDoc& doc) { return NotesListRows::resolvedDoc(doc, ledger); };
}

SerialQueue& prewarmQueue()
{
    static SerialQueue queue(QStringLiteral("tollvane.notes-list-prewarm"));
    return queue;
}

} // namespace

NotesListRowsCache::NotesListRowsCache()
    : m_memo(std::make_shared<NotesListRowMemo>())
{
}

const QList<NotesListGroup>& NotesListRowsCache::resolve(const NotesListRequest& r)
{
    const NotesListInstant dayStart = notesListDayStart(r.now, r.zone);
    Key key {r.docsGeneration, r.query, r.folder, r.folderOrder, dayStart, r.locale.name(), r.yesterdayLabel,
        r.sortMode, r.isGrouped, r.cap, r.expandedFolders, r.ledgerVaultPaths};
    if (m_lastKey && *m_lastKey == key)
        return m_lastGroups;
    const NotesListRowMemo::Stamp stamp {r.docsGeneration, dayStart, r.locale.name(), r.yesterdayLabel,
        r.ledgerVaultPaths};
    const NotesListRowMemo::Format format = formatFor(r.ledgerVaultPaths);
    NotesListRows::BuildInput in;
    in.docs = r.docs;
    in.folderOrder = r.folderOrder;
    in.now = r.now;
    in.zone = r.zone;
    in.folderFilter = r.folder;
    in.locale = r.locale;
    in.yesterdayLabel = r.yesterdayLabel;
    in.folderTotal = r.folderTotal;
    in.sortMode = r.sortMode;
    in.isGrouped = r.isGrouped;
    in.cap = r.cap;
    in.expandedFolders = r.expandedFolders;
    in.ledgerPaths = r.ledgerVaultPaths;
    if (updateGroups(key, in)) {
        m_lastKey = std::move(key);
        ++m_updateCount;
        return m_lastGroups;
    }
    NotesListRowMemo* memo = m_memo.get();
    memo->reserve(r.docs.size());
    in.resolveDoc = [memo, &stamp, &format](const VaultDoc& doc) { return memo->resolve(doc, stamp, format); };
    m_buckets = NotesListRows::bucket(in);
    m_groupOrder = NotesListRows::groupOrder(m_buckets, in);
    m_lastGroups.clear();
    m_lastGroups.reserve(m_groupOrder.size());
    for (const QString& folder : std::as_const(m_groupOrder))
        m_lastGroups.append(NotesListRows::group(folder, *m_buckets.byKey.constFind(folder), in));
    m_resolvedRowCount += r.docs.size();
    m_lastKey = std::move(key);
    ++m_buildCount;
    return m_lastGroups;
}

void NotesListRowsCache::docsChanged(const VaultDocsChange& change, qint64 generation)
{
    m_touched.follow(
        change, generation, m_lastKey ? std::optional<qint64>(m_lastKey->docsGeneration) : std::nullopt);
}

bool NotesListRowsCache::updateGroups(const Key& key, const NotesListRows::BuildInput& in)
{
    if (!m_lastKey)
        return false; // nothing followed: a change is followed from groups drawn
    const std::optional<QSet<QString>> touched = m_touched.take(m_lastKey->docsGeneration, key.docsGeneration);
    if (!touched)
        return false;
    Key sameGeneration = key;
    sameGeneration.docsGeneration = m_lastKey->docsGeneration;
    if (!(sameGeneration == *m_lastKey))
        return false;
    const QSet<QString> named = *touched;
    // The rows the notes had are taken out of their groups, which hold every row drawn: no list of the docs they were
    // drawn from is kept, which for a list not on screen would be a replaced generation of the whole vault.
    const PathFilter isTouched(named);
    QSet<QString> dirty;
    QStringList touchedFolders; // whose counts may have moved
    for (auto bucket = m_buckets.byKey.begin(); bucket != m_buckets.byKey.end(); ++bucket) {
        const size_t before = bucket->size();
        std::erase_if(*bucket, [&](const NotesListResolvedRef& ref) {
            if (!isTouched.contains(ref->row.id))
                return false;
            touchedFolders.append(ref->row.folder);
            return true;
        });
        if (bucket->size() != before)
            dirty.insert(bucket.key());
    }
    for (const VaultDoc& doc : in.docs) {
        if (!isTouched.contains(doc.path))
            continue;
        touchedFolders.append(doc.folder);
        NotesListResolvedRef formed
            = std::make_shared<const NotesListResolvedDoc>(NotesListRows::resolvedDoc(doc, in.ledgerPaths));
        ++m_resolvedRowCount;
        const QString& groupKey = NotesListRows::groupKey(*formed, in);
        auto bucket = m_buckets.byKey.find(groupKey);
        if (bucket == m_buckets.byKey.end())
            bucket = m_buckets.byKey.insert(groupKey, {});
        const auto place = std::upper_bound(
            bucket->begin(), bucket->end(), formed, [&](const NotesListResolvedRef& a, const NotesListResolvedRef& b) {
                return NotesListRows::isOrderedBefore(*a, *b, in.sortMode, in.locale);
            });
        bucket->insert(place, formed);
        dirty.insert(groupKey);
    }
    // A group that came or went is put in place or taken out; the other groups stay as they were.
    for (const QString& groupKey : std::as_const(dirty)) {
        const auto bucket = m_buckets.byKey.find(groupKey);
        const qsizetype at = m_groupOrder.indexOf(groupKey);
        if (bucket->empty()) {
            m_buckets.byKey.erase(bucket);
            if (at >= 0) {
                m_groupOrder.removeAt(at);
                m_lastGroups.removeAt(at);
            }
        } else if (at < 0) {
            const qsizetype placed = NotesListRows::insertGroupKey(m_groupOrder, groupKey, in.folderOrder);
            m_lastGroups.insert(placed, NotesListRows::group(groupKey, *bucket, in));
        } else {
            m_lastGroups[at] = NotesListRows::group(groupKey, *bucket, in);
        }
    }
    // A folder's count moves only with its own notes (counted by the folder's lower case).
    if (in.isGrouped && in.folderTotal && !touchedFolders.isEmpty()) {
        const auto touches = [&](const QString& folder) {
            for (const QString& f : std::as_const(touchedFolders))
                if (f.size() == folder.size() && f.compare(folder, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        for (qsizetype g = 0; g < m_lastGroups.size(); ++g) {
            const NotesListGroup& group = std::as_const(m_lastGroups)[g];
            if (dirty.contains(group.folder) || !touches(group.folder))
                continue;
            const int total = std::max(group.matchedCount, in.folderTotal(group.folder));
            if (total != group.total)
                m_lastGroups[g].total = total;
        }
    }
    return true;
}

namespace NotesListPrewarm {

int warm(NotesListRowMemo& memo, const Input& in)
{
    return memo.warm(in.docs,
        stampFor(in.docsGeneration, in.now, in.zone, in.locale, in.yesterdayLabel, in.ledgerVaultPaths),
        formatFor(in.ledgerVaultPaths), in.titleKeys ? &in.locale : nullptr);
}

void schedule(std::shared_ptr<NotesListRowMemo> memo, Input input, std::function<void()> completion)
{
    prewarmQueue().async([memo = std::move(memo), input = std::move(input), completion = std::move(completion)] {
        // Utility work: below the main thread's list builds.
        thread_local const bool lowered = [] {
            sched_param param {};
            pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
            return true;
        }();
        Q_UNUSED(lowered);
        warm(*memo, input);
        if (completion)
            completion();
    });
}

void drain()
{
    prewarmQueue().drain();
}

} // namespace NotesListPrewarm

} // namespace tollvane
