// The one thread setting, results independent of it, and the pool under concurrent callers.
#include "packages/ArrayKit/BlockQuant.h"
#include "packages/ArrayKit/detail/RedoableRuns.h"
#include "packages/ArrayKit/detail/ThreadPool.h"
#include "packages/ArrayKit/tests/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <cblas.h>
#include <array>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/mman.h>
#include <thread>

using namespace arraykit;
using namespace arraykit::test;

namespace {

struct ThreadCountGuard {
    int saved = threadCount();
    ~ThreadCountGuard() { setThreadCount(saved); }
};

} // namespace

TEST(Threads, OneSettingDrivesThePoolAndOpenBlas)
{
    ThreadCountGuard guard;
    setThreadCount(3);
    EXPECT_EQ(threadCount(), 3);
    EXPECT_EQ(openblas_get_num_threads(), 3);
    setThreadCount(0);
    EXPECT_EQ(threadCount(), int(std::max(1u, std::thread::hardware_concurrency())));
}

TEST(Threads, ResultsDoNotDependOnTheThreadCount)
{
    ThreadCountGuard guard;
    const Sample x = randomSample({40, 256}, Dtype::float32, 151);
    Random random(152);
    std::vector<std::uint32_t> words(200 * 16);
    for (auto& w : words)
        w = random.next();
    const Array codes = Array::fromVector(words, {200, 16});
    const Array scales = full({200, 2}, 0.01), biases = full({200, 2}, -0.02);
    std::vector<std::vector<float>> results;
    for (int threads : {1, 2, 5}) {
        setThreadCount(threads);
        const Array y = quantizedMatmul(x.array, codes, scales, biases);
        const Array e = silu(x.array) + arraykit::exp(-x.array);
        const Array m = mean(e, {1});
        auto all = y.toVector<float>();
        for (float v : e.toVector<float>())
            all.push_back(v);
        for (float v : m.toVector<float>())
            all.push_back(v);
        results.push_back(all);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

TEST(Threads, ConcurrentCallersEachGetTheirOwnResult)
{
    std::vector<std::thread> callers;
    std::atomic<int> failures {0};
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([c, &failures] {
            for (int round = 0; round < 20; ++round) {
                const Array a = full({300, 200}, double(c + 1));
                const float total = sum(a * 2.0).item<float>();
                if (total != float(300 * 200 * 2 * (c + 1)))
                    ++failures;
            }
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Threads, AnExceptionInsideParallelWorkReachesTheCaller)
{
    std::atomic<int> ran {0};
    EXPECT_THROW(detail::ThreadPool::shared().parallelFor(64,
                     [&](std::int64_t i) {
                         ++ran;
                         if (i == 17)
                             throw Error("index 17");
                     }),
        Error);
    EXPECT_EQ(ran.load(), 64); // every other index still ran
    // Nested parallel work runs inline instead of waiting on itself.
    std::atomic<int> inner {0};
    detail::ThreadPool::shared().parallelFor(
        8, [&](std::int64_t) { detail::ThreadPool::shared().parallelFor(8, [&](std::int64_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 64);
}

namespace {

// Runs `jobs` jobs of a few indices each on the pool and counts the indices that did not run exactly once.
int miscountedIndices(int jobs, int seed)
{
    int wrong = 0;
    std::vector<std::atomic<int>> hits(16);
    for (int j = 0; j < jobs; ++j) {
        const std::int64_t count = 2 + (j * 7 + seed) % 15;
        for (auto& h : hits)
            h = 0;
        detail::ThreadPool::shared().parallelFor(count, [&](std::int64_t i) { ++hits[std::size_t(i)]; });
        for (std::int64_t i = 0; i < 16; ++i)
            wrong += hits[std::size_t(i)].load() != (i < count ? 1 : 0);
    }
    return wrong;
}

} // namespace

TEST(Threads, WorkersThatWentToSleepWakeForTheNextJob)
{
    ThreadCountGuard guard;
    setThreadCount(4);
    // Inside a burst the workers spin longer first, then as outside it, then sleep.
    std::optional<detail::ThreadPool::Burst> burst;
    for (int round = 0; round < 6; ++round) {
        if (round == 3)
            burst.emplace();
        // Idle for much longer than the workers spin, so they are asleep when the job comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Index 0 waits for some other thread to take an index: it only gets one if a worker woke up.
        const auto caller = std::this_thread::get_id();
        std::atomic<bool> otherThread {false};
        std::atomic<bool> joined {false};
        detail::ThreadPool::shared().parallelFor(4, [&](std::int64_t i) {
            if (std::this_thread::get_id() != caller)
                otherThread = true;
            if (i != 0)
                return;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!otherThread && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            joined = otherThread.load();
        });
        EXPECT_TRUE(joined.load()) << "round " << round;
    }
}

TEST(Threads, ManyTinyJobsBackToBackEachRunEveryIndexOnce)
{
    EXPECT_EQ(miscountedIndices(20000, 0), 0);
    const detail::ThreadPool::Burst burst;
    EXPECT_EQ(miscountedIndices(20000, 1), 0);
}

TEST(Threads, SubmittersAtOnceEachRunTheirOwnJobs)
{
    ThreadCountGuard guard;
    // 4 submitters share the workers; 24 are more than the pool has job slots, so some jobs run inline.
    for (const int submitters : {4, 24}) {
        std::atomic<int> wrong {0};
        std::vector<std::thread> threads;
        for (int s = 0; s < submitters; ++s)
            threads.emplace_back([s, &wrong] { wrong += miscountedIndices(1500, s); });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(wrong.load(), 0) << submitters << " submitters";
    }
    // The thread count changed while jobs are submitted: each change waits for the jobs in flight.
    std::atomic<bool> stop {false};
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int s = 0; s < 3; ++s)
        threads.emplace_back([s, &wrong, &stop] {
            while (!stop)
                wrong += miscountedIndices(50, s);
        });
    for (int change = 0; change < 40; ++change)
        setThreadCount(2 + change % 5);
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

namespace {

// Waits up to ten seconds for what() to hold; true if it did.
template<class What> bool within10s(const What& what)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!what() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return what();
}

// Holds up the first worker (not the caller) that comes to hold() until release is set.
struct HoldUp {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> taken {false}, release {false}, left {false};

    bool hold()
    {
        if (std::this_thread::get_id() == caller || taken.exchange(true))
            return false;
        within10s([&] { return release.load(); });
        return true;
    }
};

} // namespace

TEST(Threads, AJobThatEndsOnItsWorkDoesNotWaitForAHeldUpWorker)
{
    ThreadCountGuard guard;
    setThreadCount(4);
    auto& pool = detail::ThreadPool::shared();
    // More rounds than the pool has job slots: each held-up job's slot must come free once its worker leaves.
    for (int round = 0; round < 20; ++round) {
        auto hold = std::make_shared<HoldUp>();
        std::weak_ptr<HoldUp> kept = hold;
        std::atomic<int> done {0};
        pool.parallelForUntil(
            4,
            [hold, &done](std::int64_t) {
                // The caller waits in its index for a worker to be held, so that one is.
                if (std::this_thread::get_id() == hold->caller)
                    within10s([&] { return hold->taken.load(); });
                if (hold->hold()) {
                    hold->left = true;
                    return;
                }
                ++done;
            },
            [&] { return done.load() + (hold->taken.load() ? 1 : 0) == 4; });
        // Returned while the worker is still held: the body it runs is still the job's.
        EXPECT_FALSE(hold->left.load()) << "round " << round;
        HoldUp* raw = hold.get();
        hold.reset();
        EXPECT_FALSE(kept.expired()) << "round " << round;
        // Whoever frees what the job read waits for the late worker.
        std::atomic<bool> waited {false};
        std::thread waiter([&] {
            waitForLateThreads();
            waited = true;
        });
        if (round == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(waited.load());
        }
        raw->release = true;
        waiter.join();
        EXPECT_TRUE(waited.load());
        EXPECT_TRUE(kept.expired()) << "round " << round;
    }
    // The slots are all free again: jobs still reach the workers.
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere {false};
    EXPECT_TRUE(within10s([&] {
        pool.parallelFor(4, [&](std::int64_t) {
            if (std::this_thread::get_id() != caller)
                elsewhere = true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
        return elsewhere.load();
    }));
    EXPECT_EQ(miscountedIndices(2000, 3), 0);
}

namespace {

// Row r's value is 3r + 1, each row taking about a microsecond; runs are kept into `out`, counted per run start.
struct CountingJob final : detail::RedoableJob {
    std::vector<float>* out = nullptr;
    std::vector<std::atomic<int>>* keeps = nullptr;
    std::shared_ptr<HoldUp> hold;
    std::int64_t throwAt = -1;
    std::shared_ptr<std::atomic<int>> keptTotal = std::make_shared<std::atomic<int>>(0);

    std::size_t bufferFloats(std::int64_t rows) const override { return std::size_t(rows); }
    void compute(std::int64_t start, std::int64_t, std::int64_t r0, std::int64_t r1, float* buffer) const override
    {
        // The caller waits for a worker to be held, so that one is even when the workers come late.
        if (hold && std::this_thread::get_id() == hold->caller)
            within10s([&] { return hold->taken.load(); });
        const bool held = hold && hold->hold();
        for (std::int64_t r = r0; r < r1; ++r) {
            if (r == throwAt)
                throw Error("row " + std::to_string(r));
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
            while (std::chrono::steady_clock::now() < until) { }
            buffer[r - start] = float(3 * r + 1) + (held ? 1000.0f : 0.0f); // a late copy would show
        }
        if (held)
            hold->left = true;
    }
    void keep(std::int64_t start, std::int64_t rows, const float* buffer) const override
    {
        ++*keptTotal;
        ++(*keeps)[std::size_t(start)];
        std::copy(buffer, buffer + rows, out->begin() + start);
    }
};

} // namespace

TEST(Threads, RedoableRunsAreEachKeptOnceAndAHeldUpRunIsRedone)
{
    ThreadCountGuard guard;
    setThreadCount(4);
    const std::int64_t n = 3000;
    struct Result {
        std::vector<float> out = std::vector<float>(n, -1.0f);
        std::vector<std::atomic<int>> keeps = std::vector<std::atomic<int>>(n);
        // Runs kept once, runs kept more than once, rows not as computed.
        std::array<int, 3> counts() const
        {
            std::array<int, 3> c {};
            for (std::int64_t r = 0; r < n; ++r) {
                c[0] += keeps[std::size_t(r)].load() == 1;
                c[1] += keeps[std::size_t(r)].load() > 1;
                c[2] += out[std::size_t(r)] != float(3 * r + 1);
            }
            return c;
        }
    };
    using Jobs = std::vector<std::shared_ptr<CountingJob>>;
    const auto run = [&](Jobs& jobs, Result& result, bool holdOne) {
        auto job = detail::reusableJob(jobs);
        job->out = &result.out;
        job->keeps = &result.keeps;
        job->hold = holdOne ? std::make_shared<HoldUp>() : nullptr;
        detail::runRedoable(job, n, 20, true);
        return job;
    };
    const auto expectRight = [](const Result& result, const char* what) {
        const auto [runs, twice, wrong] = result.counts();
        EXPECT_GT(runs, 4) << what;
        EXPECT_EQ(twice, 0) << what;
        EXPECT_EQ(wrong, 0) << what;
    };
    Jobs jobs;
    Result plain;
    run(jobs, plain, false);
    expectRight(plain, "plain");

    // Done without the held-up worker, whose run another thread redid.
    Result held;
    jobs.clear();
    CountingJob* heldJob = run(jobs, held, true).get();
    const auto hold = heldJob->hold;
    EXPECT_TRUE(hold->taken.load());
    EXPECT_FALSE(hold->left.load());
    expectRight(held, "held");
    // The next job is another one while the late thread holds this one.
    Result meanwhile;
    EXPECT_NE(run(jobs, meanwhile, false).get(), heldJob);
    expectRight(meanwhile, "meanwhile");
    hold->release = true;
    EXPECT_TRUE(within10s([&] { return hold->left.load(); }));
    EXPECT_TRUE(within10s([&] { return jobs.front().use_count() == 1; }));
    expectRight(held, "held, after the late thread"); // its copy was thrown away, not kept
    // Let go of, the held job serves again, laid out afresh.
    Result again;
    EXPECT_EQ(run(jobs, again, false).get(), heldJob);
    expectRight(again, "again");

    // A failure in any run reaches the caller, and no run is kept after it has returned: the threads still
    // computing theirs throw them away.
    std::vector<float> out(n);
    std::vector<std::atomic<int>> keeps(n);
    auto failing = std::make_shared<CountingJob>();
    failing->out = &out;
    failing->keeps = &keeps;
    failing->throwAt = 1500;
    const auto keptTotal = failing->keptTotal;
    EXPECT_THROW(detail::runRedoable(failing, n, 20, true), Error);
    const int keptAtReturn = keptTotal->load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(keptTotal->load(), keptAtReturn);
}

// Weights the caller frees as soon as a token's product returns (test data, a parsed buffer): no thread held
// up inside the product may read them after that. Six threads on one processor are held up all the time, so
// runs are redone and jobs end while their first thread is still inside a kernel; each round's weights are
// made unreadable on return, which such a read would hit.
TEST(Threads, WeightsFreedAsATokensProductReturnsAreNotReadAfterIt)
{
    ThreadCountGuard guard;
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // The workers start again from this thread, on its one processor.
    setThreadCount(1);
    setThreadCount(6);

    const std::int64_t n = 2048, k = 256;
    const std::size_t bytes = std::size_t(n * (k / blockValues)) * blockBytes(BlockKind::q4_0);
    const std::vector<float> x(std::size_t(k), 0.5f);
    std::vector<float> y(static_cast<std::size_t>(n));
    std::vector<void*> gone;
    for (int round = 0; round < 150; ++round) {
        void* w = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(w, MAP_FAILED);
        std::memset(w, 0x11, bytes);
        blockProduct(BlockKind::q4_0, static_cast<const std::byte*>(w), n, k, x.data(), 1, y.data(),
            XRounding::allKinds);
        // Freed, as far as a late reader can tell; kept reserved so that no later round's weights land there.
        ASSERT_EQ(::mprotect(w, bytes, PROT_NONE), 0);
        ::madvise(w, bytes, MADV_DONTNEED);
        gone.push_back(w);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    setThreadCount(1); // the pinned workers go
    waitForLateThreads();
    for (void* w : gone)
        ::munmap(w, bytes);
}
