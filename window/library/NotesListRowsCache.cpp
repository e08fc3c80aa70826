#include "window/library/NotesListRowsCache.h"

#include "foundation/BelowMainThread.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "vault/browser/BrowserWork.h"
#include "window/library/NotesListDateColumn.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDateTime>
#include <QThreadPool>
#include <pthread.h>

namespace tollvane {

namespace NotesListRows {
QCollator& collatorFor(const QLocale& locale);
}

struct NotesListRowsCache::Built {
    NotesListRows::Buckets buckets;
    QStringList groupOrder;
    QList<NotesListGroup> groups;
    qsizetype rows = 0;
    bool dropped = false;
    bool whole = false;
    bool tied = false;
};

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

// Recency and relevance put a group's rows in the same order; the title sort its own.
bool sameRowOrder(NoteSortMode a, NoteSortMode b)
{
    return (a == NoteSortMode::title) == (b == NoteSortMode::title);
}

// Whether the group key at `at` compares the same as a neighbour after the folder order's keys.
bool tiesAround(const QStringList& order, qsizetype at, const QStringList& folderOrder)
{
    if (folderOrder.contains(order[at]))
        return false;
    QCollator& collator = NotesListRows::collatorFor(QLocale());
    const auto same = [&](qsizetype other) {
        return other >= 0 && other < order.size() && !folderOrder.contains(order[other])
            && collator.compare(order[at], order[other]) == 0;
    };
    return same(at - 1) || same(at + 1);
}

// A note's place in a search's answer: a bit for each position of the answer's base.
class HitBits {
public:
    HitBits(const VaultDocsView& hits, std::function<qsizetype(const QString&)> positionInBase)
        : m_size(hits.base().size())
        , m_bits(size_t(m_size + 63) / 64, 0)
        , m_positionOf(std::move(positionInBase))
    {
        for (qsizetype i = 0; i < hits.size(); ++i) {
            const qsizetype p = hits.position(i);
            m_bits[size_t(p) / 64] |= quint64(1) << (p % 64);
        }
    }
    bool holds(const NotesListResolvedDoc& doc) const
    {
        const qsizetype p = m_positionOf(doc.row.id);
        return p >= 0 && p < m_size && ((m_bits[size_t(p) / 64] >> (p % 64)) & 1);
    }

private:
    qsizetype m_size = 0;
    std::vector<quint64> m_bits;
    std::function<qsizetype(const QString&)> m_positionOf;
};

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
    letPendingWholeGo();
    BrowserWork::release(std::move(m_buckets));
    BrowserWork::release(std::move(m_lastGroups));
    // The memo holds every note's row: a browser let go of for a new appearance does not free them on the main
    // thread.
    BrowserWork::release(std::move(m_memo));
    if (m_whole)
        BrowserWork::release(std::move(*m_whole));
}

void NotesListRowsCache::setBuildsOffMain(qsizetype fromNotes, std::function<void()> ready, OffMainThread::Start start)
{
    m_offMainFrom = fromNotes;
    m_ready = std::move(ready);
    m_start = start ? std::move(start) : OffMainThread::Start(&startOnBuildPool);
}

bool NotesListRowsCache::lastListed(const std::optional<QString>& folder) const
{
    return m_shownKey && m_shownKey->folder == folder;
}

void NotesListRowsCache::show(QList<NotesListGroup> groups, const Key& key)
{
    // The groups replaced may hold a row of every note: they go off the main thread.
    BrowserWork::release(std::exchange(m_lastGroups, std::move(groups)));
    m_shownKey = key;
}

bool NotesListRowsCache::keptFor(const Key& whole, const Key& key)
{
    Key same = key;
    same.docsGeneration = whole.docsGeneration;
    return same == whole && key.docsGeneration >= whole.docsGeneration;
}

