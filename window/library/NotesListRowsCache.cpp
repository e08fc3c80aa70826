#include "window/library/NotesListRowsCache.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "vault/browser/BrowserWork.h"
#include "window/library/NotesListDateColumn.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThreadPool>
#include <pthread.h>

namespace tollvane {

NotesListInstant notesListDayStart(NotesListInstant now, const QTimeZone& zone)
{
    const QDate day = QDateTime::fromMSecsSinceEpoch(now, zone).date();
    return day.startOfDay(zone).toMSecsSinceEpoch();
}

namespace {

NotesListRowMemo::Stamp stampFor(qint64 generation, NotesListInstant now, const QTimeZone& zone, const QLocale& locale,
    const QString& yesterdayLabel, const QSet<QString>& ledger)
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

std::atomic<bool> quitting {false};

// One thread for every window's large builds: the newest request of a window supersedes its earlier ones, which end
// at their next check. Never destroyed; its work must not outlive the event loop into the statics' teardown, so a
// build under way at the quit ends at its next check and is waited for.
void startOnBuildPool(std::function<void()> job)
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("notesListBuild"));
        p->setMaxThreadCount(1);
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [p] {
                quitting = true;
                p->clear();
                p->waitForDone();
            });
        return p;
    }();
    pool->start(std::move(job));
}

} // namespace

NotesListRowsCache::NotesListRowsCache()
    : m_memo(std::make_shared<NotesListRowMemo>())
{
}

NotesListRowsCache::~NotesListRowsCache()
{
    ++*m_latestBuild; // a build under way ends at its next check
    BrowserWork::release(std::move(m_buckets));
    BrowserWork::release(std::move(m_lastGroups));
}

void NotesListRowsCache::setBuildsOffMain(qsizetype fromNotes, std::function<void()> ready, OffMainThread::Start start)
{
    m_offMainFrom = fromNotes;
    m_ready = std::move(ready);
    m_start = start ? std::move(start) : OffMainThread::Start(&startOnBuildPool);
}

bool NotesListRowsCache::lastListed(const std::optional<QString>& folder) const
{
    return m_lastKey && m_lastKey->folder == folder;
}

void NotesListRowsCache::dropPending()
{
    if (!m_pendingKey)
        return;
    m_pendingKey.reset();
    ++*m_latestBuild;
}

const QList<NotesListGroup>& NotesListRowsCache::resolve(const NotesListRequest& r)
{
    const NotesListInstant dayStart = notesListDayStart(r.now, r.zone);
    Key key {r.docsGeneration, r.query, r.rowsShowContext, r.folder, r.folderOrder, dayStart, r.locale.name(),
        r.yesterdayLabel, r.sortMode, r.isGrouped, r.cap, r.expandedFolders, r.ledgerVaultPaths};
    if (m_lastKey && *m_lastKey == key) {
        dropPending();
        return m_lastGroups;
    }
    if (m_pendingKey == key)
        return m_lastGroups;
    const NotesListRowMemo::Stamp stamp {
        r.docsGeneration, dayStart, r.locale.name(), r.yesterdayLabel, r.ledgerVaultPaths};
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
    in.contextWhenDrawn = r.rowsShowContext;
    if (updateGroups(key, in)) {
        dropPending();
        m_lastKey = std::move(key);
        m_lastWhole = in.docs.isWhole();
        ++m_updateCount;
        return m_lastGroups;
    }
    if (m_offMainFrom && r.docs.size() >= *m_offMainFrom) {
        buildOffMain(key, stamp, std::move(in));
        return m_lastGroups;
    }
    dropPending();
    NotesListRowMemo* memo = m_memo.get();
    memo->reserve(r.docs.size());
    in.resolveDoc = [memo, &stamp, &format](const VaultDoc& doc) { return memo->resolve(doc, stamp, format); };
    // A small list (a search's answer) may replace one of every note: the rows it held are freed off the main thread.
    BrowserWork::release(std::exchange(m_buckets, NotesListRows::bucket(in)));
    m_groupOrder = NotesListRows::groupOrder(m_buckets, in);
    BrowserWork::release(std::exchange(m_lastGroups, {}));
    m_lastGroups.reserve(m_groupOrder.size());
    for (const QString& folder : std::as_const(m_groupOrder))
        m_lastGroups.append(NotesListRows::group(folder, *m_buckets.byKey.constFind(folder), in));
    m_resolvedRowCount += r.docs.size();
    m_lastKey = std::move(key);
    m_lastWhole = r.docs.isWhole();
    ++m_buildCount;
    return m_lastGroups;
}

