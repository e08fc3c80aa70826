#pragma once
#include "foundation/FreedMemory.h"
#include "foundation/MainThread.h"
#include "vault/VaultDoc.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

namespace tollvane {

// Where the index builds run: not the application's shared pool. A build of a large vault holds its thread for
// seconds, and on this Qt the widgets' raster painter splits large fills onto the shared pool and waits for them:
// with every shared thread held by a build, the window stops painting until one ends.
inline QThreadPool& vaultIndexBuildPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

template<typename SearchIndex, typename BacklinkIndex> struct VaultIndexSnapshot {
    SearchIndex search;
    BacklinkIndex backlinks;
};

// A window's pair of indexes over its docs: built off the main thread, reusing the previous pair for unchanged
// notes, and installed only while it still belongs to the docs the window shows (the docs generation moved by
// exactly one step since the build began). Main thread only; the build touches only the values it was handed.
// The index types come from search: `SearchIndex(const VaultDocs&, const SearchIndex* reusing)`,
// `BacklinkIndex::build(const VaultDocs&, const BacklinkIndex* reusing)`, and a cache with
// `install(const SearchIndex&, qint64 generation)`.
template<typename SearchIndex, typename BacklinkIndex> class VaultIndexStore {
public:
    using Snapshot = VaultIndexSnapshot<SearchIndex, BacklinkIndex>;
    using Generation = std::function<qint64()>; // the window's docs generation now; -1 once it is gone

    VaultIndexStore() = default;
    VaultIndexStore(const VaultIndexStore&) = delete;
    VaultIndexStore& operator=(const VaultIndexStore&) = delete;

    const std::optional<Snapshot>& snapshot() const { return m_snapshot; }
    std::optional<qint64> installedGeneration() const { return m_installedGeneration; }

    // The installed pair when it belongs to `generation`, else none: readers treat the indexes as missing.
    const Snapshot* current(qint64 generation) const
    {
        return m_snapshot && m_installedGeneration == generation ? &*m_snapshot : nullptr;
    }

    QFuture<Snapshot> build(const VaultDocs& docs) const
    {
        auto promise = std::make_shared<QPromise<Snapshot>>();
        promise->start();
        QFuture<Snapshot> future = promise->future();
        vaultIndexBuildPool().start(
            [promise, docs, previous = m_snapshot] {
                Snapshot built {SearchIndex(docs, previous ? &previous->search : nullptr),
                    BacklinkIndex::build(docs, previous ? &previous->backlinks : nullptr)};
                MainThread::async([promise, built = std::move(built)]() mutable {
                    promise->addResult(std::move(built));
                    promise->finish();
                });
            },
            1);
        return future;
    }

    template<typename Cache> bool install(const Snapshot& built, qint64 basis, const Generation& current, Cache& into)
    {
        const qint64 now = current ? current() : -1;
        if (now != basis + 1)
            return false;
        // The pair replaced holds the last references to a whole vault's entries: it is freed on the build pool.
        auto replaced = std::make_shared<std::optional<Snapshot>>(std::exchange(m_snapshot, built));
        m_installedGeneration = now;
        into.install(built.search, now);
        vaultIndexBuildPool().start([replaced] {
            replaced->reset();
            FreedMemory::releaseSoon();
        });
        return true;
    }

    // `into` lives with the window model, as the store does: when the store is gone by the time the build is done,
    // nothing is installed and neither is touched.
    template<typename Cache>
    QFuture<bool> installWhenBuilt(const VaultDocs& docs, qint64 basis, Generation current, Cache& into)
    {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QFuture<bool> future = promise->future();
        std::weak_ptr<int> alive = m_alive;
        build(docs).then(
            QtFuture::Launch::Sync, [this, alive, promise, basis, current = std::move(current), &into](Snapshot built) {
                promise->addResult(!alive.expired() && install(built, basis, current, into));
                promise->finish();
            });
        return future;
    }

private:
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::optional<Snapshot> m_snapshot;
    std::optional<qint64> m_installedGeneration;
};

} // namespace tollvane