bool NotesListRowsCache::narrows(const Key& key, const NotesListRequest& r) const
{
    if (!m_offMainFrom || r.docs.size() < *m_offMainFrom || !key.rowsShowContext || !r.positionInBase)
        return false;
    const auto sameList = [&](const Key& whole) {
        return !whole.rowsShowContext && whole.docsGeneration == key.docsGeneration && whole.folder == key.folder
            && whole.folderOrder == key.folderOrder && whole.dayStart == key.dayStart
            && whole.localeIdentifier == key.localeIdentifier && whole.yesterdayLabel == key.yesterdayLabel
            && sameRowOrder(whole.sortMode, key.sortMode) && whole.isGrouped == key.isGrouped
            && whole.ledgerVaultPaths == key.ledgerVaultPaths;
    };
    return m_whole && !m_whole->tied && sameList(m_whole->key);
}

void NotesListRowsCache::letPendingWholeGo()
{
    if (m_pendingWhole)
        m_pendingWhole->kept->store(false);
    m_pendingWhole.reset();
}

void NotesListRowsCache::dropPending()
{
    if (!m_pendingKey)
        return;
    m_pendingKey.reset();
    ++*m_latestBuild;
}

NotesListRowsCache::Key NotesListRowsCache::keyOf(const NotesListRequest& r)
{
    return {r.docsGeneration, r.query, r.rowsShowContext, r.folder, r.folderOrder, notesListDayStart(r.now, r.zone),
        r.locale.name(), r.yesterdayLabel, r.sortMode, r.isGrouped, r.cap, r.expandedFolders, r.ledgerVaultPaths};
}

bool NotesListRowsCache::wouldBuild(const NotesListRequest& r) const
{
    const Key key = keyOf(r);
    if (m_pendingKey == key || (m_whole && keptFor(m_whole->key, key)))
        return false;
    if (!m_lastKey)
        return true;
    Key sameGeneration = key;
    sameGeneration.docsGeneration = m_lastKey->docsGeneration;
    return !(sameGeneration == *m_lastKey)
        || (m_lastKey->docsGeneration != key.docsGeneration
            && !m_touched.paths(m_lastKey->docsGeneration, key.docsGeneration));
}

const QList<NotesListGroup>& NotesListRowsCache::resolve(const NotesListRequest& r)
{
    Key key = keyOf(r);
    const NotesListInstant dayStart = key.dayStart;
    if (m_lastKey && *m_lastKey == key) {
        dropPending();
        return m_lastGroups;
    }
    if (m_pendingKey == key)
        return m_lastGroups;
    // Back to the list of every note while it is still being built beside a search's: it shows when it lands.
    if (m_pendingWhole && m_pendingWhole->key == key && m_pendingWhole->kept->load()) {
        dropPending();
        m_pendingKey = key;
        return m_lastGroups;
    }
    // Any other list but a search's: the pending list of every note is not wanted any more.
    if (!key.rowsShowContext)
        letPendingWholeGo();
    // Back to the list of every note kept beside a search's: it shows again as it was, and the notes the docs
    // changed since are put in below as in any list followed.
    if (m_whole && keptFor(m_whole->key, key)) {
        dropPending();
        Whole whole = std::move(*std::exchange(m_whole, std::nullopt));
        BrowserWork::release(std::exchange(m_buckets, std::move(whole.buckets)));
        m_groupOrder = std::move(whole.groupOrder);
        m_lastTied = whole.tied;
        show(std::move(whole.groups), whole.key);
        m_lastKey = whole.key;
        m_lastWhole = true;
        m_touched = std::exchange(m_wholeTouched, {});
        if (whole.key == key)
            return m_lastGroups;
    }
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
        m_shownKey = m_lastKey;
        m_lastWhole = in.docs.isWhole();
        ++m_updateCount;
        return m_lastGroups;
    }
    // A large list of every note that a search replaces is kept: the search's groups are picked out of it, and
    // those of the searches typed after it, and it shows again once the search is cleared. One still being built
    // is built on, and kept when it lands.
    if (m_offMainFrom && key.rowsShowContext && m_pendingWhole && m_pendingKey == m_pendingWhole->key)
        m_pendingWhole->kept->store(true);
    if (m_offMainFrom && key.rowsShowContext && m_lastKey && m_lastWhole && !m_lastKey->rowsShowContext) {
        if (m_whole)
            BrowserWork::release(std::move(*std::exchange(m_whole, std::nullopt)));
        m_whole = Whole {*m_lastKey, std::exchange(m_buckets, {}), m_groupOrder, m_lastGroups, m_lastTied};
        m_wholeTouched = std::exchange(m_touched, {});
        m_lastKey.reset();
    }
    if (narrows(key, r)) {
        narrow(key, stamp, std::move(in), r.positionInBase);
        return m_lastGroups;
    }
    if (m_offMainFrom && r.docs.size() >= *m_offMainFrom) {
        buildOffMain(key, stamp, std::move(in));
        return m_lastGroups;
    }
    dropPending();
    NotesListRowMemo* memo = m_memo.get();
    const NotesListRowMemo::Building building(*memo);
    memo->reserve(r.docs.size());
    in.resolveDoc = [memo, &stamp, &format](const VaultDoc& doc) { return memo->resolve(doc, stamp, format); };
    // A small list (a search's answer) may replace one of every note: the rows it held are freed off the main thread.
    BrowserWork::release(std::exchange(m_buckets, NotesListRows::bucket(in)));
    m_groupOrder = NotesListRows::groupOrder(m_buckets, in, &m_lastTied);
    QList<NotesListGroup> groups;
    groups.reserve(m_groupOrder.size());
    for (const QString& folder : std::as_const(m_groupOrder))
        groups.append(NotesListRows::group(folder, *m_buckets.byKey.constFind(folder), in));
    show(std::move(groups), key);
    m_resolvedRowCount += r.docs.size();
    m_lastKey = std::move(key);
    m_lastWhole = r.docs.isWhole();
    ++m_buildCount;
    return m_lastGroups;
}

