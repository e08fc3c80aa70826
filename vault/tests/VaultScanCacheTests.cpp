#include "foundation/NotificationCenter.h"
#include "packages/TollvaneVaultCrypto/VaultCryptoSession.h"
#include "testing/TestEnv.h"
#include "vault/GlossaryVocabulary.h"
#include "vault/VaultChangeSequence.h"
#include "vault/VaultIndexStore.h"
#include "vault/VaultRescanCoordinator.h"
#include "vault/VaultScanCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tollvane;

namespace {

VaultDocs docsNamed(const QString& title)
{
    VaultDoc d;
    d.path = QStringLiteral("/v/") + title + QStringLiteral(".md");
    d.title = title;
    return {d};
}

template<typename T> T await(QFuture<T> future)
{
    EXPECT_TRUE(test::waitFor([&] { return future.isFinished(); }));
    return future.result();
}

// A gate the test opens, so a scan stays in flight as long as it needs.
struct Gate {
    std::atomic<bool> open {false};
    void wait() const
    {
        while (!open.load())
            QThread::msleep(1);
    }
};

} // namespace

TEST(VaultScanCache, JoinsARunningScanThatStartedLateEnough)
{
    NotificationCenter center;
    VaultScanCache cache(center);
    Gate gate;
    std::atomic<int> performed {0};
    const qint64 now = VaultChangeSequence::current();
    auto first = cache.scan(QStringLiteral("/v"), now, [&] {
        ++performed;
        gate.wait();
        return docsNamed(QStringLiteral("first"));
    });
    auto joined = cache.scan(QStringLiteral("/v"), now, [&] {
        ++performed;
        return docsNamed(QStringLiteral("second"));
    });
    gate.open = true;
    EXPECT_EQ(await(first), docsNamed(QStringLiteral("first")));
    EXPECT_EQ(await(joined), docsNamed(QStringLiteral("first")));
    EXPECT_EQ(performed.load(), 1);
    EXPECT_FALSE(cache.hasScanInFlight());
}

// A reload asked for after an outside change (a folder removed by another program moves no sequence) joined the
// scan already running, which had read the folder before the change, and kept showing the removed folder.
TEST(VaultScanCache, AScanThatMayNotJoinStartsItsOwnBesideOneInFlight)
{
    NotificationCenter center;
    VaultScanCache cache(center);
    Gate gate;
    const qint64 now = VaultChangeSequence::current();
    auto running = cache.scan(QStringLiteral("/v"), now, [&] {
        gate.wait();
        return docsNamed(QStringLiteral("before the change"));
    });
    auto fresh = cache.scan(
        QStringLiteral("/v"), now, [] { return docsNamed(QStringLiteral("after the change")); }, false);
    EXPECT_EQ(cache.scanCount(), 2);
    EXPECT_EQ(await(fresh), docsNamed(QStringLiteral("after the change")));
    gate.open = true;
    EXPECT_EQ(await(running), docsNamed(QStringLiteral("before the change")));
    EXPECT_FALSE(cache.hasScanInFlight());
}

TEST(VaultScanCache, ANewerNeedOrAnotherRootStartsItsOwnScan)
{
    NotificationCenter center;
    VaultScanCache cache(center);
    Gate gate;
    const qint64 now = VaultChangeSequence::current();
    auto older = cache.scan(QStringLiteral("/v"), now, [&] {
        gate.wait();
        return docsNamed(QStringLiteral("older"));
    });
    auto other = cache.scan(QStringLiteral("/w"), now, [] { return docsNamed(QStringLiteral("other")); });
    const qint64 later = VaultChangeSequence::announce();
    Gate second;
    auto newer = cache.scan(QStringLiteral("/v"), later, [&] {
        second.wait();
        return docsNamed(QStringLiteral("newer"));
    });
    EXPECT_EQ(cache.scanCount(), 3);
    gate.open = true;
    EXPECT_EQ(await(older), docsNamed(QStringLiteral("older")));
    EXPECT_EQ(await(other), docsNamed(QStringLiteral("other")));
    // The older scan finished last-but-one: the in-flight fields still describe the newer scan.
    EXPECT_TRUE(cache.hasScanInFlight());
    EXPECT_EQ(cache.inFlightSequence(), later);
    second.open = true;
    EXPECT_EQ(await(newer), docsNamed(QStringLiteral("newer")));
    EXPECT_FALSE(cache.hasScanInFlight());
}

