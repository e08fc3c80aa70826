#include "cleanup/DictationCleanupPool.h"

#include "cleanup/CleanupRouting.h"

namespace tollvane {

DictationCleanupPool::DictationCleanupPool(int cap)
    : m_cap(cap)
{
}

DictationCleanupPool& DictationCleanupPool::shared()
{
    static DictationCleanupPool pool(3);
    return pool;
}

DictationCleanupPool& DictationCleanupPool::sharedOllama()
{
    static DictationCleanupPool pool(1);
    return pool;
}

DictationCleanupPool& DictationCleanupPool::forProvider(const QString& provider)
{
    return CleanupRouting::isLocal(provider) ? sharedOllama() : shared();
}

void DictationCleanupPool::acquire(std::function<void()> granted)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_active >= m_cap) {
            m_waiters.push_back(std::move(granted));
            return;
        }
        ++m_active;
    }
    granted();
}

void DictationCleanupPool::release()
{
    std::function<void()> next;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiters.empty()) {
            if (m_active > 0)
                --m_active;
            return;
        }
        // The slot passes on: the count stays.
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    next();
}

int DictationCleanupPool::activeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

int DictationCleanupPool::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waiters.size());
}

} // namespace tollvane
