#pragma once
// Streaming work over rows [0, n) on the pool, in runs that any thread may redo. On a virtual machine the
// hypervisor takes a processor away for milliseconds at a time; a job that waits for every thread's share
// waits that long whenever it happens to one of them. Here each thread computes a run into a buffer of its
// own and the run is kept by whichever thread finishes it first: once no run is left to take, an idle
// thread redoes one that has been going on for much longer than the others took, and the job returns as
// soon as every run is kept, while the held-up thread finishes its copy later and throws it away.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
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
    friend void runRedoable(
        const std::shared_ptr<RedoableJob>& job, std::int64_t n, std::int64_t least, bool readsOutliveLateThreads);
    struct Runs; // the threads' shared state, reused by the job's next run
    std::unique_ptr<Runs> m_runs;
};

// Runs the job over rows [0, n) on every thread of the pool. Each thread takes a run as it comes free,
// a thread's share of what is left and at least `least` rows, so that the first runs are long (each
// stream from memory warms up once) and the last ones end close together. Rethrows the first exception
// of compute or keep. A late thread holds the job until it is done with it: pass a job again only when
// nothing else holds it (reusableJob). Unless everything compute reads outlives late threads (weights in a
// mapped file, which waits for them before it goes), it returns only once no thread holds the job: the
// caller may free its weights as soon as it returns.
void runRedoable(
    const std::shared_ptr<RedoableJob>& job, std::int64_t n, std::int64_t least, bool readsOutliveLateThreads);

// Memory that stays readable until waitForLateThreads() has returned: the mapped files' bytes (MappedFile
// marks and unmarks its own). True when [p, p + bytes) lies within one such range.
void markOutlivesLateThreads(const void* p, std::size_t bytes);
void unmarkOutlivesLateThreads(const void* p);
bool outlivesLateThreads(const void* p, std::size_t bytes);

// The matrices' rows taken as one range: calls f(j, lo, hi, first) for the piece [lo, hi) of rows [r0, r1)
// that falls in matrix j, whose rows start at `first` in the range.
template<class Matrix, class F>
void eachPiece(const Matrix* ms, std::size_t count, std::int64_t r0, std::int64_t r1, const F& f)
{
    std::int64_t first = 0;
    for (std::size_t j = 0; j < count && first < r1; first += ms[j].n, ++j) {
        const std::int64_t lo = std::max(r0, first), hi = std::min(r1, first + ms[j].n);
        if (lo < hi)
            f(j, lo, hi, first);
    }
}

// Products of several matrices (each with n rows and y [m x n]) with the same rows of x, as one job. With
// then, the matrices share n and a run is a range of rows of each, laid out one matrix after the other in
// its buffer; without, the matrices' rows are one range. y and then are touched only where a run is kept.
// The derived job computes.
template<class Matrix> struct MatricesJob : RedoableJob {
    std::vector<Matrix> ms;
    std::int64_t m = 0;
    const std::function<void(std::int64_t, std::int64_t)>* then = nullptr;

    std::size_t bufferFloats(std::int64_t rows) const override
    {
        return std::size_t((then ? std::int64_t(ms.size()) : 1) * m * rows);
    }

    // Calls f(j, a, b, at) for each part of rows [r0, r1) of the run from `start` of `rows` rows: rows
    // [a, b) of matrix j, whose results lie at buffer + at, a row of x every `rows` floats.
    template<class F>
    void eachPart(std::int64_t start, std::int64_t rows, std::int64_t r0, std::int64_t r1, const F& f) const
    {
        if (then) {
            for (std::size_t j = 0; j < ms.size(); ++j)
                f(j, r0, r1, std::int64_t(j) * m * rows + (r0 - start));
            return;
        }
        eachPiece(
            ms.data(), ms.size(), r0, r1, [&](std::size_t j, std::int64_t lo, std::int64_t hi, std::int64_t first) {
                f(j, lo - first, hi - first, lo - start);
            });
    }

    void keep(std::int64_t start, std::int64_t rows, const float* buffer) const override
    {
        eachPart(start, rows, start, start + rows, [&](std::size_t j, std::int64_t a, std::int64_t b, std::int64_t at) {
            for (std::int64_t i = 0; i < m; ++i)
                std::memcpy(ms[j].y + i * ms[j].n + a, buffer + at + i * rows, std::size_t(b - a) * sizeof(float));
        });
        if (then)
            (*then)(start, start + rows);
    }
};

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