TEST(VaultScanCache, PublishedDocsServeUntilRelockAndNeverGoBackInTime)
{
    NotificationCenter center;
    VaultScanCache cache(center);
    QStringList glossary;
    int cleared = 0;
    cache.setGlossaryHooks(
        {[&](const QString& root, const VaultDocs& docs) { glossary << root + docs[0].title; }, [&] { ++cleared; }});

    EXPECT_TRUE(cache.publish(docsNamed(QStringLiteral("five")), QStringLiteral("/v"), 5));
    EXPECT_EQ(glossary, QStringList({QStringLiteral("/vfive")}));
    EXPECT_EQ(cache.cachedDocs(QStringLiteral("/v"), 5), docsNamed(QStringLiteral("five")));
    EXPECT_EQ(cache.cachedDocs(QStringLiteral("/v"), 6), std::nullopt);
    EXPECT_EQ(cache.cachedDocs(QStringLiteral("/w"), 0), std::nullopt);

    // A scan that started before the sequence-5 docs were applied cannot replace them.
    EXPECT_FALSE(cache.publish(docsNamed(QStringLiteral("three")), QStringLiteral("/v"), 3));
    EXPECT_EQ(cache.cachedDocs(QStringLiteral("/v"), 0), docsNamed(QStringLiteral("five")));
    EXPECT_TRUE(cache.publish(docsNamed(QStringLiteral("other")), QStringLiteral("/w"), 1)); // another root

    // Relock from a background thread: the glossary forgets at once, the cache on the main thread.
    std::thread poster([&] { center.post(VaultScanCache::relockNotificationName); });
    poster.join();
    EXPECT_EQ(cleared, 1);
    ASSERT_TRUE(test::waitFor([&] { return !cache.cachedDocs(QStringLiteral("/w"), 0).has_value(); }));
    EXPECT_EQ(cleared, 2);
    EXPECT_TRUE(cache.publish(docsNamed(QStringLiteral("three")), QStringLiteral("/v"), 3));
}

// A waiter for a change's docs gets the first publish that covers it, once; nothing after its patience or a relock.
TEST(VaultScanCache, AWaiterGetsThePublishCoveringItsChangeOrNothing)
{
    NotificationCenter center;
    VaultScanCache cache(center);
    const QString root = QStringLiteral("/v");
    cache.publish(docsNamed(QStringLiteral("one")), root, 1);
    EXPECT_TRUE(cache.keepsDocsOf(root));
    EXPECT_FALSE(cache.keepsDocsOf(QStringLiteral("/w")));

    std::vector<std::optional<VaultDocs>> got;
    const auto keep = [&](std::optional<VaultDocs> d) { got.push_back(std::move(d)); };
    cache.awaitPublish(root, 1, 60000, keep); // already covered: answered at once
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], docsNamed(QStringLiteral("one")));

    cache.awaitPublish(root, 3, 60000, keep);
    cache.publish(docsNamed(QStringLiteral("two")), root, 2); // older than the change
    cache.publish(docsNamed(QStringLiteral("other")), QStringLiteral("/w"), 9); // another vault
    EXPECT_EQ(got.size(), 1u);
    cache.publish(docsNamed(QStringLiteral("three")), root, 3);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], docsNamed(QStringLiteral("three")));
    cache.publish(docsNamed(QStringLiteral("four")), root, 4);
    EXPECT_EQ(got.size(), 2u);

    cache.awaitPublish(root, 9, 50, keep);
    ASSERT_TRUE(test::waitFor([&] { return got.size() == 3; }));
    EXPECT_EQ(got[2], std::nullopt);

    cache.awaitPublish(root, 9, 60000, keep);
    center.post(VaultScanCache::relockNotificationName);
    ASSERT_TRUE(test::waitFor([&] { return got.size() == 4; }));
    EXPECT_EQ(got[3], std::nullopt);
    EXPECT_FALSE(cache.keepsDocsOf(root));
}