void NotesListRowsCache::buildOffMain(
    const Key& key, const NotesListRowMemo::Stamp& stamp, NotesListRows::BuildInput in)
{
    m_pendingKey = key;
    const quint64 ticket = ++*m_latestBuild;
    struct Built {
        NotesListRows::Buckets buckets;
        QStringList groupOrder;
        QList<NotesListGroup> groups;
        qsizetype rows = 0;
        bool dropped = false;
        bool whole = false;
    };
    m_start([in = std::move(in), stamp, key, ticket, memo = m_memo, latest = m_latestBuild,
                alive = std::weak_ptr<int>(m_alive), this]() mutable {
        const auto superseded = [&latest, ticket] { return latest->load() != ticket || quitting; };
        auto built = std::make_shared<Built>();
        built->dropped = superseded();
        if (!built->dropped) {
            const NotesListRowMemo::Format format = formatFor(in.ledgerPaths);
            memo->reserve(in.docs.size());
            in.resolveDoc = [&memo, &stamp, &format](const VaultDoc& doc) { return memo->resolve(doc, stamp, format); };
            in.stopped = superseded;
            built->buckets = NotesListRows::bucket(in);
            if (!superseded()) {
                built->groupOrder = NotesListRows::groupOrder(built->buckets, in);
                built->groups.reserve(built->groupOrder.size());
                for (const QString& folder : std::as_const(built->groupOrder))
                    built->groups.append(NotesListRows::group(folder, *built->buckets.byKey.constFind(folder), in));
            }
            built->rows = in.docs.size();
            built->whole = in.docs.isWhole();
            built->dropped = superseded();
            in.resolveDoc = {};
            in.stopped = {};
        }
        if (built->dropped) { // freed here rather than on the main thread
            built->buckets = {};
            built->groups = {};
        }
        MainThread::async([this, alive, key, ticket, latest, built]() mutable {
            const bool wanted = !alive.expired() && !built->dropped && latest->load() == ticket;
            if (!wanted) {
                if (!alive.expired())
                    ++m_buildsDropped;
                BrowserWork::release(std::move(built));
                return;
            }
            m_pendingKey.reset();
            // The groups replaced may hold a row of every note: they go off the main thread too.
            BrowserWork::release(std::exchange(m_buckets, std::move(built->buckets)));
            BrowserWork::release(std::exchange(m_lastGroups, std::move(built->groups)));
            m_groupOrder = std::move(built->groupOrder);
            m_resolvedRowCount += built->rows;
            m_lastKey = key;
            m_lastWhole = built->whole;
            ++m_buildCount;
            if (m_ready)
                m_ready();
        });
    });
}

void NotesListRowsCache::docsChanged(const VaultDocsChange& change, qint64 generation, const VaultNamedDocs* named)
{
    m_touched.follow(
        change, generation, m_lastKey ? std::optional<qint64>(m_lastKey->docsGeneration) : std::nullopt, named);
}

void NotesListRowsCache::takeOutByWalk(const QSet<QString>& paths, QStringList& folders, QSet<QString>& dirty)
{
    const PathFilter isTouched(paths);
    for (auto bucket = m_buckets.byKey.begin(); bucket != m_buckets.byKey.end(); ++bucket) {
        const size_t before = bucket->size();
        m_lastUpdateWalked += qint64(before);
        std::erase_if(*bucket, [&](const NotesListResolvedRef& ref) {
            if (!isTouched.contains(ref->row.id))
                return false;
            folders.append(ref->row.folder);
            return true;
        });
        if (bucket->size() != before)
            dirty.insert(bucket.key());
    }
}

