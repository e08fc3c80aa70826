#pragma once
#include "packages/TollvaneAPIClient/TollvaneAPIClient.h"

#include <QList>
#include <mutex>

namespace apiclient {

// The process-wide token hooks of the signed-in account, through which every cloud caller gets its token. The
// application sets them once at start-up; until then each hook yields no token (or false), so a cloud call fails
// for want of a token without sending anything. Hooks may be called from any thread; the mutex guards the hooks
// and the refresh in flight, and is never held while a hook runs.
class TollvaneAPISession {
public:
    TollvaneAPISession() = default;
    TollvaneAPISession(const TollvaneAPISession&) = delete;
    TollvaneAPISession& operator=(const TollvaneAPISession&) = delete;

    static TollvaneAPISession& shared();

    void setAccessTokenHook(TokenHook hook);
    void setRefreshedAccessTokenHook(TokenHook hook);
    void setIsSignedInHook(std::function<bool()> hook);

    void accessToken(std::function<void(std::optional<QString>)> completion) const;
    // Forces a refresh. Callers that ask while one is running wait for that one and share its token, so requests
    // refused together refresh the token once, not once each.
    void refreshedAccessToken(std::function<void(std::optional<QString>)> completion);
    bool isSignedIn() const;

    // The two token operations as hooks for the clients; they call this session, which must outlive them.
    TokenHook accessTokenHook();
    TokenRefresher refresher();

private:
    using Waiter = std::function<void(std::optional<QString>)>;

    mutable std::mutex m_mutex;
    TokenHook m_accessToken;
    TokenHook m_refreshedAccessToken;
    std::function<bool()> m_isSignedIn;
    bool m_refreshing = false;
    QList<Waiter> m_waiters;
};

} // namespace apiclient