// After an unlock the graph's rebuild took the docs the window had read while locked, and the semantic index planned
// from them wrote itself empty (every sealed note a placeholder), then embedded the whole vault again.
TEST(VaultScanCache, DocsReadWithoutTheKeyAreNotHandedOutOnceTheSessionHoldsIt)
{
    using vaultcrypto::VaultCryptoSession;
    using vaultcrypto::VaultLockState;
    struct SessionReset {
        ~SessionReset() { VaultCryptoSession::reset(); }
    } reset;
    const QString root = QStringLiteral("/v");
    const VaultLockState unlocked = VaultLockState::unlocked(SecureBytes(QByteArray(32, 7)));
    VaultDocs placeholders = docsNamed(QStringLiteral("sealed"));
    placeholders[0].isLocked = true;
    const VaultDocs opened = docsNamed(QStringLiteral("opened"));
    const struct {
        const char* name;
        VaultLockState session;
        VaultDocs published;
        bool handed;
    } rows[] = {
        {"read locked, still locked", VaultLockState::locked(), placeholders, true},
        {"read locked, unlocked since", unlocked, placeholders, false},
        {"read with the key", unlocked, opened, true},
        {"a plain vault's stray sealed note", VaultLockState::plaintext(), placeholders, true},
    };
    for (const auto& row : rows) {
        NotificationCenter center;
        VaultScanCache cache(center);
        VaultCryptoSession::setCurrent(VaultLockState::locked());
        cache.publish(row.published, root, 1);
        VaultCryptoSession::setCurrent(row.session);
        EXPECT_EQ(cache.cachedDocs(root, 1), row.handed ? std::optional(row.published) : std::nullopt) << row.name;
        EXPECT_TRUE(cache.keepsDocsOf(root)) << row.name;
    }

    // A rebuild asking after the unlock waits for the window's reading with the key.
    NotificationCenter center;
    VaultScanCache cache(center);
    VaultCryptoSession::setCurrent(VaultLockState::locked());
    cache.publish(placeholders, root, 1);
    VaultCryptoSession::setCurrent(unlocked);
    std::vector<std::optional<VaultDocs>> got;
    cache.awaitPublish(root, 1, 60000, [&](std::optional<VaultDocs> d) { got.push_back(std::move(d)); });
    EXPECT_TRUE(got.empty());
    cache.publish(opened, root, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], opened);

    // Nor is a scan begun while locked joined after the unlock: the rebuild reads the vault with the key.
    VaultCryptoSession::setCurrent(VaultLockState::locked());
    Gate gate;
    const qint64 now = VaultChangeSequence::current();
    auto lockedScan = cache.scan(root, now, [&] {
        gate.wait();
        return placeholders;
    });
    EXPECT_EQ(cache.inFlightSequence(), now);
    VaultCryptoSession::setCurrent(unlocked);
    EXPECT_EQ(cache.inFlightSequence(), std::nullopt);
    auto keyedScan = cache.scan(root, now, [&] { return opened; });
    gate.open = true;
    EXPECT_EQ(await(keyedScan), opened);
    EXPECT_EQ(await(lockedScan), placeholders);
}

TEST(VaultScanCache, TheSharedCacheFeedsTheDictationGlossaryUntilRelock)
{
    const QString root = test::makeTempDir(QStringLiteral("vault"));
    VaultDocs docs = docsNamed(QStringLiteral("Plan"));
    docs[0].folder = QStringLiteral("projects");
    docs[0].tags = QStringList {QStringLiteral("work")};
    docs[0].people = QStringList {QStringLiteral("Ann")};
    docs[0].filenameStem = QStringLiteral("Plan");
    ASSERT_TRUE(VaultScanCache::shared().publish(docs, root, VaultChangeSequence::current()));
    const auto held = GlossaryVocabulary::documents(root);
    ASSERT_TRUE(held.has_value());
    ASSERT_EQ(held->size(), 1);
    EXPECT_EQ(held->first().folder, QStringLiteral("projects"));
    EXPECT_EQ(held->first().people, QStringList {QStringLiteral("Ann")});
    EXPECT_EQ(held->first().tags, QStringList {QStringLiteral("work")});
    EXPECT_EQ(held->first().filenameStem, QStringLiteral("Plan"));

    NotificationCenter::shared().post(VaultScanCache::relockNotificationName);
    EXPECT_FALSE(GlossaryVocabulary::documents(root).has_value());
    EXPECT_FALSE(VaultScanCache::shared().cachedDocs(root, 0).has_value());
}

