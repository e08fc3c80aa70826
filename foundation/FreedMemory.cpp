#include "foundation/FreedMemory.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tollvane {

namespace {

// Long enough for the steps of one launch (scan, indexes, graph) to end in one hand-back.
constexpr auto kQuietFor = std::chrono::milliseconds(1500);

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
#if defined(__GLIBC__)
            ::malloc_trim(0);
#endif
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