namespace {

// A build of the groups from each of the docs, their rows through the memo.
void formGroups(NotesListRows::BuildInput& in, NotesListRowMemo& memo, const NotesListRowMemo::Stamp& stamp,
    const std::function<bool()>& superseded, NotesListRows::Buckets& buckets, QStringList& order,
    QList<NotesListGroup>& groups, bool& tied)
{
    const NotesListRowMemo::Format format = formatFor(in.ledgerPaths);
    const NotesListRowMemo::Building building(memo);
    memo.reserve(in.docs.size());
    in.resolveDoc = [&memo, &stamp, &format](const VaultDoc& doc) { return memo.resolve(doc, stamp, format); };
    in.stopped = superseded;
    buckets = NotesListRows::bucket(in);
    if (!superseded()) {
        order = NotesListRows::groupOrder(buckets, in, &tied);
        groups.reserve(order.size());
        for (const QString& folder : std::as_const(order))
            groups.append(NotesListRows::group(folder, *buckets.byKey.constFind(folder), in));
    }
    in.resolveDoc = {};
    in.stopped = {};
}

// The groups of a search's answer first on screen, formed before the rest: the hits go to their groups by their
// folder, which needs no row, and each group's rows are formed in the list's order until they fill the first lines.
// None when the first group alone is past the reads (one group of most of the vault, whose first rows need them all)
// or when they are every group of the answer, which then comes whole as soon.
QList<NotesListGroup> firstGroups(const NotesListRows::BuildInput& in, NotesListRowMemo& memo,
    const NotesListRowMemo::Stamp& stamp, const std::function<bool()>& superseded)
{
    QHash<QString, std::vector<const VaultDoc*>> byKey;
    NotesListRows::Buckets keys;
    for (const VaultDoc& doc : in.docs) {
        const QString& key = in.isGrouped ? doc.folder : NotesListRows::flatListKey();
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            it = byKey.insert(key, {});
            keys.keys.append(key);
        }
        it->push_back(&doc);
    }
    const NotesListRowMemo::Format format = formatFor(in.ledgerPaths);
    const NotesListRowMemo::Building building(memo);
    QList<NotesListGroup> first;
    qsizetype lines = 0;
    qsizetype reads = 0;
    const QStringList order = NotesListRows::groupOrder(keys, in);
    for (const QString& key : order) {
        const std::vector<const VaultDoc*>& docs = *byKey.constFind(key);
        if (lines >= NotesListRowsCache::firstLines || superseded()
            || reads + qsizetype(docs.size()) > NotesListRowsCache::firstReads)
            break;
        reads += qsizetype(docs.size());
        std::vector<NotesListResolvedRef> items;
        items.reserve(docs.size());
        for (const VaultDoc* doc : docs)
            items.push_back(memo.resolve(*doc, stamp, format));
        std::stable_sort(items.begin(), items.end(), [&](const NotesListResolvedRef& a, const NotesListResolvedRef& b) {
            return NotesListRows::isOrderedBefore(*a, *b, in.sortMode, in.locale);
        });
        NotesListGroup group = NotesListRows::group(key, items, in);
        lines += (group.showsHeader ? 1 : 0) + group.rows.size();
        first.append(std::move(group));
    }
    if (first.size() == order.size())
        return {};
    return first;
}

} // namespace