TEST(VaultScanCache, RelockDuringAScanStillDeliversItsDocs)
{
    NotificationCenter center;
    VaultScanCache cache(center);
    Gate gate;
    auto running = cache.scan(QStringLiteral("/v"), 0, [&] {
        gate.wait();
        return docsNamed(QStringLiteral("docs"));
    });
    center.post(VaultScanCache::relockNotificationName);
    gate.open = true;
    EXPECT_EQ(await(running), docsNamed(QStringLiteral("docs")));
}

TEST(VaultRescanCoordinator, OneScanAfterTheLastOfABurst)
{
    NotificationCenter center;
    int scans = 0;
    QElapsedTimer sinceLast;
    qint64 delayMs = -1;
    VaultRescanCoordinator coordinator(
        0.2,
        [&] {
            ++scans;
            delayMs = sinceLast.elapsed();
        },
        center);
    coordinator.startObserving();
    coordinator.startObserving(); // registers once
    const qint64 base = coordinator.scanStarting();
    // The burst's changes come together: pauses between them timed by sleeping could outlast the debounce on a
    // loaded machine and make a burst of several.
    for (int i = 1; i <= 3; ++i) {
        center.post(VaultChangeSequence::notificationName, {{VaultChangeSequence::sequenceKey, base + i}});
        sinceLast.start();
    }
    ASSERT_TRUE(test::waitFor([&] { return scans > 0; }, 2000));
    test::waitFor([] { return false; }, 300);
    EXPECT_EQ(scans, 1);
    EXPECT_GE(delayMs, 180);
    EXPECT_EQ(coordinator.state().armedForSequence, std::nullopt);
}

TEST(VaultRescanCoordinator, CoveredAnnouncementsCauseNoScan)
{
    NotificationCenter center;
    int scans = 0;
    VaultRescanCoordinator coordinator(
        0.05, [&] { ++scans; }, center);
    coordinator.startObserving();

    coordinator.claimOwnWrite(100);
    coordinator.vaultChanged(100); // the model's own save, claimed before the hop arrived
    EXPECT_FALSE(coordinator.isTimerPending());

    coordinator.vaultChanged(101);
    EXPECT_TRUE(coordinator.isTimerPending());
    coordinator.claimOwnWrite(101); // a scan by other means covered it
    EXPECT_FALSE(coordinator.isTimerPending());
    test::waitFor([] { return false; }, 150);
    EXPECT_EQ(scans, 0);

    // A write announced after a scan started is newer than what it covers.
    const qint64 started = coordinator.scanStarting();
    coordinator.vaultChanged(std::max<qint64>(started, 101) + 1);
    ASSERT_TRUE(test::waitFor([&] { return scans == 1; }, 1000));

    // An announcement without a sequence is always new.
    center.post(VaultChangeSequence::notificationName);
    ASSERT_TRUE(test::waitFor([&] { return scans == 2; }, 1000));
}

TEST(VaultRescanCoordinator, DiscardingItCancelsThePendingScan)
{
    NotificationCenter center;
    int scans = 0;
    {
        VaultRescanCoordinator coordinator(
            0.05, [&] { ++scans; }, center);
        coordinator.startObserving();
        coordinator.vaultChanged(coordinator.scanStarting() + 1);
        center.post(VaultChangeSequence::notificationName, {{VaultChangeSequence::sequenceKey, qint64(1) << 40}});
    }
    test::waitFor([] { return false; }, 200);
    EXPECT_EQ(scans, 0);
    EXPECT_THROW(VaultRescanCoordinator(
                     -1, [] {}, center),
        std::invalid_argument);
    EXPECT_THROW(VaultRescanCoordinator(
                     std::numeric_limits<double>::infinity(), [] {}, center),
        std::invalid_argument);
    EXPECT_EQ(VaultRescanCoordinator(
                  0.5, [] {}, center)
                  .debounceNanoseconds(),
        500000000u);
}

namespace {

// The niceness of the thread a build runs on.
int threadNiceness()
{
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}

// Stand-ins for the search subsystem's indexes: they record what they reused, and where they were built.
struct TitlesIndex {
    QStringList titles;
    int reusedFrom = -1;
    bool builtOnMainThread = false;
    int niceness = 0;
    TitlesIndex(const VaultDocs& docs, const TitlesIndex* previous, const std::function<bool()>& = {})
        : reusedFrom(previous ? int(previous->titles.size()) : -1)
        , builtOnMainThread(QThread::currentThread() == QCoreApplication::instance()->thread())
        , niceness(threadNiceness())
    {
        for (const auto& d : docs)
            titles << d.title;
    }
};
struct CountIndex {
    qsizetype count = 0;
    int niceness = 0;
    static CountIndex build(const VaultDocs& docs, const CountIndex*)
    {
        return CountIndex {docs.size(), threadNiceness()};
    }
};
struct SearchCache {
    std::optional<qint64> generation;
    QStringList titles;
    void install(const TitlesIndex& index, qint64 g)
    {
        if (generation == g)
            return;
        generation = g;
        titles = index.titles;
    }
};

} // namespace

