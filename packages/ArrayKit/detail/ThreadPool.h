#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace arraykit::detail {

// A fixed set of workers that run the indices of the jobs in flight; the calling thread works along.
// Several threads may submit jobs at once (each takes one of a few job slots; past that a job runs
// inline); a job submitted from inside a job runs inline. The hand-off takes no lock: a job is
// published in its slot and a generation counter bumped, which idle workers watch, spinning a little
// while before they sleep on it. m_config, held shared while a job runs and exclusively while the
// thread count changes, keeps the workers from being replaced under a job; a change pending holds new
// jobs back at m_changeGate, so that a stream of jobs cannot keep it waiting.
class ThreadPool {
public:
    static ThreadPool& shared();
    ~ThreadPool();

    void setThreadCount(int count);
    int threadCount() const;
    // Until no job of parallelForUntil that had returned is still left by a late thread.
    void waitForLateThreads();

    // Runs body(i) for every i in [0, count), each once. The first exception thrown is rethrown here
    // after every index has finished.
    void parallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body);

    // As parallelFor, but returns once finished() holds, without waiting for the threads still inside
    // body: a worker the hypervisor holds up must not hold up the caller. The job keeps body (and what
    // it owns) until the last of them has left it, so body must own everything it touches, and must not
    // throw. For work whose indices can take over each other's share (RedoableRuns).
    void parallelForUntil(
        std::int64_t count, std::function<void(std::int64_t)> body, const std::function<bool()>& finished);

    // One short wait of a spinning thread.
    static void pause();

    // How long an idle worker spins before it sleeps: up to kSpinMicroseconds while jobs come that
    // quickly, down to kMinSpinMicroseconds while they do not; and a caller waiting for the last indices.
    static constexpr int kSpinMicroseconds = 100;
    static constexpr int kMinSpinMicroseconds = 5;
    static constexpr int kCallerSpinMicroseconds = 50;
    // While a burst is open (Burst below), workers and a waiting caller spin up to this long.
    static constexpr int kBurstSpinMicroseconds = 300;

    // Open while a caller submits many jobs back to back (a model's forward pass): the workers keep
    // watching for the next job rather than sleeping between them. A spin that the scheduler or the
    // hypervisor cuts short outlasts a short budget, and each wake-up then costs tens of microseconds;
    // outside bursts the budgets above keep idle workers off the processors.
    class Burst {
    public:
        Burst();
        ~Burst();
        Burst(const Burst&) = delete;
        Burst& operator=(const Burst&) = delete;
    };

private:
    struct Slot;
    static constexpr int kSlots = 16;
    ThreadPool();
    void startWorkers(int count);
    void stopWorkers();
    void workerLoop();
    bool runOpenJobs();
    // A slot filled with the job (body, or the slot's own when null), config held while it runs; null when
    // the job runs inline: one index, inside a job, one thread, or every slot taken.
    Slot* submit(std::int64_t count, const std::function<void(std::int64_t)>* body,
        std::shared_lock<std::shared_mutex>& config);
    // Opens the filled slot, works along on its indices, then waits until done().
    template<class Done> void runUntil(Slot& slot, const Done& done);

    mutable std::shared_mutex m_config;
    std::mutex m_changeGate;
    std::atomic<bool> m_changePending {false};
    std::mutex m_startMutex;
    std::unique_ptr<Slot[]> m_slots;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_threadCount {1}; // written under m_config held exclusively
    // Bumped once a job is open or the workers are to stop; sleeping workers wait on it (a futex word).
    alignas(64) std::atomic<std::uint32_t> m_generation {0};
    std::atomic<int> m_sleepers {0};
    std::atomic<int> m_bursts {0};
    std::atomic<bool> m_started {false};
    std::atomic<bool> m_stopping {false};
};

// Splits [0, n) into pieces of at least `grain` elements (a few per thread, for balance) and runs
// body(begin, end) on each; small ranges run inline.
void parallelRange(std::int64_t n, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body);

} // namespace arraykit::detail
