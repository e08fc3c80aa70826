#include "vault/ActionItemsAggregation.h"

#include "foundation/BelowMainThread.h"
#include "platform/datadetect/DateDetector.h"
#include "tasks/TaskViews.h"

#include <QHashFunctions>
#include <QThread>
#include <QThreadPool>
#include <latch>
#include <mutex>
#include <optional>
#include <vector>

namespace tollvane {

namespace {

std::mutex& cacheLock()
{
    static std::mutex lock;
    return lock;
}

struct LastFold {
    std::optional<quint64> fingerprint;
    VaultLibrary::FoldedTasks result;
};

LastFold& last()
{
    static LastFold state;
    return state;
}

std::mutex& counterLock()
{
    static std::mutex lock;
    return lock;
}

qint64& counter()
{
    static qint64 value = 0;
    return value;
}

QThreadPool& stripePool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("taskFold"));
        p->setMaxThreadCount(8);
        return p;
    }();
    return *pool;
}

VaultLibrary::FoldedTasks foldOne(const VaultDoc& doc, const DateDetector* detector)
{
    return VaultLibrary::foldTasks(doc.bodyText(), doc.title, doc.folder, doc.path, true, detector);
}

} // namespace

quint64 ActionItemsAggregationCache::fingerprint(const VaultDocs& kept)
{
    size_t h = ::qHash(qint64(kept.size()));
    for (const VaultDoc& doc : kept)
        h = qHashMulti(h, doc.path, doc.body.stored());
    return quint64(h);
}

int ActionItemsAggregationCache::stripesFor(qsizetype notes)
{
    const qsizetype workers = std::min<qsizetype>(std::max(1, QThread::idealThreadCount()), notes);
    return workers < 2 ? 1 : int(std::min<qsizetype>(workers, 8));
}

VaultLibrary::FoldedTasks ActionItemsAggregationCache::fold(const VaultDocs& kept, int stripes)
{
    VaultLibrary::FoldedTasks all;
    if (stripes < 2) {
        std::latch folded(1);
        BelowMainThread::start(stripePool(), [&] {
            for (const VaultDoc& doc : kept) {
                VaultLibrary::FoldedTasks one = foldOne(doc, VaultLibrary::sharedDateDetector());
                all.open.append(one.open);
                all.done.append(one.done);
            }
            folded.count_down();
        });
        folded.wait();
        return all;
    }
    // Each stripe writes only the slots of its own notes.
    std::vector<VaultLibrary::FoldedTasks> perNote(size_t(kept.size()));
    const auto stripe = [&](int k) {
        const std::unique_ptr<DateDetector> detector = DateDetector::create();
        for (qsizetype i = k; i < kept.size(); i += stripes)
            perNote[size_t(i)] = foldOne(kept[i], detector.get());
    };
    // Every stripe on the fold's own threads below the main thread, the caller waiting: nobody waits for a whole
    // vault's fold, and at a million notes it took a core for seconds from a search typed as the notes came in. No
    // stripe waits on anything, so one queued behind another fold's stripes still comes.
    std::latch finished(stripes);
    for (int k = 0; k < stripes; ++k)
        BelowMainThread::start(stripePool(), [&, k] {
            stripe(k);
            finished.count_down();
        });
    finished.wait();
    // Kept until the next fold: grown one note at a time, the lists would keep room for up to as many again.
    qsizetype open = 0, done = 0;
    for (const VaultLibrary::FoldedTasks& one : perNote) {
        open += one.open.size();
        done += one.done.size();
    }
    all.open.reserve(open);
    all.done.reserve(done);
    for (VaultLibrary::FoldedTasks& one : perNote) {
        all.open.append(std::move(one.open));
        all.done.append(std::move(one.done));
    }
    return all;
}

VaultLibrary::FoldedTasks ActionItemsAggregationCache::resolveAll(const VaultDocs& docs)
{
    VaultDocs kept;
    for (const VaultDoc& doc : docs)
        if (TaskSource::isListed(doc.folder))
            kept.append(doc);
    const quint64 print = fingerprint(kept);
    {
        std::lock_guard guard(cacheLock());
        if (last().fingerprint == print)
            return last().result;
    }
    {
        std::lock_guard guard(counterLock());
        ++counter();
    }
    VaultLibrary::FoldedTasks result = fold(kept, stripesFor(kept.size()));
    std::lock_guard guard(cacheLock());
    last() = {print, result};
    return result;
}

qint64 ActionItemsAggregationCache::foldCount()
{
    std::lock_guard guard(counterLock());
    return counter();
}

} // namespace tollvane