TEST(VaultIndexStore, InstallsOnlyWhileTheDocsAreStillCurrent)
{
    VaultIndexStore<TitlesIndex, CountIndex> store;
    SearchCache cache;
    qint64 generation = 0;
    const auto current = [&] { return generation; };

    // First load: docs set at once, indexes installed when built.
    const qint64 basis = generation++;
    EXPECT_TRUE(await(store.installWhenBuilt(docsNamed(QStringLiteral("one")), basis, current, cache)));
    EXPECT_EQ(store.installedGeneration(), 1);
    EXPECT_EQ(cache.titles, QStringList({QStringLiteral("one")}));
    EXPECT_TRUE(store.current(1));
    EXPECT_FALSE(store.snapshot()->search.builtOnMainThread);
    // The search index, which a query may be waiting for, at the main thread's priority; the backlinks, which
    // nobody waits on as they build, below it.
    EXPECT_EQ(store.snapshot()->search.niceness, threadNiceness());
    EXPECT_GT(store.snapshot()->backlinks.niceness, threadNiceness());

    // A build whose docs were replaced twice meanwhile is dropped.
    auto built = await(store.build(docsNamed(QStringLiteral("two"))));
    EXPECT_EQ(built.search.reusedFrom, 1); // the previous index was handed in for reuse
    generation += 2;
    EXPECT_FALSE(store.install(built, 1, current, cache));
    EXPECT_EQ(cache.titles, QStringList({QStringLiteral("one")}));
    EXPECT_EQ(store.current(3), nullptr); // readers see no indexes for the newer docs

    // The window is gone.
    EXPECT_FALSE(store.install(
        built, 2, [] { return qint64(-1); }, cache));
    EXPECT_TRUE(store.install(built, 2, current, cache));
    EXPECT_EQ(store.snapshot()->backlinks.count, 1);

    // The window model, and the store with it, goes away while a build runs: nothing is installed.
    SearchCache untouched;
    QFuture<bool> orphan;
    {
        VaultIndexStore<TitlesIndex, CountIndex> gone;
        orphan = gone.installWhenBuilt(
            docsNamed(QStringLiteral("late")), 0, [] { return qint64(1); }, untouched);
    }
    EXPECT_FALSE(await(orphan));
    EXPECT_EQ(untouched.generation, std::nullopt);
}

namespace {

// Stand-ins that hold the docs they were built over, as the search subsystem's indexes do; the backlinks wait at a
// gate while one is shut.
struct HoldingIndex {
    VaultDocs docs;
    HoldingIndex(const VaultDocs& d, const HoldingIndex*, const std::function<bool()>& = {})
        : docs(d)
    {
    }
};
struct GatedLinks {
    struct Gate {
        std::mutex mutex;
        std::condition_variable turn;
        int entered = 0;
        bool open = true;
    };
    static Gate& gate()
    {
        static Gate g;
        return g;
    }
    VaultDocs docs;
    static GatedLinks build(const VaultDocs& docs, const GatedLinks*)
    {
        Gate& g = gate();
        std::unique_lock lock(g.mutex);
        ++g.entered;
        g.turn.notify_all();
        g.turn.wait(lock, [&] { return g.open; });
        return GatedLinks {docs};
    }
};

} // namespace

