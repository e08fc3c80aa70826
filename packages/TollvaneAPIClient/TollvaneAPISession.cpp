#include "packages/TollvaneAPIClient/TollvaneAPISession.h"

#include <atomic>
#include <memory>

namespace apiclient {

TollvaneAPISession& TollvaneAPISession::shared()
{
    static TollvaneAPISession session;
    return session;
}

void TollvaneAPISession::setAccessTokenHook(TokenHook hook)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = std::move(hook);
}

void TollvaneAPISession::setRefreshedAccessTokenHook(TokenHook hook)
{
    std::lock_guard lock(m_mutex);
    m_refreshedAccessToken = std::move(hook);
}

void TollvaneAPISession::setIsSignedInHook(std::function<bool()> hook)
{
    std::lock_guard lock(m_mutex);
    m_isSignedIn = std::move(hook);
}

void TollvaneAPISession::accessToken(std::function<void(std::optional<QString>)> completion) const
{
    TokenHook hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_accessToken;
    }
    if (!hook) {
        completion(std::nullopt);
        return;
    }
    auto answered = std::make_shared<std::atomic<bool>>(false);
    hook([answered, completion = std::move(completion)](std::optional<QString> token) {
        if (!answered->exchange(true))
            completion(std::move(token));
    });
}

void TollvaneAPISession::refreshedAccessToken(std::function<void(std::optional<QString>)> completion)
{
    TokenHook hook;
    {
        std::lock_guard lock(m_mutex);
        m_waiters.append(std::move(completion));
        if (m_refreshing)
            return;
        m_refreshing = true;
        hook = m_refreshedAccessToken;
    }
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto finish = [this, answered](std::optional<QString> token) {
        if (answered->exchange(true))
            return;
        QList<Waiter> waiters;
        {
            std::lock_guard lock(m_mutex);
            waiters.swap(m_waiters);
            m_refreshing = false;
        }
        for (const Waiter& waiter : waiters)
            waiter(token);
    };
    if (!hook)
        finish(std::nullopt);
    else
        hook(finish);
}

bool TollvaneAPISession::isSignedIn() const
{
    std::function<bool()> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_isSignedIn;
    }
    return hook ? hook() : false;
}

TokenHook TollvaneAPISession::accessTokenHook()
{
    return [this](std::function<void(std::optional<QString>)> completion) { accessToken(std::move(completion)); };
}

TokenRefresher TollvaneAPISession::refresher()
{
    return
        [this](std::function<void(std::optional<QString>)> completion) { refreshedAccessToken(std::move(completion)); };
}

} // namespace apiclient
