#include "accounts/AuthCloudHooks.h"
#include "accounts/AuthService.h"
#include "diagnostics/Analytics.h"
#include "foundation/MainThread.h"
#include "packages/TollvaneAPIClient/TollvaneAPISession.h"

#include <QPointer>

namespace tollvane {

namespace {

using Completion = std::function<void(std::optional<QString>)>;
using Ask = void (AuthService::*)(Completion);

apiclient::TokenHook onMainThread(AuthService& service, Ask ask)
{
    return [guard = QPointer<AuthService>(&service), ask](Completion done) {
        MainThread::async([guard, ask, done = std::move(done)] {
            if (!guard) {
                done(std::nullopt);
                return;
            }
            (guard.data()->*ask)(done);
        });
    };
}

} // namespace

void AuthCloudHooks::install(AuthService& service, apiclient::TollvaneAPISession& session)
{
    session.setAccessTokenHook(onMainThread(service, &AuthService::currentAccessToken));
    session.setRefreshedAccessTokenHook(onMainThread(service, &AuthService::refreshedAccessToken));
    session.setIsSignedInHook(service.signedInReader());
}

void AuthCloudHooks::installAnalytics(AuthService& service)
{
    service.onSignIn = [](const QString& userId) {
        if (Analytics::shared().isConfigured())
            Analytics::shared().identify(userId);
    };
    service.onSignOut = [] {
        if (Analytics::shared().isConfigured())
            Analytics::shared().reset();
    };
}

} // namespace tollvane