// While a large vault's backlinks are built, each change meanwhile made its search index and queued its backlinks
// behind them, every one holding its generation of the notes until its turn came only to find itself overtaken. The
// newest build lets go of what an older one has not started on yet, at either step.
TEST(VaultIndexStore, ABuildOvertakenBeforeItsTurnLetsGoOfItsDocs)
{
    GatedLinks::Gate& gate = GatedLinks::gate();
    {
        std::lock_guard lock(gate.mutex);
        gate.open = false;
        gate.entered = 0;
    }
    const auto openGate = [&] {
        {
            std::lock_guard lock(gate.mutex);
            gate.open = true;
        }
        gate.turn.notify_all();
    };
    VaultIndexStore<HoldingIndex, GatedLinks> store;
    QFuture<VaultIndexSnapshot<HoldingIndex, GatedLinks>> first = store.build(docsNamed(QStringLiteral("first")));
    {
        std::unique_lock lock(gate.mutex);
        ASSERT_TRUE(gate.turn.wait_for(lock, std::chrono::seconds(30), [&] { return gate.entered == 1; }));
    }
    // Its search index made, its backlinks queued behind the first's.
    VaultDocs second = docsNamed(QStringLiteral("second"));
    std::atomic<bool> secondSearched = false;
    QFuture<VaultIndexSnapshot<HoldingIndex, GatedLinks>> overtaken
        = store.build(second, [&](const HoldingIndex&) { secondSearched = true; });
    ASSERT_TRUE(test::waitFor([&] { return secondSearched.load(); }));
    // A newer change: the second's backlinks, still waiting their turn, are not wanted any more.
    VaultDocs third = docsNamed(QStringLiteral("third"));
    std::atomic<bool> thirdSearched = false;
    QFuture<VaultIndexSnapshot<HoldingIndex, GatedLinks>> newest
        = store.build(third, [&](const HoldingIndex&) { thirdSearched = true; });
    ASSERT_TRUE(test::waitFor([&] { return thirdSearched.load(); }));
    // Nobody but this test holds the second docs, though the first backlinks still hold their thread.
    EXPECT_TRUE(test::waitFor([&] { return second.isDetached(); }));
    openGate();
    const auto built = await(newest);
    EXPECT_EQ(built.backlinks.docs, third);
    EXPECT_TRUE(built.search.docs.isSharedWith(third));
    EXPECT_TRUE(test::waitFor([&] { return first.isFinished() && overtaken.isFinished(); }));
    EXPECT_FALSE(overtaken.isValid() && overtaken.resultCount() > 0);
}

namespace {

// A search index that tells when the last copy of it is gone, and a cache that holds the one installed.
struct MarkedIndex {
    std::shared_ptr<int> mark = std::make_shared<int>(0);
    MarkedIndex(const VaultDocs&, const MarkedIndex*, const std::function<bool()>& = {}) { }
};
struct MarkedCache {
    std::optional<MarkedIndex> index;
    std::optional<qint64> generation;
    void install(const MarkedIndex& built, qint64 g)
    {
        index = built;
        generation = g;
    }
};

} // namespace

// Once the search index of a change is in the cache, the one it replaced is let go while the backlinks are still
// being built: held until they were (seconds at a million notes), two search indexes of every note stood at once.
TEST(VaultIndexStore, TheSearchIndexReplacedGoesOnceTheNewOneIsInNotOnceTheBacklinksAre)
{
    GatedLinks::Gate& gate = GatedLinks::gate();
    const auto setGate = [&](bool open) {
        {
            std::lock_guard lock(gate.mutex);
            gate.open = open;
            gate.entered = 0;
        }
        gate.turn.notify_all();
    };
    setGate(true);
    VaultIndexStore<MarkedIndex, GatedLinks> store;
    MarkedCache cache;
    qint64 generation = 1;
    const auto current = [&] { return generation; };
    ASSERT_TRUE(await(store.installWhenBuilt(docsNamed(QStringLiteral("first")), 0, current, cache)));
    std::weak_ptr<int> first = store.snapshot()->search.mark;

    setGate(false);
    generation = 2;
    const QFuture<bool> second = store.installWhenBuilt(docsNamed(QStringLiteral("second")), 1, current, cache);
    ASSERT_TRUE(test::waitFor([&] { return cache.generation == 2; }));
    {
        std::unique_lock lock(gate.mutex);
        ASSERT_TRUE(gate.turn.wait_for(lock, std::chrono::seconds(30), [&] { return gate.entered == 1; }));
    }
    EXPECT_TRUE(test::waitFor([&] { return first.expired(); })) << "held while the backlinks are built";
    EXPECT_FALSE(store.current(2));
    EXPECT_TRUE(store.snapshot()); // the backlinks before the change still answer meanwhile
    setGate(true);
    EXPECT_TRUE(await(second));
    EXPECT_EQ(store.installedGeneration(), 2);
    EXPECT_EQ(store.snapshot()->search.mark, cache.index->mark);
}