void NotesListRowsCache::showFirst(const Key& key, quint64 ticket, QList<NotesListGroup> first)
{
    if (m_latestBuild->load() != ticket || m_pendingKey != key)
        return;
    ++m_firstPartCount;
    show(std::move(first), key);
    // The groups shown are no longer those of the last key: a request for it is built again.
    if (m_lastKey) {
        BrowserWork::release(std::exchange(m_buckets, {}));
        m_lastKey.reset();
    }
    if (m_ready)
        m_ready();
}

void NotesListRowsCache::Ahead::put(std::function<void()> job)
{
    std::lock_guard guard(m_lock);
    m_job = std::move(job);
}

void NotesListRowsCache::Ahead::runIfAny()
{
    std::function<void()> job;
    {
        std::lock_guard guard(m_lock);
        job = std::exchange(m_job, {});
    }
    if (job)
        job();
}

void NotesListRowsCache::buildOffMain(
    const Key& key, const NotesListRowMemo::Stamp& stamp, NotesListRows::BuildInput in)
{
    m_pendingKey = key;
    const quint64 ticket = ++*m_latestBuild;
    auto kept = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Ahead> ahead;
    if (!key.rowsShowContext && in.docs.isWhole()) {
        ahead = std::make_shared<Ahead>();
        m_pendingWhole = PendingWhole {key, ticket, kept, ahead};
    }
    auto job = [in = std::move(in), stamp, key, ticket, memo = m_memo, latest = m_latestBuild, kept, ahead,
                   alive = std::weak_ptr<int>(m_alive), this]() mutable {
        const auto superseded
            = [&latest, &kept, ticket] { return (latest->load() != ticket && !kept->load()) || quitting; };
        // The list of every note lets a search asked for meanwhile build first at each of its checks: the search's
        // rows are the ones waited for, and the rows it forms are in the memo when this build comes to them.
        const std::function<bool()> checked = [&] {
            if (ahead)
                ahead->runIfAny();
            return superseded();
        };
        // From its start: the prewarm beside it would walk the same notes.
        const NotesListRowMemo::Building building(*memo);
        auto built = std::make_shared<Built>();
        built->dropped = checked();
        // A search's groups first on screen come before the rest of its answer.
        if (!built->dropped && key.rowsShowContext) {
            QList<NotesListGroup> first = firstGroups(in, *memo, stamp, superseded);
            if (!first.isEmpty() && !superseded())
                MainThread::async([this, alive, key, ticket, first = std::move(first)]() mutable {
                    if (!alive.expired())
                        showFirst(key, ticket, std::move(first));
                });
        }
        if (!built->dropped) {
            formGroups(in, *memo, stamp, checked, built->buckets, built->groupOrder, built->groups, built->tied);
            built->rows = in.docs.size();
            built->whole = in.docs.isWhole();
            built->dropped = superseded();
        }
        handBack(alive, key, ticket, std::move(built));
    };
    // A search's build behind a list of every note still being built on for it: that build runs it at its next
    // check, or the pool once it has ended, whichever comes first.
    if (key.rowsShowContext && m_pendingWhole && m_pendingWhole->kept->load()) {
        m_pendingWhole->ahead->put(std::move(job));
        m_start([ahead = m_pendingWhole->ahead] { ahead->runIfAny(); });
        return;
    }
    m_start(std::move(job));
}

