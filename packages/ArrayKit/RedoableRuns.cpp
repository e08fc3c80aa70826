#include "packages/ArrayKit/detail/RedoableRuns.h"

#include "packages/ArrayKit/detail/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <cstddef>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace arraykit::detail {

namespace {

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A run overdue by this much beyond twice what its rows take a thread on the average is redone.
constexpr std::int64_t kGraceNs = 20'000;
// How often a thread with no run left looks for one that is overdue.
constexpr std::int64_t kLookEveryNs = 2'000;

struct alignas(64) Run {
    std::atomic<bool> kept {false};
    // When the attempt under way began (the first or a redo); 0 while its thread has taken it but not yet
    // said so, in which case the first idle thread to look starts the clock.
    std::atomic<std::int64_t> since {0};
};

} // namespace

// What every thread of one run of the job shares; the job's, so a late thread still finds it.
struct RedoableJob::Runs {
    const RedoableJob* job = nullptr;
    std::vector<std::int64_t> starts; // run i: [starts[i], starts[i + 1])
    std::unique_ptr<Run[]> runs;
    std::int64_t runCapacity = 0;
    std::int64_t runCount = 0;
    std::int64_t least = 1;
    int participants = 1;
    std::int64_t begun = 0;
    alignas(64) std::atomic<std::int64_t> next {0};
    alignas(64) std::atomic<std::int64_t> keptRuns {0};
    std::atomic<std::int64_t> keptRows {0};
    std::atomic<std::int64_t> lastKept {0}; // when a run was last kept
    std::atomic<bool> failed {false};
    std::atomic<int> keeping {0}; // threads inside keep(): after a failure the caller waits them out
    std::mutex errorMutex;
    std::exception_ptr error;

    // Laid out for rows [0, n) afresh; no thread holds the job.
    void reset(std::int64_t n, std::int64_t leastRows, int threads)
    {
        least = std::max<std::int64_t>(1, leastRows);
        starts.clear();
        for (std::int64_t r = 0; r < n;) {
            starts.push_back(r);
            r = std::min(n, r + std::max(least, (n - r) / threads));
        }
        runCount = std::int64_t(starts.size());
        starts.push_back(n);
        if (runCapacity < runCount) {
            runs.reset(new Run[std::size_t(runCount)]);
            runCapacity = runCount;
        }
        for (std::int64_t i = 0; i < runCount; ++i) {
            runs[i].kept.store(false, std::memory_order_relaxed);
            runs[i].since.store(0, std::memory_order_relaxed);
        }
        participants = int(std::min<std::int64_t>(threads, runCount));
        next.store(0, std::memory_order_relaxed);
        keptRuns.store(0, std::memory_order_relaxed);
        keptRows.store(0, std::memory_order_relaxed);
        lastKept.store(0, std::memory_order_relaxed);
        failed.store(false, std::memory_order_relaxed);
        error = nullptr;
        begun = nowNs();
    }

    std::int64_t rowsOf(std::int64_t i) const { return starts[std::size_t(i) + 1] - starts[std::size_t(i)]; }

    bool finished() const
    {
        return keptRuns.load(std::memory_order_seq_cst) == runCount || failed.load(std::memory_order_seq_cst);
    }

