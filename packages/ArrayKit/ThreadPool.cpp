#include "packages/ArrayKit/detail/ThreadPool.h"

#include "packages/ArrayKit/Threads.h"

#include <algorithm>
#include <atomic>
#include <cblas.h>
#include <chrono>
#include <exception>

namespace arraykit::detail {

namespace {
thread_local bool t_insideWorker = false;

void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

int defaultThreadCount()
{
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : int(hardware);
}
} // namespace

struct ThreadPool::Job {
    const std::function<void(std::int64_t)>* body = nullptr;
    std::int64_t count = 0;
    std::atomic<std::int64_t> next {0};
    std::atomic<std::int64_t> finished {0};
    // Workers holding this job; changed under m_mutex. A worker's decrement is its last touch of the job,
    // so the submitter may read it without the lock and return once it is 0.
    std::atomic<int> users {0};
    std::exception_ptr error;
    std::mutex errorMutex;
};

ThreadPool& ThreadPool::shared()
{
    static ThreadPool pool;
    return pool;
}

ThreadPool::ThreadPool()
{
    m_threadCount = defaultThreadCount();
    openblas_set_num_threads(m_threadCount.load());
}

ThreadPool::~ThreadPool()
{
    std::unique_lock config(m_config);
    stopWorkers();
}

void ThreadPool::setThreadCount(int count)
{
    std::unique_lock config(m_config);
    const int wanted = count <= 0 ? defaultThreadCount() : count;
    // Only on a change: setting OpenBLAS's count wakes its threads, which then spin for a while.
    if (openblas_get_num_threads() != wanted)
        openblas_set_num_threads(wanted);
    if (wanted == m_threadCount)
        return;
    stopWorkers();
    m_threadCount = wanted;
}

int ThreadPool::threadCount() const
{
    return m_threadCount.load(std::memory_order_relaxed);
}

void ThreadPool::startWorkers(int count)
{
    m_stopping = false;
    for (int i = 0; i < count; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
    m_started = true;
}

void ThreadPool::stopWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        worker.join();
    m_workers.clear();
    m_started = false;
    m_stopping = false;
}

void ThreadPool::workerLoop()
{
    t_insideWorker = true;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopping)
            return;
        if (m_jobs.empty()) {
            // The next operation's job usually follows within microseconds: look for it a little while
            // before sleeping, which would cost a wake-up per job.
            const std::uint64_t seen = m_generation.load(std::memory_order_acquire);
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            for (int spin = 0; m_generation.load(std::memory_order_acquire) == seen; ++spin) {
                pauseBriefly();
                if (spin % 64 == 63 && std::chrono::steady_clock::now() > until)
                    break;
            }
            lock.lock();
            if (m_jobs.empty() && !m_stopping) {
                ++m_sleepers;
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                --m_sleepers;
            }
            continue;
        }
        Job* job = m_jobs.front();
        job->users.fetch_add(1, std::memory_order_relaxed);
        lock.unlock();
        runIndices(*job);
        lock.lock();
        // Claimed out: no one else should pick it up.
        if (!m_jobs.empty() && m_jobs.front() == job)
            m_jobs.pop_front();
        job->users.fetch_sub(1, std::memory_order_release);
        m_jobDone.notify_all();
    }
}

void ThreadPool::runIndices(Job& job)
{
    for (;;) {
        const std::int64_t i = job.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job.count)
            return;
        try {
            (*job.body)(i);
        } catch (...) {
            std::lock_guard lock(job.errorMutex);
            if (!job.error)
                job.error = std::current_exception();
        }
        job.finished.fetch_add(1, std::memory_order_acq_rel);
    }
}

void ThreadPool::parallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body)
{
    if (count <= 0)
        return;
    if (count == 1 || t_insideWorker) {
        for (std::int64_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    std::shared_lock config(m_config);
    if (m_threadCount <= 1) {
        for (std::int64_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    Job job;
    job.body = &body;
    job.count = count;
    bool sleepers;
    {
        std::lock_guard lock(m_mutex);
        if (!m_started)
            startWorkers(m_threadCount - 1);
        m_jobs.push_back(&job);
        m_generation.fetch_add(1, std::memory_order_release);
        sleepers = m_sleepers > 0;
    }
    if (sleepers)
        m_wake.notify_all();
    // The caller works along; a job it submits from inside body runs inline, as in a worker.
    t_insideWorker = true;
    runIndices(job);
    t_insideWorker = false;
    const auto done = [&] {
        return job.users.load(std::memory_order_acquire) == 0
            && job.finished.load(std::memory_order_acquire) == job.count;
    };
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_jobs.begin(), m_jobs.end(), &job);
        if (it != m_jobs.end())
            m_jobs.erase(it);
    }
    // The last indices usually finish within microseconds: a sleep and wake-up would cost more.
    for (int spin = 0; spin < 4096 && !done(); ++spin)
        pauseBriefly();
    if (!done()) {
        std::unique_lock lock(m_mutex);
        m_jobDone.wait(lock, done);
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

void parallelRange(std::int64_t n, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body)
{
    if (n <= 0)
        return;
    grain = std::max<std::int64_t>(grain, 1);
    const std::int64_t threads = ThreadPool::shared().threadCount();
    std::int64_t pieces = std::min<std::int64_t>((n + grain - 1) / grain, threads * 4);
    if (pieces <= 1) {
        body(0, n);
        return;
    }
    ThreadPool::shared().parallelFor(pieces, [&](std::int64_t p) { body(n * p / pieces, n * (p + 1) / pieces); });
}

} // namespace arraykit::detail

namespace arraykit {

void setThreadCount(int count)
{
    detail::ThreadPool::shared().setThreadCount(count);
}

int threadCount()
{
    return detail::ThreadPool::shared().threadCount();
}

} // namespace arraykit
