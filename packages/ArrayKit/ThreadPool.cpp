#include "packages/ArrayKit/detail/ThreadPool.h"

#include "packages/ArrayKit/Threads.h"

#include <algorithm>
#include <cblas.h>
#include <chrono>
#include <climits>
#include <exception>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace arraykit::detail {

namespace {
thread_local bool t_insideWorker = false;
// Between the shared pool's construction and its destruction: before and after it there are no late threads.
std::atomic<bool> g_poolAlive {false};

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

// A raw futex: the standard library's atomic wait yields the processor a few times first, which is what
// an idle worker must not do on a virtual machine.
std::uint32_t* futexWord(std::atomic<std::uint32_t>& a)
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return reinterpret_cast<std::uint32_t*>(&a);
}

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected)
{
    syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<std::uint32_t>& word, int count)
{
    syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Spins with pause until done() or about `micros` have passed; true when done.
template<class Done> bool spinUntil(const Done& done, int micros)
{
    if (done())
        return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    for (int spin = 1;; ++spin) {
        pauseBriefly();
        if (done())
            return true;
        if (spin % 32 == 0 && std::chrono::steady_clock::now() > until)
            return false;
    }
}
} // namespace

// One job in flight. The slot outlives every job it carries, so a worker may look at it at any time: it
// counts itself in `users` first and only then reads the state, and the submitter, after closing the
// slot, waits for `users` to drop to 0 before it frees the slot. Only workers change `users`. A job of
// parallelForUntil is left draining instead: whoever sees `users` at 0 after that frees it.
struct alignas(64) ThreadPool::Slot {
    enum State : int { free, filling, open, closed, draining, releasing };
    std::atomic<int> state {free};
    std::atomic<int> users {0};
    std::atomic<bool> callerSleeping {false};
    std::atomic<std::uint64_t> jobNumber {0}; // counts the jobs the slot has carried
    std::atomic<std::uint32_t> doneSignal {0}; // futex word of a sleeping submitter
    const std::function<void(std::int64_t)>* body = nullptr;
    std::function<void(std::int64_t)> owned; // the body of a draining job, kept for its late users
    std::int64_t count = 0;
    std::int64_t chunk = 1;
    std::exception_ptr error;
    std::mutex errorMutex;
    alignas(64) std::atomic<std::int64_t> next {0};
    alignas(64) std::atomic<std::int64_t> finished {0};

    // Claims chunks of indices until none are left; true when it ran any.
    bool runIndices()
    {
        bool ran = false;
        for (;;) {
            const std::int64_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count)
                return ran;
            const std::int64_t end = std::min(count, begin + chunk);
            for (std::int64_t i = begin; i < end; ++i) {
                try {
                    (*body)(i);
                } catch (...) {
                    std::lock_guard lock(errorMutex);
                    if (!error)
                        error = std::current_exception();
                }
            }
            finished.fetch_add(end - begin, std::memory_order_seq_cst);
            ran = true;
        }
    }

    // Sequentially consistent against leave(), the count of finished indices too: a caller that has said
    // it sleeps sees the last indices finished and their user gone, or that user sees it sleeping.
    bool done() const
    {
        return finished.load(std::memory_order_seq_cst) == count && users.load(std::memory_order_seq_cst) == 0;
    }

    // Frees a draining slot once no user is left in it. A user that comes in while it is held here sees
    // neither open nor draining and leaves again; one still inside when it is given back frees it as it
    // leaves, as its leave() then sees the slot draining.
    void release()
    {
        for (;;) {
            int expected = draining;
            if (!state.compare_exchange_strong(expected, releasing, std::memory_order_seq_cst))
                return;
            if (users.load(std::memory_order_seq_cst) == 0) {
                owned = nullptr;
                state.store(free, std::memory_order_release);
                return;
            }
            state.store(draining, std::memory_order_seq_cst);
            if (users.load(std::memory_order_seq_cst) != 0)
                return;
        }
    }

    // A worker's last touch of the slot.
    void leave()
    {
        if (users.fetch_sub(1, std::memory_order_seq_cst) == 1 && state.load(std::memory_order_seq_cst) == draining)
            release();
        if (callerSleeping.load(std::memory_order_seq_cst)) {
            doneSignal.fetch_add(1, std::memory_order_release);
            futexWake(doneSignal, INT_MAX);
        }
    }
};

void ThreadPool::pause()
{
    pauseBriefly();
}