    // The first to finish run i keeps it, unless the job has failed: the caller may have returned.
    void keep(std::int64_t i, const float* buffer)
    {
        struct Inside {
            std::atomic<int>& count;
            explicit Inside(std::atomic<int>& c)
                : count(c)
            {
                count.fetch_add(1, std::memory_order_seq_cst);
            }
            ~Inside() { count.fetch_sub(1, std::memory_order_seq_cst); }
        } inside(keeping);
        bool expected = false;
        if (failed.load(std::memory_order_seq_cst)
            || !runs[i].kept.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            return;
        job->keep(starts[std::size_t(i)], rowsOf(i), buffer);
        lastKept.store(nowNs(), std::memory_order_relaxed);
        keptRows.fetch_add(rowsOf(i), std::memory_order_relaxed);
        keptRuns.fetch_add(1, std::memory_order_seq_cst);
    }

    // The run left unkept longest past its allowance, and when its attempt began; -1 when none is.
    std::pair<std::int64_t, std::int64_t> overdue(std::int64_t now)
    {
        const std::int64_t rows = keptRows.load(std::memory_order_relaxed);
        if (rows == 0)
            return {-1, 0};
        // A thread's time per row, from what the job's threads kept while they were keeping runs; the wait
        // for a held-up run must not stretch it.
        const double perRow = double(std::max<std::int64_t>(1, lastKept.load(std::memory_order_relaxed) - begun))
            * participants / double(rows);
        const std::int64_t taken = std::min(next.load(std::memory_order_relaxed), runCount);
        std::int64_t worst = -1, worstSince = 0, worstOver = 0;
        for (std::int64_t i = 0; i < taken; ++i) {
            Run& run = runs[i];
            if (run.kept.load(std::memory_order_relaxed))
                continue;
            std::int64_t since = run.since.load(std::memory_order_relaxed);
            if (since == 0) {
                run.since.compare_exchange_strong(since, now, std::memory_order_relaxed);
                continue;
            }
            const std::int64_t over = now - since - kGraceNs - std::int64_t(2 * perRow * double(rowsOf(i)));
            if (over > worstOver) {
                worst = i;
                worstSince = since;
                worstOver = over;
            }
        }
        return {worst, worstSince};
    }

    // Redoes run i in pieces, giving up as soon as another thread keeps it.
    void redo(std::int64_t i, std::vector<float>& buffer)
    {
        const std::int64_t start = starts[std::size_t(i)], rows = rowsOf(i);
        buffer.resize(job->bufferFloats(rows));
        const std::int64_t piece = std::max<std::int64_t>(1, least / 4);
        for (std::int64_t r0 = start; r0 < start + rows; r0 += piece) {
            if (runs[i].kept.load(std::memory_order_relaxed))
                return;
            job->compute(start, rows, r0, std::min(start + rows, r0 + piece), buffer.data());
        }
        keep(i, buffer.data());
    }

    void participate()
    {
        thread_local std::vector<float> buffer;
        try {
            for (;;) {
                const std::int64_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= runCount)
                    break;
                std::int64_t unset = 0;
                runs[i].since.compare_exchange_strong(unset, nowNs(), std::memory_order_relaxed);
                const std::int64_t start = starts[std::size_t(i)], rows = rowsOf(i);
                buffer.resize(job->bufferFloats(rows));
                job->compute(start, rows, start, start + rows, buffer.data());
                keep(i, buffer.data());
                if (failed.load(std::memory_order_relaxed))
                    return;
            }
            // Until the last run is kept, looking for an overdue run now and then: each look reads every
            // run's line, which the threads still working write as they keep theirs, while the count of kept
            // runs is one line that a waiting thread can watch closely.
            std::int64_t nextLook = 0;
            while (!finished()) {
                const std::int64_t now = nowNs();
                if (now >= nextLook) {
                    auto [i, since] = overdue(now);
                    if (i >= 0 && runs[i].since.compare_exchange_strong(since, now, std::memory_order_relaxed)) {
                        redo(i, buffer);
                        continue;
                    }
                    nextLook = now + kLookEveryNs;
                }
                for (int spin = 0; spin < 4; ++spin)
                    ThreadPool::pause();
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!error)
                error = std::current_exception();
            failed.store(true, std::memory_order_seq_cst);
        }
    }
};

namespace {
struct LastingRange {
    const std::byte* begin;
    std::size_t bytes;
};
std::shared_mutex g_lastingMutex;
std::vector<LastingRange> g_lasting; // a few: one per model file open
} // namespace

void markOutlivesLateThreads(const void* p, std::size_t bytes)
{
    std::unique_lock lock(g_lastingMutex);
    g_lasting.push_back({static_cast<const std::byte*>(p), bytes});
}

void unmarkOutlivesLateThreads(const void* p)
{
    std::unique_lock lock(g_lastingMutex);
    std::erase_if(g_lasting, [p](const LastingRange& r) { return r.begin == p; });
}

bool outlivesLateThreads(const void* p, std::size_t bytes)
{
    const auto* b = static_cast<const std::byte*>(p);
    std::shared_lock lock(g_lastingMutex);
    return std::any_of(g_lasting.begin(), g_lasting.end(), [&](const LastingRange& r) {
        return std::less_equal<>()(r.begin, b) && std::less_equal<>()(b + bytes, r.begin + r.bytes);
    });
}

RedoableJob::RedoableJob() = default;
RedoableJob::~RedoableJob() = default;

void runRedoable(
    const std::shared_ptr<RedoableJob>& job, std::int64_t n, std::int64_t least, bool readsOutliveLateThreads)
{
    if (n <= 0)
        return;
    auto& pool = ThreadPool::shared();
    if (!job->m_runs) {
        job->m_runs = std::make_unique<RedoableJob::Runs>();
        job->m_runs->job = job.get();
    }
    RedoableJob::Runs& runs = *job->m_runs;
    runs.reset(n, least, std::max(1, pool.threadCount()));
    // The caller's holds alone: no thread holds the job yet.
    const long callerHolds = job.use_count();
    pool.parallelForUntil(
        runs.participants, [job](std::int64_t) { job->m_runs->participate(); }, [&runs] { return runs.finished(); });
    // A held-up thread may still be inside compute, reading the caller's weights: wait it out unless they
    // outlive it. The pool drops its hold on the job once the last thread has left it.
    if (!readsOutliveLateThreads && job.use_count() > callerHolds) {
        for (int spin = 0; job.use_count() > callerHolds && spin < 2000; ++spin)
            ThreadPool::pause();
        while (job.use_count() > callerHolds)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (runs.failed.load(std::memory_order_seq_cst)) {
        // A thread already keeping a run finishes it; any later one sees the failure.
        while (runs.keeping.load(std::memory_order_seq_cst) != 0)
            ThreadPool::pause();
        std::lock_guard lock(runs.errorMutex);
        std::rethrow_exception(runs.error);
    }
}

} // namespace arraykit::detail
