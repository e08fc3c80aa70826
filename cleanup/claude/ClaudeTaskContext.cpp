#include "cleanup/claude/ClaudeTaskContext.h"

namespace tollvane {

void CancelSource::cancel()
{
    std::vector<std::pair<Token, Callback>> callbacks;
    {
        std::lock_guard lock(m_lock);
        if (m_cancelled)
            return;
        m_cancelled = true;
        callbacks.swap(m_callbacks);
    }
    for (auto& [token, callback] : callbacks)
        callback();
}

bool CancelSource::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

CancelSource::Token CancelSource::subscribe(Callback callback)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_cancelled) {
            const Token token = m_next++;
            m_callbacks.emplace_back(token, std::move(callback));
            return token;
        }
    }
    callback();
    return 0;
}

void CancelSource::unsubscribe(Token token)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_callbacks, [token](const auto& entry) { return entry.first == token; });
}

namespace {
ClaudeTaskContext& threadContext()
{
    thread_local ClaudeTaskContext context;
    return context;
}
} // namespace

const ClaudeTaskContext& ClaudeTaskContext::current()
{
    return threadContext();
}

ClaudeTaskScope::ClaudeTaskScope(ClaudeTaskContext context)
    : m_saved(std::exchange(threadContext(), std::move(context)))
{
}

ClaudeTaskScope::~ClaudeTaskScope()
{
    threadContext() = std::move(m_saved);
}

CancelSubscription::CancelSubscription(std::shared_ptr<CancelSource> source, CancelSource::Callback callback)
    : m_source(std::move(source))
{
    if (m_source)
        m_token = m_source->subscribe(std::move(callback));
}

CancelSubscription::~CancelSubscription()
{
    if (m_source && m_token)
        m_source->unsubscribe(m_token);
}

} // namespace tollvane