bool NotesListRowsCache::updateGroups(const Key& key, const NotesListRows::BuildInput& in)
{
    if (!m_lastKey)
        return false; // nothing followed: a change is followed from groups drawn
    std::optional<VaultDocsTouched::Notes> named;
    const std::optional<QSet<QString>> touched = m_touched.take(m_lastKey->docsGeneration, key.docsGeneration, &named);
    if (!touched)
        return false;
    Key sameGeneration = key;
    sameGeneration.docsGeneration = m_lastKey->docsGeneration;
    if (!(sameGeneration == *m_lastKey))
        return false;
    m_lastUpdateWalked = 0;
    // Groups of every note, and every note named as it was and is: each row is found where its order puts it.
    const bool placed = named && m_lastWhole && in.docs.isWhole();
    QSet<QString> dirty;
    QStringList touchedFolders; // whose counts may have moved
    const auto byOrder = [&](const NotesListResolvedRef& a, const NotesListResolvedRef& b) {
        return NotesListRows::isOrderedBefore(*a, *b, in.sortMode, in.locale);
    };
    if (placed) {
        QSet<QString> unplaced;
        for (auto it = named->was.cbegin(); it != named->was.cend(); ++it)
            for (const VaultDoc& doc : *it) {
                // The order reads the date, the title and the path alone.
                NotesListResolvedDoc probe;
                probe.row.id = doc.path;
                probe.row.title = doc.title;
                probe.row.folder = doc.folder;
                probe.row.date = NotesListDateColumn::parse(doc.created);
                const auto at = std::make_shared<const NotesListResolvedDoc>(std::move(probe));
                const auto bucket = m_buckets.byKey.find(NotesListRows::groupKey(*at, in));
                bool found = false;
                if (bucket != m_buckets.byKey.end()) {
                    for (auto row = std::lower_bound(bucket->begin(), bucket->end(), at, byOrder);
                         row != bucket->end() && !byOrder(at, *row); ++row)
                        if ((*row)->row.id == doc.path) {
                            touchedFolders.append((*row)->row.folder);
                            bucket->erase(row);
                            dirty.insert(bucket.key());
                            found = true;
                            break;
                        }
                }
                if (!found)
                    unplaced.insert(doc.path);
            }
        if (!unplaced.isEmpty())
            takeOutByWalk(unplaced, touchedFolders, dirty);
    } else {
        // The rows the notes had are taken out of their groups, which hold every row drawn: no list of the docs they
        // were drawn from is kept, which for a list not on screen would be a replaced generation of the whole vault.
        takeOutByWalk(*touched, touchedFolders, dirty);
    }
    const auto putIn = [&](const VaultDoc& doc) {
        touchedFolders.append(doc.folder);
        NotesListResolvedRef formed
            = std::make_shared<const NotesListResolvedDoc>(NotesListRows::resolvedDoc(doc, in.ledgerPaths));
        ++m_resolvedRowCount;
        const QString& groupKey = NotesListRows::groupKey(*formed, in);
        auto bucket = m_buckets.byKey.find(groupKey);
        if (bucket == m_buckets.byKey.end())
            bucket = m_buckets.byKey.insert(groupKey, {});
        bucket->insert(std::upper_bound(bucket->begin(), bucket->end(), formed, byOrder), formed);
        dirty.insert(groupKey);
    };
    if (placed) {
        for (const VaultDocs& docs : std::as_const(named->is))
            for (const VaultDoc& doc : docs)
                putIn(doc);
    } else {
        const PathFilter isTouched(*touched);
        m_lastUpdateWalked += in.docs.size();
        for (const VaultDoc& doc : in.docs)
            if (isTouched.contains(doc.path))
                putIn(doc);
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
            if (!touches(group.folder) || dirty.contains(group.folder))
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
