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

NotesListRowMemo::Format formatFor(NotesListInstant now, const QTimeZone& zone, const QLocale& locale,
    const QString& yesterdayLabel, const QSet<QString>& ledger)
{
    return [=](const VaultDoc& doc) {
        return NotesListRows::resolvedDoc(doc, now, zone, locale, yesterdayLabel, ledger);
    };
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
    const NotesListRowMemo::Format format = formatFor(r.now, r.zone, r.locale, r.yesterdayLabel, r.ledgerVaultPaths);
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
    NotesListRowMemo* memo = m_memo.get();
    memo->reserve(r.docs.size());
    in.resolveDoc = [memo, &stamp, &format](const VaultDoc& doc) { return memo->resolve(doc, stamp, format); };
    m_lastGroups = NotesListRows::build(in);
    m_lastKey = std::move(key);
    ++m_buildCount;
    return m_lastGroups;
}

namespace NotesListPrewarm {

int warm(NotesListRowMemo& memo, const Input& in)
{
    return memo.warm(in.docs, stampFor(in.docsGeneration, in.now, in.zone, in.locale, in.yesterdayLabel,
                                  in.ledgerVaultPaths),
        formatFor(in.now, in.zone, in.locale, in.yesterdayLabel, in.ledgerVaultPaths));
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
