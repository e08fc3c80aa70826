#include "foundation/SerialQueue.h"

#include <algorithm>
#include <pthread.h>
#include <vector>

namespace tollvane {

namespace {

// Every queue alive, for drainEvery(). Never destroyed: static queues outlive any static of ours.
struct Registry {
    std::mutex mutex;
    std::condition_variable unpinned;
    std::vector<SerialQueue*> queues;

    static Registry& shared()
    {
        static Registry* registry = new Registry;
        return *registry;
    }
};

} // namespace

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    Registry& registry = Registry::shared();
    std::lock_guard lock(registry.mutex);
    registry.queues.push_back(this);
}

SerialQueue::~SerialQueue()
{
    {
        Registry& registry = Registry::shared();
        std::unique_lock lock(registry.mutex);
        registry.unpinned.wait(lock, [&] { return m_pins == 0; });
        std::erase(registry.queues, this);
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(work));
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

bool SerialQueue::drain()
{
    if (isCurrent())
        return false;
    std::unique_lock lock(m_mutex);
    const bool hadWork = !m_items.empty() || m_busy;
    m_idle.wait(lock, [&] { return m_items.empty() && !m_busy; });
    return hadWork;
}

void SerialQueue::drainEvery()
{
    Registry& registry = Registry::shared();
    // Passes over every queue until one finds them all idle. Bounded, so queues that keep handing each other work
    // cannot hold the end for ever.
    for (int pass = 0; pass < 16; ++pass) {
        std::vector<SerialQueue*> queues;
        {
            std::lock_guard lock(registry.mutex);
            queues = registry.queues;
        }
        bool busy = false;
        for (SerialQueue* queue : queues) {
            {
                // One at a time, and only while it is still there: its destructor waits until it is drained, and
                // work on another queue may be what destroys it.
                std::lock_guard lock(registry.mutex);
                if (std::find(registry.queues.begin(), registry.queues.end(), queue) == registry.queues.end())
                    continue;
                ++queue->m_pins;
            }
            busy = queue->drain() || busy;
            {
                std::lock_guard lock(registry.mutex);
                --queue->m_pins;
            }
            registry.unpinned.notify_all();
        }
        if (!busy)
            return;
    }
}

bool SerialQueue::isCurrent() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

void SerialQueue::run()
{
    const QByteArray name = m_label.right(15).toUtf8(); // the kernel keeps 15 bytes of a thread name
    pthread_setname_np(pthread_self(), name.constData());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_items.empty(); });
        if (m_items.empty()) {
            if (m_stopping)
                return;
            continue;
        }
        auto work = std::move(m_items.front());
        m_items.pop_front();
        m_busy = true;
        lock.unlock();
        work();
        lock.lock();
        m_busy = false;
        if (m_items.empty())
            m_idle.notify_all();
    }
}

} // namespace tollvane
