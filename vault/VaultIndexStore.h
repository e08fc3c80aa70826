#pragma once
#include "foundation/BelowMainThread.h"
#include "foundation/FreedMemory.h"
#include "foundation/MainThread.h"
#include "vault/VaultDoc.h"

#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tollvane {

// Where the index builds run: not the application's shared pool. A build of a large vault holds its thread for
// seconds, and on this Qt the widgets' raster painter splits large fills onto the shared pool and waits for them:
// with every shared thread held by a build, the window stops painting until one ends.
// Its thread runs at the main thread's priority, unlike the other put off work: a query may be waiting for the
// build (run below the main thread, a search right after an edit in a large vault waited several times as long).
inline QThreadPool& vaultIndexBuildPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// The backlinks are built on a thread of their own: the search index of docs that changed meanwhile, which a query may
// be waiting for, does not wait behind them. It runs below the main thread: nobody waits on a rebuild of a whole
// vault's links as it runs.
inline QThreadPool& vaultBacklinkBuildPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("vaultBacklinks"));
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
// The index types come from search: `SearchIndex(const VaultDocs&, const SearchIndex* reusing,
// const std::function<bool()>& stopped)`, `BacklinkIndex::build(const VaultDocs&, const BacklinkIndex* reusing)`,
// and a cache with `install(const SearchIndex&, qint64 generation)`. Each build reuses the last indexes built,
// installed or not, so docs that change while a large vault's first build runs cost the next build only the notes
// that changed; a build asked for again before it starts is left for the newer one, and one overtaken after its
// search index makes no backlinks: either lets go of its docs as soon as the newer one is asked for.
template<typename SearchIndex, typename BacklinkIndex> class VaultIndexStore {
public:
    using Snapshot = VaultIndexSnapshot<SearchIndex, BacklinkIndex>;
    using Generation = std::function<qint64()>; // the window's docs generation now; -1 once it is gone

    VaultIndexStore() = default;
    VaultIndexStore(const VaultIndexStore&) = delete;
    VaultIndexStore& operator=(const VaultIndexStore&) = delete;
    ~VaultIndexStore()
    {
        // The last pair built may hold the only references to a whole vault's entries; at quit the build thread
        // is given nothing more.
        if (m_work->stopping)
            return;
        vaultIndexBuildPool().start([work = m_work] {
            work->lastSearch.reset();
            FreedMemory::releaseSoon();
        });
        BelowMainThread::start(vaultBacklinkBuildPool(), [work = std::move(m_work)] {
            work->lastBacklinks.reset();
            FreedMemory::releaseSoon();
        });
    }

    // The process is quitting: a search build running stops part way, one not started never runs, and neither
    // installs anything. Returns once the search build's thread is idle, so the teardown frees nothing it still
    // reads; backlinks, which cannot stop part way, are given a moment and no more, as a quit must not wait on them.
    void stop()
    {
        m_work->stopping = true;
        vaultIndexBuildPool().waitForDone(); // first: a search build ending now may still hand the backlinks work
        vaultBacklinkBuildPool().waitForDone(backlinksAtQuitMs);
    }
    static constexpr int backlinksAtQuitMs = 1000;

    const std::optional<Snapshot>& snapshot() const { return m_snapshot; }
    std::optional<qint64> installedGeneration() const { return m_installedGeneration; }

    // The installed pair when it belongs to `generation`, else none: readers treat the indexes as missing.
    const Snapshot* current(qint64 generation) const
    {
        return m_snapshot && m_installedGeneration == generation ? &*m_snapshot : nullptr;
    }

    // `searchBuilt`, when given, is handed the search index on the main thread as soon as it is made, before the
    // backlinks. `made`, a search index of these very docs made already, is taken as it is.
    QFuture<Snapshot> build(const VaultDocs& docs, std::function<void(const SearchIndex&)> searchBuilt = {},
        std::optional<SearchIndex> made = std::nullopt) const
    {
        auto promise = std::make_shared<QPromise<Snapshot>>();
        promise->start();
        QFuture<Snapshot> future = promise->future();
        const quint64 ticket = ++m_work->latest;
        auto input = std::make_shared<Input>();
        input->handed = Handed {docs, m_snapshot, std::move(made)};
        // The build asked for before this one never runs now, or never makes its backlinks: what it was handed waits
        // for no turn of either thread to be let go.
        if (const std::shared_ptr<Input> before = std::exchange(m_input, input))
            before->drop();
        // A build that does not finish drops its promise unfinished: its future is cancelled, and nothing waits on.
        vaultIndexBuildPool().start(
            [promise, input, work = m_work, ticket, searchBuilt = std::move(searchBuilt)] {
                const auto stopped = [&work] { return work->stopping.load(); };
                std::optional<Handed> handed = input->take();
                if (!handed || stopped() || work->latest.load() != ticket)
                    return;
                const std::optional<Snapshot>& previous = handed->previous;
                const SearchIndex* searchBasis = work->lastSearch ? &*work->lastSearch
                    : previous                                    ? &previous->search
                                                                  : nullptr;
                const bool madeAlready = handed->search.has_value();
                SearchIndex search = madeAlready ? *std::exchange(handed->search, std::nullopt)
                                                 : SearchIndex(handed->docs, searchBasis, stopped);
                if (stopped())
                    return;
                work->lastSearch = search;
                // The backlinks build on the last pair's backlinks alone: its search index, a whole vault's entries
                // beside the new one, is let go before they start.
                if (handed->previous)
                    FreedMemory::drop(std::exchange(handed->previous->search, noSearch()));
                if (searchBuilt && !madeAlready)
                    MainThread::async([searchBuilt, search] { searchBuilt(search); });
                // Docs that changed meanwhile want a build of their own, and this generation's backlinks would never
                // be installed.
                if (work->latest.load() != ticket || !input->handBack(std::move(*handed), std::move(search)))
                    return;
                BelowMainThread::start(vaultBacklinkBuildPool(), [promise, input, work, ticket] {
                    std::optional<Handed> handed = input->take();
                    if (!handed || work->stopping || work->latest.load() != ticket)
                        return;
                    const std::optional<Snapshot>& previous = handed->previous;
                    const BacklinkIndex* backlinkBasis = work->lastBacklinks ? &*work->lastBacklinks
                        : previous                                           ? &previous->backlinks
                                                                             : nullptr;
                    work->lastBacklinks = BacklinkIndex::build(handed->docs, backlinkBasis);
                    MainThread::async(
                        [promise, built = Snapshot {std::move(*handed->search), *work->lastBacklinks}]() mutable {
                            promise->addResult(std::move(built));
                            promise->finish();
                        });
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
    // nothing is installed and neither is touched. `made`, a search index of these very docs made already, goes
    // into `into` at once; only the backlinks are built.
    template<typename Cache>
    QFuture<bool> installWhenBuilt(const VaultDocs& docs, qint64 basis, Generation current, Cache& into,
        std::optional<SearchIndex> made = std::nullopt)
    {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        QFuture<bool> future = promise->future();
        std::weak_ptr<int> alive = m_alive;
        // The list's search is what a user waits on: its index goes in before the backlinks are built.
        const auto searchBuilt = [this, alive, basis, current, &into](const SearchIndex& search) {
            if (alive.expired() || !current || current() != basis + 1)
                return;
            into.install(search, basis + 1);
            // Nothing reads the pair installed before for its search index once the cache holds the newer one: kept
            // until the backlinks are built too (seconds at a million notes), it held two indexes of every note.
            if (m_snapshot)
                FreedMemory::drop(std::exchange(m_snapshot->search, noSearch()));
        };
        if (made && current && current() == basis + 1)
            searchBuilt(*made);
        build(docs, searchBuilt, std::move(made))
            .then(QtFuture::Launch::Sync,
                [this, alive, promise, basis, current = std::move(current), &into](Snapshot built) {
                    promise->addResult(!alive.expired() && install(built, basis, current, into));
                    promise->finish();
                });
        return future;
    }

private:
    // An index of no notes, in place of one let go.
    static SearchIndex noSearch() { return SearchIndex(VaultDocs(), nullptr, {}); }

    // What the build threads share with the store: the last search index built is read and written only on the
    // search build's thread, the last backlinks only on theirs.
    struct Work {
        std::atomic<quint64> latest {0};
        std::atomic<bool> stopping {false};
        std::optional<SearchIndex> lastSearch;
        std::optional<BacklinkIndex> lastBacklinks;
    };
    // What a build was handed, until the step of it that runs next takes it: the docs, the pair installed when it
    // was asked for, and once made its search index. A newer build drops what the older one has not taken yet.
    struct Handed {
        VaultDocs docs;
        std::optional<Snapshot> previous;
        std::optional<SearchIndex> search;
    };
    struct Input {
        std::mutex mutex;
        bool dropped = false;
        std::optional<Handed> handed;
        std::optional<Handed> take()
        {
            std::lock_guard lock(mutex);
            return std::exchange(handed, std::nullopt);
        }
        // False once dropped: the next step is not wanted.
        bool handBack(Handed value, SearchIndex search)
        {
            value.search = std::move(search);
            std::lock_guard lock(mutex);
            if (dropped)
                return false;
            handed = std::move(value);
            return true;
        }
        void drop()
        {
            std::optional<Handed> was;
            {
                std::lock_guard lock(mutex);
                dropped = true;
                was = std::exchange(handed, std::nullopt);
            }
            if (was)
                FreedMemory::drop(*std::move(was));
        }
    };
    std::shared_ptr<Work> m_work = std::make_shared<Work>();
    mutable std::shared_ptr<Input> m_input; // the latest build's
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::optional<Snapshot> m_snapshot;
    std::optional<qint64> m_installedGeneration;
};

} // namespace tollvane