ThreadPool& ThreadPool::shared()
{
    static ThreadPool pool;
    return pool;
}

ThreadPool::ThreadPool()
    : m_slots(new Slot[kSlots])
{
    m_threadCount = defaultThreadCount();
    openblas_set_num_threads(m_threadCount.load());
    g_poolAlive = true;
}

ThreadPool::~ThreadPool()
{
    std::unique_lock config(m_config);
    stopWorkers();
    g_poolAlive = false;
}

void ThreadPool::setThreadCount(int count)
{
    std::lock_guard gate(m_changeGate);
    m_changePending = true;
    std::unique_lock config(m_config);
    struct Done {
        std::atomic<bool>& pending;
        ~Done() { pending = false; }
    } done {m_changePending};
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

void ThreadPool::waitForLateThreads()
{
    for (int s = 0; s < kSlots; ++s) {
        Slot& slot = m_slots[s];
        const std::uint64_t job = slot.jobNumber.load(std::memory_order_acquire);
        for (;;) {
            const int state = slot.state.load(std::memory_order_acquire);
            if ((state != Slot::draining && state != Slot::releasing)
                || slot.jobNumber.load(std::memory_order_acquire) != job)
                break;
            // The late thread is off its processor: no point spinning.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

void ThreadPool::startWorkers(int count)
{
    m_stopping = false;
    for (int i = 0; i < count; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
    m_started.store(true, std::memory_order_release);
}

// Under m_config held exclusively: no job is in flight.
void ThreadPool::stopWorkers()
{
    m_stopping.store(true, std::memory_order_seq_cst);
    m_generation.fetch_add(1, std::memory_order_seq_cst);
    futexWake(m_generation, INT_MAX);
    for (auto& worker : m_workers)
        worker.join();
    m_workers.clear();
    m_started = false;
    m_stopping = false;
}

bool ThreadPool::runOpenJobs()
{
    bool ran = false;
    for (int s = 0; s < kSlots; ++s) {
        Slot& slot = m_slots[s];
        if (slot.state.load(std::memory_order_relaxed) != Slot::open)
            continue;
        slot.users.fetch_add(1, std::memory_order_seq_cst);
        if (slot.state.load(std::memory_order_seq_cst) == Slot::open)
            ran = slot.runIndices() || ran;
        slot.leave();
    }
    return ran;
}

void ThreadPool::workerLoop()
{
    t_insideWorker = true;
    int spinMicros = kSpinMicroseconds;
    for (;;) {
        const std::uint32_t seen = m_generation.load(std::memory_order_seq_cst);
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        if (runOpenJobs())
            continue;
        // The next operation's job usually follows within microseconds: watch for it a little while
        // before sleeping, which would cost a wake-up per job. A worker whose jobs come further apart
        // than that (jobs between OpenBLAS's products, say) spins less and less, so as not to take the
        // processors that other threads are working on.
        const auto idleSince = std::chrono::steady_clock::now();
        if (m_bursts.load(std::memory_order_relaxed) > 0) {
            // Until the next job or the burst's end; past its end, the usual spin follows.
            if (spinUntil([&] {
                    return m_generation.load(std::memory_order_acquire) != seen
                        || m_bursts.load(std::memory_order_relaxed) == 0;
                }, kBurstSpinMicroseconds)) {
                spinMicros = kSpinMicroseconds;
                if (m_generation.load(std::memory_order_acquire) != seen)
                    continue;
            }
        }
        if (spinUntil([&] { return m_generation.load(std::memory_order_acquire) != seen; }, spinMicros)) {
            spinMicros = kSpinMicroseconds;
            continue;
        }
        spinMicros = std::max(kMinSpinMicroseconds, spinMicros / 2);
        m_sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (m_generation.load(std::memory_order_seq_cst) == seen)
            futexWait(m_generation, seen);
        m_sleepers.fetch_sub(1, std::memory_order_relaxed);
        // Woken for a job that came within the whole spin: jobs come that quickly again (a token's
        // products, a few microseconds apart, after a pause that shortened the spin, or a spin cut short
        // by the processor being taken away), and a wake-up per job costs tens of microseconds on a
        // virtual machine.
        if (m_generation.load(std::memory_order_relaxed) != seen
            && std::chrono::steady_clock::now() - idleSince <= std::chrono::microseconds(kSpinMicroseconds))
            spinMicros = kSpinMicroseconds;
    }
}

ThreadPool::Slot* ThreadPool::submit(
    std::int64_t count, const std::function<void(std::int64_t)>* body, std::shared_lock<std::shared_mutex>& config)
{
    if (count <= 1 || t_insideWorker)
        return nullptr;
    if (m_changePending.load(std::memory_order_acquire))
        std::lock_guard wait(m_changeGate);
    config = std::shared_lock(m_config);
    const int threads = m_threadCount.load(std::memory_order_relaxed);
    if (threads <= 1)
        return nullptr;
    if (!m_started.load(std::memory_order_acquire)) {
        std::lock_guard lock(m_startMutex);
        if (!m_started.load(std::memory_order_relaxed))
            startWorkers(threads - 1);
    }
    Slot* slot = nullptr;
    for (int s = 0; s < kSlots && !slot; ++s) {
        int expected = Slot::free;
        if (m_slots[s].state.compare_exchange_strong(expected, Slot::filling, std::memory_order_acquire))
            slot = &m_slots[s];
    }
    if (!slot) // more submitters at once than slots: the pool is busy anyway
        return nullptr;
    slot->jobNumber.fetch_add(1, std::memory_order_relaxed);
    slot->body = body ? body : &slot->owned;
    slot->count = count;
    // Chunks small enough to balance uneven indices, large enough that a long range does not meet on
    // the counter at every index.
    slot->chunk = std::max<std::int64_t>(1, count / (std::int64_t(threads) * 16));
    slot->error = nullptr;
    slot->callerSleeping.store(false, std::memory_order_relaxed);
    slot->next.store(0, std::memory_order_relaxed);
    slot->finished.store(0, std::memory_order_relaxed);
    return slot;
}

template<class Done> void ThreadPool::runUntil(Slot& slot, const Done& done)
{
    slot.state.store(Slot::open, std::memory_order_seq_cst);
    m_generation.fetch_add(1, std::memory_order_seq_cst);
    if (const int sleepers = m_sleepers.load(std::memory_order_seq_cst); sleepers > 0)
        futexWake(m_generation, int(std::min<std::int64_t>(sleepers, slot.count - 1)));

    // The caller works along; a job it submits from inside body runs inline, as in a worker.
    t_insideWorker = true;
    slot.runIndices();
    t_insideWorker = false;
    // No index is left to take: a user that comes in now takes none.
    slot.state.store(Slot::closed, std::memory_order_seq_cst);
    // The last indices usually finish within microseconds: a sleep and wake-up would cost more.
    const int callerSpin
        = m_bursts.load(std::memory_order_relaxed) > 0 ? kBurstSpinMicroseconds : kCallerSpinMicroseconds;
    if (!spinUntil(done, callerSpin)) {
        slot.callerSleeping.store(true, std::memory_order_seq_cst);
        for (;;) {
            const std::uint32_t signal = slot.doneSignal.load(std::memory_order_acquire);
            if (done())
                break;
            futexWait(slot.doneSignal, signal);
        }
    }
}

void ThreadPool::parallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body)
{
    std::shared_lock<std::shared_mutex> config;
    Slot* slot = submit(count, &body, config);
    if (!slot) {
        for (std::int64_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    runUntil(*slot, [&] { return slot->done(); });
    std::exception_ptr error = std::move(slot->error);
    slot->error = nullptr;
    slot->state.store(Slot::free, std::memory_order_release);
    if (error)
        std::rethrow_exception(error);
}

void ThreadPool::parallelForUntil(
    std::int64_t count, std::function<void(std::int64_t)> body, const std::function<bool()>& finished)
{
    std::shared_lock<std::shared_mutex> config;
    Slot* slot = submit(count, nullptr, config);
    if (!slot) {
        for (std::int64_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    slot->owned = std::move(body);
    runUntil(*slot, finished);
    slot->state.store(Slot::draining, std::memory_order_seq_cst);
    if (slot->users.load(std::memory_order_seq_cst) == 0)
        slot->release();
}

ThreadPool::Burst::Burst()
{
    shared().m_bursts.fetch_add(1, std::memory_order_relaxed);
}

ThreadPool::Burst::~Burst()
{
    shared().m_bursts.fetch_sub(1, std::memory_order_relaxed);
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

void waitForLateThreads()
{
    if (detail::g_poolAlive)
        detail::ThreadPool::shared().waitForLateThreads();
}

} // namespace arraykit
