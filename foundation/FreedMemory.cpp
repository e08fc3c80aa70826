#include "foundation/FreedMemory.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// The program's allocator (linked into its executables, not into every test). Weak, so a binary on the C library's
// allocator has nothing to hand back through it.
extern "C" int mallctl(const char* name, void* oldValue, size_t* oldLength, void* newValue, size_t newLength)
    __attribute__((weak));

namespace tollvane {

namespace {

// Long enough for the steps of one launch (scan, indexes, graph) to end in one hand-back.
constexpr auto kQuietFor = std::chrono::milliseconds(1500);

// Every arena's unused pages, one run of pages at a time: an allocation on another thread waits at most for one
// run's bookkeeping, never for the whole giving back (the C library's trim held each arena's lock while it walked a
// heap of gigabytes, and the window's threads, which allocate every event, stood still with it).
void handBack()
{
    if (mallctl)
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0); // 4096: every arena
}

class Releaser {
public:
    ~Releaser()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    void request()
    {
        std::lock_guard lock(m_mutex);
        m_due = std::chrono::steady_clock::now() + kQuietFor;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_wake.notify_all();
    }
    std::atomic<int> released = 0;

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (!m_due) {
                m_wake.wait(lock);
                continue;
            }
            const auto due = *m_due;
            if (m_wake.wait_until(lock, due) == std::cv_status::no_timeout || m_due != due)
                continue; // a newer request moved the time on, or the releaser stops
            m_due.reset();
            lock.unlock();
            handBack();
            ++released;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_due;
    bool m_stopping = false;
    std::thread m_thread;
};

Releaser& releaser()
{
    static Releaser r;
    return r;
}

QThreadPool& droppingPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

void FreedMemory::releaseSoon()
{
    releaser().request();
}

int FreedMemory::released()
{
    return releaser().released.load();
}

void FreedMemory::startDropping(std::function<void()> job)
{
    droppingPool().start(std::move(job));
}

void FreedMemory::waitForDrops()
{
    droppingPool().waitForDone();
}

} // namespace tollvane
