#pragma once
// Streaming work over rows [0, n) on the pool, in runs that any thread may redo. On a virtual machine the
// hypervisor takes a processor away for milliseconds at a time; a job that waits for every thread's share
// waits that long whenever it happens to one of them. Here each thread computes a run into a buffer of its
// own and the run is kept by whichever thread finishes it first: once no run is left to take, an idle
// thread redoes one that has been going on for much longer than the others took, and the job returns as
// soon as every run is kept, while the held-up thread finishes its copy later and throws it away.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace arraykit::detail {

class RedoableJob {
public:
    RedoableJob();
    virtual ~RedoableJob();
    RedoableJob(const RedoableJob&) = delete;
    RedoableJob& operator=(const RedoableJob&) = delete;

    // Floats of a buffer for a run of `rows` rows.
    virtual std::size_t bufferFloats(std::int64_t rows) const = 0;
    // Rows [r0, r1) of the run [start, start + rows) into that run's buffer. May still be running after
    // runRedoable has returned, on a thread that was held up: it must read only what the job owns.
    virtual void compute(
        std::int64_t start, std::int64_t rows, std::int64_t r0, std::int64_t r1, float* buffer) const = 0;
    // A finished run's buffer: once per run, by the thread that finished it first, before runRedoable
    // returns; the one place that writes the caller's results.
    virtual void keep(std::int64_t start, std::int64_t rows, const float* buffer) const = 0;

private:
    friend void runRedoable(const std::shared_ptr<RedoableJob>& job, std::int64_t n, std::int64_t least);
    struct Runs; // the threads' shared state, reused by the job's next run
    std::unique_ptr<Runs> m_runs;
};

// Runs the job over rows [0, n) on every thread of the pool. Each thread takes a run as it comes free,
// a thread's share of what is left and at least `least` rows, so that the first runs are long (each
// stream from memory warms up once) and the last ones end close together. Rethrows the first exception
// of compute or keep. A late thread holds the job until it is done with it: pass a job again only when
// nothing else holds it (reusableJob).
void runRedoable(const std::shared_ptr<RedoableJob>& job, std::int64_t n, std::int64_t least);

// One of the caller's jobs that no thread holds any more, or a new one, kept among them: a token's
// products run a hundred and fifty jobs, whose allocations would cost more than their hand-out.
template<class Job> std::shared_ptr<Job> reusableJob(std::vector<std::shared_ptr<Job>>& jobs)
{
    for (const auto& job : jobs)
        if (job.use_count() == 1) {
            // Ordered after the late thread's last touch, which dropped its hold.
            std::atomic_thread_fence(std::memory_order_acquire);
            return job;
        }
    auto job = std::make_shared<Job>();
    if (jobs.size() < 8)
        jobs.push_back(job);
    return job;
}

} // namespace arraykit::detail
