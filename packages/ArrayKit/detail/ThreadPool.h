#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace arraykit::detail {

// A fixed set of workers that run the indices of one job at a time each; the calling thread works
// along. Several threads may submit jobs at once; a job submitted from inside a job runs inline.
// m_mutex guards the job queue and the workers' start; m_config, held shared while a job runs and
// exclusively while the thread count changes, keeps the workers from being replaced under a job.
class ThreadPool {
public:
    static ThreadPool& shared();
    ~ThreadPool();

    void setThreadCount(int count);
    int threadCount() const;

    // Runs body(i) for every i in [0, count), each once. The first exception thrown is rethrown here
    // after every index has finished.
    void parallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body);

private:
    struct Job;
    ThreadPool();
    void startWorkers(int count);
    void stopWorkers();
    void workerLoop();
    void runIndices(Job& job);

    mutable std::shared_mutex m_config;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_jobDone;
    std::deque<Job*> m_jobs;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_threadCount {1}; // written under m_config held exclusively
    std::atomic<std::uint64_t> m_generation {0}; // counts submitted jobs, for workers that spin
    int m_sleepers = 0; // workers waiting on m_wake, under m_mutex
    bool m_started = false;
    bool m_stopping = false;
};

// Splits [0, n) into pieces of at least `grain` elements (a few per thread, for balance) and runs
// body(begin, end) on each; small ranges run inline.
void parallelRange(std::int64_t n, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body);

} // namespace arraykit::detail