void NotesListRowsCache::narrow(const Key& key, const NotesListRowMemo::Stamp& stamp, NotesListRows::BuildInput in,
    std::function<qsizetype(const QString&)> positionInBase)
{
    const Whole& whole = *m_whole;
    const auto hits = std::make_shared<const HitBits>(in.docs, std::move(positionInBase));
    const qsizetype hitCount = in.docs.size();

    // The groups first on screen, read in the list's order: each with every row of its folder read for its count
    // (the one group of an ungrouped list counts every hit), until they fill the lines or the reads run out.
    QList<NotesListGroup> first;
    qsizetype lines = 0;
    qsizetype reads = 0;
    const bool oneGroup = whole.groupOrder.size() == 1;
    for (const QString& folder : whole.groupOrder) {
        if (lines >= firstLines)
            break;
        const std::vector<NotesListResolvedRef>& items = *whole.buckets.byKey.constFind(folder);
        if (!oneGroup && reads + qsizetype(items.size()) > firstReads)
            break;
        const qsizetype wanted = firstLines - lines;
        std::vector<NotesListResolvedRef> shown;
        int matched = 0;
        for (const NotesListResolvedRef& ref : items) {
            if (oneGroup && (qsizetype(shown.size()) >= wanted || reads >= firstReads))
                break;
            ++reads;
            if (!hits->holds(*ref))
                continue;
            ++matched;
            if (qsizetype(shown.size()) < wanted)
                shown.push_back(ref);
        }
        if (oneGroup)
            matched = shown.empty() ? 0 : int(hitCount);
        if (matched == 0)
            continue;
        NotesListGroup group = NotesListRows::group(folder, shown, matched, in);
        lines += (group.showsHeader ? 1 : 0) + group.rows.size();
        first.append(std::move(group));
    }
    m_firstPartReads += reads;
    if (!first.isEmpty()) {
        ++m_firstPartCount;
        show(std::move(first), key);
        // The groups shown are no longer those of the last key: a request for it is built again.
        if (m_lastKey) {
            BrowserWork::release(std::exchange(m_buckets, {}));
            m_lastKey.reset();
        }
    }

    // Then every group, off the main thread.
    m_pendingKey = key;
    const quint64 ticket = ++*m_latestBuild;
    m_start([in = std::move(in), stamp, key, ticket, memo = m_memo, latest = m_latestBuild,
                alive = std::weak_ptr<int>(m_alive), buckets = whole.buckets, order = whole.groupOrder, hits, hitCount,
                this]() mutable {
        const auto superseded = [&latest, ticket] { return latest->load() != ticket || quitting; };
        auto built = std::make_shared<Built>();
        built->dropped = superseded();
        qsizetype found = 0;
        qsizetype seen = 0;
        constexpr qsizetype stopCheckEvery = 2048;
        for (const QString& folder : std::as_const(order)) {
            if (built->dropped)
                break;
            std::vector<NotesListResolvedRef> picked;
            for (const NotesListResolvedRef& ref : *buckets.byKey.constFind(folder)) {
                if (++seen % stopCheckEvery == 0 && superseded()) {
                    built->dropped = true;
                    break;
                }
                if (hits->holds(*ref))
                    picked.push_back(ref);
            }
            if (built->dropped || picked.empty())
                continue;
            found += qsizetype(picked.size());
            built->groups.append(NotesListRows::group(folder, picked, in));
            built->groupOrder.append(folder);
            built->buckets.keys.append(folder);
            built->buckets.byKey.insert(folder, std::move(picked));
        }
        if (!built->dropped && found != hitCount) {
            // A hit the list of every note does not hold (two notes of one path): the groups are formed hit by hit.
            *built = Built {};
            formGroups(in, *memo, stamp, superseded, built->buckets, built->groupOrder, built->groups, built->tied);
        }
        built->rows = in.docs.size();
        built->dropped = built->dropped || superseded();
        buckets = {};
        handBack(alive, key, ticket, std::move(built));
    });
}

void NotesListRowsCache::handBack(
    const std::weak_ptr<int>& alive, const Key& key, quint64 ticket, std::shared_ptr<Built> built)
{
    if (built->dropped) { // freed here rather than on the main thread
        built->buckets = {};
        built->groups = {};
    }
    MainThread::async([this, alive, key, ticket, built]() mutable {
        if (alive.expired()) {
            BrowserWork::release(std::move(built));
            return;
        }
        land(key, ticket, std::move(built));
    });
}

