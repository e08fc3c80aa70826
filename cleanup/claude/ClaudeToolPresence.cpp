#include "cleanup/claude/ClaudeToolPresence.h"
#include "cleanup/claude/ClaudePathSearch.h"

#include <QThreadPool>

namespace tollvane {

ClaudeToolPresence::ClaudeToolPresence(Search search, QThreadPool* pool)
    : m_search(std::move(search))
    , m_pool(pool ? pool : QThreadPool::globalInstance())
{
}

ClaudeToolPresence& ClaudeToolPresence::shared()
{
    static ClaudeToolPresence presence([](const QString& caller) { return ClaudePathSearch::resolve(caller); });
    return presence;
}

void ClaudeToolPresence::store(bool found)
{
    std::lock_guard lock(m_mutex);
    m_found = found;
}

void ClaudeToolPresence::refresh(const QString& caller)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    m_pool->start([this, caller] {
        const bool now = m_search(caller).has_value();
        std::lock_guard lock(m_mutex);
        m_found = now;
        if (--m_running == 0)
            m_idle.notify_all();
    });
}

void ClaudeToolPresence::waitForDone()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_running == 0; });
}

bool ClaudeToolPresence::found(const QString& caller)
{
    std::optional<bool> held;
    {
        std::lock_guard lock(m_mutex);
        held = m_found;
    }
    if (!held) {
        const bool now = m_search(caller).has_value();
        store(now);
        return now;
    }
    refresh(caller);
    return *held;
}

} // namespace tollvane