void NotesListRowsCache::land(const Key& key, quint64 ticket, std::shared_ptr<Built> built)
{
    bool askedAgain = false; // a list of every note built on beside a search, asked for again since
    if (m_pendingWhole && m_pendingWhole->ticket == ticket) {
        const PendingWhole pending = *std::exchange(m_pendingWhole, std::nullopt);
        const bool shown = m_pendingKey == pending.key; // the list asked for now
        if (!built->dropped && !shown && pending.kept->load()) {
            if (m_whole)
                BrowserWork::release(std::move(*std::exchange(m_whole, std::nullopt)));
            m_whole = Whole {key, std::move(built->buckets), std::move(built->groupOrder), std::move(built->groups),
                built->tied};
            m_wholeTouched = {};
            m_resolvedRowCount += built->rows;
            ++m_buildCount;
            return;
        }
        askedAgain = shown && pending.kept->load();
    }
    if (built->dropped || (m_latestBuild->load() != ticket && !askedAgain)) {
        ++m_buildsDropped;
        BrowserWork::release(std::move(built));
        return;
    }
    m_pendingKey.reset();
    // The groups replaced may hold a row of every note: they go off the main thread too.
    BrowserWork::release(std::exchange(m_buckets, std::move(built->buckets)));
    m_groupOrder = std::move(built->groupOrder);
    m_lastTied = built->tied;
    show(std::move(built->groups), key);
    m_resolvedRowCount += built->rows;
    m_lastKey = key;
    m_lastWhole = built->whole;
    ++m_buildCount;
    if (m_ready)
        m_ready();
}

void NotesListRowsCache::docsChanged(const VaultDocsChange& change, qint64 generation, const VaultNamedDocs* named)
{
    // A list of every note still being built for the docs before is kept for no search: the notes it would have to
    // follow since are not known to it.
    if (m_pendingWhole && m_pendingKey != m_pendingWhole->key)
        letPendingWholeGo();
    // The list of every note kept for searches follows the change too, for the search cleared.
    if (m_whole)
        m_wholeTouched.follow(change, generation, m_whole->key.docsGeneration, named);
    m_touched.follow(
        change, generation, m_lastKey ? std::optional<qint64>(m_lastKey->docsGeneration) : std::nullopt, named);
    m_warmTouched.follow(change, generation, m_warmHanded, named);
}

std::optional<NotesListRowMemo::Change> NotesListRowsCache::warmChange(qint64 generation)
{
    const std::optional<qint64> from = std::exchange(m_warmHanded, generation);
    std::optional<VaultDocsTouched::Notes> named;
    if (!from)
        return std::nullopt;
    std::optional<QSet<QString>> paths = m_warmTouched.take(*from, generation, &named);
    if (!paths || !named)
        return std::nullopt;
    return NotesListRowMemo::Change {*from, std::move(named->is)};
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
                probe.row.date = NotesListRows::rowDate(doc);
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
            m_lastTied = m_lastTied || tiesAround(m_groupOrder, placed, in.folderOrder);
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
    const auto stamp = stampFor(in.docsGeneration, in.now, in.zone, in.locale, in.yesterdayLabel, in.ledgerVaultPaths);
    const auto format = formatFor(in.ledgerVaultPaths);
    const QLocale* keysIn = in.titleKeys ? &in.locale : nullptr;
    if (in.change) {
        if (const std::optional<int> stored = memo.warmChanged(*in.change, stamp, format, keysIn))
            return *stored;
    }
    return memo.warm(in.docs, stamp, format, keysIn);
}

void schedule(std::shared_ptr<NotesListRowMemo> memo, Input input, std::function<void()> completion)
{
    prewarmQueue().async([memo = std::move(memo), input = std::move(input), completion = std::move(completion)] {
        // Utility work: below the main thread's list builds and an outside note's way to the list. A batch policy
        // alone kept a normal thread's share: at a million notes the warming took half a core from that note's scan.
        thread_local const bool lowered = [] {
            sched_param param {};
            pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
            return true;
        }();
        Q_UNUSED(lowered);
        BelowMainThread::lower();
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
